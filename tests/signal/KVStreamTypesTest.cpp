#include "KVStreamTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FJStreamRegistry.h"
#include "NXBlockBuffer.h"
#include "NXIntegerBuffer.h"
#include "StreamTesting.h"
#include "TypedBufferTesting.h"

using ::testing::ElementsAre;

namespace {

// The program registers the streams and converters at start-up; so does this test program, so
// that each test stands alone when ctest runs it by itself.
const bool kStreamsRegistered = (KVRegisterAudioStreams(), true);

TKVWaveFormatExtensible StereoFormat16(std::uint32_t rate) {
  return TKVAudioBuffer::CreateSize(rate, 16, 2, 0)->GetWaveFormat();
}

// An 8-bit stereo buffer whose channel 0 holds 127 and 255 (channel 1: 1 and 2).
std::shared_ptr<TKVAudioBuffer> EightBitStereo() {
  const std::uint8_t frames[] = {127, 1, 255, 2};
  return TKVAudioBuffer::CreateData(frames, 44100, 8, 2, 2);
}

// ---------------------------------------------------------------------------------------------
// Start-wave operation

TEST(StartWaveOperationTest, CarriesTheRateAndACopyOfTheHeader) {
  TKVWaveFormatExtensible format = StereoFormat16(44100);
  TFJStartWaveOperation start(format, true);
  EXPECT_EQ(start.SampleRate, 44100.0);
  EXPECT_EQ(start.Rate, 44100.0);
  EXPECT_EQ(std::memcmp(&start.WaveFormat, &format, sizeof format), 0);
  EXPECT_TRUE(start.Paused);
}

TEST(StartWaveOperationTest, CreateWaveMakesTheShortHeaderExtensible) {
  WAVEFORMATEX header{WAVE_FORMAT_PCM, 3, 8000, 48000, 6, 16, 0};
  auto start = TFJStartWaveOperation::CreateWave(93.75f, header, false);
  EXPECT_EQ(start->SampleRate, 93.75);
  EXPECT_FALSE(start->Paused);
  EXPECT_EQ(start->WaveFormat.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(start->WaveFormat.Format.cbSize, 22);
  EXPECT_EQ(start->WaveFormat.Format.nSamplesPerSec, 8000u);
  EXPECT_EQ(start->WaveFormat.Format.nBlockAlign, 6);
  EXPECT_EQ(start->WaveFormat.Samples.wValidBitsPerSample, 16);
  EXPECT_EQ(start->WaveFormat.dwChannelMask, 7u);
  EXPECT_EQ(start->WaveFormat.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
}

// ---------------------------------------------------------------------------------------------
// Pins: replay of the start and of the last pause or resume

class AudioPinsTest : public testing::Test {
 protected:
  std::vector<std::string> Kinds(std::vector<TFJOperationRef> operations) {
    std::vector<std::string> kinds;
    for (const auto& operation : operations) {
      if (operation->IsType<TFJStartWaveOperation>())
        kinds.push_back("start");
      else if (operation->IsType<TFJNXResumeOperation>())
        kinds.push_back("resume");
      else if (operation->IsType<TFJNXPauseOperation>())
        kinds.push_back("pause");
      else if (operation->IsType<TFJStopOperation>())
        kinds.push_back("stop");
      else
        kinds.push_back("other");
    }
    return kinds;
  }

  // What a sink linked now receives from `source`, the new-link announcement left out.
  std::vector<std::string> ReplayedTo(TKVFJAudioSourcePin& source) {
    TReceivedOperations received;
    TKVFJAudioSinkPin sink(nullptr, nullptr, received.Event());
    source.Connect(sink);
    auto kinds = Kinds(received.Take());
    std::erase(kinds, "other");
    sink.Disconnect();
    return kinds;
  }

  void SendStart(TKVFJAudioSourcePin& source) {
    source.Notify(std::make_shared<TFJStartWaveOperation>(StereoFormat16(44100), false));
  }
};

// Whichever of pause and resume came last is replayed after the start; a stop forgets it, and a
// new run starts with nothing remembered.
TEST_F(AudioPinsTest, ASinkLinkedLaterGetsTheStartThenTheLastPauseOrResume) {
  struct TCase {
    std::vector<std::string> Sent;  // after a start
    std::vector<std::string> Replayed;
  };
  const TCase cases[] = {
      {{}, {"start"}},
      {{"resume"}, {"start", "resume"}},
      {{"pause"}, {"start", "pause"}},
      {{"resume", "pause"}, {"start", "pause"}},
      {{"pause", "resume"}, {"start", "resume"}},
      {{"resume", "pause", "resume", "pause"}, {"start", "pause"}},
      {{"pause", "stop"}, {}},
      {{"pause", "stop", "start"}, {"start"}},
      {{"resume", "stop", "start", "pause"}, {"start", "pause"}},
  };
  for (const TCase& c : cases) {
    TKVFJAudioSourcePin source(nullptr, nullptr);
    SendStart(source);
    for (const std::string& kind : c.Sent) {
      if (kind == "start") SendStart(source);
      if (kind == "pause") source.Notify(std::make_shared<TFJNXPauseOperation>());
      if (kind == "resume") source.Notify(std::make_shared<TFJNXResumeOperation>());
      if (kind == "stop") source.Notify(std::make_shared<TFJStopOperation>());
    }
    EXPECT_EQ(ReplayedTo(source), c.Replayed) << testing::PrintToString(c.Sent);
  }
}

TEST_F(AudioPinsTest, NothingIsReplayedAfterAStop) {
  TKVFJAudioSourcePin source(nullptr, nullptr);
  SendStart(source);
  source.Notify(std::make_shared<TFJNXResumeOperation>());
  source.Notify(std::make_shared<TFJEndStopOperation>());
  EXPECT_TRUE(ReplayedTo(source).empty());
}

TEST_F(AudioPinsTest, AudioPinsLinkThroughTheAudioStream) {
  EXPECT_TRUE(FJGetStreamDispatch(IFJKVAudioStream::IID));
  TKVFJAudioSourcePin source(nullptr, nullptr);
  TReceivedOperations received;
  TKVFJAudioSinkPin sink(nullptr, nullptr, received.Event());
  source.Connect(sink);
  EXPECT_EQ(source.GetLinkType(sink), IFJKVAudioStream::IID);
  received.Take();
  auto buffer = EightBitStereo();
  EXPECT_TRUE(source.SubmitBuffer(buffer));
  EXPECT_EQ(received.OnlyDatum<IKVAudioBuffer>(), buffer);  // by reference, not copied
}

// ---------------------------------------------------------------------------------------------
// Converters

TEST(AudioConvertersTest, ChannelZeroBecomesRawIntegerAndRealValues) {
  TKVFJAudioSourcePin source(nullptr, nullptr);
  TReceivedOperations integersReceived, realsReceived;
  TFJAudioToIntFormatConverter toIntegers;
  TFJAudioToRealFormatConverter toReals;
  TNXFJIntegerSinkPin integerSink(nullptr, nullptr, integersReceived.Event());
  TNXFJRealSinkPin realSink(nullptr, nullptr, realsReceived.Event());
  LinkThrough(source, toIntegers, integerSink);
  LinkThrough(source, toReals, realSink);
  integersReceived.Take();
  realsReceived.Take();

  source.SubmitBuffer(EightBitStereo());
  auto integers = integersReceived.OnlyDatum<TNXIntegerBuffer>();
  auto reals = realsReceived.OnlyDatum<TNXRealBuffer>();
  ASSERT_TRUE(integers && reals);
  EXPECT_THAT(Values(*integers), ElementsAre(0, 128));
  EXPECT_THAT(Values(*reals), ElementsAre(0.0, 128.0));
}

TEST(AudioConvertersTest, BytesAreTheSamplesOfAllChannelsWithoutTheHeader) {
  auto audio = TKVAudioBuffer::CreateSize(44100, 16, 2, 1024);
  auto* samples = reinterpret_cast<std::int16_t*>(audio->Write());
  for (int i = 0; i < 2048; ++i) samples[i] = static_cast<std::int16_t>(i * 7 - 5000);

  TKVFJAudioSourcePin source(nullptr, nullptr);
  TFJAudioToBinaryFormatConverter converter;
  TReceivedOperations received;
  TBinarySinkPin sink(nullptr, nullptr, received.Event());
  LinkThrough(source, converter, sink);
  received.Take();
  source.SubmitBuffer(audio);
  auto bytes = received.OnlyDatum<INXBlockBuffer>();
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->GetSize(), 4096u);
  EXPECT_EQ(std::memcmp(bytes->Read(), samples, 4096), 0);
}

TEST(AudioConvertersTest, AnAudioSourceFeedsARealOnlySinkThroughAnInsertedConverter) {
  TBareSourcePin<IFJKVAudioStream> source;
  TReceivedOperations received;
  TBareSinkPin<IFJNXRealStream> sink(received.Event());
  source.Connect(sink);
  EXPECT_EQ(sink.GetLinkType(), IFJNXRealStream::IID);
  received.Take();

  // The start reaches the real sink with the stream's own rate: the converter's input speaks
  // the generic stream only, so no byte-rate division applies on the way.
  source.Notify(std::make_shared<TFJStartWaveOperation>(StereoFormat16(44100), false));
  source.Notify(std::make_shared<TFJSuppliedBufferOperation>(EightBitStereo()));
  auto operations = received.Take();
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0]->As<TFJStartSampleRateOperation>()->SampleRate, 44100);
  auto reals = std::dynamic_pointer_cast<TNXRealBuffer>(
      operations[1]->As<TFJSuppliedBufferOperation>()->Value);
  ASSERT_TRUE(reals);
  EXPECT_THAT(Values(*reals), ElementsAre(0.0, 128.0));
}

TEST(AudioConvertersTest, ADatumThatIsNoAudioBufferSendsNothingOn) {
  TKVFJAudioSourcePin source(nullptr, nullptr);
  TFJAudioToRealFormatConverter converter;
  TReceivedOperations received;
  TNXFJRealSinkPin sink(nullptr, nullptr, received.Event());
  LinkThrough(source, converter, sink);
  received.Take();
  EXPECT_FALSE(source.SubmitBuffer(TNXRealBuffer::CreateSize(2)));
  EXPECT_TRUE(received.Take().empty());
}

}  // namespace
