#include "KVSpectrum.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ClassRegistry.h"

const TEnumInfo& EnumInfo(TKVdBMode) {
  static const TEnumInfo info("TKVdBMode", {"adbNone", "adbPower", "adbAmplitude"});
  return info;
}

TKVSpectrum::TKVSpectrum(TLockComponent* owner) : TKVCommonSplitter(owner) {
  InitializeChannels();
}

TKVSpectrum::~TKVSpectrum() {
  // Before the framers, the transform and the FFT set-ups go: a start or a buffer under way
  // (its sends give up the lock) is refused on its way back and ends first.
  ShutDown();
}

const TClassInfo& TKVSpectrum::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVSpectrum>("TKVSpectrum", TKVCommonSplitter::StaticClassInfo())
          .Property("Order", &TKVSpectrum::GetOrder, &TKVSpectrum::SetOrder, 8)
          .Property("SamplingWindowStep", &TKVSpectrum::GetSamplingWindowStep,
                    &TKVSpectrum::SetSamplingWindowStep, 0u)
          .Property("Normalization", &TKVSpectrum::GetNormalization, &TKVSpectrum::SetNormalization,
                    TNXFourierNormalization::fnNormalize)
          .Property("ModedB", &TKVSpectrum::GetModedB, &TKVSpectrum::SetModedB, TKVdBMode::adbNone)
          .Property("Synchronize", &TKVSpectrum::GetSynchronize, &TKVSpectrum::SetSynchronize, true)
          .Event("OnFrequencyResult", &TKVSpectrum::SetOnFrequencyResult)
          .Object("FrequencyOutputPins", &TKVSpectrum::GetFrequencyOutputPins)
          .Build();
  return info;
}

// ---------------------------------------------------------------------------------------------
// Properties

std::int32_t TKVSpectrum::GetOrder() const {
  return Locked(*FLock, FOrder);
}

void TKVSpectrum::SetOrder(std::int32_t value) {
  Setter(FOrder, std::clamp(value, kMinOrder, kMaxOrder));
}

std::uint32_t TKVSpectrum::GetSamplingWindowStep() const {
  return Locked(*FLock, FSamplingWindowStep);
}

TNXFourierNormalization TKVSpectrum::GetNormalization() const {
  return Locked(*FLock, FNormalize);
}

void TKVSpectrum::SetNormalization(TNXFourierNormalization value) {
  Setter(FNormalize, value, [this] {
    if (FIntState) InitFFT();
  });
}

TKVdBMode TKVSpectrum::GetModedB() const {
  return Locked(*FLock, FModedB);
}

bool TKVSpectrum::GetSynchronize() const {
  return Locked(*FLock, FSynchronize);
}

TKVFrequencyEvent TKVSpectrum::GetOnFrequencyResult() const {
  return Locked(*FLock, FOnFrequencyResult);
}

void TKVSpectrum::SetOnFrequencyResult(TKVFrequencyEvent value) {
  // Handlers cannot be compared: storing one is no change of a stored value.
  TWriteSection section(*FLock);
  if (section) FOnFrequencyResult = std::move(value);
}

double TKVSpectrum::GetFrequency(int channel) const {
  TReadSection section(*FLock);
  if (!section || channel < 0 || channel >= int(FFrequencies.size())) return 0;
  return FFrequencies[size_t(channel)];
}

// ---------------------------------------------------------------------------------------------
// Pins

std::shared_ptr<TFJDispatchSourcePin> TKVSpectrum::CreateSourcePin() {
  return std::make_shared<TNXFJRealRangedSourcePin>(this, FLock, nullptr, SourceEvent());
}

void TKVSpectrum::OutputPinsChanged(std::vector<std::shared_ptr<TFJPin>>& removed) {
  const int count = FOutputPins.Count();
  FFrequencies.resize(size_t(count), 0.0);
  while (FFrequencyOutputPins.Count() > count) removed.push_back(FFrequencyOutputPins.RemoveLast());
  while (FFrequencyOutputPins.Count() < count) {
    auto pin = std::make_shared<TFJRealRangedSourcePin>(this);
    pin->AddFunctionSource(FInputPin);
    FFrequencyOutputPins.Add(std::move(pin));
  }
}

void TKVSpectrum::AddOwnedPins(TRBComponentPins& pins) {
  TKVCommonSplitter::AddOwnedPins(pins);
  TRBComponentPins::AddList(pins.Sources, FFrequencyOutputPins);
}

bool TKVSpectrum::IsChannelNeeded(int channel) {
  TReadSection section(*FLock);
  if (FOnFrequencyResult) return true;
  // The list holds only the pins this class made: no checked cast on this per-buffer path.
  auto pin = std::static_pointer_cast<TFJDispatchSourcePin>(FFrequencyOutputPins.Get(channel));
  return pin && pin->IsConnected();
}

// ---------------------------------------------------------------------------------------------
// Stream

void TKVSpectrum::AudioStreamStart(const TKVWaveFormatExtensible* format) {
  if (!format) return;
  TWriteSection section(*FLock);
  if (!section) return;
  StoreWaveFormat(*format);
  const double sampleRate = FWaveFormat.Format.nSamplesPerSec;
  const double range = std::ldexp(1.0, FWaveFormat.Format.wBitsPerSample) / (FOrder - 1);
  for (const std::shared_ptr<TFJPin>& pin : FOutputPins.GetPins()) {
    auto* source = static_cast<TFJDispatchSourcePin*>(pin.get());
    source->Notify(std::make_shared<TFJStartSpectrumOperation>(sampleRate));
    source->Notify(std::make_shared<TFJTypedSuppliedRangeOperation<double>>(0.0, 0.0, range));
  }
  // A new run: a delivery that gave up the lock to send a window's results stops framing into
  // the framers freed here when it comes back (see ProcessChannelData).
  ++FRun;
  FWindowOrder = FOrder;
  InitFFT();
  const std::uint32_t length = std::uint32_t(1) << FWindowOrder;
  // The framers and their windows, and the magnitudes, are kept from one start to the next:
  // a start of the same shape allocates nothing.
  FWindows.resize(size_t(GetCountChannels()));
  for (TNXWindowFramer<double>& window : FWindows) window.Reset(length, FSamplingWindowStep);
  FMagnitudes.resize(FWindows.size());
  FTransform.assign(length + 2, 0.0);
}

void TKVSpectrum::AudioStreamStop() {
  TKVCommonSplitter::AudioStreamStop();
  TWriteSection section(*FLock);
  if (!section) return;
  ++FRun;
  FIntState = nullptr;  // the setup stays cached for the next start
}

namespace {

// The scale of a normalisation at an order when it is a power of two (1 / N, and 1 / sqrt(N) for
// an even order), else 0. Multiplying by it is exact, and it commutes with the rounding of the
// products, the sum and the square root of a magnitude (an even power of two under the root), so
// a magnitude of the unscaled transform times the scale equals, bit for bit, the magnitude of
// the scaled transform; the magnitudes take it in their own pass, and the transform's N + 2
// values need no scaling pass.
double PowerOfTwoScale(TNXFourierNormalization normalization, std::int32_t order) {
  switch (normalization) {
    case TNXFourierNormalization::fnNormalize:
      return std::ldexp(1.0, -order);
    case TNXFourierNormalization::fnNormalizeSqrt:
      return order % 2 == 0 ? std::ldexp(1.0, -order / 2) : 0.0;
    default:
      return 0.0;
  }
}

}  // namespace

void TKVSpectrum::InitFFT() {
  TWriteSection section(*FLock);
  if (!section) return;
  const double scale = PowerOfTwoScale(FNormalize, FWindowOrder);
  FMagnitudeScale = scale > 0 ? scale : 1.0;
  FIntState =
      FFFTSetups.Get(FWindowOrder, scale > 0 ? TNXFourierNormalization::fnNone : FNormalize);
}

void TKVSpectrum::Magnitudes(double* m, int bins) const {
  ippsMagnitude_64fc(reinterpret_cast<const Ipp64fc*>(FTransform.data()), m, bins);
  if (FMagnitudeScale != 1) ippsMulC_64f_I(FMagnitudeScale, m, bins);
}

void TKVSpectrum::ProcessChannelData(int channel, const std::shared_ptr<INXRealBuffer>& data) {
  TWriteSection section(*FLock);
  if (!section || !FIntState || channel < 0 || channel >= int(FWindows.size())) return;
  TNXWindowFramer<double>& window = FWindows[size_t(channel)];
  if (!window.HasWindow()) return;
  const std::uint64_t run = FRun;
  window.Feed(data->Read(), std::uint32_t(data->GetSize()), FSamplingWindowStep, [&] {
    ProcessFFT(channel, window);
    // The sends gave up the lock: a start or a stop meanwhile began a new run, whose framing
    // starts afresh without the rest of this buffer. `window` may be freed by then.
    return FRun == run ? TNXAfterWindow::Continue : TNXAfterWindow::Stop;
  });
}

void TKVSpectrum::ProcessFFT(int channel, const TNXWindowFramer<double>& window) {
  const int length = int(window.Length());
  const int bins = length / 2;
  // The packed half spectrum holds bins 0 .. N/2, all that the magnitudes need.
  ippsFFTFwd_RToCCS_64f(window.Window(), FTransform.data(), FIntState, nullptr);
  TNXKeptBuffer<TNXRealBuffer>& kept = FMagnitudes[size_t(channel)];
  double* m = kept.Write(std::uint32_t(bins));
  Magnitudes(m, bins);
  m[0] = 0;
  if (FModedB != TKVdBMode::adbNone) {
    const double factor = FModedB == TKVdBMode::adbPower ? 10.0 : 20.0;
    for (int k = 1; k < bins; ++k) m[k] = m[k] > 0 ? factor * std::log10(m[k]) : -DBL_MAX;
  }
  // The lists hold only the pins this class made: no checked casts on this path.
  auto frequencyPin =
      std::static_pointer_cast<TFJRealRangedSourcePin>(FFrequencyOutputPins.Get(channel));
  // A value sent on an unlinked pin reaches no one and is not kept for a later link, so it is not
  // built.
  const bool frequencyLinked = frequencyPin && frequencyPin->IsConnected();
  const bool frequencyWanted = FOnFrequencyResult || frequencyLinked;
  // The dominant bin is found before the send, on the values sent: the sinks share the buffer.
  // The best value is kept beside its index: reading m[index] back made each step wait for the
  // one before it.
  int index = 0;
  if (frequencyWanted) {
    double best = m[0];
    for (int k = 1; k < bins; ++k)
      if (m[k] > best) {
        best = m[k];
        index = k;
      }
  }

  // The send holds the buffer it sends: it gives up the lock, and a window of another delivering
  // thread meanwhile writes into a new buffer, or a start resizes FMagnitudes.
  if (auto pin = std::static_pointer_cast<TNXFJSourcePin>(FOutputPins.Get(channel)))
    pin->SubmitBuffer(kept.Share());

  if (channel >= int(FFrequencies.size())) return;
  if (!frequencyWanted) {
    FFrequencies[size_t(channel)] = 0;
    return;
  }
  FMaxFrequency = FWaveFormat.Format.nSamplesPerSec / 2.0;
  const double frequency = FMaxFrequency * index / bins;
  FFrequencies[size_t(channel)] = frequency;
  if (FSynchronize) {
    RunOnMainThread(FLifetime, [this] { ReportFrequencies(); });
  } else if (FOnFrequencyResult) {
    FOnFrequencyResult(this, channel, frequency, FMaxFrequency);
  }
  if (frequencyLinked) frequencyPin->SubmitValueRange(frequency, 0.0, FMaxFrequency);
}

void TKVSpectrum::ReportFrequencies() {
  std::vector<double> frequencies;
  double maxFrequency;
  TKVFrequencyEvent handler;
  {
    TReadSection section(*FLock);
    if (!section) return;
    frequencies = FFrequencies;
    maxFrequency = FMaxFrequency;
    handler = FOnFrequencyResult;
  }
  if (!handler) return;
  for (size_t i = 0; i < frequencies.size(); ++i)
    handler(this, int(i), frequencies[i], maxFrequency);
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kSpectrumClassesRegistered =
    (RegisterClasses({&TKVSpectrum::StaticClassInfo()}), true);

}  // namespace
