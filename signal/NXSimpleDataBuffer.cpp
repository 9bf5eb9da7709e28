/*
 * Implements byte buffers over a reference-counted block that other buffers may share. Reads hand
 * out the current data pointer. Writes and modifies first call Unique so the buffer has its own
 * block, then hand out the pointer. Every block swap goes through ReplaceDataContainer, which
 * takes a reference on the new block before dropping the old. ChangeStep then refreshes the
 * derived pointer in DataContainerChanged and runs the registered listeners. Access objects keep
 * only a weak reference to their buffer and fix their byte function by mode when they are built. A
 * sequence stamp reads and writes its values through its buffer's block and is cut off when that
 * buffer is destroyed.
 */
#include "NXSimpleDataBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Exceptions.h"
#include "ipps.h"

namespace {

constexpr const char* kUnit = "NXSimpleDataBuffer";

struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

std::uint8_t* ReadBytes(TNXGenericBuffer& buffer) {
  // Read mode hands out the same pointer; holders never write through it.
  return const_cast<std::uint8_t*>(buffer.ByteRead());
}
std::uint8_t* WriteBytes(TNXGenericBuffer& buffer) {
  return buffer.ByteWrite();
}
std::uint8_t* ModifyBytes(TNXGenericBuffer& buffer) {
  return buffer.ByteModify();
}

// Exactly {Read, Write} modifies and exactly {Write} writes; every other set, the empty one
// included, reads. The choice is made once, so each later GetBytes call repeats the same mode.
TNXDataBufferAccess::TByteDataFunction ByteFunctionFor(TBufferAccessModes mode) {
  if (mode == TBufferAccessModes{TBufferAccessMode::Read, TBufferAccessMode::Write})
    return &ModifyBytes;
  if (mode == TBufferAccessModes{TBufferAccessMode::Write}) return &WriteBytes;
  return &ReadBytes;
}

// Copies `count` bytes with the IPP copy, or the IPP move when the ranges overlap.
void CopyBytes(const std::uint8_t* source, std::uint8_t* target, std::size_t count) {
  // An empty copy returns before any pointer arithmetic or IPP call.
  if (count == 0) return;
  // IPP lengths are int, so larger counts use memmove, which handles overlap by itself. For
  // smaller counts the test checks whether the half-open ranges intersect: source 100, target 104,
  // count 8 gives 100 < 112 and 104 < 108, so the move is used.
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    std::memmove(target, source, count);  // beyond an IPP length
  else if (source < target + count && target < source + count)
    ippsMove_8u(source, target, static_cast<int>(count));
  else
    ippsCopy_8u(source, target, static_cast<int>(count));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TNXSequenceStamp

TNXSmartBuffer& TNXSequenceStamp::Block() const {
  // The buffer's destructor clears FIntBuffer, so a stamp kept after its buffer stops here instead
  // of reaching a freed block. The values live in the block, so buffers sharing one block share
  // one number.
  RuntimeAssert(FIntBuffer != nullptr, kUnit, __LINE__, "Sequence stamp used after its buffer");
  return FIntBuffer->GetDataContainer();
}

bool TNXSequenceStamp::GetBufferNumberAvailable() {
  return Block().GetBufferNumberAvailable();
}
void TNXSequenceStamp::SetBufferNumberAvailable(bool value) {
  Block().SetBufferNumberAvailable(value);
}
std::int64_t TNXSequenceStamp::GetBufferNumber() {
  return Block().GetBufferNumber();
}
void TNXSequenceStamp::SetBufferNumber(std::int64_t value) {
  Block().SetBufferNumber(value);
}

void TNXSequenceStamp::SerializationWrite(TSerialWriter& writer) {
  writer.WriteBool("Available", GetBufferNumberAvailable());
  writer.WriteInt64("BufferNumber", GetBufferNumber());
}

// Absent keys leave the current values in place.
void TNXSequenceStamp::SerializationRead(TSerialReader& reader) {
  if (reader.HasKey("Available")) SetBufferNumberAvailable(reader.ReadBool("Available"));
  if (reader.HasKey("BufferNumber")) SetBufferNumber(reader.ReadInt64("BufferNumber"));
}

// ---------------------------------------------------------------------------------------------
// TNXDataBufferAccess

TNXDataBufferAccess::TNXDataBufferAccess(std::weak_ptr<TNXGenericBuffer> owner,
                                         TBufferAccessModes mode)
    : FOwner(std::move(owner)), FByteDataLambda(ByteFunctionFor(mode)) {}

std::shared_ptr<TNXGenericBuffer> TNXDataBufferAccess::Owner() const {
  auto owner = FOwner.lock();
  // The weak reference is locked on every call, so an access object never keeps its buffer alive.
  RuntimeAssert(owner != nullptr, kUnit, __LINE__, "Buffer access used after its buffer");
  return owner;
}

std::uint8_t* TNXDataBufferAccess::GetBytes() {
  // The mode's function runs on each call. A write or modify access therefore repeats Unique every
  // time and can return a new pointer after the block has been replaced.
  return FByteDataLambda(*Owner());
}
std::size_t TNXDataBufferAccess::GetByteSize() {
  return Owner()->GetByteSize();
}
std::uint32_t TNXDataBufferAccess::GetSize() {
  return Owner()->GetSize();
}

// ---------------------------------------------------------------------------------------------
// TNXGenericBuffer: construction

TNXGenericBuffer::TNXGenericBuffer(INXData* other, std::unique_ptr<TNXSmartBuffer> newBlock,
                                   std::size_t byteSize)
    : TNXData(other), FByteSize(byteSize), FDataContainer(newBlock.get()) {
  // Counted from here on: the block frees itself with its last reference.
  FDataContainer->AddReff(true);
  // The block's own count owns it only from here on. If AddReff throws first, the unique_ptr still
  // frees the block.
  newBlock.release();
}

TNXGenericBuffer::TNXGenericBuffer(INXData* other, TNXSmartBuffer& sharedBlock,
                                   std::size_t byteSize)
    : TNXData(other), FByteSize(byteSize), FDataContainer(&sharedBlock) {
  FDataContainer->AddReff(true);
}

TNXGenericBuffer::TNXGenericBuffer(TNXGenericBuffer& other)
    : TNXGenericBuffer(&other, *other.FDataContainer, other.FByteSize) {
  // The delegated constructor does not set the data pointer, so it is copied from `other`.
  FDataPtr = other.FDataPtr;
}

TNXGenericBuffer::~TNXGenericBuffer() {
  // The stamp is cut off before the reference is dropped, so a stamp still held elsewhere fails
  // its assert.
  if (FSequenceStamp) FSequenceStamp->FIntBuffer = nullptr;
  FDataContainer->RemoveReff(FOwnsData);
}

const std::shared_ptr<TNXSequenceStamp>& TNXGenericBuffer::SequenceStamp() {
  // call_once builds the stamp on the first request only, even when first requests come from
  // several threads. The stamp holds a raw pointer back to this buffer.
  std::call_once(FSequenceStampMade,
                 [this] { FSequenceStamp = std::make_shared<TNXSequenceStamp>(this); });
  return FSequenceStamp;
}

std::shared_ptr<TNXGenericBuffer> TNXGenericBuffer::CreateEx(TNXGenericBuffer& other) {
  return std::make_shared<TNXGenericBuffer>(other);
}

std::shared_ptr<TNXGenericBuffer> TNXGenericBuffer::CreateCopy(
    const std::shared_ptr<INXGenericBuffer>& other) {
  // Both creators go through GenericBufferOf and CreateEx, so the result shares the block of
  // `other`'s instance.
  return CreateEx(GenericBufferOf(*other));
}

std::shared_ptr<TNXGenericBuffer> TNXGenericBuffer::CreateUniversal(
    const std::shared_ptr<INXData>& other) {
  return CreateEx(GenericBufferOf(*other));
}

TNXGenericBuffer& GenericBufferOf(INXData& datum) {
  auto* buffer = dynamic_cast<TNXGenericBuffer*>(datum.GetInstance());
  // Any datum whose instance is not a TNXGenericBuffer raises here.
  if (buffer == nullptr) throw EIntfCastError();
  return *buffer;
}

std::shared_ptr<TNXData> TNXGenericBuffer::MakeCopy() {
  return CreateEx(*this);
}

std::shared_ptr<INXDataBuffer> TNXGenericBuffer::GetDataBufferIntf() {
  return std::dynamic_pointer_cast<INXDataBuffer>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// TNXGenericBuffer: block changes

void TNXGenericBuffer::ChangeStep() {
  // The pointers are refreshed before the listeners run, so each listener sees the new block.
  DataContainerChanged();
  for (const auto& onChange : FChangeNotify) onChange();
}

void TNXGenericBuffer::AddChangeNotify(std::function<void()> onChange) {
  FChangeNotify.push_back(std::move(onChange));
}

void TNXGenericBuffer::ReplaceDataContainer(TNXSmartBuffer& block) {
  TNXSmartBuffer& old = *FDataContainer;
  // The new reference is taken before the old one is dropped. When `block` is already the current
  // block, dropping first could free it.
  block.AddReff(FOwnsData);
  SetDataContainer(block);
  old.RemoveReff(FOwnsData);
}

void TNXGenericBuffer::ReplaceDataContainer(std::unique_ptr<TNXSmartBuffer> newBlock) {
  TNXSmartBuffer& block = *newBlock;
  block.AddReff(FOwnsData);
  newBlock.release();
  TNXSmartBuffer& old = *FDataContainer;
  SetDataContainer(block);
  old.RemoveReff(FOwnsData);
}

bool TNXGenericBuffer::MakeUnique(bool preserveData) {
  // Answers false when this buffer alone holds the block. Otherwise a clone, holding the contents
  // when preserving, replaces the block, the listeners are told, and the answer is true.
  if (FDataContainer->SingleOwner()) return false;
  ReplaceDataContainer(FDataContainer->Clone(preserveData));
  ChangeStep();
  return true;
}

void TNXGenericBuffer::RemoveOwnerShip() {
  // Only the first call acts; later calls find FOwnsData false.
  if (!FOwnsData) return;
  FDataContainer->RemoveOwnerShip();
  FOwnsData = false;
}

// ---------------------------------------------------------------------------------------------
// TNXGenericBuffer: access

const std::uint8_t* TNXGenericBuffer::ByteRead() {
  // No Unique call: the pointer may be shared with other buffers that hold the same block.
  return FDataPtr;
}

std::uint8_t* TNXGenericBuffer::ByteWrite() {
  // Asks for a private block without asking for the contents to be kept.
  Unique(false);
  return FDataPtr;
}

std::uint8_t* TNXGenericBuffer::ByteModify() {
  Unique(true);
  return FDataPtr;
}

std::size_t TNXGenericBuffer::GetByteSize() {
  return FByteSize;
}

std::uint32_t TNXGenericBuffer::GetSize() {
  // For a generic buffer the size is the byte count, cut to 32 bits.
  return static_cast<std::uint32_t>(FByteSize);
}

std::shared_ptr<INXBasicBufferAccess> TNXGenericBuffer::ByteData(TBufferAccessModes mode) {
  // shared_from_this requires this buffer to be owned by a shared_ptr.
  auto self = std::static_pointer_cast<TNXGenericBuffer>(shared_from_this());
  return std::make_shared<TNXDataBufferAccess>(self, mode);
}

std::shared_ptr<INXSmartBufferProxy> TNXGenericBuffer::GetProxy(
    const TNXSmartBufferProxyClass& proxyClass, const TNXProxyParameters& parameters) {
  return FDataContainer->GetProxy(proxyClass, parameters);
}

// ---------------------------------------------------------------------------------------------
// TNXGenericBuffer: copying and comparing

void TNXGenericBuffer::Assign(const std::shared_ptr<INXDataBuffer>& other) {
  // The attached data is assigned first, even when the cast below then fails.
  AssignData(other.get());
  auto generic = std::dynamic_pointer_cast<INXGenericBuffer>(other);
  if (!generic) throw EIntfCastError();
  auto& source = static_cast<TNXGenericBuffer&>(*generic->GetInstance());
  // Assigning from itself or from a buffer on the same block changes no reference and notifies
  // nobody.
  if (&source != this && source.FDataContainer != FDataContainer) {
    ReplaceDataContainer(*source.FDataContainer);
    ChangeStep();
  }
  // Size and pointer come from the source in every case, which keeps offsets into the same block.
  FByteSize = source.FByteSize;
  FDataPtr = source.FDataPtr;
}

bool TNXGenericBuffer::IsEqual(const std::shared_ptr<INXDataBuffer>& other) {
  const std::size_t size = GetByteSize();
  if (size != other->GetByteSize()) return false;
  // Two empty buffers are equal without calling memcmp, so null data pointers are never compared.
  return size == 0 || std::memcmp(ByteRead(), other->ByteRead(), size) == 0;
}

void TNXGenericBuffer::CheckRange(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
  // The sum is computed in 64 bits, so two 32-bit values cannot wrap. Offset 4294967295 with count
  // 1 gives 4294967296, which is greater than any 32-bit size and raises.
  if (offset + count > size)
    throw ERangeError("Range out of bounds = " + std::to_string(offset) + " + " +
                      std::to_string(count) + " > " + std::to_string(size));
}

void TNXGenericBuffer::CopyTo(std::uint32_t index, const std::shared_ptr<INXDataBuffer>& dest,
                              std::uint32_t destIndex, std::uint32_t count) {
  CheckRange(index, count, GetByteSize());
  CheckRange(destIndex, count, dest->GetByteSize());
  if (count == 0) return;
  // The destination first: when it is this buffer, its private block is also the source, and
  // the two ranges may overlap (as they may through a transport of this block).
  std::uint8_t* target = dest->ByteModify() + destIndex;
  CopyBytes(ByteRead() + index, target, count);
}

// ---------------------------------------------------------------------------------------------
// TNXGenericBuffer: serialised form

void TNXGenericBuffer::SerializationWrite(TSerialWriter& writer) {
  TNXData::SerializationWrite(writer);
  SerializationWriteFormat(writer);
  // The format is written before the stamp and the bytes, so SerializationRead can apply it before
  // copying bytes into the block.
  writer.WriteObject("SequenceStamp", *SequenceStamp());
  writer.WriteBytes("Data", ByteRead(), GetByteSize());
}

void TNXGenericBuffer::SerializationRead(TSerialReader& reader) {
  // This is a write-mode access, so GetBytes runs ByteWrite only after the format has been read
  // and returns the pointer as it then stands.
  auto access = ByteData({TBufferAccessMode::Write});
  SerializationReadFormat(reader);
  if (reader.HasKey("Data")) {
    const auto stored = reader.ReadBytes("Data");
    std::uint8_t* target = access->GetBytes();
    // Stored bytes beyond the buffer's byte size are dropped. When fewer bytes are stored, the
    // rest of the buffer is not written here.
    CopyBytes(stored.data(), target, std::min(stored.size(), GetByteSize()));
  }
  // The stamp is read after the data, and the attached data last.
  if (reader.HasKey("SequenceStamp")) reader.ReadObject("SequenceStamp", *SequenceStamp());
  TNXData::SerializationRead(reader);
}

// ---------------------------------------------------------------------------------------------
// TNXGenericBuffer: raw files

void TNXGenericBuffer::SaveToFile(const std::string& fileName) {
  TFile file(std::fopen(fileName.c_str(), "wb"));
  if (!file) throw Exception("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  const std::size_t size = GetByteSize();
  if (size > 0 && std::fwrite(ByteRead(), 1, size, file.get()) != size)
    throw Exception("Stream write error");
  // The file is released first so the closer cannot close it twice. The result of fclose is
  // checked because buffered writes can fail there.
  if (std::fclose(file.release()) != 0) throw Exception("Stream write error");
}

void TNXGenericBuffer::LoadFromFile(const std::string& fileName) {
  TFile file(std::fopen(fileName.c_str(), "rb"));
  if (!file) throw Exception("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  const std::size_t size = GetByteSize();
  // The file is still opened first, so a missing file raises even for an empty buffer.
  if (size == 0) return;
  // A file shorter than the buffer raises. Extra bytes in a longer file are ignored.
  if (std::fread(ByteWrite(), 1, size, file.get()) != size) throw Exception("Stream read error");
}

// ---------------------------------------------------------------------------------------------
// TNXMemoryBuffer

TNXMemoryBuffer::TNXMemoryBuffer(INXData* other, std::unique_ptr<TNXSmartMemoryBuffer> newBlock,
                                 std::size_t byteSize)
    : TNXGenericBuffer(other, std::move(newBlock), byteSize) {
  // A memory buffer always points at the start of its block's data.
  FDataPtr = GetDataContainer().GetData();
}

TNXMemoryBuffer::TNXMemoryBuffer(INXData* other, TNXSmartBuffer& sharedBlock, std::size_t byteSize)
    : TNXGenericBuffer(other, sharedBlock, byteSize) {
  FDataPtr = GetDataContainer().GetData();
}

TNXMemoryBuffer::TNXMemoryBuffer(TNXMemoryBuffer& other)
    : TNXMemoryBuffer(&other, other.GetDataContainer(), other.FByteSize) {}

std::shared_ptr<TNXMemoryBuffer> TNXMemoryBuffer::CreateSize(std::uint32_t size) {
  return std::make_shared<TNXMemoryBuffer>(nullptr, NewDataContainer(size, 1), size);
}

std::unique_ptr<TNXSmartMemoryBuffer> TNXMemoryBuffer::NewDataContainer(std::uint32_t count,
                                                                        std::uint32_t elementSize) {
  // Counts above the int32 maximum raise. The byte count is then formed in size_t, so count times
  // elementSize cannot wrap in 32 bits.
  if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    throw EOutOfMemory();
  return std::make_unique<TNXSmartMemoryBuffer>(std::size_t{count} * elementSize);
}

std::unique_ptr<TNXSmartMemoryBuffer> TNXMemoryBuffer::CreateDataContainer(std::uint32_t count) {
  return NewDataContainer(count, GetElementSize());
}

std::shared_ptr<TNXData> TNXMemoryBuffer::MakeCopy() {
  return std::make_shared<TNXMemoryBuffer>(*this);
}

std::uint32_t TNXMemoryBuffer::GetSize() {
  // The size is counted in elements, not bytes.
  return static_cast<std::uint32_t>(FByteSize / GetElementSize());
}

void TNXMemoryBuffer::DataContainerChanged() {
  // The pointer follows every block change before the base class runs its part.
  FDataPtr = GetDataContainer().GetData();
  TNXGenericBuffer::DataContainerChanged();
}

// ---------------------------------------------------------------------------------------------
// TNXLinearMemoryBuffer

std::shared_ptr<TNXLinearMemoryBuffer> TNXLinearMemoryBuffer::CreateSize(std::uint32_t size) {
  return std::make_shared<TNXLinearMemoryBuffer>(nullptr, NewDataContainer(size, 1), size);
}

std::shared_ptr<TNXData> TNXLinearMemoryBuffer::MakeCopy() {
  return std::make_shared<TNXLinearMemoryBuffer>(*this);
}

bool TNXLinearMemoryBuffer::Resize(std::uint32_t size, bool preserveData) {
  const std::uint32_t elementSize = GetElementSize();
  const std::size_t byteSize = std::size_t{size} * elementSize;
  // setSize captures byteSize by reference and answers true after notifying the listeners.
  const auto setSize = [&] {
    FByteSize = byteSize;
    ChangeStep();
    return true;
  };
  // A zero size keeps the block and answers true, also when repeated.
  if (size == 0) return setSize();
  const std::uint32_t current = GetSize();
  if (size == current) return false;
  // Shrinking while preserving keeps the block. With 8-byte elements on an 800-byte block held
  // alone, growing from 40 to 80 values also keeps it, since 80 <= 100.
  if (preserveData && size < current) return setSize();
  if (preserveData && GetDataContainer().SingleOwner() &&
      size <= GetDataContainer().GetSize() / elementSize)
    return setSize();

  // Every other case gets a new block: shrinking without preserving, growing past the block, or
  // growing on a shared block. The old block's contents go into it only when preserving.
  auto fresh = CreateDataContainer(size);
  if (preserveData) fresh->CopyFrom(GetDataContainer());
  ReplaceDataContainer(std::move(fresh));
  return setSize();
}
