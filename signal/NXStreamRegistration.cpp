#include "NXStreamRegistration.h"

#include <algorithm>
#include <mutex>

#include "FJFormatConverter.h"
#include "FJStreamRegistry.h"
#include "NXBlockBuffer.h"
#include "NXComplexBuffer.h"
#include "NXFormatConverters.h"
#include "NXIntegerBuffer.h"
#include "NXRealBuffer.h"
#include "NXStreamTypes.h"

namespace {

struct TStreamTypeRegistry {
  std::mutex Mutex;
  std::vector<TNXFJStreamTypeEntry> Entries;
};

TStreamTypeRegistry& Registry() {
  static TStreamTypeRegistry registry;
  return registry;
}

void UpdateNothing(const std::shared_ptr<INXData>&) {}

template <typename TBuffer>
void RegisterBufferStream(const TGUID& id, std::int32_t sampleSize) {
  RegisterStreamType(
      id, sampleSize,
      [](std::uint32_t count) -> std::shared_ptr<INXData> { return TBuffer::CreateSize(count); },
      UpdateNothing);
}

}  // namespace

void RegisterStreamType(const TGUID& AID, std::int32_t ASampleSize,
                        TNXFJCreateBufferFunction ACreateFunction,
                        TNXFJUpdateBufferFunction AUpdateFunction) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  auto found = std::find_if(registry.Entries.begin(), registry.Entries.end(),
                            [&](const TNXFJStreamTypeEntry& entry) { return entry.ID == AID; });
  if (found == registry.Entries.end()) {
    registry.Entries.push_back(
        {AID, ASampleSize, std::move(ACreateFunction), std::move(AUpdateFunction)});
    return;
  }
  found->CreateFunction = std::move(ACreateFunction);
  found->UpdateFunction = std::move(AUpdateFunction);
}

std::vector<TNXFJStreamTypeEntry> GetStreamTypeEntries() {
  auto& registry = Registry();
  std::lock_guard lock(registry.Mutex);
  return registry.Entries;
}

TFJNotifyResult DispatchSignalStream(IFJPinHandler& sink, const TGUID& streamType,
                                     const TFJOperationRef& operation, TFJNotifyState state) {
  if (state.Contains(nsNewLink)) return {};
  if (auto* start = operation->As<TFJStartSampleRateOperation>()) {
    double bytesPerSample = 0;
    if (sink.Speaks<IFJNXRealStream>()) {
      bytesPerSample = sizeof(double);
    } else if (sink.Speaks<IFJNXIntegerStream>()) {
      bytesPerSample = sizeof(std::int32_t);
    }
    if (bytesPerSample != 0) {
      return sink.Dispatch(
          streamType,
          std::make_shared<TFJStartSampleRateOperation>(start->SampleRate / bytesPerSample), state);
    }
  }
  if (sink.Speaks<IFJNXGenericStream>()) return sink.Dispatch(streamType, operation, state);
  return {};
}

void NXRegisterSignalStreams() {
  static std::once_flag once;
  std::call_once(once, [] {
    NXRegisterSignalStreamTypes();
    for (const TGUID& id :
         {IFJNXBinaryStream::IID, IFJNXRealStream::IID, IFJNXRealRangedStream::IID,
          IFJNXIntegerStream::IID, IFJNXComplexStream::IID, IFJNXChannelStream::IID,
          IFJNXPairedStream::IID, IFJNXRealMatrixStream::IID}) {
      FJSetStreamDispatch(id, DispatchSignalStream);
    }

    RegisterBufferStream<TNXBlockBuffer>(IFJNXChannelStream::IID, 1);
    RegisterBufferStream<TNXBlockBuffer>(IFJNXBinaryStream::IID, 1);
    RegisterBufferStream<TNXRealBuffer>(IFJNXRealStream::IID, 8);
    RegisterBufferStream<TNXIntegerBuffer>(IFJNXIntegerStream::IID, 4);
    RegisterBufferStream<TNXComplexBuffer>(IFJNXComplexStream::IID, 16);

    FJRegisterTypeConverters<TNXFJIntToBinaryFormatConverter, TNXFJRealToBinaryFormatConverter,
                             TNXFJComplexToBinaryFormatConverter, TNXFJIntToRealFormatConverter,
                             TNXFJRealToRealMatrixFormatConverter,
                             TFJRealListToRealBufferFormatConverter,
                             TFJIntegerListToIntegerBufferFormatConverter>();
  });
}
