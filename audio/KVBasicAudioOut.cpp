/*
 * Builds the base sink's two pins and guards Enabled and the stored wave format with the component
 * lock. Every operation arriving at the input pin goes to the subclass's SinkDispatch; the clock
 * output pin answers each incoming operation with false. Readers get a default value when their
 * read section is refused, and writers skip the change when their write section is refused.
 */
#include "KVBasicAudioOut.h"

#include "ClassRegistry.h"
#include "FJStreamRegistry.h"

TKVBasicAudioOut::TKVBasicAudioOut(TLockComponent* owner)
    : TLockComponent(owner),
      FInputPin(this, FLock,
                [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                  return SinkDispatch(operation);
                }),
      FClockOutputPin(
          this, FLock,
          [](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) { return false; }) {}

TKVBasicAudioOut::~TKVBasicAudioOut() {
  // A stop section, so getters and setters on other threads are refused rather than seeing the
  // format being reset.
  TStopSection section(*FLock);
  FWaveFormat.reset();
}

const TClassInfo& TKVBasicAudioOut::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVBasicAudioOut>("TKVBasicAudioOut", TLockComponent::StaticClassInfo())
          .Property("Enabled", &TKVBasicAudioOut::GetEnabled, &TKVBasicAudioOut::SetEnabled, true)
          .Object("MasterPumping", &TKVBasicAudioOut::GetMasterPumping)
          .Object("InputPin", &TKVBasicAudioOut::GetInputPin)
          .Object("ClockOutputPin", &TKVBasicAudioOut::GetClockOutputPin)
          .Build();
  return info;
}

bool TKVBasicAudioOut::GetEnabled() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FEnabled;
}

// An empty result means either that no format is stored or that the read was refused; callers
// cannot tell these apart.
std::optional<TKVWaveFormatExtensible> TKVBasicAudioOut::GetStoredFormat() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FWaveFormat;
}

void TKVBasicAudioOut::SetStoredFormat(const TKVWaveFormatExtensible& format) {
  TWriteSection section(*FLock);
  // A refused section drops the new format silently, leaving the previous one stored.
  if (section) FWaveFormat = format;
}

void TKVBasicAudioOut::ClearStoredFormat() {
  TWriteSection section(*FLock);
  if (section) FWaveFormat.reset();
}

namespace {

// Unit initialisation: forms fill this class by name.
[[maybe_unused]] const bool kBasicAudioOutRegistered =
    (RegisterClass(TKVBasicAudioOut::StaticClassInfo()), true);

}  // namespace
