/*
 * Implements the shared sample blocks. Two atomic counters decide copy-on-write and when a block
 * deletes itself. Proxy lookup runs under the block's lock, and the heap-backed memory block
 * allocates, copies and clones its bytes. A buffer takes a block with AddReff, asks SingleOwner
 * before writing, and lets go with RemoveReff. The call that brings the transport count to 0
 * deletes the block, and the destructor then nulls the owner pointer of every live proxy.
 */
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

// Falls back to the mangled name when demangling fails (nonzero status or null text); the
// unique_ptr frees the malloc'd text that __cxa_demangle returns.
std::string ClassNameOf(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// Zero-filled sample memory of `size` bytes; no memory for 0.
TSampleMemory AllocateZeroed(std::size_t size) {
  // A size above the signed 64-bit maximum cannot be passed to AllocSampleMemory unchanged, so it
  // is reported as out of memory rather than turned into a negative size.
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
  // FModes only accumulates: locking {Read} (1) and then {Write} (2) leaves 3, and UnlockAccess
  // removes no bits.
  FModes = TBufferAccessModes::FromMask(FModes.Mask() | modes.Mask());
}

void TNXSmartBufferProxy::UnlockAccess(std::uintptr_t key) {
  FLocks.erase(key);
  // Locking again with the same key replaces its entry, so one unlock per key empties the map and
  // fires ModesChanged once.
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

namespace {

// Lowers `count` by one unless it is 0 already; answers the value it left (-1: unchanged). The
// release half lets the thread that takes the last reference see every other holder's writes.
std::int32_t DecrementIfPositive(std::atomic<std::int32_t>& count) {
  std::int32_t value = count.load(std::memory_order_relaxed);
  // compare_exchange_weak reloads value on failure, so the loop retries with the current count and
  // gives up once it reads 0; a count of 1 answers 0, a count of 0 answers -1.
  while (value > 0)
    if (count.compare_exchange_weak(value, value - 1, std::memory_order_acq_rel,
                                    std::memory_order_relaxed))
      return value - 1;
  return -1;
}

}  // namespace

void TNXSmartBuffer::AddReff(bool ownsData) {
  if (ownsData) FCountOwners.fetch_add(1, std::memory_order_relaxed);
  // Every owner is also counted as a transport, so the transport count alone decides the block's
  // life.
  FCountTransports.fetch_add(1, std::memory_order_relaxed);
}

void TNXSmartBuffer::RemoveReff(bool ownsData) {
  if (ownsData) DecrementIfPositive(FCountOwners);
  // The counts governed this block's life since its first AddReff: the call that ends the last
  // reference frees it.
  if (DecrementIfPositive(FCountTransports) == 0) delete this;
}

void TNXSmartBuffer::RemoveOwnerShip() {
  DecrementIfPositive(FCountOwners);
}

bool TNXSmartBuffer::SingleOwner() {
  // A block with no owner at all also answers true.
  return FCountOwners.load(std::memory_order_acquire) < 2;
}

std::int32_t TNXSmartBuffer::GetCountOwners() {
  return FCountOwners.load(std::memory_order_acquire);
}

std::int32_t TNXSmartBuffer::GetCountTransports() {
  return FCountTransports.load(std::memory_order_acquire);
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
  // Expired entries are pruned first, so proxies that were dropped do not pile up in the list.
  std::erase_if(FProxies, [](const auto& weakProxy) { return weakProxy.expired(); });
  for (auto& weakProxy : FProxies) {
    auto proxy = weakProxy.lock();
    // The match is on the exact type_index, so a proxy of a subclass of the requested class is not
    // reused.
    if (proxy && std::type_index(typeid(*proxy)) == proxyClass.Type &&
        proxy->AcceptsParameters(parameters))
      return proxy;
  }
  // The block keeps only a weak reference, so the returned shared_ptr alone keeps the new proxy
  // alive.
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
  // A null `data` or a zero size keeps the zero-filled memory from the delegated constructor.
  if (data && size > 0) std::memcpy(FDataPtr.get(), data, size);
}

TNXSmartMemoryBuffer::TNXSmartMemoryBuffer(const TNXSmartMemoryBuffer& other, bool preserve)
    : TNXSmartBuffer(other, preserve), FDataPtr(AllocateZeroed(other.FSize)), FSize(other.FSize) {
  if (preserve && FSize > 0) std::memcpy(FDataPtr.get(), other.FDataPtr.get(), FSize);
}

void TNXSmartMemoryBuffer::CopyFrom(const TNXSmartBuffer& other) {
  // Example: a 16-byte other copied into an 8-byte block copies 8 bytes; the reverse copies 8 and
  // leaves the last 8 unchanged.
  const std::size_t count = std::min(FSize, other.GetSize());
  if (count > 0) std::memcpy(FDataPtr.get(), other.GetData(), count);
}

std::unique_ptr<TNXSmartBuffer> TNXSmartMemoryBuffer::Clone(bool preserve) {
  return std::make_unique<TNXSmartMemoryBuffer>(*this, preserve);
}
