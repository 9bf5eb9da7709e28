// ctest-labels: threading
#include "NXMultiInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "KVSimpleAudioBuffer.h"
#include "ThreadTestSupport.h"
#include "TypedBufferTesting.h"

namespace {

std::shared_ptr<INXRealBuffer> Ramp(double first, std::uint32_t size) {
  std::vector<double> values(size);
  std::iota(values.begin(), values.end(), first);
  return TNXRealBuffer::CreateData(values.data(), size);
}

class NXQueuedRealSinkPinTest : public ::testing::Test {
 protected:
  // Makes the consumer need `count` samples per block.
  void Need(std::uint32_t count) {
    FQueue.StartRate(1.0);
    ASSERT_EQ(FQueue.CalculateSampleCount(count, 1.0f), count);
  }

  TNXFJQueuedRealSinkPin FPin{nullptr, CreateChangeNotifyLock(), nullptr};
  TNXFJQueuedPinImpl<INXRealBuffer>& FQueue = FPin.Queue();
};

// ---------------------------------------------------------------------------------------------
// Stretching

TEST_F(NXQueuedRealSinkPinTest, StretchTakesTheNeededSamplesOntoTheBlockByNearestIndex) {
  struct TCase {
    std::uint32_t Needed, Size;
    std::vector<double> Expected;  // the indices into the taken samples (a ramp from 0)
  };
  const TCase cases[] = {
      {3, 4, {0, 0, 1, 2}},     // step 0.5: positions 0, 0.5, 1.0, 1.5
      {1, 4, {0, 0, 0, 0}},     // one sample fills the block
      {5, 5, {0, 1, 2, 3, 4}},  // same size: taken straight in
      {6, 3, {0, 2, 3}},        // step 5/3: positions 0, 1.67, 3.33
  };
  for (const TCase& item : cases) {
    FQueue.ClearBuffers();
    Need(item.Needed);
    FQueue.AddBuffer(Ramp(0, item.Needed + 7));
    auto block = TNXRealBuffer::CreateSize(item.Size);
    EXPECT_TRUE(FPin.StretchLoadBuffer(*block));
    EXPECT_EQ(Values(*block), item.Expected) << item.Needed << " onto " << item.Size;
    EXPECT_EQ(FQueue.GetCollectedSamples(), 7u);
  }
}

TEST_F(NXQueuedRealSinkPinTest, StretchOfTwiceTheBlockNeverPassesTheLastTakenSample) {
  Need(2048);
  FQueue.AddBuffer(Ramp(0, 2048));
  auto block = TNXRealBuffer::CreateSize(1024);
  ASSERT_TRUE(FPin.StretchLoadBuffer(*block));
  const std::vector<double> values = Values(*block);
  EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 4),
            (std::vector<double>{0, 2, 4, 6}));
  EXPECT_EQ(std::vector<double>(values.end() - 4, values.end()),
            (std::vector<double>{2039, 2041, 2043, 2045}));
  EXPECT_LE(*std::max_element(values.begin(), values.end()), 2047);
}

TEST_F(NXQueuedRealSinkPinTest, NothingNeededOrTooFewQueuedGivesSilenceNotStaleSamples) {
  struct TCase {
    std::uint32_t Needed, Size;
  };
  for (const TCase item : {TCase{0, 8}, TCase{8, 8}, TCase{6, 8}}) {
    FQueue.ClearBuffers();
    FQueue.StartRate(1.0);
    FQueue.CalculateSampleCount(item.Needed, 1.0f);
    FQueue.AddBuffer(Ramp(1, 4));  // fewer than needed, except when nothing is needed
    auto block = TNXRealBuffer::CreateValue(-5, item.Size);  // the previous block's samples
    EXPECT_FALSE(FPin.StretchLoadBuffer(*block));
    EXPECT_EQ(Values(*block), std::vector<double>(item.Size, 0)) << item.Needed;
    EXPECT_EQ(FQueue.GetCollectedSamples(), 4u);
  }
}

// ---------------------------------------------------------------------------------------------
// Counts

TEST_F(NXQueuedRealSinkPinTest, SampleCountScalesTheBlockByTheRatesRoundingHalvesToEven) {
  struct TCase {
    double InputRate;
    std::int64_t BufferSize;
    float CalculatedRate;
    std::uint32_t Expected;
  };
  for (const TCase item : {TCase{22050, 1024, 44100, 512}, TCase{44100, 1024, 44100, 1024},
                           TCase{44100, 1024, 48000, 941}, TCase{1, 5, 2, 2}, TCase{1, 7, 2, 4},
                           TCase{0, 1024, 44100, 0}}) {
    FQueue.StartRate(item.InputRate);
    EXPECT_EQ(FQueue.CalculateSampleCount(item.BufferSize, item.CalculatedRate), item.Expected)
        << item.InputRate << " " << item.BufferSize << " " << item.CalculatedRate;
    EXPECT_EQ(FQueue.GetNeededSamples(), item.Expected);
  }
}

TEST_F(NXQueuedRealSinkPinTest, SampleCountRefusesRatesThatGiveNoCount) {
  FQueue.StartRate(44100);
  FQueue.CalculateSampleCount(1024, 44100);
  for (const float rate : {0.0f, -44100.0f, NAN, INFINITY}) {
    EXPECT_THROW(FQueue.CalculateSampleCount(1024, rate), ERangeError) << rate;
  }
  FQueue.StartRate(-44100);
  EXPECT_THROW(FQueue.CalculateSampleCount(1024, 44100), ERangeError);
  FQueue.StartRate(1e10);
  EXPECT_THROW(FQueue.CalculateSampleCount(1024, 1), ERangeError);
  EXPECT_EQ(FQueue.GetNeededSamples(), 1024u);  // a refused count changes nothing
  try {
    FQueue.CalculateSampleCount(1024, 0);
  } catch (const ERangeError& error) {
    EXPECT_EQ(error.Message(), "Invalid sample rate = 0");
  }
}

TEST_F(NXQueuedRealSinkPinTest, SizesForARateAlsoBecomeTheNeededCount) {
  FQueue.StartRate(22050);
  FQueue.AddBuffer(Ramp(0, 300));
  FQueue.AddBuffer(Ramp(0, 100));
  EXPECT_EQ(FQueue.GetSizeForRate(44100), 200u);
  EXPECT_EQ(FQueue.GetNeededSamples(), 200u);
  EXPECT_EQ(FQueue.GetFirstBufferSizeForRate(44100), 150u);
  EXPECT_EQ(FQueue.GetNeededSamples(), 150u);
  EXPECT_TRUE(FQueue.IsReady());
  EXPECT_EQ(FQueue.CalculateSampleCount(1024, 22050), 1024u);
  EXPECT_FALSE(FQueue.IsReady());
}

// ---------------------------------------------------------------------------------------------
// States

struct TStateCase {
  const char* Name;
  std::function<void(TNXFJQueuedPinImpl<INXRealBuffer>&)> Steps;
  bool Running, Stopping, Delayed, Ignored;
  std::uint64_t Queued;
};

TEST_F(NXQueuedRealSinkPinTest, StateOperationsFollowTheStateTable) {
  using TQueue = TNXFJQueuedPinImpl<INXRealBuffer>;
  const auto startWithData = [](TQueue& queue) {
    queue.StartRate(44100);
    queue.AddBuffer(Ramp(0, 10));
  };
  const TStateCase cases[] = {
      {"created", [](TQueue&) {}, false, false, false, false, 0},
      {"prepare-stop idle", [](TQueue& q) { q.PrepareStop(); }, false, false, false, false, 0},
      {"running", startWithData, true, false, false, false, 10},
      {"stopping",
       [&](TQueue& q) {
         startWithData(q);
         q.PrepareStop();
       },
       true, true, false, false, 10},
      {"restart while stopping",
       [&](TQueue& q) {
         startWithData(q);
         q.PrepareStop();
         q.StartRate(48000);
       },
       true, false, false, false, 10},
      {"stopped-running",
       [&](TQueue& q) {
         startWithData(q);
         q.PrepareStop();
         q.Stop();
       },
       true, false, true, true, 10},
      {"clear stopping",
       [&](TQueue& q) {
         startWithData(q);
         q.PrepareStop();
         q.ClearStopping();
       },
       true, false, false, false, 0},
      {"restart after stop",
       [&](TQueue& q) {
         startWithData(q);
         q.Stop();
         q.StartRate(44100);
       },
       true, false, false, false, 10},
      {"stop full",
       [&](TQueue& q) {
         startWithData(q);
         q.StopFull();
       },
       false, false, true, true, 10},
  };
  for (const TStateCase& item : cases) {
    TNXFJQueuedRealSinkPin pin(nullptr, CreateChangeNotifyLock(), nullptr);
    TQueue& queue = pin.Queue();
    item.Steps(queue);
    EXPECT_EQ(queue.IsRunning(), item.Running) << item.Name;
    EXPECT_EQ(queue.IsStopping(), item.Stopping) << item.Name;
    EXPECT_EQ(queue.IsDelayed(), item.Delayed) << item.Name;
    EXPECT_EQ(queue.IsIgnored(), item.Ignored) << item.Name;
    EXPECT_EQ(queue.GetCollectedSamples(), item.Queued) << item.Name;
  }
}

TEST_F(NXQueuedRealSinkPinTest, QueueTakesRealBuffersOnly) {
  EXPECT_THROW(FQueue.AddBuffer(TKVAudioBuffer::CreateSizeEx(44100, 16, 2, 8, 0)), EIntfCastError);
  EXPECT_EQ(FQueue.GetCollectedSamples(), 0u);
}

// The owner's protocol over a real link: start, buffers and stop arrive through the pin's
// operation event.
TEST(NXQueuedRealSinkPin, LinkedSourceFeedsTheQueueThroughTheOwnersHandler) {
  TNXFJQueuedRealSinkPin* input = nullptr;
  TNXFJQueuedRealSinkPin pin(
      nullptr, CreateChangeNotifyLock(),
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        auto& queue = input->Queue();
        if (auto* start = operation->As<TFJStartSampleRateOperation>()) {
          queue.StartRate(start->SampleRate);
        } else if (auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
          queue.AddBuffer(TNXRealBuffer::CreateUniversal(supplied->Value));
          queue.SetServed(true);
        } else if (operation->IsType<TFJStopOperation>()) {
          queue.PrepareStop();
        }
        return false;
      });
  input = &pin;
  TNXFJRealSourcePin source(nullptr, CreateChangeNotifyLock());
  EXPECT_TRUE(pin.Queue().IsStartReady());  // not linked
  source.Connect(pin);
  EXPECT_TRUE(pin.Queue().IsStartReady());  // not enabled: never asks upstream
  EXPECT_FALSE(pin.Queue().IsActive());

  source.Notify(std::make_shared<TFJStartSampleRateOperation>(22050));
  source.SubmitBuffer(Ramp(0, 300));
  source.SubmitBuffer(Ramp(300, 300));
  EXPECT_EQ(pin.Queue().GetRate(), 22050);
  EXPECT_TRUE(pin.Queue().IsServed());
  EXPECT_TRUE(pin.Queue().IsActive());
  pin.Queue().CalculateSampleCount(1024, 44100);
  auto block = TNXRealBuffer::CreateSize(1024);
  ASSERT_TRUE(pin.StretchLoadBuffer(*block));
  EXPECT_EQ(block->GetItem(1023), 511);
  source.Stop();
  EXPECT_TRUE(pin.Queue().IsStopping());
  EXPECT_EQ(pin.Queue().GetCollectedSamples(), 88u);
}

// A producer thread queues while the consumer's thread takes blocks the size it needs.
TEST(NXQueuedRealSinkPin, ProducerAndConsumerThreadsPassEverySampleInOrder) {
  constexpr std::uint32_t kBlock = 1024;
  constexpr std::uint32_t kTotal = kBlock * 300;
  TNXFJQueuedRealSinkPin pin(nullptr, CreateChangeNotifyLock(), nullptr);
  auto& queue = pin.Queue();
  queue.StartRate(44100);
  queue.CalculateSampleCount(kBlock, 44100);
  thread_test::TEventCount added;  // samples
  std::thread producer([&] {
    for (std::uint32_t sent = 0; sent < kTotal; sent += 512) {
      queue.AddBuffer(Ramp(sent, 512));
      added.Add(512);
    }
  });
  auto block = TNXRealBuffer::CreateSize(kBlock);
  bool inOrder = true;
  for (std::uint32_t received = 0; received < kTotal;) {
    added.WaitFor(int(received + kBlock));
    ASSERT_TRUE(queue.IsReady());
    ASSERT_TRUE(pin.StretchLoadBuffer(*block));
    for (std::uint32_t i = 0; i < kBlock; ++i)
      inOrder = inOrder && block->Read()[i] == received + i;
    received += kBlock;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
}

}  // namespace
