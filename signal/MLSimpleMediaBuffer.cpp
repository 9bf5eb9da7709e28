#include "MLSimpleMediaBuffer.h"

#include "Exceptions.h"

// ---------------------------------------------------------------------------------------------
// TMLTimeStamp

TMLMediaBuffer& TMLTimeStamp::Buffer() const {
  RuntimeAssert(FIntBuffer != nullptr, "MLSimpleMediaBuffer", __LINE__,
                "Time stamp used after its buffer");
  return *FIntBuffer;
}

bool TMLTimeStamp::GetTimeStampAvailable() {
  return Buffer().GetTimeStampAvailable();
}
void TMLTimeStamp::SetTimeStampAvailable(bool value) {
  Buffer().SetTimeStampAvailable(value);
}
std::int64_t TMLTimeStamp::GetTimeStampBegin() {
  return Buffer().GetTimeStampBegin();
}
void TMLTimeStamp::SetTimeStampBegin(std::int64_t value) {
  Buffer().SetTimeStampBegin(value);
}
std::int64_t TMLTimeStamp::GetTimeStampEnd() {
  return Buffer().GetTimeStampEnd();
}
void TMLTimeStamp::SetTimeStampEnd(std::int64_t value) {
  Buffer().SetTimeStampEnd(value);
}

// ---------------------------------------------------------------------------------------------
// TMLMediaBuffer

TMLMediaBuffer::TMLMediaBuffer(INXData* other, std::unique_ptr<TMLSmartMediaBuffer> newBlock,
                               std::size_t byteSize)
    : TNXGenericBuffer(other, std::move(newBlock), byteSize) {}

TMLMediaBuffer::TMLMediaBuffer(INXData* other, TMLSmartMediaBuffer& sharedBlock,
                               std::size_t byteSize)
    : TNXGenericBuffer(other, sharedBlock, byteSize) {}

TMLMediaBuffer::TMLMediaBuffer(TMLMediaBuffer& other) : TNXGenericBuffer(other) {}

TMLMediaBuffer::~TMLMediaBuffer() {
  if (FTimeStamp) FTimeStamp->FIntBuffer = nullptr;
}

std::shared_ptr<IMLTimeStamp> TMLMediaBuffer::GetTimeStampIntf() {
  std::call_once(FTimeStampMade, [this] { FTimeStamp = std::make_shared<TMLTimeStamp>(this); });
  return FTimeStamp;
}

TMLSmartMediaBuffer& TMLMediaBuffer::MediaBlock() const {
  auto* block = dynamic_cast<TMLSmartMediaBuffer*>(&GetDataContainer());
  if (!block) throw EIntfCastError();
  return *block;
}

bool TMLMediaBuffer::GetTimeStampAvailable() {
  return MediaBlock().GetTimeStampAvailable();
}
void TMLMediaBuffer::SetTimeStampAvailable(bool value) {
  MediaBlock().SetTimeStampAvailable(value);
}
std::int64_t TMLMediaBuffer::GetTimeStampBegin() {
  return MediaBlock().GetTimeStampBegin();
}
void TMLMediaBuffer::SetTimeStampBegin(std::int64_t value) {
  MediaBlock().SetTimeStampBegin(value);
}
std::int64_t TMLMediaBuffer::GetTimeStampEnd() {
  return MediaBlock().GetTimeStampEnd();
}
void TMLMediaBuffer::SetTimeStampEnd(std::int64_t value) {
  MediaBlock().SetTimeStampEnd(value);
}
