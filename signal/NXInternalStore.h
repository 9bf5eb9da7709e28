// Shared sample blocks: the memory of every buffer of the signal data family.
//
// A block counts the buffers that hold it. Every holder is a transport (it keeps the block
// alive); a holder whose buffer owns its data is also an owner. Copying a buffer only adds a
// reference; a buffer about to write asks SingleOwner and clones the block first when another
// owner exists (copy-on-write, see NXSimpleDataBuffer.h). A block is created unreferenced (held by
// a std::unique_ptr until its first AddReff) and deletes itself on the RemoveReff that ends its
// last reference, on the thread that made that call.
//
// Threading: the counts are guarded by the block's own re-entrant critical section, so buffers
// that share a block may live on different threads. The block's memory is not guarded: after
// SingleOwner has answered true, the one owner writes without the lock. The block number and its
// flag are atomics read and written without the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "Locks.h"
#include "Properties.h"

// ---------------------------------------------------------------------------------------------
// Access modes

enum class TBufferAccessMode : std::uint8_t { Read, Write };

// A set of access modes, Read as bit 0 and Write as bit 1: {Read} = 1, {Write} = 2 and
// {Read, Write} = 3. {Read, Write} asks to modify (keep the contents), {Write} to overwrite.
using TBufferAccessModes = TEnumSet<TBufferAccessMode>;

// ---------------------------------------------------------------------------------------------
// Proxies: helper objects attached to a block, found again by class and parameters. The system
// defines no proxy class beyond the base and nothing asks for one; the base behaviour is kept for
// the buffers' GetProxy.

class TNXSmartBuffer;
class TNXSmartBufferProxy;

using TNXProxyParameter = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using TNXProxyParameters = std::vector<TNXProxyParameter>;

// The class reference of a proxy: its exact type and its virtual constructor.
struct TNXSmartBufferProxyClass {
  std::type_index Type;
  std::shared_ptr<TNXSmartBufferProxy> (*Create)(TNXSmartBuffer* owner,
                                                 const TNXProxyParameters& parameters);
};

// The class reference of proxy class TProxy, which has a constructor (owner, parameters).
template <class TProxy>
TNXSmartBufferProxyClass ProxyClassOf() {
  return {typeid(TProxy),
          [](TNXSmartBuffer* owner,
             const TNXProxyParameters& parameters) -> std::shared_ptr<TNXSmartBufferProxy> {
            return std::make_shared<TProxy>(owner, parameters);
          }};
}

class INXSmartBufferProxy {
 public:
  virtual ~INXSmartBufferProxy() = default;
  virtual TNXSmartBufferProxy* GetInstance() = 0;
  virtual void UpdateProxy() = 0;
};

class TNXSmartBufferProxy : public INXSmartBufferProxy {
 public:
  // The block is held weakly: it is reset to null when the block is freed first.
  TNXSmartBufferProxy(TNXSmartBuffer* owner, const TNXProxyParameters& parameters);

  TNXSmartBufferProxy* GetInstance() override { return this; }
  void UpdateProxy() override {}

  virtual bool AcceptsParameters(const TNXProxyParameters& parameters);
  // Called with the union of all modes ever locked when the last lock key is released.
  virtual void ModesChanged(TBufferAccessModes modes);
  virtual void LockAccess(std::uintptr_t key, TBufferAccessModes modes);
  virtual void UnlockAccess(std::uintptr_t key);

  TNXSmartBuffer* GetOwner() const { return FOwner; }
  TBufferAccessModes GetModes() const { return FModes; }

 private:
  friend class TNXSmartBuffer;
  TNXSmartBuffer* FOwner;
  std::map<std::uintptr_t, TBufferAccessModes> FLocks;
  TBufferAccessModes FModes;
};

// ---------------------------------------------------------------------------------------------
// Blocks

class TNXSmartBuffer {
 public:
  virtual ~TNXSmartBuffer();
  TNXSmartBuffer(const TNXSmartBuffer&) = delete;
  TNXSmartBuffer& operator=(const TNXSmartBuffer&) = delete;

  // Counting, as the buffers use it: AddReff(ownsData) when a buffer takes the block,
  // RemoveReff with the same flag when it lets go, RemoveOwnerShip when it keeps the block as a
  // transport only. RemoveReff frees the block when it ends the last reference; on a block
  // without references it changes nothing.
  virtual void AddReff(bool ownsData);
  virtual void RemoveReff(bool ownsData);
  virtual void RemoveOwnerShip();
  // True while fewer than two owners hold the block, whatever the number of transports.
  virtual bool SingleOwner();

  virtual std::size_t GetSize() const = 0;    // bytes
  virtual std::uint8_t* GetData() const = 0;  // first byte; null when the size is 0
  // A new unreferenced block of the same kind and size, with this block's bytes when `preserve`
  // is set (else zero, or as the subclass defines). Raises EAssertionFailed "Cloning is not
  // implemented for <class>" in a block class that does not override it.
  virtual std::unique_ptr<TNXSmartBuffer> Clone(bool preserve);

  // The block's lock; read and write take the same re-entrant section and name the intent.
  void EnterRead() { FCriticalSection.Enter(); }
  void LeaveRead() { FCriticalSection.Leave(); }
  void EnterWrite() { FCriticalSection.Enter(); }
  void LeaveWrite() { FCriticalSection.Leave(); }
  ICriticalSection& GetCriticalSection() { return FCriticalSection; }

  // The block number, shared by every buffer on this block; a clone starts without one.
  bool GetBufferNumberAvailable() const {
    return FBufferNumberAvailable.load(std::memory_order_relaxed);
  }
  void SetBufferNumberAvailable(bool value) {
    FBufferNumberAvailable.store(value, std::memory_order_relaxed);
  }
  std::int64_t GetBufferNumber() const { return FBufferNumber.load(std::memory_order_relaxed); }
  void SetBufferNumber(std::int64_t value) {
    FBufferNumber.store(value, std::memory_order_relaxed);
  }

  // The first live proxy whose class is exactly `proxyClass` and that accepts `parameters`, or a
  // new one made through its constructor and remembered (weakly) by the block.
  std::shared_ptr<INXSmartBufferProxy> GetProxy(const TNXSmartBufferProxyClass& proxyClass,
                                                const TNXProxyParameters& parameters);

  // Current counts.
  std::int32_t GetCountOwners();
  std::int32_t GetCountTransports();

 protected:
  TNXSmartBuffer();
  // CreateEx: at this level takes nothing from `other`; subclasses copy their own state.
  TNXSmartBuffer(const TNXSmartBuffer& other, bool preserve);

 private:
  // Atomic, not under the block's lock: every buffer made, copied or freed counts, on every
  // thread a buffer passes. Neither count goes below 0.
  std::atomic<std::int32_t> FCountOwners{0};
  std::atomic<std::int32_t> FCountTransports{0};
  TCriticalSection FCriticalSection;
  std::atomic<bool> FBufferNumberAvailable{false};
  std::atomic<std::int64_t> FBufferNumber{0};
  std::vector<std::weak_ptr<TNXSmartBufferProxy>> FProxies;
};

// Frees memory obtained from AllocSampleMemory (NXBasicDispatcher.h).
struct TSampleMemoryDeleter {
  void operator()(std::uint8_t* memory) const;
};
using TSampleMemory = std::unique_ptr<std::uint8_t, TSampleMemoryDeleter>;

// A zero-filled heap block of a given number of bytes: the block of every memory buffer.
class TNXSmartMemoryBuffer : public TNXSmartBuffer {
 public:
  // Create: `size` zero bytes (no memory at all for 0). Raises EOutOfMemory when the heap cannot
  // give them.
  explicit TNXSmartMemoryBuffer(std::size_t size);
  // CreateData: `size` bytes copied from `data`, or zero when `data` is null.
  TNXSmartMemoryBuffer(const void* data, std::size_t size);
  // CreateEx: a block of `other`'s size, zero or (with `preserve`) a copy of its bytes.
  TNXSmartMemoryBuffer(const TNXSmartMemoryBuffer& other, bool preserve);

  std::uint8_t* GetRawData() const { return FDataPtr.get(); }
  // Copies the smaller of the two sizes from the start of `other` to the start of this block.
  void CopyFrom(const TNXSmartBuffer& other);

  std::size_t GetSize() const override { return FSize; }
  std::uint8_t* GetData() const override { return FDataPtr.get(); }
  // Always a TNXSmartMemoryBuffer, without block number.
  std::unique_ptr<TNXSmartBuffer> Clone(bool preserve) override;

 private:
  TSampleMemory FDataPtr;
  std::size_t FSize;
};
