// The signal generators and the white-noise generator: clock planning, property rules, the
// start and stop sequences, the pump bid, master pumps, stream queries, the external clock and
// the noise sequence. The generator is pulled by a sink that outbids it, so everything here runs
// on the test's thread.
#include "NXRandomGen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GenTesting.h"

namespace {

struct TPlanCase {
  std::int32_t BufferSize;
  double SampleRate;
  std::int64_t Interval;
  std::int32_t BuffersPerTick;
};

TEST(NXCommonGen, ClockPlanIsTheSmallestGroupOfBuffersLastingOneMillisecond) {
  const TPlanCase cases[] = {
      {1024, 100000, 102400, 1},     // 10.24 ms per buffer
      {1, 44100, 10204, 45},         // 45 buffers per tick of at least 1 ms
      {10, 10000, 10000, 1},         // exactly 1 ms
      {1, 1000, 10000, 1},           // exactly 1 ms
      {1, 1001, 19980, 2},           // just below 1 ms: two per tick
      {1024, 0.4, 10240000000, 1},   // rounds to 0: paced as 1 Hz, no division by zero
      {1024, 0.0, 10240000000, 1},   // a stored rate of 0
      {1, 1e12, 10000, 1000000000},  // a huge rate ends at once
  };
  for (const TPlanCase& c : cases) {
    const TNXCommonGen::TClockPlan plan = TNXCommonGen::PlanClock(c.BufferSize, c.SampleRate);
    EXPECT_EQ(plan.IntervalHns, c.Interval) << c.BufferSize << " @ " << c.SampleRate;
    EXPECT_EQ(plan.BuffersPerTick, c.BuffersPerTick) << c.BufferSize << " @ " << c.SampleRate;
  }
}

TEST(NXCommonGen, SettersClampRateAndBufferSizeAndKeepLowBelowHigh) {
  TNXRandomGen gen(nullptr);
  EXPECT_EQ(gen.GetSampleRateValue(), 100000);
  EXPECT_EQ(gen.GetBufferSizeValue(), 1024);
  const std::pair<double, double> rates[] = {{0, 1e-6}, {-5, 0}, {44100, 44100}};
  for (auto [set, stored] : rates) {
    gen.SetSampleRate(set);
    EXPECT_EQ(gen.GetSampleRateValue(), stored) << set;
  }
  gen.SetBufferSize(0);
  EXPECT_EQ(gen.GetBufferSizeValue(), 1);
  gen.SetBufferSize(-3);
  EXPECT_EQ(gen.GetBufferSizeValue(), 1);

  EXPECT_EQ(gen.GetLow(), -20000);
  EXPECT_EQ(gen.GetHigh(), 20000);
  EXPECT_EQ(gen.GetSeed(), 31192u);
  gen.SetLow(30000);
  EXPECT_EQ(gen.GetLow(), 30000);
  EXPECT_EQ(gen.GetHigh(), 30000);
  gen.SetHigh(-1);
  EXPECT_EQ(gen.GetLow(), -1);
  EXPECT_EQ(gen.GetHigh(), -1);
}

// A noise generator pulled by a sink that outbids it.
struct TPulledGen {
  TPulledGen() {
    Sink.Bids = true;
    Gen.SetBufferSize(64);
  }
  std::shared_ptr<INXRealBuffer> PullOne(std::uint64_t id) {
    const std::size_t before = Sink.Buffers().size();
    Sink.Pull(id);
    const auto buffers = Sink.Buffers();
    return buffers.size() > before ? buffers.back() : nullptr;
  }
  TNXRandomGen Gen{nullptr};
  TRealSink Sink{*Gen.GetOutputPin()};
};

std::vector<double> Values(const std::shared_ptr<INXRealBuffer>& buffer) {
  const double* data = buffer->Read();
  return {data, data + buffer->GetSize()};
}

TEST(NXCommonGen, ACodeMadeGeneratorStartsDisabledAndAStartSendsBidsRateAndStartPump) {
  TPulledGen pulled;
  EXPECT_FALSE(pulled.Gen.GetEnabled());
  EXPECT_FALSE(pulled.Gen.IsRunning());
  double startValue = 0;
  pulled.Gen.SetOnStart([&](TLockComponent*, double rate) { startValue = rate; });
  pulled.Gen.Start();
  EXPECT_TRUE(pulled.Gen.IsRunning());
  EXPECT_FALSE(pulled.Gen.IsPump());
  EXPECT_FALSE(pulled.Gen.HasClock());
  EXPECT_EQ(pulled.Gen.GetMasterPump(), &pulled.Sink);
  EXPECT_EQ(startValue, 100000);

  const auto operations = pulled.Sink.Operations();
  std::vector<TFJOperationRef> flow;  // without the link's announcement
  for (const auto& op : operations)
    if (!op->IsType<TFJStopOperation>() &&
        (op->IsType<TFJPumpRequestOperation>() || op->IsType<TFJStartSampleRateOperation>() ||
         op->IsType<TFJStartPumpOperation>()))
      flow.push_back(op);
  ASSERT_EQ(flow.size(), 4u);
  EXPECT_TRUE(flow[0]->IsType<TFJPumpRequestOperation>());
  EXPECT_TRUE(flow[1]->IsType<TFJPumpRequestOperation>());
  const auto* request = flow[0]->As<TFJPumpRequestOperation>();
  EXPECT_DOUBLE_EQ(request->DesiredRate, 100000.0 / 64);
  ASSERT_TRUE(flow[2]->IsType<TFJStartSampleRateOperation>());
  EXPECT_EQ(flow[2]->As<TFJStartSampleRateOperation>()->SampleRate, 100000);
  ASSERT_TRUE(flow[3]->IsType<TFJStartPumpOperation>());
  EXPECT_EQ(flow[3]->As<TFJStartPumpOperation>()->Pump, &pulled.Sink);
}

TEST(NXCommonGen, AMasterPumpIsServedOncePerIdentifierExceptTheFirstAfterAStart) {
  TPulledGen pulled;
  pulled.Gen.Start();
  EXPECT_NE(pulled.PullOne(7), nullptr);
  EXPECT_EQ(pulled.PullOne(7), nullptr);  // the same pull through another path
  EXPECT_NE(pulled.PullOne(8), nullptr);
  // A pull from another pump than the master produces nothing.
  pulled.Gen.GetOutputPin()->Notify(std::make_shared<TFJNotifyOperation>());
  TRealSink stranger(*pulled.Gen.GetOutputPin());
  stranger.Pull(9);
  EXPECT_EQ(pulled.Sink.Buffers().size(), 2u);

  pulled.Gen.Stop();
  pulled.Gen.Start();
  EXPECT_NE(pulled.PullOne(8), nullptr);  // first pull since the start: served
  EXPECT_EQ(pulled.PullOne(8), nullptr);
}

TEST(NXCommonGen, StopSendsAStopFiresOnStopAndClearsEnabled) {
  TPulledGen pulled;
  std::vector<TLockComponent*> stopped;
  pulled.Gen.SetOnStop([&](TLockComponent* sender) { stopped.push_back(sender); });
  pulled.Gen.Start();
  pulled.Sink.Clear();
  pulled.Gen.Stop();
  EXPECT_FALSE(pulled.Gen.IsRunning());
  EXPECT_EQ(pulled.Sink.Count<TFJStopOperation>(), 1);
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0], &pulled.Gen);
  EXPECT_EQ(pulled.PullOne(1), nullptr);  // stopped: no buffer

  // A stop from downstream stops it too, and it stays stopped.
  pulled.Gen.Start();
  pulled.Sink.Pin.BCBNotify(std::make_shared<TFJStopOperation>());
  EXPECT_FALSE(pulled.Gen.IsRunning());
  EXPECT_FALSE(pulled.Gen.GetEnabled());
  EXPECT_EQ(stopped.size(), 2u);
}

TEST(NXCommonGen, OnlyADisabledGeneratorAnswersAStreamQueryWithIgnoreStream) {
  TPulledGen pulled;
  pulled.Sink.Pin.BCBNotify(std::make_shared<TFJQueryStreamOperation>());
  EXPECT_EQ(pulled.Sink.Count<TFJIgnoreStreamOperation>(), 1);
  pulled.Gen.Start();
  pulled.Sink.Pin.BCBNotify(std::make_shared<TFJQueryStreamOperation>());
  EXPECT_EQ(pulled.Sink.Count<TFJIgnoreStreamOperation>(), 1);
}

TEST(NXCommonGen, AnExternalClockProducesOneBufferPerClockOperation) {
  TNXRandomGen gen(nullptr);
  TRealSink sink(*gen.GetOutputPin());
  std::vector<bool> needed;  // clock-needed answers reaching the clock's source
  TNXFJRealSourcePin clock(
      nullptr, nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (auto* answer = operation->As<TFJClockNeededOperation>())
          needed.push_back(answer->Enabled);
        return false;
      });
  clock.Connect(*gen.GetClockPin());
  EXPECT_TRUE(gen.UsesExternalClock());
  needed.clear();

  gen.Start();
  EXPECT_TRUE(gen.IsPump());
  EXPECT_FALSE(gen.HasClock());
  EXPECT_EQ(sink.Count<TFJPumpRequestOperation>(), 0);  // no bid when externally clocked
  ASSERT_FALSE(needed.empty());
  EXPECT_TRUE(needed.back());
  clock.Notify(std::make_shared<TFJClockOperation>(1));
  clock.Notify(std::make_shared<TFJClockOperation>(1));
  gen.Pump();
  EXPECT_EQ(sink.Buffers().size(), 3u);
  // Any other operation on the clock input is answered with Enabled.
  needed.clear();
  clock.Notify(std::make_shared<TFJNotifyOperation>());
  EXPECT_EQ(needed, std::vector<bool>{true});

  gen.Stop();
  EXPECT_FALSE(needed.back());
  gen.SetClockSource(csInternal);
  EXPECT_FALSE(gen.UsesExternalClock());
  gen.Pump();  // not externally clocked: nothing
  EXPECT_EQ(sink.Buffers().size(), 3u);
}

TEST(NXRandomGen, EqualSeedsGiveEqualBuffersAndEveryStartReplaysTheSequence) {
  TPulledGen first;
  TPulledGen second;
  first.Gen.Start();
  second.Gen.Start();
  const auto a1 = first.PullOne(1);
  const auto a2 = first.PullOne(2);
  const auto b1 = second.PullOne(1);
  ASSERT_TRUE(a1 && a2 && b1);
  EXPECT_EQ(Values(a1), Values(b1));
  EXPECT_NE(Values(a1), Values(a2));  // consecutive buffers continue the sequence
  for (double value : Values(a1)) {
    EXPECT_GE(value, -20000);
    EXPECT_LE(value, 20000);
  }

  // Setting the seed to its current value does not restart the sequence.
  first.Gen.SetSeed(31192);
  EXPECT_NE(Values(first.PullOne(3)), Values(a1));
  // A restart replays it from the seed.
  first.Gen.Stop();
  first.Gen.Start();
  EXPECT_EQ(Values(first.PullOne(3)), Values(a1));
  // A new seed restarts at once with another sequence.
  first.Gen.SetSeed(1);
  const auto c1 = first.PullOne(4);
  EXPECT_NE(Values(c1), Values(a1));
  second.Gen.SetSeed(1);
  EXPECT_EQ(Values(second.PullOne(2)), Values(c1));
}

// Each buffer is written into the buffer object sent last while no receiver holds it: a receiver
// that keeps the object keeps its values, and one that lets it go gets the same object again.
TEST(NXRandomGen, AReceiverKeepingABufferKeepsItsValues) {
  TPulledGen pulled;
  std::vector<std::shared_ptr<INXRealBuffer>> held;
  std::vector<const INXData*> sent;
  bool hold = true;
  TNXFJRealSinkPin keeper(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
          sent.push_back(supplied->Value.get());
          if (hold) held.push_back(std::dynamic_pointer_cast<INXRealBuffer>(supplied->Value));
        }
        return false;
      });
  pulled.Gen.GetOutputPin()->Connect(keeper);
  pulled.Gen.Start();
  // The values as they arrived, taken apart from any buffer; the pulling sink lets go of
  // everything it received, so that only the keeper holds a buffer.
  std::vector<std::vector<double>> arrived;
  for (std::uint64_t id = 1; id <= 6; ++id) {
    if (id == 4) hold = false;
    arrived.push_back(Values(pulled.PullOne(id)));
    pulled.Sink.Clear();
  }
  ASSERT_EQ(held.size(), 3u);
  for (std::size_t k = 0; k < held.size(); ++k) {
    ASSERT_NE(held[k], nullptr);
    EXPECT_EQ(Values(held[k]), arrived[k]) << k;
  }
  EXPECT_NE(arrived[3], arrived[4]);
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[4], sent[3]);
  EXPECT_EQ(sent[5], sent[3]);
}

TEST(NXRandomGen, LowRaisedAboveHighGivesOnlyThatValue) {
  TPulledGen pulled;
  pulled.Gen.SetLow(30000);
  pulled.Gen.Start();
  const auto buffer = pulled.PullOne(1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetSize(), 64u);
  for (double value : Values(buffer)) EXPECT_EQ(value, 30000);
}

TEST(NXRandomGen, GenerateValueGoesThroughTheSameSequence) {
  TNXRandomGen gen(nullptr);
  gen.SetLow(2);
  gen.SetHigh(3);
  double value = 100;
  gen.GenerateValue(value);
  EXPECT_GE(value, 2);
  EXPECT_LE(value, 3);
}

}  // namespace
