/*
 * Runs Fourier analysis on a real or complex stream. Incoming samples are cut into windows of
 * 2^Order samples, stepped by SamplingWindowStep. Each window is weighted and transformed with a
 * cached IPP setup, then sent three ways: the complex spectrum on OutputPin, the magnitudes on
 * SpectrumOutputPin, and the peak frequency on FrequencyOutputPin and OnFrequencyResult. A start
 * operation resets the stream state, picks the kind and the setup, and passes the start on; a stop
 * clears the framing. Settings live under the component lock and the framing under the output
 * lock. FRun lets a window callback see that a restart happened while its sends had released that
 * lock.
 */
#include "NXFourier.h"

#include <algorithm>

#include "ClassRegistry.h"
#include "NXWindowCalculator.h"

// Operations that reach either spectrum source pin from downstream go to SourceDispatch. All three
// outputs name InputPin as their function source.
TNXFourierBase::TNXFourierBase(TLockComponent* owner)
    : TNXBasicThreadedFilter(owner),
      FOutputPin(this, FOutputLock, FInputLock,
                 [this](TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                        TFJNotifyState state) {
                   return SourceDispatch(pin, streamType, operation, state);
                 }),
      FSpectrumOutputPin(this, FOutputLock, FInputLock,
                         [this](TFJPin& pin, const TGUID& streamType,
                                const TFJOperationRef& operation, TFJNotifyState state) {
                           return SourceDispatch(pin, streamType, operation, state);
                         }),
      FInputPin(this, FInputLock, SinkEvent(), FInputReleases),
      FFrequencyOutputPin(this, FOutputLock) {
  FOutputPin.AddFunctionSource(FInputPin);
  FSpectrumOutputPin.AddFunctionSource(FInputPin);
  FFrequencyOutputPin.AddFunctionSource(FInputPin);
}

TNXFourierBase::~TNXFourierBase() {
  // Before the windows, the transforms and the FFT set-ups go.
  ShutDown();
}

// Appends this filter's input pin, then its three output pins, after the pins already in the list.
void TNXFourierBase::AddOwnedPins(TRBComponentPins& pins) {
  pins.Sinks.push_back(&FInputPin);
  pins.Sources.insert(pins.Sources.end(), {&FOutputPin, &FSpectrumOutputPin, &FFrequencyOutputPin});
}

// With the default Order of 10, a transform takes 1024 samples and SpectrumOutputPin carries 512
// magnitudes.
const TClassInfo& TNXFourierBase::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXFourierBase>("TNXFourierBase", TNXBasicThreadedFilter::StaticClassInfo())
          .Property("Alpha", &TNXFourierBase::GetAlpha, &TNXFourierBase::SetAlpha, 1.0)
          .Property("IgnoreDC", &TNXFourierBase::GetIgnoreDC, &TNXFourierBase::SetIgnoreDC, false)
          .Property("SamplingWindowStep", &TNXFourierBase::GetSamplingWindowStep,
                    &TNXFourierBase::SetSamplingWindowStep, 0u)
          .Property("Synchronize", &TNXFourierBase::GetSynchronize, &TNXFourierBase::SetSynchronize,
                    true)
          .Event("OnFrequencyResult", &TNXFourierBase::SetOnFrequencyResult)
          .Property("WindowType", &TNXFourierBase::GetWindowType, &TNXFourierBase::SetWindowType,
                    TNXExtendedWindowType::xwtRect)
          .Property("NumberTerms", &TNXFourierBase::GetNumberTerms, &TNXFourierBase::SetNumberTerms,
                    4u)
          .Property("Order", &TNXFourierBase::GetOrder, &TNXFourierBase::SetOrder, 10)
          .Object("InputPin", &TNXFourierBase::GetInputPin)
          .Object("OutputPin", &TNXFourierBase::GetOutputPinObject)
          .Object("SpectrumOutputPin", &TNXFourierBase::GetSpectrumOutputPin)
          .Object("FrequencyOutputPin", &TNXFourierBase::GetFrequencyOutputPin)
          .Build();
  return info;
}

// Normalization is published only here, although its accessors live on the base class.
const TClassInfo& TNXFourier::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXFourier>("TNXFourier", TNXFourierBase::StaticClassInfo())
          .Property("Normalization", &TNXFourier::GetNormalization, &TNXFourier::SetNormalization,
                    TNXFourierNormalization::fnNone)
          .Build();
  return info;
}

// ---------------------------------------------------------------------------------------------
// Properties

TNXFourierNormalization TNXFourierBase::GetNormalization() const {
  return Locked(*FLock, FNormalize);
}

void TNXFourierBase::SetNormalization(TNXFourierNormalization value) {
  // During a stream, a new scaling switches to its setup at once. While no setup is held, the next
  // start picks it up instead.
  Setter(FNormalize, value, [this] {
    if (FIntState) InitFFT();
  });
}

double TNXFourierBase::GetAlpha() const {
  return Locked(*FLock, FAlpha);
}

void TNXFourierBase::SetAlpha(double value) {
  // Alpha, WindowType and Order mark the window as stale, so UpdateWindowFactors recomputes it
  // before the next transform.
  Setter(FAlpha, value, [this] { FWindowCalculated = false; });
}

bool TNXFourierBase::GetIgnoreDC() const {
  return Locked(*FLock, FIgnoreDC);
}

std::uint32_t TNXFourierBase::GetSamplingWindowStep() const {
  return Locked(*FLock, FSamplingWindowStep);
}

bool TNXFourierBase::GetSynchronize() const {
  return Locked(*FLock, FSynchronize);
}

TNXFrequencyEvent TNXFourierBase::GetOnFrequencyResult() const {
  return Locked(*FLock, FOnFrequencyResult);
}

void TNXFourierBase::SetOnFrequencyResult(TNXFrequencyEvent value) {
  // Handlers cannot be compared: storing one is no change of a stored value.
  TWriteSection section(*FLock);
  if (section) FOnFrequencyResult = std::move(value);
}

TNXExtendedWindowType TNXFourierBase::GetWindowType() const {
  return Locked(*FLock, FWindowType);
}

void TNXFourierBase::SetWindowType(TNXExtendedWindowType value) {
  Setter(FWindowType, value, [this] { FWindowCalculated = false; });
}

std::uint32_t TNXFourierBase::GetNumberTerms() const {
  return Locked(*FLock, FNumberTerms);
}

void TNXFourierBase::SetNumberTerms(std::uint32_t value) {
  // The value is clamped into 4 .. 11: for example, 2 is stored as 4 and 20 as 11.
  Setter(FNumberTerms, std::clamp<std::uint32_t>(value, 4, 11));
}

std::int32_t TNXFourierBase::GetOrder() const {
  return Locked(*FLock, FOrder);
}

void TNXFourierBase::SetOrder(std::int32_t value) {
  // A running stream adopts the new order only at a window boundary, through UpdateOrder.
  Setter(FOrder, std::clamp(value, kMinOrder, kMaxOrder), [this] { FWindowCalculated = false; });
}

// ---------------------------------------------------------------------------------------------
// Stream

bool TNXFourierBase::SinkDispatch(TFJPin& pin, const TGUID& streamType,
                                  const TFJOperationRef& operation, TFJNotifyState state) {
  if (!operation) return false;
  // The stream type decides the kind. Any type other than the real or complex stream leaves None,
  // so BeginStream makes no FFT state and buffers are dropped.
  if (const auto* start = operation->As<TFJStartSampleRateOperation>()) {
    TStreamKind kind = TStreamKind::None;
    if (streamType == IFJNXRealStream::IID) kind = TStreamKind::Real;
    if (streamType == IFJNXComplexStream::IID) kind = TStreamKind::Complex;
    BeginStream(kind, start->SampleRate);
    // BeginStream may run while the component is being destroyed; then nothing more is sent
    // downstream.
    if (IsDestroying()) return false;
    // The spectrum pin gets a spectrum start carrying the same rate. Only the answer from
    // OutputPin is returned.
    FSpectrumOutputPin.Notify(std::make_shared<TFJStartSpectrumOperation>(start->SampleRate));
    return FOutputPin.Notify(std::make_shared<TFJStartSampleRateOperation>(start->SampleRate));
  }
  if (operation->IsType<TFJStopOperation>()) {
    StreamStop();
    if (IsDestroying()) return false;
    FSpectrumOutputPin.Notify(operation);
    return FOutputPin.Notify(operation);
  }
  // Buffers are handed to the threaded submission, not processed on the calling thread.
  if (operation->IsType<TFJSuppliedBufferOperation>()) return SubmitOperation(operation, state);
  (void)pin;
  // Any other operation is passed on to both spectrum outputs unchanged.
  if (IsDestroying()) return false;
  FSpectrumOutputPin.Notify(operation);
  return FOutputPin.Notify(operation);
}

bool TNXFourierBase::SourceDispatch(TFJPin& pin, const TGUID& streamType,
                                    const TFJOperationRef& operation, TFJNotifyState state) {
  // An operation from downstream goes upstream while the input is linked. Otherwise it is handled
  // as if it had arrived at the input.
  if (FInputPin.IsLinked()) return FInputPin.Notify(operation);
  return SinkDispatch(pin, streamType, operation, state);
}

// The settings are read under the component lock. StreamStart runs after that section has closed,
// and also for a None stream.
void TNXFourierBase::BeginStream(TStreamKind kind, double sampleRate) {
  {
    TWriteSection section(*FLock);
    if (!section) return;
    ResetStream();
    FSampleRate = sampleRate;
    // Half the transform length: Order 10 gives 1024 points and 512 bins.
    FSpectrumBufSize = (std::int32_t(1) << FOrder) / 2;
    if (kind == TStreamKind::None) return;  // no FFT state: buffers are ignored
    FKind = kind;
    FCurrentOrder = FOrder;
    const std::uint32_t length = std::uint32_t(1) << FCurrentOrder;
    if (kind == TStreamKind::Real)
      FRealFramer.Reset(length, FSamplingWindowStep);
    else
      FComplexFramer.Reset(length, FSamplingWindowStep);
    FWindowCalculated = false;
    InitFFT();
  }
  StreamStart();
}

void TNXFourierBase::ResetStream() {
  TWriteSection section(*FOutputLock);
  if (!section) return;
  // The new run number makes a window callback still in progress stop feeding the rest of its
  // buffer.
  ++FRun;
  FIntState = nullptr;  // the setups stay cached for the next start
  FRealFramer.Clear();
  FComplexFramer.Clear();
}

void TNXFourierBase::StreamStop() {
  TNXBasicThreadedFilter::StreamStop();
  ResetStream();
}

// The setup matches the current order and normalization. It is null when it cannot be made, and
// ProcessBuffer then drops every buffer.
void TNXFourierBase::InitFFT() {
  if (FKind == TStreamKind::Real)
    FIntState = FRealSetups.Get(FCurrentOrder, FNormalize);
  else if (FKind == TStreamKind::Complex)
    FIntState = FComplexSetups.Get(FCurrentOrder, FNormalize);
}

// The stream state below is used under the output lock's write section. Settings are written
// under the component lock, which includes that section, so they are read here without taking
// the component lock (which would take the input lock after the output lock).

void TNXFourierBase::UpdateOrder() {
  // Applies an Order set meanwhile. The framer gets the new length, and the bin count, window and
  // setup are renewed. The callers reach this only when no window is part-filled.
  const std::int32_t order = FOrder;
  if (order == FCurrentOrder) return;
  FCurrentOrder = order;
  const std::uint32_t length = std::uint32_t(1) << order;
  if (FKind == TStreamKind::Real)
    FRealFramer.Reset(length, FSamplingWindowStep);
  else
    FComplexFramer.Reset(length, FSamplingWindowStep);
  FSpectrumBufSize = std::int32_t(length / 2);
  FWindowCalculated = false;
  InitFFT();
}

// Each incoming buffer is converted to the stream kind's sample type before framing. The answer is
// False in every case.
bool TNXFourierBase::ProcessBuffer(const std::shared_ptr<INXDataBuffer>& buffer) {
  if (!FIntState || !buffer) return false;
  if (FKind == TStreamKind::Real) {
    auto samples = TNXRealBuffer::CreateUniversal(buffer);
    Frame(FRealFramer, samples->Read(), std::uint32_t(samples->GetSize()));
  } else if (FKind == TStreamKind::Complex) {
    auto samples = TNXComplexBuffer::CreateUniversal(buffer);
    Frame(FComplexFramer, samples->Read(), std::uint32_t(samples->GetSize()));
  }
  return false;
}

template <class T>
void TNXFourierBase::Frame(TNXWindowFramer<T>& framer, const T* samples, std::uint32_t count) {
  // A framer that was cleared and not reset has no window, and its samples are ignored.
  if (!framer.HasWindow()) return;
  // An order change is applied only before the first sample of a fresh window, so a half-filled
  // window keeps its length.
  if (framer.FillPosition() == 0 && framer.NeededSamples() == 0) UpdateOrder();
  const std::uint64_t run = FRun;
  framer.Feed(samples, count, FSamplingWindowStep, [this, run] {
    ProcessFFT();
    // The sends gave up the output lock: a start or a stop meanwhile began a new run, whose
    // framing starts afresh without the rest of this buffer.
    if (FRun != run) return TNXAfterWindow::Stop;
    UpdateOrder();
    return TNXAfterWindow::Continue;
  });
}

// With xwtNone there are no factors, only a gain of 1. Otherwise the factors are recomputed only
// when marked stale, for 2^order points, as a real or a complex array by kind, together with the
// frequency-domain window.
void TNXFourierBase::UpdateWindowFactors() {
  const TNXExtendedWindowType type = FWindowType;
  if (type == TNXExtendedWindowType::xwtNone) {
    FWindowGain = 1.0;
    return;
  }
  if (FWindowCalculated) return;
  const size_t length = size_t(1) << FCurrentOrder;
  FFreqDomainWindow.assign(length, TFJRealComplex{});
  const bool complex = FKind == TStreamKind::Complex;
  void* factors;
  if (complex) {
    FComplexWindow.assign(length, TFJRealComplex{});
    factors = FComplexWindow.data();
  } else {
    FRealWindow.assign(length, 0.0);
    factors = FRealWindow.data();
  }
  NXWindowCalculator::CalculateWindowForMult(complex, type, FNumberTerms, FAlpha, factors,
                                             FCurrentOrder, FWindowGain, FFreqDomainWindow.data());
  FWindowCalculated = true;
}

void TNXFourierBase::ForwardFFT(TFJRealComplex* output) {
  UpdateWindowFactors();
  const bool weighted = FWindowType != TNXExtendedWindowType::xwtNone;
  if (FKind == TStreamKind::Real) {
    const int length = int(FRealFramer.Length());
    // The window is copied, so the weighting never changes the framer's own samples.
    FWeightedReal.assign(FRealFramer.Window(), FRealFramer.Window() + length);
    if (weighted) ippsMul_64f_I(FRealWindow.data(), FWeightedReal.data(), length);
    auto* out = reinterpret_cast<Ipp64fc*>(output);
    // The real transform writes the CCS layout. The conjugation then expands it in place into the
    // full conjugate-symmetric spectrum of length points.
    ippsFFTFwd_RToCCS_64f(FWeightedReal.data(), reinterpret_cast<double*>(out),
                          static_cast<const IppsFFTSpec_R_64f*>(FIntState), nullptr);
    ippsConjCcs_64fc_I(out, length);
  } else {
    const int length = int(FComplexFramer.Length());
    FWeightedComplex.assign(FComplexFramer.Window(), FComplexFramer.Window() + length);
    auto* samples = reinterpret_cast<Ipp64fc*>(FWeightedComplex.data());
    if (weighted)
      ippsMul_64fc_I(reinterpret_cast<const Ipp64fc*>(FComplexWindow.data()), samples, length);
    ippsFFTFwd_CToC_64fc(samples, reinterpret_cast<Ipp64fc*>(output),
                         static_cast<const IppsFFTSpec_C_64fc*>(FIntState), nullptr);
  }
}

void TNXFourierBase::ProcessFFT() {
  const std::uint32_t length = std::uint32_t(1) << FCurrentOrder;
  // FSpectrum is written for each window. Share hands the buffer on for sending, so the next
  // window's Write goes to a different buffer.
  ForwardFFT(FSpectrum.Write(length));
  // The results are held for their sends (NXKeptBuffer.h): the sends give up the locks, and a
  // restart meanwhile writes its results into new buffers.
  const std::shared_ptr<TNXComplexBuffer> spectrum = FSpectrum.Share();
  ProcessComplexResult(spectrum);

  const TNXFrequencyEvent handler = FOnFrequencyResult;
  // Magnitudes are computed only when something consumes them: the spectrum pin, the frequency pin
  // or a handler.
  const bool frequencyWanted = handler || FFrequencyOutputPin.IsConnected();
  if (FSpectrumOutputPin.IsConnected() || frequencyWanted) {
    const int bins = FSpectrumBufSize;
    double* m = FMagnitudes.Write(std::uint32_t(bins));
    // Only the first half of the bins is used: 512 of a 1024-point spectrum, from DC up to just
    // below the Nyquist frequency.
    ippsMagnitude_64fc(reinterpret_cast<const Ipp64fc*>(spectrum->Read()), m, bins);
    const std::shared_ptr<TNXRealBuffer> magnitudes = FMagnitudes.Share();
    // IgnoreDC zeroes bin 0, so the peak search below never picks DC unless every bin is zero.
    if (FIgnoreDC) m[0] = 0;
    if (frequencyWanted) {
      int index = 0;
      // The strict comparison keeps the lowest bin on ties.
      for (int k = 1; k < bins; ++k)
        if (m[k] > m[index]) index = k;
      const double maxFrequency = FSampleRate / 2;
      // For example, a SampleRate of 48000 with 512 bins gives a maximum of 24000 Hz, and peak bin
      // 64 gives 24000 × 64 / 512 = 3000 Hz.
      const double frequency = maxFrequency * index / bins;
      if (handler) ReportFrequency(handler, frequency, maxFrequency);
      FFrequencyOutputPin.SubmitValueRange(frequency, 0.0, maxFrequency);
    }
    FSpectrumOutputPin.SubmitBuffer(magnitudes);
  }
  FOutputPin.SubmitBuffer(spectrum);
}

void TNXFourierBase::ReportFrequency(const TNXFrequencyEvent& handler, double frequency,
                                     double maxFrequency) {
  auto call = [this, handler, frequency, maxFrequency] { handler(this, frequency, maxFrequency); };
  // With Synchronize, the handler is posted to the main thread and bound to FLifetime. Otherwise
  // it runs at once on the processing thread, inside the analysis.
  if (FSynchronize)
    RunOnMainThread(FLifetime, std::move(call));
  else
    call();
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kFourierClassesRegistered =
    (RegisterClasses({&TNXFourierBase::StaticClassInfo(), &TNXFourier::StaticClassInfo()}), true);

}  // namespace
