#include "NXInternalStore.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "Exceptions.h"
#include "NXBasicDispatcher.h"

namespace {

std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// Zero-filled sample memory of `size` bytes; no memory for 0.
TSampleMemory AllocateZeroed(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
    throw EOutOfMemory();
  return TSampleMemory(
      static_cast<std::uint8_t*>(AllocSampleMemory(static_cast<std::int64_t>(size))));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TNXSmartBufferProxy

TNXSmartBufferProxy::TNXSmartBufferProxy(TNXSmartBuffer* owner, const TNXProxyParameters&)
    : FOwner(owner) {}

bool TNXSmartBufferProxy::AcceptsParameters(const TNXProxyParameters&) {
  return true;
}

void TNXSmartBufferProxy::ModesChanged(TBufferAccessModes) {}

void TNXSmartBufferProxy::LockAccess(std::uintptr_t key, TBufferAccessModes modes) {
  FLocks[key] = modes;
  FModes = TBufferAccessModes::FromMask(FModes.Mask() | modes.Mask());
}

void TNXSmartBufferProxy::UnlockAccess(std::uintptr_t key) {
  FLocks.erase(key);
  if (FLocks.empty()) ModesChanged(FModes);
}

// ---------------------------------------------------------------------------------------------
// TNXSmartBuffer

TNXSmartBuffer::TNXSmartBuffer() = default;

TNXSmartBuffer::TNXSmartBuffer(const TNXSmartBuffer&, bool) : TNXSmartBuffer() {}

TNXSmartBuffer::~TNXSmartBuffer() {
  // Proxies may outlive the block; they must not reach it afterwards.
  for (auto& weakProxy : FProxies)
    if (auto proxy = weakProxy.lock()) proxy->FOwner = nullptr;
}

void TNXSmartBuffer::AddReff(bool ownsData) {
  TSectionGuard guard(FCriticalSection);
  if (ownsData) ++FCountOwners;
  ++FCountTransports;
}

void TNXSmartBuffer::RemoveReff(bool ownsData) {
  bool lastReference = false;
  {
    TSectionGuard guard(FCriticalSection);
    if (ownsData && FCountOwners > 0) --FCountOwners;
    if (FCountTransports <= 0) return;
    lastReference = --FCountTransports == 0;
  }
  // The counts governed this block's life since its first AddReff: the call that ends the last
  // reference frees it, outside the lock.
  if (lastReference) delete this;
}

void TNXSmartBuffer::RemoveOwnerShip() {
  TSectionGuard guard(FCriticalSection);
  if (FCountOwners > 0) --FCountOwners;
}

bool TNXSmartBuffer::SingleOwner() {
  TSectionGuard guard(FCriticalSection);
  return FCountOwners < 2;
}

std::int32_t TNXSmartBuffer::GetCountOwners() {
  TSectionGuard guard(FCriticalSection);
  return FCountOwners;
}

std::int32_t TNXSmartBuffer::GetCountTransports() {
  TSectionGuard guard(FCriticalSection);
  return FCountTransports;
}

std::unique_ptr<TNXSmartBuffer> TNXSmartBuffer::Clone(bool) {
  RuntimeAssert(false, "NXInternalStore", __LINE__,
                "Cloning is not implemented for " + ClassNameOf(typeid(*this)));
  return nullptr;
}

std::shared_ptr<INXSmartBufferProxy> TNXSmartBuffer::GetProxy(
    const TNXSmartBufferProxyClass& proxyClass, const TNXProxyParameters& parameters) {
  // Blocks are shared between threads, so the list is changed under the block's lock.
  TSectionGuard guard(FCriticalSection);
  std::erase_if(FProxies, [](const auto& weakProxy) { return weakProxy.expired(); });
  for (auto& weakProxy : FProxies) {
    auto proxy = weakProxy.lock();
    if (proxy && std::type_index(typeid(*proxy)) == proxyClass.Type &&
        proxy->AcceptsParameters(parameters))
      return proxy;
  }
  auto proxy = proxyClass.Create(this, parameters);
  FProxies.push_back(proxy);
  return proxy;
}

// ---------------------------------------------------------------------------------------------
// TNXSmartMemoryBuffer

void TSampleMemoryDeleter::operator()(std::uint8_t* memory) const {
  FreeSampleMemory(memory);
}

TNXSmartMemoryBuffer::TNXSmartMemoryBuffer(std::size_t size)
    : FDataPtr(AllocateZeroed(size)), FSize(size) {}

TNXSmartMemoryBuffer::TNXSmartMemoryBuffer(const void* data, std::size_t size)
    : TNXSmartMemoryBuffer(size) {
  if (data && size > 0) std::memcpy(FDataPtr.get(), data, size);
}

TNXSmartMemoryBuffer::TNXSmartMemoryBuffer(const TNXSmartMemoryBuffer& other, bool preserve)
    : TNXSmartBuffer(other, preserve), FDataPtr(AllocateZeroed(other.FSize)), FSize(other.FSize) {
  if (preserve && FSize > 0) std::memcpy(FDataPtr.get(), other.FDataPtr.get(), FSize);
}

void TNXSmartMemoryBuffer::CopyFrom(const TNXSmartBuffer& other) {
  const std::size_t count = std::min(FSize, other.GetSize());
  if (count > 0) std::memcpy(FDataPtr.get(), other.GetData(), count);
}

std::unique_ptr<TNXSmartBuffer> TNXSmartMemoryBuffer::Clone(bool preserve) {
  return std::make_unique<TNXSmartMemoryBuffer>(*this, preserve);
}
