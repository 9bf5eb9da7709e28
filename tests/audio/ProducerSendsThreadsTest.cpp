// Producers whose sends give up their locks, while other threads stop them (also while a send
// answers a query), restart their stream with another format, remove the input a delivery is
// inside, or lower the channel count.
// ctest-labels: threading
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AnalyserTestPins.h"
#include "GenTesting.h"
#include "KVRealToAudio.h"
#include "KVSpectrum.h"
#include "MixerTesting.h"
#include "NXFourier.h"
#include "NXRandomGen.h"
#include "PlayerTesting.h"
#include "ThreadTestSupport.h"

namespace {

// One letter per operation: 'S' start, 'B' buffer, 'R' value with range, 'E' stop, '.' other.
char Letter(const TFJOperationRef& operation) {
  if (operation->IsType<TFJStartOperation>()) return 'S';
  if (operation->IsType<TFJSuppliedBufferOperation>()) return 'B';
  if (operation->IsType<TFJTypedSuppliedRangeOperation<double>>()) return 'R';
  if (operation->IsType<TFJStopOperation>()) return 'E';
  return '.';
}

bool IsBuffer(const TFJOperationRef& operation) {
  return operation->IsType<TFJSuppliedBufferOperation>();
}

// Shared by the sinks of one producer: the first result that reaches any of them has another
// thread open and close a stop section on the producer's lock while the producer's thread is
// inside that send, so that the producer's taking-back of its lock is refused. Records what
// reaches the sinks afterwards, until Finish (the producer's own end sends more).
class TStopDuringSend {
 public:
  // The sinks' operation event, stopping `lock` at the first operation that `isResult` takes.
  TFJBasicPinNotificationEvent Watch(
      IBasicLock& lock, std::function<bool(const TFJOperationRef&)> isResult = IsBuffer) {
    FLock = &lock;
    return
        [this, isResult](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          {
            std::lock_guard guard(FMutex);
            if (FFinished) return false;
            if (FStopped) {
              FAfter += Letter(operation);
              return false;
            }
            if (!isResult(operation)) return false;
            FStopped = true;
          }
          std::thread([this] { TStopSection stop(*FLock); }).join();
          return false;
        };
  }
  void Finish() {
    std::lock_guard guard(FMutex);
    FFinished = true;
  }
  bool Stopped() {
    std::lock_guard guard(FMutex);
    return FStopped;
  }
  std::string AfterStop() {
    std::lock_guard guard(FMutex);
    return FAfter;
  }

 private:
  IBasicLock* FLock = nullptr;
  std::mutex FMutex;
  bool FStopped = false;
  bool FFinished = false;
  std::string FAfter;
};

// A producer under test: made, linked to sinks watched by the probe, driven on the calling
// thread with input enough for several results, and finished before it goes.
struct TProducerCase {
  const char* Name;
  std::function<void(TStopDuringSend& probe)> Run;
};

// Makes `count` sink pins of one class with the same event.
template <class TSinkPin>
std::vector<std::unique_ptr<TSinkPin>> Sinks(int count, const TFJBasicPinNotificationEvent& event) {
  std::vector<std::unique_ptr<TSinkPin>> sinks;
  for (int i = 0; i < count; ++i)
    sinks.push_back(std::make_unique<TSinkPin>(nullptr, nullptr, event));
  return sinks;
}

// A generator whose every buffer is its last: after the send it stops its stream.
class TLastBufferGen : public TNXRandomGen {
 public:
  using TNXRandomGen::TNXRandomGen;

 protected:
  void Generate(const std::shared_ptr<INXRealBuffer>& buffer, bool& send, bool& stop) override {
    TNXRandomGen::Generate(buffer, send, stop);
    stop = true;
  }
};

// Each producer sends a result, and another thread's stop overlaps that send: the producer ends
// the work of that input there. Before, the send's refusal was dropped and the producer went on
// without its lock: more windows, channels, buffers or its stop reached the sinks.
TEST(ProducerSendsThreads, AStopThatOverlapsASendEndsTheProducersWorkOnThatInput) {
  const TProducerCase cases[] = {
      {"spectrum analyser: windows and channels",
       [](TStopDuringSend& probe) {
         TKVSpectrum spectrum(nullptr);
         spectrum.SetOrder(4);
         auto sinks = Sinks<TNXFJRealSinkPin>(2, probe.Watch(spectrum.GetLock()));
         for (int c = 0; c < 2; ++c)
           spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(c)->Connect(*sinks[size_t(c)]);
         TAudioFeeder feeder(44100, 16, 2);
         feeder.Pin.Connect(*spectrum.GetInputPin());
         feeder.Start();
         feeder.SendSilence(256);  // 16 windows in each channel
         probe.Finish();
       }},
      {"Fourier filter: windows",
       [](TStopDuringSend& probe) {
         TNXFourier filter(nullptr);
         filter.GetThreading()->SetEnabled(false);
         filter.SetOrder(5);
         auto sinks = Sinks<TNXFJComplexSinkPin>(1, probe.Watch(filter.GetLock()));
         filter.GetOutputPinObject()->Connect(*sinks[0]);
         TNXFJRealSourcePin source(nullptr, nullptr);
         source.Connect(*filter.GetInputPin());
         source.Notify(std::make_shared<TFJStartSampleRateOperation>(8000));
         source.SubmitBuffer(TNXRealBuffer::CreateValue(1.0, 256));  // 8 windows
         probe.Finish();
       }},
      {"mixer: the buffers of one loop",
       [](TStopDuringSend& probe) {
         auto mixer = MakeFixedMixer(1);
         mixer->HoldTryProcess = true;
         TProducer producer(mixer->Pin(0));
         auto sinks = Sinks<TKVFJAudioSinkPin>(1, probe.Watch(mixer->GetLock()));
         mixer->GetOutputPin()->Connect(*sinks[0]);
         producer.Start();
         for (int i = 0; i < 3; ++i) producer.Send(i);
         mixer->RunProcessLoop();  // three buffers' worth
         probe.Finish();
       }},
      {"real-to-audio converter: the last buffer, then its stop",
       [](TStopDuringSend& probe) {
         TKVRealToAudio converter(nullptr);
         converter.GetAudioFormat()->SetCountChannels(1);
         converter.GetAudioFormat()->SetBufferSize(16);
         auto sinks = Sinks<TKVFJAudioSinkPin>(1, probe.Watch(converter.GetLock()));
         converter.GetOutputPin()->Connect(*sinks[0]);
         TRealSource source;
         source.Pin.Connect(converter.InputPin(0));
         source.Start(8000);
         source.Send(1.0, 8);
         source.Stop();  // the 8 queued samples leave as a short buffer, then the stop
         probe.Finish();
       }},
      {"generator: its buffer, then its stop",
       [](TStopDuringSend& probe) {
         TLastBufferGen gen(nullptr);
         gen.SetClockSource(csExternal);
         auto sinks = Sinks<TNXFJRealSinkPin>(1, probe.Watch(gen.GetLock()));
         gen.GetOutputPin()->Connect(*sinks[0]);
         gen.Start();
         gen.Pump();
         probe.Finish();
       }},
      {"player: its buffer, then its progress",
       [](TStopDuringSend& probe) {
         TMemoryPlayer player(10000);
         player.SetClockSource(csExternal);
         const auto event = probe.Watch(player.GetLock());
         auto output = Sinks<TKVFJAudioSinkPin>(1, event);
         auto progress = Sinks<TFJInt64TimeRangedStatePin>(1, event);
         player.GetOutputPin()->Connect(*output[0]);
         progress[0]->Connect(*player.GetProgressPin());
         player.Start();
         player.Pump();
         probe.Finish();
       }},
  };
  for (const TProducerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    thread_test::THangGuard guard(c.Name);
    TStopDuringSend probe;
    c.Run(probe);
    ASSERT_TRUE(probe.Stopped());
    EXPECT_EQ(probe.AfterStop(), "");
  }
}

// A disabled generator answers a stream query with an ignore-stream, sent with its lock given up;
// while that send is inside the asking sink, another thread stops the generator through its other
// sink. The query answers False: EFJOwnerStopped, which the generator's send raises, does not
// reach the component that asked, whose own locks are intact (a mixer's rate calculation would
// have stayed marked as running).
TEST(ProducerSendsThreads, AQueryWhoseGeneratorIsStoppedDuringItsAnswerAnswersFalse) {
  thread_test::THangGuard guard("query and stop");
  TNXFJRealSinkPin stopping(nullptr, nullptr, nullptr);
  TNXFJRealSinkPin asking(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (operation->IsType<TFJIgnoreStreamOperation>())
          std::thread([&] { stopping.BCBNotify(std::make_shared<TFJStopOperation>()); }).join();
        return false;
      });
  TNXRandomGen gen(nullptr);  // made in code: disabled
  gen.GetOutputPin()->Connect(asking);
  gen.GetOutputPin()->Connect(stopping);
  std::optional<bool> answer;
  try {
    answer = asking.BCBNotify(std::make_shared<TFJQueryStreamOperation>());
  } catch (const EFJOwnerStopped&) {
    ADD_FAILURE() << "EFJOwnerStopped left the query";
  }
  EXPECT_EQ(answer, std::optional(false));
}

// Takes part in an analyser's stream on one channel: counts its spectra, and on the first one
// runs `Restart` on another thread (the delivering thread is inside the send, without the lock).
class TRestartOnFirstSpectrum {
 public:
  std::function<void()> Restart;

  int Spectra() {
    std::lock_guard guard(FMutex);
    return FSpectra;
  }

  TNXFJRealSinkPin Pin{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (!operation->IsType<TFJSuppliedBufferOperation>()) return false;
        bool restart;
        {
          std::lock_guard guard(FMutex);
          restart = ++FSpectra == 1 && Restart;
        }
        if (restart) std::thread(Restart).join();
        return false;
      }};

 private:
  std::mutex FMutex;
  int FSpectra = 0;
};

// A start with another sample format arrives while the first channel's first window is being
// sent: the rest of the buffer is dropped on every channel, not read with the old sample width
// and the new block align (which read past the buffer's end, and gave the second channel a
// spectrum for every two bytes of the rest).
TEST(ProducerSendsThreads, AFormatChangeDuringAChannelsSendDropsTheRestOfTheBufferForEveryChannel) {
  thread_test::THangGuard guard("splitter restart");
  TKVSpectrum spectrum(nullptr);
  spectrum.SetOrder(4);  // windows of 16 frames
  TRestartOnFirstSpectrum first, second;
  spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(first.Pin);
  spectrum.GetOutputPins()->GetAs<TFJDispatchSourcePin>(1)->Connect(second.Pin);
  TAudioFeeder feeder(44100, 32, 2);
  const TKVWaveFormatExtensible eightBits = TAudioFeeder(44100, 8, 2).Format();
  first.Restart = [&] { feeder.StartWith(eightBits); };
  feeder.Pin.Connect(*spectrum.GetInputPin());
  feeder.Start();
  feeder.SendSilence(1024);  // 32-bit frames: the restart comes at the first window
  EXPECT_EQ(first.Spectra(), 1);
  EXPECT_EQ(second.Spectra(), 0);
  // The next buffer is framed afresh in the new format, in both channels alike.
  feeder.SendBytes(std::vector<std::uint8_t>(2 * 256, 127));
  EXPECT_EQ(first.Spectra(), 1 + 16);
  EXPECT_EQ(second.Spectra(), 16);
}

bool IsPumpRequest(const TFJOperationRef& operation) {
  return operation->IsType<TFJPumpRequestOperation>();
}

// Holds the first operation that `holds` takes on the delivering thread until Release.
template <class TSinkPin>
class THoldingSink {
 public:
  explicit THoldingSink(std::function<bool(const TFJOperationRef&)> holds)
      : FHolds(std::move(holds)) {}

  std::promise<void> Inside;
  std::promise<void> Release;

  TSinkPin Pin{nullptr, nullptr,
               [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                 if (FHolds(operation) && !FHeld.exchange(true)) {
                   Inside.set_value();
                   FReleased.wait();
                 }
                 return false;
               }};

 private:
  const std::function<bool(const TFJOperationRef&)> FHolds;
  std::atomic<bool> FHeld{false};
  std::shared_future<void> FReleased = Release.get_future().share();
};

// Lowering the channel count while the changing thread holds the converter's lock (as a start
// on an input does when it sets the output rate) removes an input that a delivery is inside.
// The delivery needs the lock to end; the removal used to wait for it with the lock held.
TEST(ProducerSendsThreads, ARemovedConverterInputIsUnlinkedWithoutTheLockADeliveryWaitsFor) {
  thread_test::THangGuard guard("converter input removal");
  TKVRealToAudio converter(nullptr);
  ASSERT_EQ(converter.InputCount(), 2);
  THoldingSink<TKVFJAudioSinkPin> sink(IsPumpRequest);
  converter.GetOutputPin()->Connect(sink.Pin);
  TRealSource kept, removed;
  kept.Pin.Connect(converter.InputPin(0));
  removed.Pin.Connect(converter.InputPin(1));
  // A pump request on input 1 goes on downstream and is held there: a delivery inside input 1.
  std::thread delivery([&] {
    removed.Pin.Notify(
        std::make_shared<TFJPumpRequestOperation>(&removed, TFJPumpType::ptMaster, 0, 1.0));
  });
  sink.Inside.get_future().wait();
  {
    TWriteSection held(converter.GetLock());
    ASSERT_TRUE(held.Granted());
    // The delivery ends once the lock is free for another thread.
    std::thread releaser([&] {
      converter.IsRunning();
      sink.Release.set_value();
    });
    converter.GetAudioFormat()->SetCountChannels(1);
    held.Release();
    releaser.join();
  }
  delivery.join();
  EXPECT_EQ(converter.InputCount(), 1);
  EXPECT_FALSE(removed.Pin.IsConnected());
  EXPECT_TRUE(kept.Pin.IsConnected());
}

// A generator on its own clock makes several buffers a tick; the first is held downstream while
// the GUI thread stops the generator. This thread holds the lock for reading meanwhile, so the
// other thread's request waits until the stop refuses it, and only then lets the delivery go: the
// tick's send comes back during the stop and is refused its lock, and the tick ends there. It
// used to go on to the next buffer and read the generator's clock without the lock, while the
// stop, having dropped that clock, waited for the tick to end.
TEST(ProducerSendsThreads, AGeneratorsTickEndsWhenAStopRefusedItsSendTheLockBack) {
  thread_test::THangGuard guard("generator stopped during a tick");
  TNXManualTickSource ticks;
  THoldingSink<TNXFJRealSinkPin> sink(IsBuffer);
  TNXRandomGen gen(nullptr);
  gen.SetBufferSize(16);  // at 100000 Hz, 7 buffers a tick
  gen.GetOutputPin()->Connect(sink.Pin);
  gen.Start();
  ASSERT_TRUE(gen.HasClock());
  ASSERT_GT(gen.GetBuffersPerGen(), 1);
  ticks.Tick(2);
  sink.Inside.get_future().wait();
  TReadSection held(gen.GetLock());
  std::thread releaser([&] {
    TWriteSection refused(gen.GetLock());
    EXPECT_FALSE(refused.Granted());
    sink.Release.set_value();
  });
  gen.Stop();  // on the GUI thread: ends the clock at once, which waits for the tick
  held.Release();
  releaser.join();
  EXPECT_FALSE(gen.IsRunning());
  EXPECT_FALSE(gen.HasClock());
}

// Checks each audio buffer it receives: channel 0 holds `value` in every frame and channel 1, when
// there is one, silence. Counts the buffers, the mono ones and the wrong ones (describing the
// first).
class TChannelCheck {
 public:
  explicit TChannelCheck(std::int32_t value) : FValue(value) {}

  thread_test::TEventCount Buffers;
  std::atomic<int> Mono{0};
  std::atomic<int> Wrong{0};

  std::string FirstWrong() {
    std::lock_guard guard(FMutex);
    return FFirstWrong;
  }

  TKVFJAudioSinkPin Pin{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
        if (!supplied) return false;
        const auto buffer = std::dynamic_pointer_cast<IKVAudioBuffer>(supplied->Value);
        const std::uint32_t channels = buffer->GetChannels();
        if (channels == 1) ++Mono;
        for (std::uint32_t channel = 0; channel < std::min(channels, 2u); ++channel)
          Check(*buffer, channel, channel == 0 ? FValue : 0);
        ++Buffers;
        return false;
      }};

 private:
  void Check(IKVAudioBuffer& buffer, std::uint32_t channel, std::int32_t expected) {
    if (buffer.IsChannelEqualToValue(channel, expected)) return;
    if (Wrong++ > 0) return;
    std::uint32_t frame = 0;
    while (buffer.GetSample(frame, channel) == expected) ++frame;
    std::lock_guard guard(FMutex);
    FFirstWrong = std::to_string(buffer.GetChannels()) + " channels, channel " +
                  std::to_string(channel) + ", frame " + std::to_string(frame) + ": " +
                  std::to_string(buffer.GetSample(frame, channel));
  }

  const std::int32_t FValue;
  std::mutex FMutex;
  std::string FFirstWrong;
};

// The channel count falls while three threads send into input 0 (input 1 unlinked) and two read
// the converter's state. The lower count is stored before the surplus input goes, in a second
// section of the lock; a reader inside the lock when the first one ends makes the second wait
// among the senders. A buffer could then be made mono while input 1 was still listed, and that
// input's silence was written as channel 1: over input 0's samples from frame 1 on, and on the
// last frame past the buffer's end (with 108 frames the block fills its memory exactly, so the
// address sanitizer sees it). A running output keeps its channel count, so the flipper restarts
// the stream after each change: each run is made with the count in force at its start, which may
// come while the surplus input is still listed.
TEST(ProducerSendsThreads, BuffersMadeWhileTheChannelCountFallsHoldOnlyTheirOwnChannels) {
  thread_test::THangGuard guard("converter channel flips");
  constexpr int kSenders = 3;
  constexpr int kReaders = 2;
  constexpr int kFlips = 300;  // each flip restarts the stream twice
  constexpr std::uint32_t kFrames = 108;
  constexpr std::int32_t kValue = 1000;
  TKVRealToAudio converter(nullptr);  // two inputs, 16 bits
  converter.GetAudioFormat()->SetBufferSize(kFrames);
  TChannelCheck check(kValue);
  converter.GetOutputPin()->Connect(check.Pin);
  TRealSource source;
  source.Pin.Connect(converter.InputPin(0));
  source.Start(8000);
  std::atomic<bool> flipping{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders + kReaders; ++t)
    threads.emplace_back([&, t] {
      auto watch = guard.Watch("thread " + std::to_string(t));
      for (; flipping; watch.Step()) {
        if (t < kSenders)
          source.Send(kValue, kFrames);
        else
          converter.InputCount();
      }
    });
  {
    auto watch = guard.Watch("flipper");
    // Each count stays until a buffer has come, so buffers of both widths are made. A wrong
    // buffer ends the flips.
    for (int i = 0; i < kFlips && check.Wrong == 0; ++i, watch.Step())
      for (const std::uint32_t channels : {1u, 2u}) {
        const int seen = check.Buffers;
        converter.GetAudioFormat()->SetCountChannels(channels);
        source.Stop();
        source.Start(8000);
        check.Buffers.WaitFor(seen + 1);
      }
  }
  flipping = false;
  for (std::thread& thread : threads) thread.join();
  EXPECT_GT(check.Mono, 0);
  EXPECT_EQ(check.Wrong, 0) << "first: " << check.FirstWrong();
  EXPECT_EQ(converter.InputCount(), 2);
}

// Several threads at once change the channel count and the sample width, link their sources to
// the first two inputs and unlink them, start, feed and stop them, and pull from downstream:
// nothing hangs, and the converter ends with the inputs of the last count set. (The inputs that
// come and go stay unlinked: a removed input that a thread still holds could be linked again
// and then be freed while linked.)
TEST(ProducerSendsThreads, TheConverterTakesEveryOperationFromSeveralThreads) {
  thread_test::THangGuard guard("converter stress");
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  TKVRealToAudio converter(nullptr);
  converter.GetAudioFormat()->SetBufferSize(64);
  std::atomic<int> buffers{0};
  TKVFJAudioSinkPin downstream(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (operation->IsType<TFJSuppliedBufferOperation>()) ++buffers;
        return false;
      });
  converter.GetOutputPin()->Connect(downstream);
  std::vector<TRealSource> sources(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      auto watch = guard.Watch("thread " + std::to_string(t));
      TRealSource& source = sources[size_t(t)];
      auto input = converter.GetInputPins()->GetAs<TFJDispatchSinkPin>(t % 2);
      for (int i = 0; i < kRounds; ++i, watch.Step()) {
        switch ((i + t) % 6) {
          case 0:
            converter.GetAudioFormat()->SetCountChannels(std::uint32_t(2 + (i / 6 + t) % 3));
            converter.GetAudioFormat()->SetBits(i % 12 < 6 ? 16 : 24);
            break;
          case 1:
            source.Pin.Connect(*input);
            break;
          case 2:
            source.Start(8000 + 1000 * t);
            break;
          case 3:
            source.Send(0.25, 48);
            break;
          case 4:
            if (i % 12 < 6)
              source.Stop();
            else
              input->Disconnect();
            break;
          default:
            downstream.Notify(std::make_shared<TFJMasterPumpOperation>(&downstream, i));
            break;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  converter.GetAudioFormat()->SetCountChannels(2);
  EXPECT_EQ(converter.InputCount(), 2);
  for (TRealSource& source : sources) source.Pin.DisconnectAll();
}

}  // namespace

namespace {

// Records the stream operations that reach it ("start", "buffer", "stop"); the first delivery of
// the held kind is held, on the thread that sends it, until Release, and recorded after.
class THeldBufferRecorder {
 public:
  explicit THeldBufferRecorder(std::string held = "buffer") : FHeldName(std::move(held)) {}

  std::promise<void> Inside;
  std::promise<void> Release;
  thread_test::TEventCount Stops;

  std::vector<std::string> Stream() {
    std::lock_guard guard(FMutex);
    return FStream;
  }

  TKVFJAudioSinkPin Pin{
      nullptr, nullptr,
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        const std::string name = OperationName(operation);
        if (name != "start" && name != "buffer" && name != "stop") return false;
        if (name == FHeldName && !FHeld.exchange(true)) {
          Inside.set_value();
          FReleased.wait();
        }
        {
          std::lock_guard guard(FMutex);
          FStream.push_back(name);
        }
        if (name == "stop") ++Stops;
        return false;
      }};

 private:
  const std::string FHeldName;
  std::atomic<bool> FHeld{false};
  std::shared_future<void> FReleased = Release.get_future().share();
  std::mutex FMutex;
  std::vector<std::string> FStream;
};

// A component's send of a buffer gives up its locks; a stop of the stream that another thread
// makes meanwhile must not overtake that buffer: the sink gets the buffer, then the stop.
TEST(ProducerSendsThreads, AStopDoesNotOvertakeABufferOnItsWay) {
  struct TCase {
    const char* Name;
    // Builds the chain into `sink`, starts it and answers: the send of one buffer (run on
    // another thread) and the stop of the stream (run while that buffer is held).
    std::function<std::pair<std::function<void()>, std::function<void()>>(
        THeldBufferRecorder& sink, std::shared_ptr<void>& chain)>
        Make;
  };
  const TCase cases[] = {
      {"converter: its last input stops",
       [](THeldBufferRecorder& sink, std::shared_ptr<void>& chain) {
         struct TChain {
           TKVRealToAudio Converter{nullptr};
           TRealSource Source;
         };
         auto c = std::make_shared<TChain>();
         chain = c;
         c->Converter.GetAudioFormat()->SetCountChannels(1);
         c->Converter.GetOutputPin()->Connect(sink.Pin);
         c->Source.Pin.Connect(c->Converter.InputPin(0));
         c->Source.Start(44100);
         return std::pair{std::function<void()>([c] { c->Source.Send(1, 1024); }),
                          std::function<void()>([c] { c->Source.Stop(); })};
       }},
      {"mixer: stopped",
       [](THeldBufferRecorder& sink, std::shared_ptr<void>& chain) {
         struct TChain {
           std::unique_ptr<TTestMixer> Mixer = MakeFixedMixer(1);
           TProducer Producer{Mixer->Pin(0)};
         };
         auto c = std::make_shared<TChain>();
         chain = c;
         c->Mixer->GetOutputPin()->Connect(sink.Pin);
         c->Producer.Start();
         return std::pair{std::function<void()>([c] { c->Producer.Send(1); }),
                          std::function<void()>([c] { c->Mixer->Stop(); })};
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    thread_test::THangGuard guard(c.Name);
    THeldBufferRecorder sink;
    std::shared_ptr<void> chain;
    const auto [send, stop] = c.Make(sink, chain);
    std::thread sender(send);
    sink.Inside.get_future().wait();
    // The stop waits for the buffer's send to end, on a thread of its own.
    std::thread stopper(stop);
    sink.Release.set_value();
    sink.Stops.WaitFor(1);
    sender.join();
    stopper.join();
    EXPECT_EQ(sink.Stream(), (std::vector<std::string>{"start", "buffer", "stop"}));
    sink.Pin.Disconnect();
  }
}

// The converter's stop gives its lock up while it is sent; meanwhile a source restarts its input
// and sends a buffer on another thread. That buffer belongs to a new run, which starts behind the
// stop: before, it was built for the run being stopped and reached the sink after the stop,
// without a start (also what the converter's destruction while its generators ran showed).
TEST(ProducerSendsThreads, ABufferMadeWhileTheConvertersStopIsOnItsWayStartsANewRun) {
  thread_test::THangGuard guard("converter restarted during its stop");
  THeldBufferRecorder sink("stop");
  TKVRealToAudio converter(nullptr);
  converter.GetOutputPin()->Connect(sink.Pin);
  TRealSource left, right;
  left.Pin.Connect(converter.InputPin(0));
  right.Pin.Connect(converter.InputPin(1));
  left.Start(44100);
  right.Start(44100);
  left.Stop();
  std::thread stopper([&] { right.Stop(); });  // the output stops; its stop is held
  sink.Inside.get_future().wait();
  // The restart waits for the stop's send to end, on a thread of its own.
  std::thread restarter([&] {
    left.Start(44100);
    left.Send(1, 1024);
  });
  sink.Release.set_value();
  stopper.join();
  restarter.join();
  EXPECT_EQ(sink.Stream(), (std::vector<std::string>{"start", "stop", "start", "buffer"}));
  sink.Pin.Disconnect();
}

}  // namespace
