// The spectrum analyser and the Fourier filter under several threads at once: producers sending
// buffers, starts and stops, setters, pin count changes, links made and removed, and the GUI
// thread draining the frequency reports.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AnalyserTestPins.h"
#include "KVSpectrum.h"
#include "MainThread.h"
#include "NXFourier.h"

namespace {

constexpr int kRounds = 200;

std::vector<std::int16_t> Tone(int frames) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    const auto value = std::int16_t((i * 37) % 2000 - 1000);
    samples.insert(samples.end(), {value, value});
  }
  return samples;
}

TEST(AnalyserThreadsTest, TheSpectrumAnalyserTakesEveryOperationFromSeveralThreads) {
  auto poster = std::make_shared<TManualMainThreadPoster>();
  auto previous = SetMainThreadPoster(poster);
  std::atomic<int> reports{0};
  {
    TKVSpectrum spectrum(nullptr);
    spectrum.SetOnFrequencyResult([&](TLockComponent*, int, double, double) { ++reports; });
    TAudioFeeder first(44100, 16, 2), second(44100, 16, 2);
    TSpectrumSink sink;
    first.Pin.Connect(*spectrum.GetInputPin());
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (TAudioFeeder* feeder : {&first, &second})
      threads.emplace_back([&, feeder] {
        const auto samples = Tone(1024);
        for (int i = 0; i < kRounds; ++i) {
          if (i % 50 == 0) feeder->Start();
          feeder->Send16(samples);
          if (i % 70 == 69) feeder->Stop();
        }
      });
    threads.emplace_back([&] {
      for (int i = 0; !done; ++i) {
        spectrum.SetCountChannels(1 + i % 3);
        spectrum.SetNormalization(TNXFourierNormalization(i % 3));
        spectrum.SetOrder(6 + i % 4);
        spectrum.SetSamplingWindowStep(std::uint32_t((i % 4) * 40));
        spectrum.SetModedB(TKVdBMode(i % 3));
        spectrum.SetSynchronize(i % 2 == 0);
        std::this_thread::yield();
      }
    });
    threads.emplace_back([&] {
      for (int i = 0; !done; ++i) {
        if (auto pin = spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)) {
          if (i % 2)
            pin->Connect(sink.Pin);
          else
            pin->DisconnectAll();
        }
        // The second producer takes the input over now and then.
        (i % 2 ? second : first).Pin.Connect(*spectrum.GetInputPin());
        std::this_thread::yield();
      }
    });
    threads.emplace_back([&] {
      while (!done) spectrum.GetFrequency(0);
    });
    threads[0].join();
    threads[1].join();
    done = true;
    for (size_t i = 2; i < threads.size(); ++i) threads[i].join();
    poster->RunPending();
  }
  // Reports still queued after the analyser went are dropped.
  poster->RunPending();
  SetMainThreadPoster(previous);
  SUCCEED() << reports.load() << " reports";
}

TEST(AnalyserThreadsTest, TheFourierFilterTakesEveryOperationFromSeveralThreads) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    auto poster = std::make_shared<TManualMainThreadPoster>();
    auto previous = SetMainThreadPoster(poster);
    {
      TNXFourier filter(nullptr);
      filter.GetThreading()->SetEnabled(threaded);
      filter.SetOnFrequencyResult([](TLockComponent*, double, double) {});
      TNXFJRealSourcePin first(nullptr, nullptr), second(nullptr, nullptr);
      TComplexSink spectra;
      TSpectrumSink magnitudes;
      filter.GetOutputPinObject()->Connect(spectra.Pin);
      first.Connect(*filter.GetInputPin());
      std::atomic<bool> done{false};
      std::vector<std::thread> threads;
      for (TNXFJRealSourcePin* source : {&first, &second})
        threads.emplace_back([&, source] {
          auto buffer = TNXRealBuffer::CreateValue(1.0, 700);
          for (int i = 0; i < kRounds; ++i) {
            if (i % 50 == 0) source->Notify(std::make_shared<TFJStartSampleRateOperation>(8000));
            source->SubmitBuffer(buffer);
            if (i % 70 == 69) source->Stop();
          }
        });
      threads.emplace_back([&] {
        for (int i = 0; !done; ++i) {
          filter.SetOrder(5 + i % 5);
          filter.SetWindowType(TNXExtendedWindowType(i % 9));
          filter.SetNumberTerms(std::uint32_t(4 + i % 8));
          filter.SetAlpha(0.5 + i % 3);
          filter.SetNormalization(TNXFourierNormalization(i % 3));
          filter.SetSamplingWindowStep(std::uint32_t((i % 4) * 20));
          filter.SetIgnoreDC(i % 2 == 0);
          filter.SetSynchronize(i % 2 == 0);
          std::this_thread::yield();
        }
      });
      threads.emplace_back([&] {
        for (int i = 0; !done; ++i) {
          if (i % 2)
            filter.GetSpectrumOutputPin()->Connect(magnitudes.Pin);
          else
            filter.GetSpectrumOutputPin()->DisconnectAll();
          (i % 2 ? second : first).Connect(*filter.GetInputPin());
          filter.FlushQueue();
          std::this_thread::yield();
        }
      });
      threads[0].join();
      threads[1].join();
      done = true;
      for (size_t i = 2; i < threads.size(); ++i) threads[i].join();
      poster->RunPending();
    }
    poster->RunPending();
    SetMainThreadPoster(previous);
  }
}

}  // namespace
