/*
 * Mixes the inputs of a channel collection into one output buffer per step, each channel item
 * owning a queued sink pin that it obtains from the mixer and returns to it. A pump request coming
 * from a source is answered with the mixer's own master-pump request sent downstream. When the
 * mixer ends up as its own pump, a clock calls ProcessLoop once per buffer interval, and
 * TryProcess then does nothing; otherwise mixing runs through TryProcess. CalculateSendOutput
 * builds each buffer by loading the first running channel straight into the output, then scaling
 * and adding every later one through a scratch buffer. Channels set to cwStart hold back output
 * until their input has data.
 */
#include "KVAudioMixer.h"

#include <cmath>

#include "ClassRegistry.h"
#include "ErrorHook.h"

// Names the wait types for forms, in enum order: cwNone, then cwStart.
const TEnumInfo& EnumInfo(TNXMixerChannelWaitType) {
  static const TEnumInfo info("TNXMixerChannelWaitType", {"cwNone", "cwStart"});
  return info;
}

namespace {

// A channel item can only be created in a collection whose owner is a TKVAudioMixer, because it
// takes its pin from that mixer.
TKVAudioMixer& MixerOf(TLockCollection& collection) {
  auto* mixer = dynamic_cast<TKVAudioMixer*>(collection.GetOwner());
  RuntimeAssert(mixer != nullptr, "KVAudioMixer", __LINE__);
  return *mixer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TKVAudioMixerChannelItem

TKVAudioMixerChannelItem::TKVAudioMixerChannelItem(TLockCollection& collection)
    : TLockCollectionItem(collection),
      FMixer(MixerOf(collection)),
      FInputPin(FMixer.QueuedPinCreateFunction()) {}

// Runs while the mixer still exists, because the mixer's destructor clears the collection itself.
TKVAudioMixerChannelItem::~TKVAudioMixerChannelItem() {
  FMixer.RemoveInputPin(FInputPin);
}

const TClassInfo& TKVAudioMixerChannelItem::StaticClassInfo() {
  using T = TKVAudioMixerChannelItem;
  static const TClassInfo info =
      TClassBuilder<T>("TKVAudioMixerChannelItem", TLockCollectionItem::StaticClassInfo())
          .Object("InputPin", &T::GetInputPin)
          .Property("Coefficient", &T::GetCoefficient, &T::SetCoefficient, 1.0)
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, true)
          .Property("WaitForDataBefore", &T::GetWaitForDataBefore, &T::SetWaitForDataBefore, cwNone)
          .Property("PrefillInterval", &T::GetPrefillInterval, &T::SetPrefillInterval, 0u)
          .Property("MaxSamples", &T::GetMaxSamples, &T::SetMaxSamples,
                    TKVSamplesQueue::kDefaultMaxSamples)
          .Property("AllowUnderfeed", &T::GetAllowUnderfeed, &T::SetAllowUnderfeed, false)
          .Build();
  return info;
}

double TKVAudioMixerChannelItem::GetCoefficient() const {
  return Locked(*FLock, FCoefficient);
}

bool TKVAudioMixerChannelItem::GetEnabled() const {
  return FInputPin->GetEnabled();
}

// The pin holds the switch, so the item's property and the pin cannot disagree; Changed fires only
// on a real change.
void TKVAudioMixerChannelItem::SetEnabled(bool value) {
  if (FInputPin->GetEnabled() == value) return;
  FInputPin->SetEnabled(value);
  Changed();
}

TNXMixerChannelWaitType TKVAudioMixerChannelItem::GetWaitForDataBefore() const {
  return Locked(*FLock, FWaitForActiveBefore);
}

std::uint32_t TKVAudioMixerChannelItem::GetPrefillInterval() const {
  return FInputPin->GetPrefillInterval();
}

// The comparison and the set happen under the write section, while Changed is called only after
// the section is left.
void TKVAudioMixerChannelItem::SetPrefillInterval(std::uint32_t value) {
  {
    TWriteSection section(*FLock);
    if (!section || FInputPin->GetPrefillInterval() == value) return;
    FInputPin->SetPrefillInterval(value);
  }
  Changed();
}

std::uint32_t TKVAudioMixerChannelItem::GetMaxSamples() const {
  return FInputPin->GetMaxSamples();
}

void TKVAudioMixerChannelItem::SetMaxSamples(std::uint32_t value) {
  if (FInputPin->GetMaxSamples() == value) return;
  FInputPin->SetMaxSamples(value);
  Changed();
}

bool TKVAudioMixerChannelItem::GetAllowUnderfeed() const {
  return FInputPin->GetAllowUnderfeed();
}

void TKVAudioMixerChannelItem::SetAllowUnderfeed(bool value) {
  if (FInputPin->GetAllowUnderfeed() == value) return;
  FInputPin->SetAllowUnderfeed(value);
  Changed();
}

void TKVAudioMixerChannelItem::Flush() {
  FInputPin->Flush();
}

// ---------------------------------------------------------------------------------------------
// TKVAudioMixerChannels

TKVAudioMixerChannels::TKVAudioMixerChannels(TKVAudioMixer& owner,
                                             std::shared_ptr<IChangeNotifyLock> lock)
    : TTypedCollection(&owner, std::move(lock)) {}

// ---------------------------------------------------------------------------------------------
// TKVAudioMixer

TKVAudioMixer::TKVAudioMixer(TLockComponent* owner)
    : TKVMultiInput(owner), FChannels(*this, CreateChangeNotifyLock()) {}

TKVAudioMixer::~TKVAudioMixer() {
  ShutDown();
  // The items hand their pins back while the whole mixer still stands.
  FChannels.Clear();
}

const TClassInfo& TKVAudioMixer::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVAudioMixer>("TKVAudioMixer", TKVMultiInput::StaticClassInfo())
          .Collection("Channels", &TKVAudioMixer::GetChannels)
          .Property("PumpPriority", &TKVAudioMixer::GetPumpPriority,
                    &TKVAudioMixer::SetPumpPriority, 0u)
          .Build();
  return info;
}

std::uint32_t TKVAudioMixer::GetPumpPriority() const {
  return Locked(*FLock, FPumpPriority);
}

// Takes a snapshot under the collection's lock; the pins remain owned by their items.
std::vector<TKVFJQueuedAudioSinkPin*> TKVAudioMixer::GetInputPins() const {
  TReadSection section(FChannels.GetLock());
  std::vector<TKVFJQueuedAudioSinkPin*> pins;
  for (int i = 0; i < FChannels.Count(); ++i) pins.push_back(FChannels.GetItem(i).GetInputPin());
  return pins;
}

// Also answers false when the read section is refused.
bool TKVAudioMixer::HasClock() const {
  TReadSection section(*FInputLock);
  return section && FClockGen != nullptr;
}

// A zero rate gives 0, and CreateTimer then creates no clock.
std::int64_t TKVAudioMixer::ClockIntervalHns(std::uint32_t bufferSize, std::uint32_t sampleRate) {
  if (sampleRate == 0) return 0;
  // 9999999, one less than 10^7: the interval rounds to 232200 for 1024 frames at 44100 Hz.
  return static_cast<std::int64_t>(std::nearbyint(double(bufferSize) * 9999999.0 / sampleRate));
}

// Raising FDontSendOutput first means a mix that is still running produces silence, not data from
// pins that are stopping.
void TKVAudioMixer::Stop() {
  TStopSection section(*FLock);
  if (!section) return;
  FDontSendOutput = true;
  for (const TKVQueuedPinRef& pin : GetAllInputPins()) pin->Stop();
  StreamStop();
}

// Example with equal types: an own priority of 5 against a requested 3 overwrites the request with
// the mixer's pump; equal priorities leave the request as it was.
void TKVAudioMixer::HandlePumpRequest(const TFJOperationRef& operation) {
  auto& request = static_cast<TFJPumpRequestOperation&>(*operation);
  const auto own = std::make_shared<TFJPumpRequestOperation>(PumpIdentity(), TFJPumpType::ptMaster,
                                                             GetPumpPriority(), 1.0);
  NotifyOutput(own);
  // The request came back still naming the mixer, so nothing downstream outranked it.
  if (own->Pump == PumpIdentity()) {
    // A pump of its own; the source that asked stays its own pump too.
    FIsPump = true;
    return;
  }
  FIsPump = false;
  FMasterPump = own->Pump;
  const bool outranks =
      own->PumpType > request.PumpType ||
      (own->PumpType == request.PumpType && own->PumpPriority > request.PumpPriority);
  if (!outranks) return;
  request.Pump = own->Pump;
  request.PumpType = own->PumpType;
  request.PumpPriority = own->PumpPriority;
}

// The rate is taken from the running format before the base class recalculates; the clock is
// created only while the mixer is running.
void TKVAudioMixer::CalculateRate() {
  TWriteSection section(*FInputLock);
  if (!section) return;
  FCalculatedRate = GetRunningWaveFormat().Format.nSamplesPerSec;
  TKVMultiInput::CalculateRate();
  FDontSendOutput = false;
  if (FRunning) CreateTimer();
}

// Only a mixer that is its own pump gets a clock, and at most one clock exists at a time.
void TKVAudioMixer::CreateTimer() {
  if (!FIsPump || FClockGen) return;
  const std::int64_t interval =
      ClockIntervalHns(FAudioFormat.GetBufferSize(), GetRunningWaveFormat().Format.nSamplesPerSec);
  if (interval <= 0) return;
  FClockGen = TNXClockGen::Create(
      this, interval, [this] { ProcessLoop(); },
      [](TNXClockGen&, std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (...) {
          ReportDroppedException("TKVAudioMixer clock");
        }
      });
}

void TKVAudioMixer::TryProcess() {
  TReadSection section(*FInputLock);
  if (!section || FClockGen) return;  // with a clock, mixing happens on the clock's thread
  TKVMultiInput::TryProcess();
}

// The clock is moved out under the stop section but joined only after that section is left.
void TKVAudioMixer::StreamStop() {
  // The clock's thread may be held in a sink: let it go before it is joined.
  TFJReleaseSection release(FOutputPin, TFJReleaseKind::Drop);
  std::shared_ptr<IThread> clock;
  {
    TStopSection section(*FLock);
    if (!section) return;
    FRunning = false;  // a loop in progress ends before its next buffer
    clock = std::move(FClockGen);
  }
  clock.reset();  // terminates and joins the clock's thread
  TKVMultiInput::StreamStop();
}

// The output lock is released while the channel lock is read; if Close cannot retake it, no mix
// takes place.
bool TKVAudioMixer::CanProcess() {
  TUnlockAllSection unlock({FOutputLock.get()});
  bool waiting = false;
  {
    TReadSection section(FChannels.GetLock());
    for (int i = 0; i < FChannels.Count() && !waiting; ++i) {
      const TKVAudioMixerChannelItem& item = FChannels.GetItem(i);
      // A disabled channel never holds back output, even with cwStart set.
      waiting = item.FWaitForActiveBefore == cwStart && item.FInputPin->GetEnabled() &&
                !item.FInputPin->HasDataAdded();
    }
  }
  return unlock.Close() && !waiting;
}

// Unlike CanProcess, this looks at streaming rather than added data and ignores Enabled. Its
// answer becomes FDontSendOutput, which makes the next CalculateSendOutput skip every channel.
bool TKVAudioMixer::CheckWaitingChannels() {
  bool waiting = false;
  {
    TReadSection section(FChannels.GetLock());
    for (int i = 0; i < FChannels.Count() && !waiting; ++i) {
      const TKVAudioMixerChannelItem& item = FChannels.GetItem(i);
      waiting = item.FWaitForActiveBefore == cwStart && !item.FInputPin->IsStreaming();
    }
  }
  FDontSendOutput = waiting;
  return waiting;
}

// Returns true only when the first contributing channel loaded real data; a failed load in any
// later channel does not change the result.
bool TKVAudioMixer::CalculateSendOutput() {
  TWriteSection output(*FOutputLock);
  if (!output) return false;
  const TKVWaveFormatExtensible format = GetRunningWaveFormat();
  const std::uint32_t size = FAudioFormat.GetBufferSize();
  const std::shared_ptr<IKVAudioBuffer> out =
      TKVAudioBuffer::CreateSizeEx(format.Format.nSamplesPerSec, format.Samples.wValidBitsPerSample,
                                   format.Format.nChannels, size, format.dwChannelMask);
  const std::shared_ptr<IKVAudioBuffer>& scratch =
      FScratch.Get(format.Format.nSamplesPerSec, format.Samples.wValidBitsPerSample,
                   format.Format.nChannels, size, format.dwChannelMask);
  // Both buffers are created before this check, so a refused step still allocates them.
  if (!CanProcess()) return false;

  bool first = true;
  bool failed = true;
  {
    TReadSection channels(FChannels.GetLock());
    // The loop is skipped, so first stays true and the block further down decides whether anything
    // is sent.
    if (FDontSendOutput) {
      out->Zero();
    } else {
      // Channel items in collection order, each with its own pin, so a reordered collection keeps
      // every coefficient with its input.
      for (int i = 0; i < FChannels.Count(); ++i) {
        const TKVAudioMixerChannelItem& item = FChannels.GetItem(i);
        TKVFJQueuedAudioSinkPin& pin = *item.FInputPin;
        if (pin.IsDelayed() || !pin.IsLinked() || !pin.IsRunning()) continue;
        const bool enabled = pin.GetEnabled();
        const double coefficient = item.FCoefficient;
        if (first) {
          if (pin.StretchLoadBuffer(out)) {
            failed = false;
          } else {
            out->Zero();
          }
          // A disabled first channel still has its queue read, and is then silenced.
          if (enabled) {
            out->ScaleBy(coefficient);
          } else {
            out->Zero();
          }
          first = false;
        } else {
          // Zeroed first: the scratch buffer still holds the previous channel, and a load that
          // needs no frames (an input rate far below the output's) leaves it as it was.
          scratch->Zero();
          // A disabled later channel is also read from its queue, but it is never added to the
          // output.
          pin.StretchLoadBuffer(scratch);  // a failed load leaves the silence
          if (enabled) {
            scratch->ScaleBy(coefficient);
            out->Add(scratch);
          }
        }
      }
    }
    // Example: two channels whose pins are both unlinked contribute nothing; if either is not
    // ignored, the step ends here and no buffer is sent.
    if (first) {
      // Nothing contributed: wait while some input still takes part; when every input is
      // ignored, send silence.
      for (const TKVQueuedPinRef& pin : GetAllInputPins())
        if (!pin->IsIgnored()) return false;
      out->Zero();
      failed = true;
    }
  }
  // Reached with silence or a mix; only a successful first load makes the return true.
  SubmitBuffer(out);
  return !failed;
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kMixerClassesRegistered =
    (RegisterClasses(
         {&TKVAudioMixerChannelItem::StaticClassInfo(), &TKVAudioMixer::StaticClassInfo()}),
     true);

}  // namespace
