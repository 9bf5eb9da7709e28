// Copy-on-write buffers over shared sample blocks (NXInternalStore.h): the base of every buffer of
// the signal data family.
//
//   TNXGenericBuffer        any block; sizes in bytes
//   └ TNXMemoryBuffer       a zero-filled TNXSmartMemoryBuffer; sizes in elements of GetElementSize
//     └ TNXLinearMemoryBuffer   adds Resize; base of the real, integer, complex and byte buffers
//   (the typed buffers and the real matrix share their typed layer: NXTypedMemoryBuffer.h)
//
// Sharing rules:
// - copying a buffer (MakeCopy, CreateEx, CreateCopy, Assign) shares its block: no byte is copied;
// - reading (ByteRead, typed Read) never copies, and a pointer taken for reading is never written
//   through;
// - the first write (ByteWrite) through a buffer whose block has a second owner replaces that
//   buffer's block by a zero-filled private clone; a modify (ByteModify) by an equal copy. A
//   buffer alone on its block writes in place.
// This is what makes one buffer safe to send to several sinks.
//
// Creating: buffers are held through std::shared_ptr; create them with the classes' static
// Create… functions (or std::make_shared), never on the stack.
//
// Threading: a buffer object has no lock and is used by one thread at a time. Buffers sharing a
// block may live on different threads: the block's counts are guarded by its own lock, and a
// writer gets its private block before writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BasicDataTypes.h"
#include "NXInternalStore.h"

class TNXGenericBuffer;

// The block number of a buffer's current block and its availability flag: every buffer sharing a
// block sees the same number; a clone made on write starts without one.
class INXSequenceStamp {
 public:
  virtual ~INXSequenceStamp() = default;
  virtual bool GetBufferNumberAvailable() = 0;
  virtual void SetBufferNumberAvailable(bool value) = 0;
  virtual std::int64_t GetBufferNumber() = 0;
  virtual void SetBufferNumber(std::int64_t value) = 0;
};

// ---------------------------------------------------------------------------------------------
// Access objects: hand out a buffer's pointer in the mode they were made for, at each GetBytes
// (not when they are made). They do not keep the buffer alive: the holder keeps a reference to
// the buffer while it uses them (using one after its buffer is freed raises EAssertionFailed).

class INXDataBufferAccess {
 public:
  virtual ~INXDataBufferAccess() = default;
  virtual std::uint8_t* GetBytes() = 0;
  virtual std::size_t GetByteSize() = 0;
};

class INXBasicBufferAccess : public virtual INXDataBufferAccess {
 public:
  virtual std::uint32_t GetSize() = 0;  // elements
};

// Typed access: GetData is GetBytes as a pointer to the buffer's elements.
template <class TElement>
class INXTypedBufferAccess : public virtual INXBasicBufferAccess {
 public:
  virtual TElement* GetData() = 0;
};

// ---------------------------------------------------------------------------------------------
// Buffer interfaces

class INXDataBuffer : public virtual INXData {
 public:
  // Shares `other`'s block (no byte copied) and copies its attached data. Raises EIntfCastError
  // when `other` is not a buffer of this family (its custom data has been taken already).
  virtual void Assign(const std::shared_ptr<INXDataBuffer>& other) = 0;
  // Same byte size and same bytes (typed buffers also ask for the same class).
  virtual bool IsEqual(const std::shared_ptr<INXDataBuffer>& other) = 0;
  virtual std::shared_ptr<INXSmartBufferProxy> GetProxy(const TNXSmartBufferProxyClass& proxyClass,
                                                        const TNXProxyParameters& parameters) = 0;
  // {Read, Write} hands out ByteModify, {Write} ByteWrite, any other set ByteRead.
  virtual std::shared_ptr<INXBasicBufferAccess> ByteData(TBufferAccessModes mode) = 0;
  virtual const std::uint8_t* ByteRead() = 0;
  virtual std::uint8_t* ByteWrite() = 0;   // private block first; a fresh one is zero
  virtual std::uint8_t* ByteModify() = 0;  // private block first, keeping the contents
  virtual std::size_t GetByteSize() = 0;
  virtual std::uint32_t GetSize() = 0;  // elements
  virtual std::shared_ptr<INXSequenceStamp> GetSequenceStampIntf() = 0;
  // Copies `count` bytes from offset `index` to offset `destIndex` of `dest` (made private first,
  // keeping its contents). Typed buffers count in elements when `dest` is of their own class.
  // Raises ERangeError, copying nothing, when a range does not fit its buffer.
  virtual void CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
                      std::uint32_t destIndex, std::uint32_t count) = 0;
  virtual void Unique(bool preserveData) = 0;
  // Gives this buffer a private block when its block has another owner; answers whether it did.
  virtual bool MakeUnique(bool preserveData) = 0;
  // The GetByteSize bytes, nothing else. Raises Exception when the file cannot be written.
  virtual void SaveToFile(const std::string& fileName) = 0;
  // Reads GetByteSize bytes; the size does not change. Raises Exception when the file cannot be
  // opened (buffer unchanged) or is shorter (buffer made private, holding what was read).
  virtual void LoadFromFile(const std::string& fileName) = 0;
};

// Marks a buffer of this family; Assign relies on it.
class INXGenericBuffer : public virtual INXDataBuffer {};

class INXLinearDataBuffer : public virtual INXDataBuffer {
 public:
  // Sets the size in elements; answers whether anything changed. See TNXLinearMemoryBuffer.
  virtual bool Resize(std::uint32_t size, bool preserveData) = 0;
};

// ---------------------------------------------------------------------------------------------
// Sequence stamp and access object implementations

class TNXSequenceStamp : public INXSequenceStamp, public ISerializable {
 public:
  explicit TNXSequenceStamp(TNXGenericBuffer* buffer) : FIntBuffer(buffer) {}
  bool GetBufferNumberAvailable() override;
  void SetBufferNumberAvailable(bool value) override;
  std::int64_t GetBufferNumber() override;
  void SetBufferNumber(std::int64_t value) override;

  // "Available", then "BufferNumber"; reading sets each one that is present.
  void SerializationRead(TSerialReader& reader) override;
  void SerializationWrite(TSerialWriter& writer) override;

 private:
  friend class TNXGenericBuffer;
  TNXSmartBuffer& Block() const;
  TNXGenericBuffer* FIntBuffer;  // weak; reset by the buffer's destructor
};

class TNXDataBufferAccess : public virtual INXBasicBufferAccess {
 public:
  using TByteDataFunction = std::uint8_t* (*)(TNXGenericBuffer& buffer);

  TNXDataBufferAccess(std::weak_ptr<TNXGenericBuffer> owner, TBufferAccessModes mode);
  std::uint8_t* GetBytes() override;
  std::size_t GetByteSize() override;
  std::uint32_t GetSize() override;

 protected:
  // The buffer; raises EAssertionFailed when it has been freed.
  std::shared_ptr<TNXGenericBuffer> Owner() const;

 private:
  std::weak_ptr<TNXGenericBuffer> FOwner;
  TByteDataFunction FByteDataLambda;
};

template <class TElement, class TInterface = INXTypedBufferAccess<TElement>>
class TNXTypedBufferAccess : public TNXDataBufferAccess, public virtual TInterface {
 public:
  using TNXDataBufferAccess::TNXDataBufferAccess;
  TElement* GetData() override { return reinterpret_cast<TElement*>(GetBytes()); }
};

// ---------------------------------------------------------------------------------------------
// TNXGenericBuffer

class TNXGenericBuffer : public TNXData, public virtual INXGenericBuffer {
 public:
  // Create over a new, unreferenced block, which this buffer takes over; `other`'s attached
  // data are copied (null: none). The subclass sets FDataPtr.
  TNXGenericBuffer(INXData* other, std::unique_ptr<TNXSmartBuffer> newBlock, std::size_t byteSize);
  // Create over a block that another buffer holds.
  TNXGenericBuffer(INXData* other, TNXSmartBuffer& sharedBlock, std::size_t byteSize);
  // CreateEx: shares `other`'s block, byte size and data pointer; copies its attached data.
  explicit TNXGenericBuffer(TNXGenericBuffer& other);
  ~TNXGenericBuffer() override;

  static std::shared_ptr<TNXGenericBuffer> CreateEx(TNXGenericBuffer& other);
  // Both raise EIntfCastError when `other`'s object is not a buffer of this family.
  static std::shared_ptr<TNXGenericBuffer> CreateCopy(
      const std::shared_ptr<INXGenericBuffer>& other);
  static std::shared_ptr<TNXGenericBuffer> CreateUniversal(const std::shared_ptr<INXData>& other);

  std::shared_ptr<TNXData> MakeCopy() override;
  INXDataBuffer* AsDataBuffer() override { return this; }

  // Writes "Custom", the format (SerializationWriteFormat), "SequenceStamp" and "Data" (the
  // bytes). Reading takes the format, then copies as many stored bytes as the buffer holds into
  // a private block (a shared block is replaced by a zero one; the size does not change), then
  // the stamp of the block, then "Custom"; each only when present.
  void SerializationRead(TSerialReader& reader) override;
  void SerializationWrite(TSerialWriter& writer) override;

  void Assign(const std::shared_ptr<INXDataBuffer>& other) override;
  bool IsEqual(const std::shared_ptr<INXDataBuffer>& other) override;
  std::shared_ptr<INXSmartBufferProxy> GetProxy(const TNXSmartBufferProxyClass& proxyClass,
                                                const TNXProxyParameters& parameters) override;
  std::shared_ptr<INXBasicBufferAccess> ByteData(TBufferAccessModes mode) override;
  const std::uint8_t* ByteRead() override;
  std::uint8_t* ByteWrite() override;
  std::uint8_t* ByteModify() override;
  std::size_t GetByteSize() override;
  std::uint32_t GetSize() override;
  std::shared_ptr<INXSequenceStamp> GetSequenceStampIntf() override { return SequenceStamp(); }
  void CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
              std::uint32_t destIndex, std::uint32_t count) override;
  void Unique(bool preserveData) override { MakeUnique(preserveData); }
  bool MakeUnique(bool preserveData) override;
  void SaveToFile(const std::string& fileName) override;
  void LoadFromFile(const std::string& fileName) override;

  // Keeps the block as a transport only: later writes clone it whatever the other holders do,
  // and the other owners may write in place.
  virtual void RemoveOwnerShip();
  bool OwnsData() const { return FOwnsData; }
  std::shared_ptr<INXDataBuffer> GetDataBufferIntf();
  // The block this buffer holds now (it changes on a write that clones, and on Resize/Assign).
  TNXSmartBuffer& GetDataContainer() const { return *FDataContainer; }

  // Subscribes to the change step, run after each change of block or size.
  void AddChangeNotify(std::function<void()> onChange);

 protected:
  // Hooks around the bytes of the serialised form; empty here (the audio buffer keeps its
  // format there).
  virtual void SerializationReadFormat(TSerialReader& /*reader*/) {}
  virtual void SerializationWriteFormat(TSerialWriter& /*writer*/) {}
  // Runs after the block or the size changed: recomputes FDataPtr and what derives from the
  // block. Empty here; every concrete buffer overrides it.
  virtual void DataContainerChanged() {}
  // Stores `block` without counting; subclasses may take more from it.
  virtual void SetDataContainer(TNXSmartBuffer& block) { FDataContainer = &block; }
  // DataContainerChanged, then the change notifications.
  void ChangeStep();
  // Lets go of the current block and takes `block` (counting both), then SetDataContainer.
  void ReplaceDataContainer(TNXSmartBuffer& block);
  // Adopts a new, unreferenced block, then lets go of the current one.
  void ReplaceDataContainer(std::unique_ptr<TNXSmartBuffer> newBlock);

  std::uint8_t* FDataPtr = nullptr;
  std::size_t FByteSize;

  // Raises ERangeError unless [offset, offset + count) lies within `size` (bytes or elements).
  static void CheckRange(std::uint64_t offset, std::uint64_t count, std::uint64_t size);

 private:
  // Made on first request: few buffers are ever asked for it, and every buffer of every stream
  // would otherwise allocate one. The once flag lets readers on several threads ask at once.
  const std::shared_ptr<TNXSequenceStamp>& SequenceStamp();
  std::once_flag FSequenceStampMade;
  std::shared_ptr<TNXSequenceStamp> FSequenceStamp;
  std::vector<std::function<void()>> FChangeNotify;
  TNXSmartBuffer* FDataContainer;  // one counted reference
  bool FOwnsData = true;
};

// Whether the holder of `buffer` may write into it again in place: no one else holds the buffer
// object, and it still owns its block and carries no attached data (a receiver may have attached
// data or given up the block's ownership). A receiver on another thread lets go of the object
// with a release decrement of its use count, but use_count() is a relaxed load and orders
// nothing; the reference taken after it is an acquire-release update of the count (as libstdc++
// makes every count change), later than the decrement the load saw, so everything the receivers
// did with the buffer happens before the holder writes into it. No one else can take a reference
// meanwhile, since no one else holds one.
template <class TBuffer>
bool WritableHereAlone(const std::shared_ptr<TBuffer>& buffer) {
  if (!buffer || buffer.use_count() != 1) return false;
  [[maybe_unused]] const std::shared_ptr<TBuffer> ordering = buffer;
  return buffer->OwnsData() && buffer->GetCustomCount() == 0;
}

// The generic buffer of a datum, which must be a buffer of this family; EIntfCastError otherwise.
TNXGenericBuffer& GenericBufferOf(INXData& datum);

// ---------------------------------------------------------------------------------------------
// TNXMemoryBuffer: a generic buffer over a zero-filled TNXSmartMemoryBuffer. Typed buffers
// override GetElementSize; GetSize is the byte size in elements.

class TNXMemoryBuffer : public TNXGenericBuffer {
 public:
  TNXMemoryBuffer(INXData* other, std::unique_ptr<TNXSmartMemoryBuffer> newBlock,
                  std::size_t byteSize);
  TNXMemoryBuffer(INXData* other, TNXSmartBuffer& sharedBlock, std::size_t byteSize);
  explicit TNXMemoryBuffer(TNXMemoryBuffer& other);

  // `size` zero bytes.
  static std::shared_ptr<TNXMemoryBuffer> CreateSize(std::uint32_t size);
  // A new, unreferenced zero block for `count` elements of `elementSize` bytes. Raises
  // EOutOfMemory for more than 2^31 - 1 elements or when the heap cannot give the bytes.
  static std::unique_ptr<TNXSmartMemoryBuffer> NewDataContainer(std::uint32_t count,
                                                                std::uint32_t elementSize);

  std::shared_ptr<TNXData> MakeCopy() override;
  std::uint32_t GetSize() override;

  // A new block for `count` elements of this class.
  virtual std::unique_ptr<TNXSmartMemoryBuffer> CreateDataContainer(std::uint32_t count);
  virtual std::uint32_t GetElementSize() const { return 1; }
  std::size_t GetCharSize() const { return FByteSize; }

 protected:
  void DataContainerChanged() override;
};

// ---------------------------------------------------------------------------------------------
// TNXLinearMemoryBuffer: a memory buffer that can change its size.

class TNXLinearMemoryBuffer : public TNXMemoryBuffer, public virtual INXLinearDataBuffer {
 public:
  using TNXMemoryBuffer::TNXMemoryBuffer;
  explicit TNXLinearMemoryBuffer(TNXLinearMemoryBuffer& other) : TNXMemoryBuffer(other) {}

  static std::shared_ptr<TNXLinearMemoryBuffer> CreateSize(std::uint32_t size);
  std::shared_ptr<TNXData> MakeCopy() override;

  // Size in elements; answers whether anything changed:
  // - 0: size 0, block kept (true even when the size was 0 already);
  // - the current size: nothing (false);
  // - smaller, preserving: the block is kept, even when shared;
  // - preserving, alone on the block and within its capacity: the block is kept (the bytes
  //   between the old and the new size are what the block holds there);
  // - otherwise a new zero block of exactly `size` elements, with the old bytes when preserving.
  bool Resize(std::uint32_t size, bool preserveData) override;
};
