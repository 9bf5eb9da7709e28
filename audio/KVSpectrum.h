// The spectrum analyser: turns an audio stream into one stream of magnitude spectra per channel
// and finds the dominant frequency of each channel.
//
// Every audio buffer is split into one real buffer per channel (KVCommonSplitter.h); the samples
// of each channel are framed into windows of N = 2^Order samples with the step
// SamplingWindowStep (NXWindowFraming.h). For every complete window the analyser runs a real
// forward FFT scaled by Normalization, sends the magnitudes of bins 0 .. N/2 - 1 with bin 0 set
// to 0 (in dB with ModedB: 10 or 20 log10, and -1.7976931348623157e308 for a bin of 0 but the
// first) as a new real buffer on OutputPins[c], and takes the first largest bin k: its frequency
// k × SampleRate / N goes to FrequencyOutputPins[c] with the range 0 .. SampleRate / 2, and to
// OnFrequencyResult. No window function is applied.
//
// Pins: InputPin (audio); OutputPins (spectra) and FrequencyOutputPins (dominant frequencies),
// one of each per channel, CountChannels (default 2) of them. At a start every spectrum pin gets
// a spectrum start with the sample rate and a value range 0 .. 2^bits / (Order - 1); a stop is
// passed to the spectrum pins. A channel is analysed when its spectrum or frequency pin is
// connected, or the event is assigned.
//
// Properties: Order (2 .. 27, default 8, used from the next start), SamplingWindowStep (default
// 0), Normalization (default fnNormalize; takes effect at once), ModedB (default adbNone),
// Synchronize (default True).
//
// The frequency report: with Synchronize, each window of each channel posts one report to the
// GUI thread through the main-thread executor (run at once when the analyser runs there); the
// report calls OnFrequencyResult once for every channel with that channel's latest frequency,
// read when the report runs. Reports still queued when the analyser is destroyed are dropped.
// Without Synchronize the event is called at once on the analysing thread, for the window's
// channel only.
//
// Threads and locks: everything but the report runs on the thread that delivers the audio (on
// the main window, the mixer's clock thread) under the component's write lock, which property
// setters on other threads wait for. The report takes the read lock only to read the values and
// calls the handler without any lock. The sends of a window's results give up the lock; a start
// or a stop that another thread runs meanwhile takes effect at that window's end: the delivering
// thread drops the rest of its buffer, and the next buffers are framed afresh.
//
// Memory: the windows, the transform and each channel's magnitudes are kept from one window, and
// one start, to the next while the shape (Order, channels) stays; each channel's spectrum buffer
// is written again while no sink holds the last one, and a sink may keep what it got
// (NXKeptBuffer.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "FJValuePins.h"
#include "KVCommonSplitter.h"
#include "MainThread.h"
#include "NXFFTSetups.h"
#include "NXFilterTypes.h"
#include "NXKeptBuffer.h"
#include "NXWindowFraming.h"

enum class TKVdBMode { adbNone, adbPower, adbAmplitude };
const TEnumInfo& EnumInfo(TKVdBMode);

// (Sender, channel, frequency in Hz, half the sample rate in Hz)
using TKVFrequencyEvent =
    std::function<void(TLockComponent* sender, int channel, double frequency, double maxFrequency)>;

class TKVSpectrum : public TKVCommonSplitter {
 public:
  static constexpr std::int32_t kMinOrder = 2;
  static constexpr std::int32_t kMaxOrder = kNXMaxFFTOrder;

  explicit TKVSpectrum(TLockComponent* owner);
  ~TKVSpectrum() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::int32_t GetOrder() const;
  void SetOrder(std::int32_t value);
  std::uint32_t GetSamplingWindowStep() const;
  void SetSamplingWindowStep(std::uint32_t value) { Setter(FSamplingWindowStep, value); }
  TNXFourierNormalization GetNormalization() const;
  void SetNormalization(TNXFourierNormalization value);
  TKVdBMode GetModedB() const;
  void SetModedB(TKVdBMode value) { Setter(FModedB, value); }
  bool GetSynchronize() const;
  void SetSynchronize(bool value) { Setter(FSynchronize, value); }
  TKVFrequencyEvent GetOnFrequencyResult() const;
  void SetOnFrequencyResult(TKVFrequencyEvent value);

  TFJPinList* GetFrequencyOutputPins() { return &FFrequencyOutputPins; }
  // The last dominant frequency of a channel (0 before any, and outside the channels).
  double GetFrequency(int channel) const;

 protected:
  void AudioStreamStart(const TKVWaveFormatExtensible* format) override;
  void AudioStreamStop() override;
  bool IsChannelNeeded(int channel) override;
  void ProcessChannelData(int channel, const std::shared_ptr<INXRealBuffer>& data) override;
  void OutputPinsChanged(std::vector<std::shared_ptr<TFJPin>>& removed) override;
  std::shared_ptr<TFJDispatchSourcePin> CreateSourcePin() override;
  void AddOwnedPins(TRBComponentPins& pins) override;

 private:
  // Makes the FFT state for the windows in use with the current scaling.
  void InitFFT();
  // The magnitudes of the packed half spectrum's bins 0 .. bins - 1, times FMagnitudeScale.
  void Magnitudes(double* m, int bins) const;
  // Everything that follows a complete window of a channel. Its sends give up the lock: the
  // window may be freed once they have begun.
  void ProcessFFT(int channel, const TNXWindowFramer<double>& window);
  // Runs on the GUI thread: every channel's latest frequency to the handler.
  void ReportFrequencies();

  std::int32_t FOrder = 8;
  std::int32_t FWindowOrder = 8;  // the order of the windows in use (Order at the last start)
  const IppsFFTSpec_R_64f* FIntState = nullptr;
  // The scaling that the magnitudes take instead of the transform (1: none, or the transform's).
  double FMagnitudeScale = 1;
  TNXRealFFTSetups FFFTSetups;
  std::uint32_t FSamplingWindowStep = 0;
  std::vector<TNXWindowFramer<double>> FWindows;  // one per channel sized at the start
  std::uint64_t FRun = 0;          // counts starts and stops: the framers in use belong to one run
  std::vector<double> FTransform;  // N + 2 doubles: the packed half spectrum
  std::vector<TNXKeptBuffer<TNXRealBuffer>> FMagnitudes;  // one per framer: each window's result
  TKVFrequencyEvent FOnFrequencyResult;
  TFJPinList FFrequencyOutputPins;
  std::vector<double> FFrequencies;  // one per output pin
  double FMaxFrequency = 0;
  TNXFourierNormalization FNormalize = TNXFourierNormalization::fnNormalize;
  bool FSynchronize = true;
  TKVdBMode FModedB = TKVdBMode::adbNone;
  TLifetimeToken FLifetime;  // last member: destroyed first, so queued reports are dropped
};
