// The Fourier filter: the windowed FFT of a real or a complex stream. For each window of
// N = 2^Order samples (framed as the spectrum analyser frames a channel, NXWindowFraming.h) it
// multiplies a copy of the samples by the window factors of WindowType (NXWindowCalculator.h;
// xwtNone applies none), transforms it scaled by Normalization, and sends:
//   - the full complex spectrum, N values, on OutputPin (always);
//   - the magnitudes of bins 0 .. N/2 - 1 on SpectrumOutputPin (bin 0 set to 0 with IgnoreDC);
//   - the frequency of the first largest magnitude, index × SampleRate / N, on
//     FrequencyOutputPin with the range 0 .. SampleRate / 2, and to OnFrequencyResult (posted to
//     the GUI thread through the main-thread executor with Synchronize, else called at once;
//     the posted call carries that window's values and is dropped when the filter is gone).
// Magnitudes and frequency are computed only when something takes them.
//
// The stream kind comes from the link of the start operation: real (IFJNXRealStream) or complex
// (IFJNXComplexStream); a start of any other stream leaves the filter without an FFT state, and
// buffers are ignored until a valid start. Buffers without a running stream are ignored.
//
// Properties: Normalization (default fnNone; re-makes the FFT state at once), Alpha (1.0),
// IgnoreDC (False), SamplingWindowStep (0), Synchronize (True), WindowType (xwtRect),
// NumberTerms (4 .. 11, default 4), Order (2 .. 27, default 10; takes effect at the next window
// boundary, where the framing starts afresh with windows of the new length), Threading.
// WindowType, Alpha and Order changes recalculate the factors before the next transform; a
// NumberTerms change waits for the next recalculation.
//
// Threads and locks: buffers are processed on the sender's thread, or on the filter thread when
// Threading.Enabled was set at the stream start (NXCommonFilter.h), always under the output
// lock's write section, which also guards the stream state. Property setters take the component
// lock (both locks). The sends of a window's results give up the locks; a start or a stop that
// another thread runs meanwhile takes effect at that window's end: the rest of the buffer being
// processed is dropped, and the next buffers are framed afresh.
//
// Memory: the window, its weighted copy, the spectrum and the magnitudes are kept from one window,
// and one start, to the next while the shape (Order, stream kind) stays; each result buffer is
// written again while no sink holds the last one, and a sink may keep what it got
// (NXKeptBuffer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "FJValuePins.h"
#include "MainThread.h"
#include "NXCommonFilter.h"
#include "NXComplexBuffer.h"
#include "NXFFTSetups.h"
#include "NXFilterTypes.h"
#include "NXKeptBuffer.h"
#include "NXWindowFraming.h"

// (Sender, frequency in Hz, half the sample rate in Hz)
using TNXFrequencyEvent =
    std::function<void(TLockComponent* sender, double frequency, double maxFrequency)>;

class TNXFourierBase : public TNXBasicThreadedFilter {
 public:
  static constexpr std::int32_t kMinOrder = 2;
  static constexpr std::int32_t kMaxOrder = kNXMaxFFTOrder;

  explicit TNXFourierBase(TLockComponent* owner);
  ~TNXFourierBase() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXFourierNormalization GetNormalization() const;
  void SetNormalization(TNXFourierNormalization value);
  double GetAlpha() const;
  void SetAlpha(double value);
  bool GetIgnoreDC() const;
  void SetIgnoreDC(bool value) { Setter(FIgnoreDC, value); }
  std::uint32_t GetSamplingWindowStep() const;
  void SetSamplingWindowStep(std::uint32_t value) { Setter(FSamplingWindowStep, value); }
  bool GetSynchronize() const;
  void SetSynchronize(bool value) { Setter(FSynchronize, value); }
  TNXFrequencyEvent GetOnFrequencyResult() const;
  void SetOnFrequencyResult(TNXFrequencyEvent value);
  TNXExtendedWindowType GetWindowType() const;
  void SetWindowType(TNXExtendedWindowType value);
  std::uint32_t GetNumberTerms() const;
  void SetNumberTerms(std::uint32_t value);
  std::int32_t GetOrder() const;
  void SetOrder(std::int32_t value);

  TNXFJRealComplexSinkPin* GetInputPin() { return &FInputPin; }
  TNXFJComplexSourcePin* GetOutputPinObject() { return &FOutputPin; }
  TNXFJRealSourcePin* GetSpectrumOutputPin() { return &FSpectrumOutputPin; }
  TFJRealRangedSourcePin* GetFrequencyOutputPin() { return &FFrequencyOutputPin; }

 protected:
  bool SinkDispatch(TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                    TFJNotifyState state) override;
  bool ProcessBuffer(const std::shared_ptr<INXDataBuffer>& buffer) override;
  void StreamStop() override;
  TFJDispatchSourcePin* GetOutputPin() override { return &FOutputPin; }
  void AddOwnedPins(TRBComponentPins& pins) override;
  // Receives each complex spectrum before it is sent (under the output lock).
  virtual void ProcessComplexResult(const std::shared_ptr<TNXComplexBuffer>& /*spectrum*/) {}

 private:
  enum class TStreamKind { None, Real, Complex };

  bool SourceDispatch(TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                      TFJNotifyState state);
  void BeginStream(TStreamKind kind, double sampleRate);
  void ResetStream();
  void InitFFT();
  // At a window boundary: a changed Order takes effect (the window is replaced).
  void UpdateOrder();
  template <class T>
  void Frame(TNXWindowFramer<T>& framer, const T* samples, std::uint32_t count);
  void UpdateWindowFactors();
  void ForwardFFT(TFJRealComplex* output);
  void ProcessFFT();
  void ReportFrequency(const TNXFrequencyEvent& handler, double frequency, double maxFrequency);

  // Settings, under the component lock.
  TNXFourierNormalization FNormalize = TNXFourierNormalization::fnNone;
  double FAlpha = 1.0;
  bool FIgnoreDC = false;
  std::uint32_t FSamplingWindowStep = 0;
  bool FSynchronize = true;
  TNXFrequencyEvent FOnFrequencyResult;
  TNXExtendedWindowType FWindowType = TNXExtendedWindowType::xwtRect;
  std::uint32_t FNumberTerms = 4;
  std::int32_t FOrder = 10;

  // Stream state, under the output lock.
  TStreamKind FKind = TStreamKind::None;
  double FSampleRate = 0;
  std::int32_t FCurrentOrder = 10;
  std::int32_t FSpectrumBufSize = 512;
  const void* FIntState = nullptr;  // a real or complex setup by FKind
  std::uint64_t FRun = 0;           // counts starts and stops: the window belongs to one run
  TNXRealFFTSetups FRealSetups;
  TNXComplexFFTSetups FComplexSetups;
  TNXWindowFramer<double> FRealFramer;
  TNXWindowFramer<TFJRealComplex> FComplexFramer;
  bool FWindowCalculated = false;
  std::vector<double> FRealWindow;
  std::vector<TFJRealComplex> FComplexWindow;
  std::vector<TFJRealComplex> FFreqDomainWindow;
  double FWindowGain = 1.0;
  std::vector<double> FWeightedReal;  // the weighted copy that the transform reads
  std::vector<TFJRealComplex> FWeightedComplex;
  TNXKeptBuffer<TNXComplexBuffer> FSpectrum;  // each window's complex spectrum
  TNXKeptBuffer<TNXRealBuffer> FMagnitudes;   // and its magnitudes

  TNXFJComplexSourcePin FOutputPin;
  TNXFJRealSourcePin FSpectrumOutputPin;
  TNXFilterInputPin<TNXFJRealComplexSinkPin> FInputPin;
  TFJRealRangedSourcePin FFrequencyOutputPin;
  TLifetimeToken FLifetime;  // last member: destroyed first, so queued reports are dropped
};

class TNXFourier : public TNXFourierBase {
 public:
  using TNXFourierBase::TNXFourierBase;
  // Shuts down before the base's destructor changes the object's class under threads still in it.
  ~TNXFourier() override { ShutDown(); }

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
