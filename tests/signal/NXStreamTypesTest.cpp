/*
 * Tests signal source and sink pins: delivery of buffers and single values to linked sinks, what a
 * late sink is replayed, what unlinking sends, which stream type a link gets, upstream pulls, the
 * limit on nested sends and pin display names. TJournal gathers one text per received operation
 * under a mutex, Describe turns an operation into that text, and Recorder makes a pin event that
 * writes into a journal with an optional name prefix. Each test sends through its pins, then
 * compares the journal's ordered texts with the expected list. TSingleValueSink is a framework
 * sink that declares and implements one single-value stream only.
 */
#include "NXStreamTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "DroppedErrors.h"
#include "FJStreamRegistry.h"

using ::testing::ElementsAre;

namespace {

// Copies the values into a new real buffer whose size is the vector's length; an empty vector
// gives an empty buffer.
std::shared_ptr<INXRealBuffer> MakeRealBuffer(const std::vector<double>& values) {
  return TNXRealBuffer::CreateData(values.data(), std::uint32_t(values.size()));
}

// Fills 0, 1, ..., size - 1, so the last sample of MakeRamp(1024) is 1023.
std::shared_ptr<INXRealBuffer> MakeRamp(int size) {
  std::vector<double> values(size);
  for (int i = 0; i < size; ++i) values[i] = i;
  return MakeRealBuffer(values);
}

// What a recording sink saw, in order: one short text per operation.
class TJournal {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(FMutex);
    FEntries.push_back(std::move(entry));
  }
  // Hands back and empties the entries under the lock, so each check sees only what arrived since
  // the previous Take.
  std::vector<std::string> Take() {
    std::lock_guard lock(FMutex);
    return std::exchange(FEntries, {});
  }

 private:
  std::mutex FMutex;
  std::vector<std::string> FEntries;
};

// The first matching kind wins; range bounds and rates are cut to int, so 44100.0 reads "start
// 44100", while single values keep std::to_string's six decimals, as in "real 1023.000000".
// Anything unmatched, a clock tick included, reads "other".
std::string Describe(const TFJOperationRef& operation) {
  if (auto* range = operation->As<TFJTypedSuppliedRangeOperation<double>>())
    return "range " + std::to_string(int(range->Minimum)) + ".." +
           std::to_string(int(range->Maximum));
  if (auto* start = operation->As<TFJStartSampleRateOperation>())
    return "start " + std::to_string(int(start->SampleRate));
  if (operation->IsType<TFJStopOperation>()) return "stop";
  if (auto* buffer = operation->As<TFJSuppliedBufferOperation>())
    return "buffer " + std::to_string(buffer->Samples);
  if (auto* real = operation->As<TFJTypedSuppliedOperation<double>>())
    return "real " + std::to_string(real->Value);
  if (auto* single = operation->As<TFJTypedSuppliedOperation<float>>())
    return "float " + std::to_string(single->Value);
  return "other";
}

// The event always answers false; the "name: " prefix is added only when a name is given.
TFJBasicPinNotificationEvent Recorder(TJournal& journal, std::string name = "") {
  return [&journal, name](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
    journal.Add(name.empty() ? Describe(operation) : name + ": " + Describe(operation));
    return false;
  };
}

// A framework sink that takes only single values of the given stream.
template <typename TStream>
class TSingleValueSink : public TFJDispatchSinkPin {
 public:
  // Declares and implements only TStream, so a link to this sink can only be typed with that
  // stream.
  explicit TSingleValueSink(TFJBasicPinNotificationEvent event)
      : TFJDispatchSinkPin(nullptr, nullptr, std::move(event)) {
    DeclareTypes<TStream>();
    ImplementInterfaces<TStream>();
  }
};

// ---------------------------------------------------------------------------------------------
// Delivery

TEST(NXStreamTypes, ASourceWithoutSinksDeliversNothing) {
  // With no linked sink, SubmitBuffer answers false.
  TNXFJRealSourcePin source(nullptr, nullptr);
  EXPECT_FALSE(source.SubmitBuffer(MakeRamp(4)));
}

// The throwing sink is linked first; the exception stays inside SubmitBuffer and the next sink
// still gets the 3-sample buffer.
TEST(NXStreamTypes, ASinkThatRaisesDoesNotKeepTheBufferFromTheNext) {
  TJournal journal;
  TNXFJRealSourcePin source(nullptr, nullptr);
  TNXFJRealSinkPin failing(
      nullptr, nullptr, [](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) -> bool {
        throw Exception("failed");
      });
  TNXFJRealSinkPin next(nullptr, nullptr, Recorder(journal));
  source.Connect(failing);
  source.Connect(next);

  EXPECT_NO_THROW(source.SubmitBuffer(MakeRamp(3)));
  EXPECT_THAT(journal.Take(), ElementsAre("buffer 3"));
}

// Samples is the buffer's sample count for a data buffer and 1 for a plain TNXData.
TEST(NXStreamTypes, SuppliedBufferCountsTheSamplesOfDataBuffersOnly) {
  EXPECT_EQ(TFJSuppliedBufferOperation(MakeRamp(256)).Samples, 256);
  EXPECT_EQ(TFJSuppliedBufferOperation(std::make_shared<TNXData>()).Samples, 1);
}

// A spectrum start carries its rate in both fields and counts as a rate start, not an intensity
// start.
TEST(NXStreamTypes, StartOperationsCarryTheirRateInBothFields) {
  TFJStartSpectrumOperation spectrum(44100.0);
  EXPECT_EQ(spectrum.SampleRate, 44100.0);
  EXPECT_EQ(spectrum.Rate, 44100.0);
  EXPECT_TRUE(spectrum.IsType<TFJStartRateOperation>());
  EXPECT_FALSE(spectrum.IsType<TFJStartIntensityOperation>());
}

// ---------------------------------------------------------------------------------------------
// Replay on link, stop on unlink

TEST(NXStreamTypes, ALateSinkGetsTheStartThenTheRangeUnlessTheStreamStopped) {
  // A sink linked to a running source is replayed the start and then the range before the next
  // buffer; the 5-sample buffer sent before linking is not replayed, and after Stop nothing is.
  struct TCase {
    const char* Name;
    bool StopBeforeLink;
    std::vector<std::string> Expected;
  };
  for (const TCase& test : {TCase{"running", false, {"start 44100", "range -20..20", "buffer 2"}},
                            TCase{"stopped", true, {"buffer 2"}}}) {
    TJournal journal;
    TNXFJRealRangedSourcePin source(nullptr, nullptr);
    source.Notify(std::make_shared<TFJStartSpectrumOperation>(44100.0));
    source.Notify(std::make_shared<TFJTypedSuppliedRangeOperation<double>>(0.0, -20.0, 20.0));
    source.SubmitBuffer(MakeRamp(5));
    if (test.StopBeforeLink) source.Stop();

    TNXFJComboRealIntMatrixSinkPin late(nullptr, nullptr, Recorder(journal));
    source.Connect(late);
    source.SubmitBuffer(MakeRamp(2));
    EXPECT_EQ(journal.Take(), test.Expected) << test.Name;
  }
}

// Disconnecting one sink sends a stop to that sink alone; the other keeps receiving buffers.
TEST(NXStreamTypes, UnlinkingASinkStopsItsStreamAlone) {
  TJournal journal;
  TNXFJRealSourcePin source(nullptr, nullptr);
  TNXFJRealSinkPin leaving(nullptr, nullptr, Recorder(journal, "leaving"));
  TNXFJRealSinkPin staying(nullptr, nullptr, Recorder(journal, "staying"));
  source.Connect(leaving);
  source.Connect(staying);
  source.Notify(std::make_shared<TFJStartSampleRateOperation>(8000.0));
  journal.Take();

  leaving.Disconnect();
  EXPECT_THAT(journal.Take(), ElementsAre("leaving: stop"));
  source.SubmitBuffer(MakeRamp(1));
  EXPECT_THAT(journal.Take(), ElementsAre("staying: buffer 1"));

  // The stop of an unlink clears nothing: a sink linked next still gets the start.
  source.Connect(leaving);
  EXPECT_THAT(journal.Take(), ElementsAre("leaving: start 8000"));
}

// The source was given only a connect event, so a disconnect is heard from the sink alone; the
// order is source, then sink.
TEST(NXStreamTypes, ConnectAndDisconnectEventsRun) {
  std::vector<std::string> events;
  TNXFJRealSourcePin source(nullptr, nullptr, nullptr, nullptr,
                            [&](TFJPin&) { events.push_back("source connected"); });
  TNXFJRealSinkPin sink(
      nullptr, nullptr, nullptr, [&](TFJPin&) { events.push_back("sink connected"); },
      [&](TFJPin&) { events.push_back("sink disconnected"); });
  source.Connect(sink);
  sink.Disconnect();
  EXPECT_THAT(events, ElementsAre("source connected", "sink connected", "sink disconnected"));
}

// ---------------------------------------------------------------------------------------------
// Stream types of links

TEST(NXStreamTypes, SignalPinsLinkThroughTheirMostSpecificSharedStream) {
  // The waterfall sink links a ranged source through the real stream, and a complex source, with
  // no more specific stream in common, through the universal one.
  TNXFJComboRealIntMatrixSinkPin waterfall(nullptr, nullptr, nullptr);
  TNXFJRealSourcePin real(nullptr, nullptr);
  TNXFJRealRangedSourcePin spectrum(nullptr, nullptr);
  TNXFJIntegerSourcePin integer(nullptr, nullptr);
  TNXFJRealMatrixSourcePin matrix(nullptr, nullptr);
  TNXFJComplexSourcePin complex(nullptr, nullptr);
  struct TCase {
    TNXFJSourcePin& Source;
    TGUID Expected;
  };
  for (const TCase& test :
       {TCase{real, IFJNXRealStream::IID}, TCase{spectrum, IFJNXRealStream::IID},
        TCase{integer, IFJNXIntegerStream::IID}, TCase{matrix, IFJNXRealMatrixStream::IID},
        TCase{complex, IFJNXUniversalStream::IID}}) {
    // The sink is connected anew for each case, and its link type follows the latest source.
    test.Source.Connect(waterfall);
    EXPECT_EQ(waterfall.GetLinkType(), test.Expected) << FJStreamName(test.Expected);
  }
}

// A 128-sample buffer arrives as one supplied buffer operation, and the event's type argument is
// the link's real stream.
TEST(NXStreamTypes, TheWaterfallInputGetsWholeBuffersWithTheLinkType) {
  TGUID received{};
  int buffers = 0;
  TNXFJComboRealIntMatrixSinkPin waterfall(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID& type, const TFJOperationRef& operation, TFJNotifyState) {
        if (operation->IsType<TFJSuppliedBufferOperation>()) ++buffers;
        received = type;
        return false;
      });
  TNXFJRealRangedSourcePin spectrum(nullptr, nullptr);
  spectrum.Connect(waterfall);
  spectrum.SubmitBuffer(MakeRamp(128));
  EXPECT_EQ(buffers, 1);
  EXPECT_EQ(received, IFJNXRealStream::IID);
}

// ---------------------------------------------------------------------------------------------
// Single values

TEST(NXStreamTypes, ARealSourceGivesSingleValueSinksTheLastSampleOnly) {
  // The sixth constructor argument turns single values on: both single-value sinks then get the
  // last sample, 1023 of the 1024 ramp, and nothing else is recorded, neither start, stop nor the
  // empty buffer; with it off they get nothing at all.
  for (bool useFloat : {true, false}) {
    TJournal journal;
    TNXFJRealSourcePin source(nullptr, nullptr, nullptr, nullptr, nullptr, useFloat);
    TSingleValueSink<IFJRealStream> real(Recorder(journal, "real sink"));
    TSingleValueSink<IFJFloatStream> single(Recorder(journal, "float sink"));
    source.Connect(real);
    source.Connect(single);
    source.Notify(std::make_shared<TFJStartSampleRateOperation>(1000.0));
    source.SubmitBuffer(MakeRamp(1024));
    source.SubmitBuffer(MakeRealBuffer({}));  // empty: the sinks get nothing
    source.Stop();

    if (useFloat) {
      EXPECT_THAT(journal.Take(),
                  ElementsAre("real sink: real 1023.000000", "float sink: float 1023.000000"));
    } else {
      EXPECT_THAT(journal.Take(), ElementsAre()) << "made without single values";
    }
  }
}

// A combo source passes the start to both sinks, turns a buffer {4.0, 2.5} into its last sample
// 2.5 and sends SubmitReal's value as it is; each operation reaches the sinks in the order they
// were linked.
TEST(NXStreamTypes, AComboSourceSendsSingleValuesAndPassesOtherOperations) {
  TJournal journal;
  TNXFJComboRealSourcePin source(nullptr, nullptr);
  TSingleValueSink<IFJRealStream> real(Recorder(journal, "real"));
  TSingleValueSink<IFJFloatStream> single(Recorder(journal, "float"));
  source.Connect(real);
  source.Connect(single);

  source.Notify(std::make_shared<TFJStartSampleRateOperation>(10.0));
  source.SubmitBuffer(MakeRealBuffer({4.0, 2.5}));
  source.SubmitReal(7.0);
  EXPECT_THAT(journal.Take(),
              ElementsAre("real: start 10", "float: start 10", "real: real 2.500000",
                          "float: float 2.500000", "real: real 7.000000", "float: float 7.000000"));
}

// ---------------------------------------------------------------------------------------------
// Upstream, recursion, display names

// Each pull carries an identifier of its own: a source serves one buffer per identifier, so
// pulls that all carried the same one would be served once.
TEST(NXStreamTypes, MasterPumpRunsTheSourceEventWithTheSenderAndANewIdentifier) {
  TFJObjectRef pump = nullptr;
  std::vector<std::uint64_t> ids;
  auto lock = CreateChangeNotifyLock();
  TNXFJRealSourcePin source(
      nullptr, lock, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (auto* master = operation->As<TFJMasterPumpOperation>()) {
          pump = master->Pump;
          ids.push_back(master->OperationID);
        }
        return true;
      });
  TNXFJRealSinkPin sink(nullptr, nullptr, nullptr);
  // Without a link there is no source to pull, so MasterPump answers false.
  EXPECT_FALSE(sink.MasterPump(&sink)) << "not linked";
  source.Connect(sink);
  EXPECT_TRUE(sink.MasterPump(&sink));
  // The pump operation carries the sender passed to MasterPump.
  EXPECT_EQ(pump, &sink);
  EXPECT_TRUE(sink.MasterPump(&sink));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  // Far enough apart for the forwards of one pull (ID + 1, ID + 2, ...) to stay its own.
  EXPECT_GE(ids[1] - ids[0], TFJMasterPumpOperation::kIDBlock);
}

// A send that fails inside SubmitBuffer answers False and is reported once, at SubmitBuffer.
TEST(NXStreamTypes, AFailedSendInsideSubmitBufferIsReportedToTheErrorHook) {
  // The sink answers each clock tick with a nested SubmitBuffer; after kFJMaxSendsInProgress
  // nested sends, the next one answers false and is reported exactly once, with kFJRecursionText
  // and SubmitBuffer as the place.
  TDroppedErrors dropped;
  TNXFJRealSourcePin source(nullptr, nullptr);
  int depth = 0;
  bool answer = true;
  TNXFJRealSinkPin loop(
      nullptr, nullptr,
      [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (!operation->IsType<TFJClockOperation>()) return false;
        if (++depth <= kFJMaxSendsInProgress) {
          source.SubmitBuffer(MakeRamp(1));
        } else {
          answer = source.SubmitBuffer(MakeRamp(1));
        }
        return false;
      });
  source.Connect(loop);
  source.SubmitBuffer(MakeRamp(1));
  EXPECT_FALSE(answer);
  EXPECT_THAT(dropped.Reports(),
              ElementsAre(TDroppedErrors::TReport{std::string(kFJRecursionText),
                                                  "TNXFJSourcePin::SubmitBuffer"}));
}

// Past the same nesting limit, SubmitBuffer keeps the recursion error inside (nothing reaches the
// catch), while Stop lets it out as an EFJException.
TEST(NXStreamTypes, ARecursionErrorFailsSubmitBufferButEscapesStop) {
  struct TCase {
    const char* Name;
    std::function<void(TNXFJSourcePin&)> Send;
    bool Escapes;
  };
  for (const TCase& test :
       {TCase{"SubmitBuffer", [](TNXFJSourcePin& pin) { pin.SubmitBuffer(MakeRamp(1)); }, false},
        TCase{"Stop", [](TNXFJSourcePin& pin) { pin.Stop(); }, true}}) {
    // The first send happens outside any handler, with the pin already 201 sends deep.
    TNXFJRealSourcePin source(nullptr, nullptr);
    // Counts how deep the nested sends go, one per clock tick seen.
    int depth = 0;
    bool escaped = false;
    TNXFJRealSinkPin loop(
        nullptr, nullptr,
        [&](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          if (!operation->IsType<TFJClockOperation>()) return false;
          if (++depth <= kFJMaxSendsInProgress) {
            source.SubmitBuffer(MakeRamp(1));
          } else {
            try {
              test.Send(source);
            } catch (const EFJException&) {
              escaped = true;
            }
          }
          return false;
        });
    source.Connect(loop);
    source.SubmitBuffer(MakeRamp(1));
    EXPECT_EQ(escaped, test.Escapes) << test.Name;
  }
}

// A class display name replaces "OutputPin" and keeps the "Raw" prefix, so "RawOutputPin" becomes
// "RawAudio"; other names such as "XOutputPin" stay as given, and a pin without a display name
// returns every name unchanged.
TEST(NXStreamTypes, PinsWithANameAttributeShowItForTheirPublishedProperty) {
  class TNamedSource : public TNXFJRealSourcePin {
   public:
    using TNXFJRealSourcePin::TNXFJRealSourcePin;

   protected:
    std::string_view ClassDisplayName() const override { return "Audio"; }
  } named(nullptr, nullptr);
  TNXFJRealSourcePin plain(nullptr, nullptr);
  EXPECT_EQ(named.GetPinDisplayName("OutputPin"), "Audio");
  EXPECT_EQ(named.GetPinDisplayName("RawOutputPin"), "RawAudio");
  EXPECT_EQ(named.GetPinDisplayName("XOutputPin"), "XOutputPin");
  EXPECT_EQ(plain.GetPinDisplayName("OutputPin"), "OutputPin");
}

// An integer source linked to a clock-only sink gets the clock stream as link type, and a clock
// tick of 512 reaches the sink, which Describe reads as "other".
TEST(NXStreamTypes, ClockTicksReachClockSinksThroughTheClockStream) {
  TJournal journal;
  TNXFJIntegerSourcePin source(nullptr, nullptr);
  TSingleValueSink<IFJClockStream> clock(Recorder(journal, "clock"));
  source.Connect(clock);
  EXPECT_EQ(clock.GetLinkType(), IFJClockStream::IID);
  journal.Take();  // the new-link announcement, which the clock stream passes on too
  source.Notify(std::make_shared<TFJClockOperation>(512));
  EXPECT_THAT(journal.Take(), ElementsAre("clock: other"));
}

}  // namespace
