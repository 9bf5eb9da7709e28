// The main window's audio chain read from its form description (app/frmMain.vform) into the
// window class, offscreen and never shown, and run without the window's own handlers: the fake
// capture and playback devices, a manual master clock, and recording sinks beside the waterfall
// and in place of the frequency label. Shared by the chain's tests
// and its benchmark.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "AnalyserTestPins.h"
#include "ClassRegistry.h"
#include "FakeWaveBackend.h"
#include "Form.h"
#include "KVAudioChain.h"
#include "KVAudioIn.h"
#include "KVAudioMixer.h"
#include "KVAudioOut.h"
#include "KVRealToAudio.h"
#include "KVSpectrum.h"
#include "KVWavePlayer.h"
#include "MainThread.h"
#include "NXClockGen.h"
#include "NXRandomGen.h"
#include "frmMain.h"

// A frequency that falls exactly on bin 10 of a 256-point transform at 44100 Hz.
inline constexpr double kChainTone = 10.0 * 44100.0 / 256.0;  // 1722.65625 Hz
inline constexpr std::uint32_t kChainRate = 44100;

// Runs the jobs posted to the GUI thread (the caller's, which started the program) so far, as
// the program's event loop would: the frequency reports the analyser posts for every window.
inline void RunPostedJobs() {
  if (auto poster = std::dynamic_pointer_cast<TManualMainThreadPoster>(GetMainThreadPoster()))
    poster->RunPending();
}

// The window's widgets need a QApplication. A test program makes its own and frees it at the
// end (MainChainTest.cpp); any other program gets one, offscreen unless the environment says
// otherwise, that lives as long as the process.
inline void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "main-chain";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

inline std::string ReadMainForm() {
  std::ifstream file(VELTRANO_MAIN_FORM, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// 16-bit samples of a sine of kChainTone on every channel, frame n at time n / rate. At 44100 Hz
// the tone repeats exactly every 128 frames (five periods), so one period, laid out in the
// device's format, is copied over the frames and the fake device costs next to nothing beside the
// chain it feeds; other rates compute each frame.
inline void ChainToneSignal(std::uint8_t* data, std::uint64_t firstFrame, std::uint32_t frames,
                            const TWaveStreamFormat& format) {
  constexpr std::uint32_t kPeriod = 128;
  const double step = 2 * 3.14159265358979323846 * kChainTone / format.SampleRateHz;
  const auto sample = [step](std::uint64_t frame) {
    return static_cast<std::int16_t>(std::lround(12000 * std::sin(step * double(frame))));
  };
  static const std::vector<std::int16_t> table = [&] {
    const double tableStep = 2 * 3.14159265358979323846 * kChainTone / kChainRate;
    std::vector<std::int16_t> values(kPeriod);
    for (std::uint32_t n = 0; n < kPeriod; ++n)
      values[n] = static_cast<std::int16_t>(std::lround(12000 * std::sin(tableStep * n)));
    return values;
  }();
  const bool periodic = format.SampleRateHz == kChainRate;
  const auto write = [&](std::uint8_t* out, std::uint64_t first, std::uint32_t count) {
    for (std::uint32_t frame = 0; frame < count; ++frame) {
      const std::uint64_t n = first + frame;
      const std::int16_t value = periodic ? table[n % kPeriod] : sample(n);
      const auto bits = static_cast<std::uint16_t>(value);
      for (std::uint16_t channel = 0; channel < format.Channels; ++channel)
        for (std::uint16_t byte = 0; byte < format.ContainerBits / 8; ++byte)
          *out++ =
              byte == 0 ? static_cast<std::uint8_t>(bits) : static_cast<std::uint8_t>(bits >> 8);
    }
  };
  if (!periodic) return write(data, firstFrame, frames);
  // One period laid out in this format, then copied piece by piece.
  const std::size_t frameBytes = std::size_t{format.Channels} * (format.ContainerBits / 8);
  std::vector<std::uint8_t> period(kPeriod * frameBytes);
  write(period.data(), 0, kPeriod);
  for (std::uint64_t n = firstFrame; frames > 0;) {
    const auto offset = static_cast<std::uint32_t>(n % kPeriod);
    const std::uint32_t count = std::min(frames, kPeriod - offset);
    std::memcpy(data, period.data() + offset * frameBytes, count * frameBytes);
    data += count * frameBytes;
    n += count;
    frames -= count;
  }
}

// Counts the audio buffers that pass a source pin. The sending thread wakes the waiter only
// once the count it waits for is reached, so counting costs the chain no wake-up per buffer.
class TBufferTap {
 public:
  std::uint64_t Count() const { return FCount; }
  // Waits until `count` buffers have passed; false at `deadline`.
  bool WaitFor(std::uint64_t count, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(FMutex);
    FWanted = count;
    const bool passed = FPassed.wait_until(lock, deadline, [&] { return FCount >= count; });
    FWanted = kNobodyWaits;
    return passed;
  }
  TKVFJAudioSinkPin Pin{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (operation->IsType<TFJSuppliedBufferOperation>()) {
          // Sequentially consistent: a waiter that set its count after this read sees this
          // buffer counted when it checks, so it never sleeps past its count.
          if (++FCount >= FWanted) {
            { std::lock_guard lock(FMutex); }  // the waiter is waiting or sees the count
            FPassed.notify_all();
          }
        }
        return false;
      }};

 private:
  static constexpr std::uint64_t kNobodyWaits = ~std::uint64_t{0};
  std::mutex FMutex;
  std::condition_variable FPassed;
  std::atomic<std::uint64_t> FCount = 0;
  std::atomic<std::uint64_t> FWanted = kNobodyWaits;
};

// Spectra of channel 0 in arrival order, only their bin counts kept (the waterfall's stand-in).
class TSpectrumCounter {
 public:
  std::uint64_t Count() const { return FCount; }
  // Bin counts other than `bins` seen so far.
  std::uint64_t OtherSizes(std::uint32_t bins) const {
    std::lock_guard guard(FMutex);
    std::uint64_t other = 0;
    for (const auto& [size, count] : FSizes)
      if (size != bins) other += count;
    return other;
  }
  TNXFJRealSinkPin Pin{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
          if (INXDataBuffer* real = supplied->Value->GetInstance()->AsDataBuffer()) {
            std::lock_guard guard(FMutex);
            bool found = false;
            for (auto& [size, count] : FSizes)
              if (size == real->GetSize()) found = (++count, true);
            if (!found) FSizes.emplace_back(real->GetSize(), 1);
          }
          ++FCount;
        }
        return false;
      }};

 private:
  mutable std::mutex FMutex;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> FSizes;
  std::atomic<std::uint64_t> FCount = 0;
};

// Waits until `counter` has seen `count` spectra; false after 10 s (a hang guard).
inline bool WaitUntilCount(const TSpectrumCounter& counter, std::uint64_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (counter.Count() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// The chain of the main window, loaded from its form with the fake devices. Construct the manual
// tick source (if any) before it: clocks take the tick source that is set when they are made.
class TMainChain {
 public:
  explicit TMainChain(const std::string& formText = ReadMainForm(),
                      TFakeWaveSignal captureSignal = ChainToneSignal)
      : FBackend(std::make_shared<TFakeWaveBackend>()), FInstall(FBackend) {
    FBackend->AddDevice(EWaveDirection::Capture,
                        {.Name = "Line In", .Signal = std::move(captureSignal)});
    FBackend->AddDevice(EWaveDirection::Playback, {.Name = "Speakers"});
    RegisterMainFormClasses();
    Form.RegisterHandler(
        "KVSpectrum1FrequencyResult",
        TKVFrequencyEvent([this](TLockComponent*, int channel, double frequency, double) {
          if (channel != 0) return;
          std::lock_guard guard(FMutex);
          FFrequencies.push_back(frequency);
        }));
    Form.RegisterHandler("KVWavePlayer1Stop",
                         TNotifyEvent([this](TLockComponent*) { ++FPlayerStops; }));
    Form.ReadFormDescription(formText);
    Spectrum().GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(Spectra.Pin);
    Converter().GetOutputPin()->Connect(NoiseTap.Pin);
    AudioIn().GetOutputPin()->Connect(CaptureTap.Pin);
  }
  ~TMainChain() { Close(); }

  // What the window does once it exists: capture on, the capture selected.
  void Open() {
    AudioIn().SetEnabled(true);
    Select(1, 0, 0);
  }
  // The source weights, as the window's source buttons set them.
  void Select(double capture, double file, double noise) {
    const double values[] = {capture, file, noise};
    for (int channel = 0; channel < 3; ++channel)
      Mixer().GetChannels()->GetItem(channel).SetCoefficient(values[channel]);
  }
  // Shuts the chain down as the window will; the recording sinks stay.
  void Close() {
    if (FClosed.exchange(true)) return;
    KVShutDownComponents(Form);
  }
  bool IsClosed() const { return FClosed; }

  // The simulated clock (call Open first): `ms` milliseconds of master-clock ticks and
  // captured frames, `stepMs` at a time. With `settle`, each step waits until the generator and
  // the capture have delivered what the step gave them, so that only sends released by the same
  // tick race each other (with steps of 1 ms). False when a step did not end within 10 s.
  bool Run(TNXManualTickSource& ticks, int ms, bool settle = true, int stepMs = 1) {
    for (int done = 0; done < ms; done += stepMs) {
      const int step = std::min(stepMs, ms - done);
      FElapsedMs += std::uint64_t(step);
      ticks.Tick(step);
      const std::uint64_t frames = kChainRate * FElapsedMs / 1000;
      if (!FBackend->Advance(std::uint32_t(frames - FCapturedFrames))) return false;
      FCapturedFrames = frames;
      if (!settle) continue;
      // Releases of a clock of `interval` (100 ns) after t ms: ceil(t × 10000 / interval) - 1.
      const std::uint64_t noise = (FElapsedMs * 10000 + 102399) / 102400 - 1;
      const std::uint64_t captured = AudioIn().GetEnabled() ? frames / 1024 : 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      if (!NoiseTap.WaitFor(noise, deadline) || !CaptureTap.WaitFor(captured, deadline)) {
        std::fprintf(stderr, "stalled at %llu ms: noise %llu of %llu, capture %llu of %llu\n",
                     (unsigned long long)FElapsedMs, (unsigned long long)NoiseTap.Count(),
                     (unsigned long long)noise, (unsigned long long)CaptureTap.Count(),
                     (unsigned long long)captured);
        return false;
      }
    }
    return true;
  }

  // `ms` milliseconds, 1 ms at a time with a short pause after each instead of settling: for
  // runs with the player, which has its own clock. Settling waits for the noise, and a mixer
  // waiting for a late player holds the noise back on a full queue until its next tick, which
  // would never come.
  bool RunPaced(TNXManualTickSource& ticks, int ms) {
    for (int step = 0; step < ms; ++step) {
      if (!Run(ticks, 1, false)) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  std::vector<double> Frequencies() {
    std::lock_guard guard(FMutex);
    return FFrequencies;
  }
  int PlayerStops() const { return FPlayerStops; }
  TFakeWaveBackend& Backend() { return *FBackend; }

  template <class T>
  T& Get(std::string_view name) {
    return dynamic_cast<T&>(*Form.FindComponent(name));
  }
  TKVSpectrum& Spectrum() { return Get<TKVSpectrum>("KVSpectrum1"); }
  TKVAudioOut& AudioOut() { return Get<TKVAudioOut>("KVAudioOut1"); }
  TKVAudioIn& AudioIn() { return Get<TKVAudioIn>("KVAudioIn1"); }
  TNXRandomGen& Noise() { return Get<TNXRandomGen>("NXRandomGen1"); }
  TKVRealToAudio& Converter() { return Get<TKVRealToAudio>("KVRealToAudioRandomGen1"); }
  TKVWavePlayer& Player() { return Get<TKVWavePlayer>("KVWavePlayer1"); }
  TKVAudioMixer& Mixer() { return Get<TKVAudioMixer>("KVAudioMixer1"); }

  // Declared before the form: they outlive every component that sends into them.
  bool QtReady = (EnsureQtApplication(), true);
  TSpectrumCounter Spectra;
  TBufferTap NoiseTap;
  TBufferTap CaptureTap;

 private:
  std::shared_ptr<TFakeWaveBackend> FBackend;
  TScopedWaveBackend FInstall;
  std::mutex FMutex;
  std::vector<double> FFrequencies;
  std::atomic<int> FPlayerStops = 0;
  std::atomic<bool> FClosed = false;
  std::uint64_t FElapsedMs = 0;
  std::uint64_t FCapturedFrames = 0;

 public:
  TfmMain Form;
};
