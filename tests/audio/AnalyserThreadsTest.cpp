// The spectrum analyser and the Fourier filter under several threads at once: producers sending
// buffers, starts and stops, setters, pin count changes, links made and removed, and the GUI
// thread draining the frequency reports.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <list>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "AnalyserTestPins.h"
#include "KVSpectrum.h"
#include "MainThread.h"
#include "NXFourier.h"
#include "ThreadTestSupport.h"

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

// A sink that runs `Restart` on another thread while the analyser's delivering thread is inside
// the send of window number `Window` (the send gives up the analyser's locks), and waits for it.
template <class TSinkPin>
class TRestartingSink {
 public:
  int Window = 1;
  std::function<void()> Restart;
  std::promise<void> Restarted;

  // The buffers received since the restart.
  std::vector<std::uint32_t> SizesAfterRestart() const {
    std::lock_guard guard(FMutex);
    return FAfter;
  }
  // Waits until `count` buffers were received since the restart.
  void WaitForSizesAfterRestart(std::size_t count) {
    std::unique_lock guard(FMutex);
    FArrived.wait(guard, [&] { return FAfter.size() >= count; });
  }

  TSinkPin Pin{nullptr, nullptr,
               [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                 const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
                 if (!supplied) return false;
                 const auto size =
                     std::dynamic_pointer_cast<INXDataBuffer>(supplied->Value)->GetSize();
                 bool restart;
                 {
                   std::lock_guard guard(FMutex);
                   if (FDone) FAfter.push_back(size);
                   restart = ++FSeen == Window;
                 }
                 FArrived.notify_all();
                 if (!restart) return false;
                 std::thread(Restart).join();
                 {
                   std::lock_guard guard(FMutex);
                   FDone = true;
                 }
                 Restarted.set_value();
                 return false;
               }};

 private:
  mutable std::mutex FMutex;
  std::condition_variable FArrived;
  int FSeen = 0;
  bool FDone = false;
  std::vector<std::uint32_t> FAfter;
};

// A start with a lower Order, or more channels, arrives on another thread while the delivering
// thread sends the first window's spectrum: the delivery frames no more of its buffer (nothing is
// written outside a window, no framer freed by the start is touched), and the next buffer is
// framed afresh in windows of the new run.
TEST(AnalyserThreadsTest, ASpectrumRestartDuringAWindowsSendTakesEffectAtTheNextWindow) {
  struct TCase {
    const char* Name;
    std::int32_t Order;
    int Channels;
    std::uint32_t Step;
    int Window;  // the window whose send the restart meets (the first fills, the next slide)
  };
  for (const TCase& c :
       {TCase{"order lowered", 4, 2, 0, 1}, TCase{"order lowered, sliding", 4, 2, 32, 2},
        TCase{"channels raised", 8, 6, 0, 1}}) {
    SCOPED_TRACE(c.Name);
    thread_test::THangGuard guard(c.Name);
    TKVSpectrum spectrum(nullptr);
    spectrum.SetSamplingWindowStep(c.Step);
    TAudioFeeder feeder(44100, 16, 2);
    TRestartingSink<TNXFJRealSinkPin> sink;
    sink.Window = c.Window;
    sink.Restart = [&] {
      spectrum.SetOrder(c.Order);
      spectrum.SetCountChannels(c.Channels);
      spectrum.SetSamplingWindowStep(0);
      feeder.Start();
    };
    spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(sink.Pin);
    feeder.Pin.Connect(*spectrum.GetInputPin());
    feeder.Start();
    feeder.Send16(Tone(1024));  // windows of 256; the restart comes at window c.Window
    ASSERT_EQ(sink.Restarted.get_future().wait_for(std::chrono::seconds(0)),
              std::future_status::ready);
    feeder.Send16(Tone(1024));
    const std::uint32_t length = 1u << c.Order;
    EXPECT_EQ(sink.SizesAfterRestart(), std::vector<std::uint32_t>(1024 / length, length / 2));
  }
}

// The same for the Fourier filter, inline and on its filter thread, with sliding windows: the
// restart lowers Order while the first sliding window's spectrum is being sent.
TEST(AnalyserThreadsTest, AFourierRestartDuringAWindowsSendTakesEffectAtTheNextWindow) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    thread_test::THangGuard guard("Fourier restart");
    TNXFourier filter(nullptr);
    filter.GetThreading()->SetEnabled(threaded);
    filter.SetSamplingWindowStep(64);
    TNXFJRealSourcePin source(nullptr, nullptr);
    TRestartingSink<TNXFJComplexSinkPin> sink;
    sink.Window = 2;  // the first window fills; the second slides
    sink.Restart = [&] {
      filter.SetOrder(5);
      source.Notify(std::make_shared<TFJStartSampleRateOperation>(8000));
    };
    filter.GetOutputPinObject()->Connect(sink.Pin);
    source.Connect(*filter.GetInputPin());
    source.Notify(std::make_shared<TFJStartSampleRateOperation>(8000));
    auto restarted = sink.Restarted.get_future();
    // Windows end at 1024, 1088, ... 1280; the restart meets the second, with a step of 64 and
    // 8 samples left after the last.
    source.SubmitBuffer(TNXRealBuffer::CreateValue(1.0, 1288));
    restarted.wait();
    // Windows of 32 samples, 64 apart: 20 in 1288 samples.
    source.SubmitBuffer(TNXRealBuffer::CreateValue(1.0, 1288));
    sink.WaitForSizesAfterRestart(20);
    source.Stop();  // ends the filter thread: nothing more arrives
    EXPECT_EQ(sink.SizesAfterRestart(), std::vector<std::uint32_t>(20, 32));
  }
}

// A pull from downstream. With the input unlinked the component answers it itself by sending on
// its outputs, which raises when a stop begins meanwhile (MasterPump lets that through).
void Pull(TNXFJSinkPin& pin) {
  try {
    pin.MasterPump(nullptr);
  } catch (const EFJException&) {
  }
}

// A sink that reads every value of each spectrum it receives, as a display does: starts, stops
// and setters on other threads land while the analyser is inside a window's send, and a value
// read from a block that the analyser freed or resized meanwhile shows under ASan.
template <class TSinkPin>
struct TSlowSink {
  std::atomic<double> Total{0};
  TSinkPin Pin{nullptr, nullptr,
               [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                 if (const auto* supplied = operation->As<TFJSuppliedBufferOperation>())
                   Total = Total + Sum(supplied->Value);
                 return false;
               }};

 private:
  static double Sum(const INXDataRef& value) {
    double sum = 0;
    if (auto real = std::dynamic_pointer_cast<INXRealBuffer>(value)) {
      const double* data = real->Read();
      for (std::uint32_t i = 0; i < real->GetSize(); ++i) sum += data[i];
    } else if (auto complex = std::dynamic_pointer_cast<INXComplexBuffer>(value)) {
      const TFJRealComplex* data = complex->Read();
      for (std::uint32_t i = 0; i < complex->GetSize(); ++i)
        sum += data[i].Real + data[i].Imaginary;
    }
    return sum;
  }
};

// What the restart stress test does to each component: its producer, its spectrum sinks, its
// starts with a changed shape, and the settings that inline and threaded runs differ in.
struct TSpectrumStress {
  using TComponent = TKVSpectrum;
  using TSinkPin = TNXFJRealSinkPin;
  static constexpr const char* kName = "spectrum stress";
  static std::vector<bool> Threadings() { return {false}; }

  static void Prepare(TComponent& spectrum, bool) {
    spectrum.SetOnFrequencyResult([](TLockComponent*, int, double, double) {});
  }
  struct TProducer {
    TAudioFeeder Feeder{44100, 16, 2};
    const std::vector<std::int16_t> Samples = Tone(700);
    void Start(TComponent& spectrum, int i, int t) {
      spectrum.SetOrder(4 + (i + t) % 6);
      spectrum.SetCountChannels(1 + (i + t) % 4);
      spectrum.SetSamplingWindowStep(std::uint32_t((i % 3) * 24));
      Feeder.Pin.Connect(*spectrum.GetInputPin());
      Feeder.Start();
    }
    void Send() { Feeder.Send16(Samples); }
    void Stop() { Feeder.Stop(); }
    void Unlink() { Feeder.Pin.DisconnectAll(); }
  };
  // Held for the link: another thread may remove it meanwhile.
  static std::shared_ptr<TFJDispatchSourcePin> SpectrumPin(TComponent& spectrum, int t) {
    return spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(t % 2);
  }
  static void AfterRelink(TComponent&, int, int) {}
};

struct TFourierStress {
  using TComponent = TNXFourier;
  using TSinkPin = TNXFJComplexSinkPin;
  static constexpr const char* kName = "Fourier stress";
  static std::vector<bool> Threadings() { return {false, true}; }

  static void Prepare(TComponent& filter, bool threaded) {
    filter.GetThreading()->SetEnabled(threaded);
    filter.SetOnFrequencyResult([](TLockComponent*, double, double) {});
  }
  struct TProducer {
    TNXFJRealSourcePin Source{nullptr, nullptr};
    const std::shared_ptr<TNXRealBuffer> Buffer = TNXRealBuffer::CreateValue(1.0, 700);
    void Start(TComponent& filter, int i, int t) {
      filter.SetOrder(4 + (i + t) % 7);
      filter.SetSamplingWindowStep(std::uint32_t((i % 3) * 24));
      Source.Connect(*filter.GetInputPin());
      Source.Notify(std::make_shared<TFJStartSampleRateOperation>(8000));
    }
    void Send() { Source.SubmitBuffer(Buffer); }
    void Stop() { Source.Stop(); }
    void Unlink() { Source.DisconnectAll(); }
  };
  // The filter's own member, not shared.
  static std::shared_ptr<TFJDispatchSourcePin> SpectrumPin(TComponent& filter, int) {
    return {std::shared_ptr<void>(), filter.GetOutputPinObject()};
  }
  // A changed Order takes effect at the next window boundary.
  static void AfterRelink(TComponent& filter, int i, int t) { filter.SetOrder(4 + (i + t) % 7); }
};

template <class TStress>
class AnalyserRestartStressTest : public ::testing::Test {};
using TStressKinds = ::testing::Types<TSpectrumStress, TFourierStress>;
class TStressNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, TSpectrumStress> ? "Spectrum" : "Fourier";
  }
};
TYPED_TEST_SUITE(AnalyserRestartStressTest, TStressKinds, TStressNames);

// Every operation the component takes, at once from several threads, each thread doing all of
// them: deliveries, starts with a changed shape (Order, step, and the analyser's CountChannels),
// stops, links and unlinks of the input and of slow spectrum sinks, pulls from downstream, and
// sinks and producers destroyed; the Fourier filter inline and on its filter thread.
TYPED_TEST(AnalyserRestartStressTest, RestartsDeliversLinksAndPullsFromSeveralThreads) {
  using TStress = TypeParam;
  for (bool threaded : TStress::Threadings()) {
    SCOPED_TRACE(threaded);
    thread_test::THangGuard guard(TStress::kName);
    auto poster = std::make_shared<TManualMainThreadPoster>();
    auto previous = SetMainThreadPoster(poster);
    {
      typename TStress::TComponent component(nullptr);
      TStress::Prepare(component, threaded);
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
          auto watch = guard.Watch("thread " + std::to_string(t));
          std::list<std::unique_ptr<TSlowSink<typename TStress::TSinkPin>>> sinks;
          auto producer = std::make_unique<typename TStress::TProducer>();
          for (int i = 0; i < 60; ++i, watch.Step()) {
            switch ((i + t) % 6) {
              case 0:
                producer->Start(component, i, t);
                break;
              case 1:
              case 2:
                producer->Send();
                break;
              case 3:
                if (auto pin = TStress::SpectrumPin(component, t)) {
                  sinks.push_back(std::make_unique<TSlowSink<typename TStress::TSinkPin>>());
                  pin->Connect(sinks.back()->Pin);
                }
                if (sinks.size() > 2) {  // unlinked and destroyed while others send
                  sinks.front()->Pin.Disconnect();
                  sinks.pop_front();
                }
                break;
              case 4:
                if (!sinks.empty()) Pull(sinks.front()->Pin);
                if (i % 4 == 0) producer->Stop();
                break;
              case 5:
                if (i % 3 == 0) {  // unlinked and destroyed while others pull
                  producer->Unlink();
                  producer = std::make_unique<typename TStress::TProducer>();
                }
                TStress::AfterRelink(component, i, t);
                break;
            }
          }
          for (auto& sink : sinks) sink->Pin.Disconnect();
          producer->Unlink();
        });
      for (std::thread& thread : threads) thread.join();
      poster->RunPending();
    }
    poster->RunPending();
    SetMainThreadPoster(previous);
  }
}

}  // namespace
