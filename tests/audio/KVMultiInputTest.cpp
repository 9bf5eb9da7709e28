// The samples queue, the queued audio input, the multi-input's format, start and processing loop,
// the pump election, and the mixer's form description. Everything here runs on the test's thread:
// no mixer wins its pump bid, so no clock runs.
#include "KVMultiInput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ClassRegistry.h"
#include "Form.h"
#include "MixerTesting.h"

using ::testing::HasSubstr;

namespace {

// A stereo 16-bit buffer whose sample (frame f, channel c) is base + 2f + c.
std::shared_ptr<TKVAudioBuffer> NumberedBuffer(std::uint32_t frames, std::int32_t base) {
  auto buffer = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, frames, 0);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (std::uint32_t c = 0; c < 2; ++c) buffer->SetSample(f, c, base + std::int32_t(2 * f + c));
  return buffer;
}

TEST(KVSamplesQueue, PopTakesWholeBuffersThenPartOfTheNextAndGoesOnFromThere) {
  TKVSamplesQueue queue;
  for (std::int32_t k = 0; k < 3; ++k) queue.Push(NumberedBuffer(400, 10000 * k), nullptr);
  ASSERT_EQ(queue.GetCollectedSamples(), 1200u);

  auto target = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 1024, 0);
  ASSERT_TRUE(queue.Pop(target));
  EXPECT_EQ(target->GetSample(0, 0), 0);
  EXPECT_EQ(target->GetSample(399, 1), 799);
  EXPECT_EQ(target->GetSample(400, 0), 10000);
  EXPECT_EQ(target->GetSample(800, 0), 20000);
  EXPECT_EQ(target->GetSample(1023, 1), 20000 + 2 * 223 + 1);
  EXPECT_EQ(queue.GetCollectedSamples(), 176u);

  auto next = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 100, 0);
  ASSERT_TRUE(queue.Pop(next));
  EXPECT_EQ(next->GetSample(0, 0), 20000 + 2 * 224);

  // More than queued: refused, nothing taken, the target untouched.
  auto large = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 77, 0);
  large->SetValue(5);
  EXPECT_FALSE(queue.Pop(large));
  EXPECT_TRUE(large->IsEqualToValue(5));
  EXPECT_EQ(queue.GetCollectedSamples(), 76u);
}

TEST(KVSamplesQueue, AdmitsPushesWhileAtMostMaxSamplesAreQueued) {
  TKVSamplesQueue queue;
  EXPECT_EQ(queue.GetMaxSamples(), 10000u);
  for (int i = 0; i < 10; ++i) queue.Push(NumberedBuffer(1024, 0), nullptr);
  EXPECT_EQ(queue.GetCollectedSamples(), 10240u);  // the tenth was admitted at 9216 queued
  queue.Clear();
  EXPECT_EQ(queue.GetCollectedSamples(), 0u);
  // A closed queue drops what is pushed.
  queue.Close();
  queue.Push(NumberedBuffer(1024, 0), nullptr);
  EXPECT_EQ(queue.GetCollectedSamples(), 0u);
}

TEST(KVQueuedAudioInput, StretchesTheNeededFramesOntoTheOutputByNearestSample) {
  auto mixer = MakeFixedMixer(1);
  TProducer producer(mixer->Pin(0));
  TOutputSink sink(*mixer->GetOutputPin());
  producer.Start(100000, 16, 1);
  ASSERT_EQ(mixer->Pin(0).GetNeededSamples(), 2322u);  // Round(1024 × 100000 / 44100)

  auto ramp = TKVAudioBuffer::CreateSizeEx(100000, 16, 1, 2322, 0);
  for (std::uint32_t f = 0; f < 2322; ++f) ramp->SetSample(f, 0, std::int32_t(f));
  producer.SendBuffer(ramp);

  auto buffers = sink.Buffers();
  ASSERT_EQ(buffers.size(), 1u);
  const auto& out = buffers[0];
  ASSERT_EQ(out->GetSize(), 1024u);
  // Step 2322 / 1024 = 2.267578125; the mono input feeds both output channels.
  for (auto [frame, input] : {std::pair{0u, 0}, {1u, 2}, {2u, 5}, {512u, 1161}, {1023u, 2320}}) {
    EXPECT_EQ(out->GetSample(frame, 0), input) << "frame " << frame;
    EXPECT_EQ(out->GetSample(frame, 1), input) << "frame " << frame;
  }
  EXPECT_EQ(mixer->Pin(0).GetCollectedSamples(), 0u);
}

// An input about 2.27 times faster than the output forwards each pull two or three times: the
// pull itself, then pulls of their own (its identifier + 1, + 2), which a source serves with a
// buffer each; the same identifier would be served only once.
TEST(KVQueuedAudioInput, AFasterInputForwardsEachPullAsPullsOfTheirOwn) {
  auto mixer = MakeFixedMixer(1);
  std::vector<std::uint64_t> ids;
  TKVFJAudioSourcePin source(
      nullptr, nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (const auto* pull = operation->As<TFJMasterPumpOperation>())
          ids.push_back(pull->OperationID);
        return false;
      });
  source.Connect(mixer->Pin(0));
  source.Notify(std::make_shared<TFJStartWaveOperation>(
      TKVAudioBuffer::CreateSizeEx(100000, 16, 2, 0, 0)->GetWaveFormat(), false));
  for (const std::uint64_t pull : {1000u, 2000u, 3000u, 4000u})
    mixer->Pin(0).MasterPump(std::make_shared<TFJMasterPumpOperation>(&ids, pull), 44100);
  // 100000 / 44100 = 2.2676 per pull: 2, 2, 2, then 3 once the remainders add up.
  EXPECT_EQ(ids,
            (std::vector<std::uint64_t>{1000, 1001, 2000, 2001, 3000, 3001, 4000, 4001, 4002}));
  source.Disconnect(mixer->Pin(0));
}

TEST(KVQueuedAudioInput, PrefillSendsSilenceUntilItsCountdownHasRunOut) {
  auto mixer = MakeFixedMixer(1);
  mixer->HoldTryProcess = true;
  mixer->Channel(0).SetPrefillInterval(300);
  mixer->Channel(0).SetMaxSamples(100000);
  TProducer producer(mixer->Pin(0));
  producer.Start();
  TKVFJQueuedAudioSinkPin& pin = mixer->Pin(0);
  EXPECT_EQ(pin.GetPrefillCount(), 13230);  // 300 ms at 44100 Hz
  for (int i = 0; i < 20; ++i) producer.Send(i + 1);

  auto target = TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 1024, 0);
  int silent = 0;
  while (!pin.StretchLoadBuffer(target) && silent < 20) ++silent;
  EXPECT_EQ(silent, 13);                   // 13230 frames in steps of 1024
  EXPECT_TRUE(target->IsEqualToValue(1));  // nothing was taken while the prefill ran
}

// The pump election as seen by a mixer between a source and a downstream sink that may bid.
struct TElectionCase {
  const char* Name;
  TFJPumpType SourceType;
  std::uint32_t MixerPriority;
  bool SinkBids;
  TFJPumpType SinkType;
  std::uint32_t SinkPriority;
  bool MixerIsPump;
  bool SourceRequestTakesSink;  // else the source's request comes back untouched
};

TEST(KVMultiInputPump, ElectionFollowsTypesThenStrictlyHigherPriority) {
  const TElectionCase cases[] = {
      {"nobody downstream", TFJPumpType::ptMaster, 0, false, {}, 0, true, false},
      {"hardware sink over a generator", TFJPumpType::ptMaster, 0, true, TFJPumpType::ptHardware, 0,
       false, true},
      {"master sink under a capture", TFJPumpType::ptHardware, 0, true, TFJPumpType::ptMaster, 5,
       false, false},
      {"equal types, higher priority", TFJPumpType::ptHardware, 0, true, TFJPumpType::ptHardware, 3,
       false, true},
      {"equal types, equal priority", TFJPumpType::ptHardware, 0, true, TFJPumpType::ptHardware, 0,
       false, false},
      {"mixer priority beats the sink", TFJPumpType::ptMaster, 7, true, TFJPumpType::ptMaster, 5,
       true, false},
  };
  for (const TElectionCase& test : cases) {
    SCOPED_TRACE(test.Name);
    auto mixer = MakeFixedMixer(1);
    mixer->SetPumpPriority(test.MixerPriority);
    TProducer producer(mixer->Pin(0));
    TOutputSink sink(*mixer->GetOutputPin());
    sink.Bids = test.SinkBids;
    sink.BidType = test.SinkType;
    sink.BidPriority = test.SinkPriority;

    producer.BidForPump(test.SourceType, 0);
    EXPECT_EQ(mixer->IsPump(), test.MixerIsPump);
    EXPECT_EQ(mixer->GetMasterPump(), test.MixerIsPump ? nullptr : TFJObjectRef(&sink));
    const TFJPumpRequestOperation& request = *producer.Request;
    EXPECT_EQ(request.Pump, test.SourceRequestTakesSink ? TFJObjectRef(&sink) : &producer);
    EXPECT_EQ(request.PumpType, test.SourceRequestTakesSink ? test.SinkType : test.SourceType);
    EXPECT_EQ(request.DesiredRate, 43.0);
    EXPECT_FALSE(mixer->HasClock());  // a clock starts with the output only
  }
}

TEST(KVMultiInputLoop, BuildsWhatIsQueuedButAtMost301BuffersPerCall) {
  auto mixer = MakeFixedMixer(1);
  mixer->HoldTryProcess = true;
  mixer->Channel(0).SetMaxSamples(500000);
  TProducer producer(mixer->Pin(0));
  TOutputSink sink(*mixer->GetOutputPin());
  producer.Start();

  for (int i = 0; i < 20; ++i) producer.Send(i);
  mixer->RunProcessLoop();
  EXPECT_EQ(sink.Buffers().size(), 20u);

  for (int i = 0; i < 400; ++i) producer.Send(i);
  mixer->RunProcessLoop();
  EXPECT_EQ(sink.Buffers().size(), 20u + 301u);
  mixer->RunProcessLoop();
  EXPECT_EQ(sink.Buffers().size(), 20u + 400u);
  EXPECT_EQ(sink.Buffers().back()->GetSample(1023, 1), 399);
}

// Work owed to the loop while it sends (another thread found the turn taken) is done by the loop
// going on, within its bound: not by a loop of its own at each buffer's end of turn.
TEST(KVMultiInputLoop, WorkOwedWhileTheLoopSendsKeepsItsBound) {
  auto mixer = MakeFixedMixer(1);
  mixer->HoldTryProcess = true;
  mixer->Channel(0).SetMaxSamples(500000);
  TProducer producer(mixer->Pin(0));
  TOutputSink sink(*mixer->GetOutputPin());
  // Each buffer's send: another thread tries to mix meanwhile, and owes its work to this one.
  sink.OnBuffer = [&] { std::thread([&] { mixer->RunProcessLoop(); }).join(); };
  producer.Start();
  for (int i = 0; i < 400; ++i) producer.Send(i);
  mixer->RunProcessLoop();
  EXPECT_EQ(sink.Buffers().size(), 301u);
  mixer->RunProcessLoop();
  EXPECT_EQ(sink.Buffers().size(), 400u);
}

// A mixer without a pump of its own passes a pull upstream on the pulling thread; what the source
// delivers for it is mixed and sent before the pull returns.
TEST(KVMultiInputLoop, APullPassedThroughIsMixedBeforeItReturns) {
  auto mixer = MakeFixedMixer(1);
  TOutputSink sink(*mixer->GetOutputPin());
  std::function<void()> answer;
  TProducer producer(mixer->Pin(0), [&](const TFJOperationRef& operation) {
    if (operation->IsType<TFJMasterPumpOperation>() && answer) answer();
  });
  answer = [&] { producer.Send(7); };
  producer.Start();
  ASSERT_EQ(mixer->GetMasterPump(), nullptr);
  sink.Pin.Notify(std::make_shared<TFJMasterPumpOperation>(&sink, 1));
  ASSERT_EQ(sink.Buffers().size(), 1u);
  EXPECT_EQ(sink.Buffers().front()->GetSample(0, 0), 7);
}

TEST(KVMultiInputLoop, ALateInputIsLeftOutUntilItHoldsOneBuffersWorth) {
  auto mixer = MakeFixedMixer(2);
  mixer->HoldTryProcess = true;
  TProducer early(mixer->Pin(0));
  TProducer late(mixer->Pin(1));
  TOutputSink sink(*mixer->GetOutputPin());
  early.Start();
  late.Start();  // after the output started: delayed
  EXPECT_TRUE(mixer->Pin(1).IsDelayed());
  EXPECT_TRUE(mixer->Pin(1).IsReady());  // empty, yet never holding the loop back

  early.Send(100);
  late.Send(7, 500);
  mixer->RunProcessLoop();
  ASSERT_EQ(sink.Buffers().size(), 1u);
  EXPECT_TRUE(sink.Buffers()[0]->IsEqualToValue(100));
  EXPECT_TRUE(mixer->Pin(1).IsDelayed());

  late.Send(7, 600);  // now 1100 frames: one buffer's worth
  early.Send(100);
  mixer->RunProcessLoop();
  ASSERT_EQ(sink.Buffers().size(), 2u);
  EXPECT_FALSE(mixer->Pin(1).IsDelayed());
  EXPECT_TRUE(sink.Buffers()[1]->IsEqualToValue(107));
}

TEST(KVMultiInputLoop, AnEmptyInputHoldsTheLoopUnlessItMayUnderfeedAndAnotherQueueIsFull) {
  for (bool allowUnderfeed : {false, true}) {
    SCOPED_TRACE(allowUnderfeed ? "underfeed allowed" : "underfeed not allowed");
    auto mixer = MakeFixedMixer(2);
    mixer->HoldTryProcess = true;
    mixer->Channel(1).SetAllowUnderfeed(allowUnderfeed);
    TProducer fed(mixer->Pin(0));
    TProducer empty(mixer->Pin(1));
    TOutputSink sink(*mixer->GetOutputPin());
    fed.Start();
    empty.Start();
    // Both started together as far as the counts go: neither is late.
    mixer->Pin(1).SetDelayed(false);

    fed.Send(50);
    mixer->RunProcessLoop();
    EXPECT_TRUE(sink.Buffers().empty());

    for (int i = 0; i < 9; ++i) fed.Send(50);  // 10240 frames: the queue is full
    mixer->RunProcessLoop();
    if (!allowUnderfeed) {
      EXPECT_TRUE(sink.Buffers().empty());
    } else {
      // Built until the full queue is no longer full; the empty input adds silence.
      ASSERT_EQ(sink.Buffers().size(), 1u);
      EXPECT_TRUE(sink.Buffers()[0]->IsEqualToValue(50));
    }
  }
}

TEST(KVMultiInputFormat, ADerivedFormatWaitsForEveryLinkedInputAndSumsTheirChannels) {
  auto mixer = std::make_unique<TTestMixer>(nullptr);
  mixer->GetChannels()->Add();
  mixer->GetChannels()->Add();
  TProducer mono(mixer->Pin(0));
  TProducer stereo(mixer->Pin(1));
  TOutputSink sink(*mixer->GetOutputPin());

  mono.Start(22050, 8, 1);
  EXPECT_FALSE(mixer->IsRunning());  // the second input has neither started nor declined
  stereo.Start(44100, 16, 2);
  ASSERT_TRUE(mixer->IsRunning());

  const auto operations = sink.Operations();
  ASSERT_FALSE(operations.empty());
  const auto* start = operations.front()->As<TFJStartWaveOperation>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->WaveFormat.Format.nChannels, 3);
  EXPECT_EQ(start->WaveFormat.Format.wBitsPerSample, 16);
  EXPECT_EQ(start->WaveFormat.Format.nSamplesPerSec, 44100u);
  EXPECT_EQ(mixer->Pin(0).GetNeededSamples(), 512u);
}

TEST(KVMultiInputFormat, AFixedFormatStartsAtTheFirstInputAndAStartPumpFollowsTheStart) {
  auto mixer = MakeFixedMixer(2);
  TProducer first(mixer->Pin(0));
  TProducer silent(mixer->Pin(1));
  TOutputSink sink(*mixer->GetOutputPin());
  first.Pin.Notify(std::make_shared<TFJStartPumpOperation>(&first));
  EXPECT_TRUE(sink.Operations().empty());

  first.Start(100000);
  ASSERT_TRUE(mixer->IsRunning());
  EXPECT_EQ(mixer->Pin(0).GetNeededSamples(), 2322u);
  const auto operations = sink.Operations();
  ASSERT_EQ(operations.size(), 2u);
  const auto* start = operations[0]->As<TFJStartWaveOperation>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->WaveFormat.Format.nSamplesPerSec, 44100u);
  const auto* request = operations[1]->As<TFJPumpRequestOperation>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->Pump, nullptr);
  EXPECT_EQ(request->PumpType, TFJPumpType::ptNone);
}

// A multi-input with the base's answers: its output stops with its last running input.
class TPlainMultiInput : public TKVMultiInput {
 public:
  explicit TPlainMultiInput(TLockComponent* owner) : TKVMultiInput(owner) {
    Input = QueuedPinCreateFunction();
  }
  ~TPlainMultiInput() override {
    ShutDown();
    RemoveInputPin(Input);
  }
  TKVQueuedPinRef Input;
};

TEST(KVMultiInputStop, TheLastInputStopStopsABaseMultiInputButNotTheMixer) {
  TPlainMultiInput plain(nullptr);
  plain.GetAudioFormat()->SetEnabled(true);
  TProducer plainSource(*plain.Input);
  TOutputSink plainSink(*plain.GetOutputPin());
  plainSource.Start();
  ASSERT_TRUE(plain.IsRunning());
  plainSource.Stop();
  EXPECT_FALSE(plain.IsRunning());
  EXPECT_TRUE(plainSink.Operations().back()->IsType<TFJStopOperation>());

  auto mixer = MakeFixedMixer(1);
  TProducer mixerSource(mixer->Pin(0));
  TOutputSink mixerSink(*mixer->GetOutputPin());
  mixerSource.Start();
  mixerSource.Stop();
  EXPECT_TRUE(mixer->IsRunning());
  EXPECT_TRUE(mixer->Pin(0).IsRunning());
  EXPECT_TRUE(mixer->Pin(0).IsIgnored());
  EXPECT_FALSE(mixerSink.Operations().back()->IsType<TFJStopOperation>());
}

// The form's root for the round trip.
class TMixerForm : public TLockComponent {
 public:
  explicit TMixerForm(TLockComponent* owner) : TLockComponent(owner) {}
  ~TMixerForm() override { DestroyComponents(); }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TMixerForm>("TMixerForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

TEST(KVAudioMixerForm, ChannelItemsAndTheirSettingsSurviveAWriteAndRead) {
  RegisterClass(TMixerForm::StaticClassInfo());
  TMixerForm form(nullptr);
  form.SetName("fmMain");
  auto* mixer = CreateComponent<TKVAudioMixer>(&form);
  mixer->SetName("KVAudioMixer1");
  mixer->GetAudioFormat()->SetEnabled(true);
  mixer->GetAudioFormat()->SetSampleRate(44100);
  for (int i = 0; i < 3; ++i) mixer->GetChannels()->Add();
  mixer->GetChannels()->GetItem(0).SetCoefficient(1);
  mixer->GetChannels()->GetItem(1).SetCoefficient(0);
  mixer->GetChannels()->GetItem(2).SetCoefficient(0.25);
  mixer->GetChannels()->GetItem(2).SetWaitForDataBefore(cwStart);
  mixer->GetChannels()->GetItem(1).SetMaxSamples(20000);
  mixer->GetChannels()->GetItem(1).SetEnabled(false);
  mixer->SetPumpPriority(4);

  const std::string text = WriteForm(form);
  EXPECT_THAT(text, HasSubstr("Coefficient = 0.25"));
  EXPECT_THAT(text, HasSubstr("WaitForDataBefore = cwStart"));

  std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto* read = dynamic_cast<TKVAudioMixer*>(root->FindComponent("KVAudioMixer1"));
  ASSERT_NE(read, nullptr);
  TKVAudioMixerChannels& channels = *read->GetChannels();
  ASSERT_EQ(channels.Count(), 3);
  EXPECT_EQ(channels.GetItem(0).GetCoefficient(), 1);
  EXPECT_EQ(channels.GetItem(1).GetCoefficient(), 0);
  EXPECT_EQ(channels.GetItem(2).GetCoefficient(), 0.25);
  EXPECT_EQ(channels.GetItem(2).GetWaitForDataBefore(), cwStart);
  EXPECT_EQ(channels.GetItem(1).GetMaxSamples(), 20000u);
  EXPECT_FALSE(channels.GetItem(1).GetEnabled());
  EXPECT_TRUE(channels.GetItem(0).GetEnabled());
  EXPECT_EQ(read->GetPumpPriority(), 4u);
  EXPECT_EQ(read->GetInputPins().size(), 3u);
  EXPECT_EQ(read->GetInputPins()[2], channels.GetItem(2).GetInputPin());
  EXPECT_EQ(WriteForm(*root), text);
}

}  // namespace
