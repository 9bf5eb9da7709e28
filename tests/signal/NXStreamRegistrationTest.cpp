/*
 * Tests signal stream registration: how DispatchSignalStream adapts an operation to the interfaces
 * a sink speaks, which streams get the default dispatch handler, the stream type entries and their
 * buffer makers, and the format converters that stand in a link between pins of different types.
 * TFakeSink stands in for the receiving pin and records each operation and state it is handed, so
 * a test can read what arrived and at what rate. The registration tests run on a fixture that
 * registers the signal streams first; the converter tests link a source, a converter and a sink,
 * empty the sink's record once, then send and read back what the sink got through
 * TReceivedOperations.
 */
#include "NXStreamRegistration.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FJStreamRegistry.h"
#include "NXBlockBuffer.h"
#include "NXComplexBuffer.h"
#include "NXFormatConverters.h"
#include "NXIntegerBuffer.h"
#include "NXRealBuffer.h"
#include "NXRealMatrixBuffer.h"
#include "StreamTesting.h"
#include "TypedBufferTesting.h"

using ::testing::ElementsAre;

namespace {

class StreamRegistrationTest : public testing::Test {
 protected:
  // Runs before every TEST_F here, so the registry lookups and GetStreamTypeEntries see the signal
  // streams; the re-registration test counts entries after this call rather than assuming a fixed
  // number.
  void SetUp() override { NXRegisterSignalStreams(); }
};

// ---------------------------------------------------------------------------------------------
// DispatchSignalStream

// The pin on the other side of a link: speaks the given interfaces and keeps what it gets.
class TFakeSink : public IFJPinHandler {
 public:
  explicit TFakeSink(std::vector<TGUID> speaks) : FSpeaks(std::move(speaks)) {}
  // Keeps operations and states in arrival order and always answers nrDataChanged, so a test can
  // tell a delivery (that answer) from no delivery (an empty result).
  TFJNotifyResult Dispatch(const TGUID&, const TFJOperationRef& operation,
                           TFJNotifyState state) override {
    Received.push_back(operation);
    States.push_back(state);
    return nrDataChanged;
  }
  // A plain search of the given list, so the order and any repeats of the interfaces make no
  // difference.
  bool Speaks(const TGUID& stream) const override {
    return std::find(FSpeaks.begin(), FSpeaks.end(), stream) != FSpeaks.end();
  }
  std::vector<TFJOperationRef> Received;
  std::vector<TFJNotifyState> States;

 private:
  std::vector<TGUID> FSpeaks;
};

// The source speaks bytes at 44100 per second; the expected rates equal 44100 divided by the
// sample sizes the entries test checks: 44100 / 8 = 5512.5 for a real sink, 44100 / 4 = 11025 for
// an integer-only one, while a generic-only sink keeps 44100. A sink that speaks real next to
// integer or generic gets the real rate.
TEST(DispatchSignalStreamTest, TurnsAByteRateIntoTheRateOfTheSinksSamples) {
  const struct {
    const char* sink;
    std::vector<TGUID> speaks;
    double expectedRate;  // 0: nothing arrives
  } cases[] = {
      {"real", {IFJNXGenericStream::IID, IFJNXRealStream::IID}, 5512.5},
      {"integer only", {IFJNXIntegerStream::IID}, 11025},
      {"real and integer", {IFJNXIntegerStream::IID, IFJNXRealStream::IID}, 5512.5},
      {"generic", {IFJNXGenericStream::IID}, 44100},
      {"none of them", {IFJNXComplexStream::IID}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    TFakeSink sink(c.speaks);
    // One start operation per case, so the check at the end can see that the sender's value is
    // still 44100 after dispatch.
    auto start = std::make_shared<TFJStartSampleRateOperation>(44100);
    TFJNotifyResult result =
        DispatchSignalStream(sink, IFJNXBinaryStream::IID, start, nsLastIteration);
    // Only the complex-only sink lands here: it gets nothing and the result stays empty.
    if (c.expectedRate == 0) {
      EXPECT_TRUE(sink.Received.empty());
      EXPECT_TRUE(result.Empty());
      continue;
    }
    ASSERT_EQ(sink.Received.size(), 1u);
    EXPECT_EQ(sink.Received[0]->As<TFJStartSampleRateOperation>()->SampleRate, c.expectedRate);
    EXPECT_EQ(sink.States[0], TFJNotifyState(nsLastIteration));
    EXPECT_EQ(result, TFJNotifyResult(nrDataChanged));
    EXPECT_EQ(start->SampleRate, 44100);  // the sender's operation is never changed
  }
}

// A stop sent on the real link reaches a sink speaking the generic stream as the one operation it
// was given, while a sink speaking only the real stream gets nothing, even though the link type
// matches.
TEST(DispatchSignalStreamTest, PassesOtherOperationsToGenericSinksOnly) {
  auto stop = std::make_shared<TFJStopOperation>();
  TFakeSink generic({IFJNXGenericStream::IID});
  DispatchSignalStream(generic, IFJNXRealStream::IID, stop, {});
  EXPECT_THAT(generic.Received, ElementsAre(stop));

  TFakeSink realOnly({IFJNXRealStream::IID});
  DispatchSignalStream(realOnly, IFJNXRealStream::IID, stop, {});
  EXPECT_TRUE(realOnly.Received.empty());
}

// With state nsNewLink, neither a start nor a plain notify operation is passed on, even to a sink
// that speaks both generic and real.
TEST(DispatchSignalStreamTest, AnnouncementOfANewLinkReachesNobody) {
  TFakeSink sink({IFJNXGenericStream::IID, IFJNXRealStream::IID});
  DispatchSignalStream(sink, IFJNXRealStream::IID, std::make_shared<TFJStartSampleRateOperation>(8),
                       nsNewLink);
  DispatchSignalStream(sink, IFJNXRealStream::IID, std::make_shared<TFJNotifyOperation>(),
                       nsNewLink);
  EXPECT_TRUE(sink.Received.empty());
}

// ---------------------------------------------------------------------------------------------
// Registration

TEST_F(StreamRegistrationTest, TheSampleStreamsGetTheDefaultHandler) {
  // Every sample stream in this list must have a dispatch handler after registration.
  for (const TGUID& id : {IFJNXBinaryStream::IID, IFJNXRealStream::IID, IFJNXRealRangedStream::IID,
                          IFJNXIntegerStream::IID, IFJNXComplexStream::IID, IFJNXChannelStream::IID,
                          IFJNXPairedStream::IID, IFJNXRealMatrixStream::IID}) {
    EXPECT_TRUE(FJGetStreamDispatch(id)) << GuidToString(id);
  }
  // These streams must have none.
  for (const TGUID& id :
       {IFJNXUniversalStream::IID, IFJNXUserControlStream::IID, IFJGDIPlusImageStream::IID}) {
    EXPECT_FALSE(FJGetStreamDispatch(id)) << GuidToString(id);
  }
}

// The first five entries come in a fixed order, and each entry's create function takes a sample
// count and makes a buffer of exactly that many samples.
TEST_F(StreamRegistrationTest, EntriesMakeEmptyBuffersOfTheirStream) {
  std::vector<TNXFJStreamTypeEntry> entries = GetStreamTypeEntries();
  ASSERT_GE(entries.size(), 5u);
  EXPECT_EQ(entries[0].ID, IFJNXChannelStream::IID);
  EXPECT_EQ(entries[1].ID, IFJNXBinaryStream::IID);
  EXPECT_EQ(entries[2].ID, IFJNXRealStream::IID);
  EXPECT_EQ(entries[3].ID, IFJNXIntegerStream::IID);
  EXPECT_EQ(entries[4].ID, IFJNXComplexStream::IID);
  // The binary entry's sample size is not checked here; the channel entry's is 1.
  EXPECT_EQ(entries[0].SampleSize, 1);
  EXPECT_EQ(entries[2].SampleSize, 8);
  EXPECT_EQ(entries[3].SampleSize, 4);
  EXPECT_EQ(entries[4].SampleSize, 16);

  // Each cast checks that the entry makes the buffer kind of its stream; a wrong kind casts to
  // null and fails the assertion below.
  auto bytes = std::dynamic_pointer_cast<INXBlockBuffer>(entries[1].CreateFunction(5));
  auto reals = std::dynamic_pointer_cast<INXRealBuffer>(entries[2].CreateFunction(3));
  auto integers = std::dynamic_pointer_cast<INXIntegerBuffer>(entries[3].CreateFunction(2));
  auto complexes = std::dynamic_pointer_cast<INXComplexBuffer>(entries[4].CreateFunction(4));
  ASSERT_TRUE(bytes && reals && integers && complexes);
  EXPECT_EQ(bytes->GetSize(), 5u);
  EXPECT_EQ(reals->GetSize(), 3u);
  EXPECT_EQ(integers->GetSize(), 2u);
  EXPECT_EQ(complexes->GetSize(), 4u);
}

// Registering one ID twice keeps a single entry with the first sample size (2, not 16) but the
// second create function, which makes 7 samples whatever count it is asked for.
TEST_F(StreamRegistrationTest, RegisteringAnIdAgainReplacesItsFunctionsOnly) {
  constexpr TGUID id = FJGuid("{00000000-0000-0000-0000-0000000000A1}");
  const auto count = GetStreamTypeEntries().size();
  RegisterStreamType(
      id, 2, [](std::uint32_t) { return TNXRealBuffer::CreateSize(1); }, nullptr);
  RegisterStreamType(
      id, 16, [](std::uint32_t) { return TNXRealBuffer::CreateSize(7); }, nullptr);
  std::vector<TNXFJStreamTypeEntry> entries = GetStreamTypeEntries();
  ASSERT_EQ(entries.size(), count + 1);
  EXPECT_EQ(entries.back().SampleSize, 2);
  EXPECT_EQ(std::dynamic_pointer_cast<INXRealBuffer>(entries.back().CreateFunction(0))->GetSize(),
            7u);
}

// ---------------------------------------------------------------------------------------------
// Converters inserted into links

std::shared_ptr<TNXIntegerBuffer> Integers(std::vector<std::int32_t> values) {
  // Copies the values into a new integer buffer whose size is the vector's length.
  return TNXIntegerBuffer::CreateData(values.data(), std::uint32_t(values.size()));
}

// An integer source linked to a real sink gets a converter placed between them, yet the sink still
// names the source as its source pin and the real stream as its link type; integers 4 and 5 arrive
// as reals 4.0 and 5.0.
TEST_F(StreamRegistrationTest, PinsWithoutACommonTypeGetAConverterInserted) {
  TReceivedOperations received;
  TBareSourcePin<IFJNXIntegerStream> source;
  TBareSinkPin<IFJNXRealStream> sink(received.Event());
  source.Connect(sink);
  EXPECT_EQ(sink.GetSourcePin(), &source);
  EXPECT_EQ(sink.GetLinkType(), IFJNXRealStream::IID);
  // Empties what linking left in the record, so the check below sees only the supplied buffer.
  received.Take();

  source.Notify(std::make_shared<TFJSuppliedBufferOperation>(Integers({4, 5})));
  auto reals = received.OnlyDatum<TNXRealBuffer>();
  ASSERT_TRUE(reals);
  EXPECT_THAT(Values(*reals), ElementsAre(4.0, 5.0));

  // Disconnecting from the sink side also ends the source's side of the link.
  sink.Disconnect();
  EXPECT_FALSE(source.IsConnected());
}

TEST_F(StreamRegistrationTest, IntegerToRealPassesOperationsDownAndUp) {
  TReceivedOperations upstream, received;
  // The fourth argument records what comes back up to the source, here the master pump.
  TNXFJIntegerSourcePin source(nullptr, nullptr, nullptr, upstream.Event());
  TNXFJIntToRealFormatConverter converter;
  TNXFJRealSinkPin sink(nullptr, nullptr, received.Event());
  LinkThrough(source, converter, sink);
  received.Take();

  // A start at 100 passes the converter unchanged, unlike the byte-to-sample rate change of
  // dispatch.
  source.Notify(std::make_shared<TFJStartSampleRateOperation>(100));
  auto operations = received.Take();
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_EQ(operations[0]->As<TFJStartSampleRateOperation>()->SampleRate, 100);

  // 2147483647, the largest int32, comes out exactly, since a double holds every 32-bit integer
  // exactly.
  EXPECT_TRUE(source.SubmitBuffer(Integers({1, -2, 2147483647})));
  auto reals = received.OnlyDatum<TNXRealBuffer>();
  ASSERT_TRUE(reals);
  EXPECT_THAT(Values(*reals), ElementsAre(1.0, -2.0, 2147483647.0));

  // A pull from the sink travels up through the converter and reaches the source's event as one
  // master pump operation.
  sink.MasterPump(&sink);
  auto pumps = upstream.Take();
  ASSERT_EQ(pumps.size(), 1u);
  EXPECT_TRUE(pumps[0]->IsType<TFJMasterPumpOperation>());
}

// A real buffer submitted to an integer source is refused: SubmitBuffer answers false and the sink
// gets nothing.
TEST_F(StreamRegistrationTest, ADatumOfTheWrongKindSendsNothingOn) {
  TReceivedOperations received;
  TNXFJIntegerSourcePin source(nullptr, nullptr);
  TNXFJIntToRealFormatConverter converter;
  TNXFJRealSinkPin sink(nullptr, nullptr, received.Event());
  LinkThrough(source, converter, sink);
  received.Take();
  EXPECT_FALSE(source.SubmitBuffer(TNXRealBuffer::CreateSize(3)));
  EXPECT_TRUE(received.Take().empty());
}

// Each converter sends the buffer's own bytes to the byte sink: three int32 values give 12 bytes,
// two doubles 16 and two complex values of two doubles each 32, compared byte for byte with the
// original memory.
TEST_F(StreamRegistrationTest, IntegerRealAndComplexBuffersReachAByteSinkAsTheirBytes) {
  auto integers = Integers({1, -1, 70000});
  const double realValues[] = {0.5, -3.25};
  TReceivedOperations received;
  TBinarySinkPin sink(nullptr, nullptr, received.Event());

  TNXFJIntegerSourcePin integerSource(nullptr, nullptr);
  TNXFJIntToBinaryFormatConverter integerConverter;
  LinkThrough(integerSource, integerConverter, sink);
  integerSource.SubmitBuffer(integers);
  auto bytes = received.OnlyDatum<INXBlockBuffer>();
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->GetSize(), 12u);
  EXPECT_EQ(std::memcmp(bytes->Read(), integers->Read(), 12), 0);

  TNXFJRealSourcePin realSource(nullptr, nullptr);
  TNXFJRealToBinaryFormatConverter realConverter;
  LinkThrough(realSource, realConverter, sink);  // replaces the integer converter's link
  realSource.SubmitBuffer(TNXRealBuffer::CreateData(realValues, 2));
  bytes = received.OnlyDatum<INXBlockBuffer>();
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->GetSize(), 16u);
  EXPECT_EQ(std::memcmp(bytes->Read(), realValues, 16), 0);

  const TFJRealComplex complexValues[] = {{1.0, -1.0}, {2.5, 0.0}};
  TNXFJComplexSourcePin complexSource(nullptr, nullptr);
  TNXFJComplexToBinaryFormatConverter complexConverter;
  LinkThrough(complexSource, complexConverter, sink);
  complexSource.SubmitBuffer(TNXComplexBuffer::CreateData(complexValues, 2));
  bytes = received.OnlyDatum<INXBlockBuffer>();
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->GetSize(), 32u);
  EXPECT_EQ(std::memcmp(bytes->Read(), complexValues, 32), 0);
}

// The converter wraps the three reals as a 1 by 3 matrix whose Read points at the real buffer's
// memory.
TEST_F(StreamRegistrationTest, ARealBufferBecomesAOneRowMatrixOverItsBlock) {
  TNXFJRealSourcePin source(nullptr, nullptr);
  TNXFJRealToRealMatrixFormatConverter converter;
  TReceivedOperations received;
  TNXFJComboRealIntMatrixSinkPin sink(nullptr, nullptr, received.Event());
  LinkThrough(source, converter, sink);
  received.Take();
  const double values[] = {1, 2, 3};
  auto reals = TNXRealBuffer::CreateData(values, 3);
  source.SubmitBuffer(reals);
  auto matrix = received.OnlyDatum<INXRealMatrixBuffer>();
  ASSERT_TRUE(matrix);
  EXPECT_EQ(matrix->GetRows(), 1);
  EXPECT_EQ(matrix->GetCols(), 3);
  EXPECT_EQ(matrix->Read(), reals->Read());  // the same block, not a copy
}

// A list arriving with nsNewLink yields a start at 1 Hz followed by one buffer of the list's
// values; a list without it (the integer case) yields the buffer alone.
TEST_F(StreamRegistrationTest, ListsBecomeBuffersStartedAtOneHertzOnANewLink) {
  TReceivedOperations received;
  TFJRealListToRealBufferFormatConverter reals;
  TNXFJRealSinkPin realSink(nullptr, nullptr, received.Event());
  reals.GetOutputPin().Connect(realSink);
  received.Take();
  using TRealList = TFJTypedSuppliedOperation<std::vector<double>>;
  // The list travels as a typed supplied operation holding the vector itself.
  reals.GetInputPin().Dispatch(IFJRealListStream::IID,
                               std::make_shared<TRealList>(std::vector<double>{1.5, 2.5}),
                               nsNewLink);
  auto operations = received.Take();
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0]->As<TFJStartSampleRateOperation>()->SampleRate, 1.0);
  auto buffer = std::dynamic_pointer_cast<TNXRealBuffer>(
      operations[1]->As<TFJSuppliedBufferOperation>()->Value);
  ASSERT_TRUE(buffer);
  EXPECT_THAT(Values(*buffer), ElementsAre(1.5, 2.5));

  // A clear-content operation produces nothing.
  reals.GetInputPin().Dispatch(IFJRealListStream::IID, std::make_shared<TFJClearContentOperation>(),
                               {});
  EXPECT_TRUE(received.Take().empty());

  TFJIntegerListToIntegerBufferFormatConverter integers;
  TNXFJIntegerSinkPin integerSink(nullptr, nullptr, received.Event());
  integers.GetOutputPin().Connect(integerSink);
  received.Take();
  using TIntegerList = TFJTypedSuppliedOperation<std::vector<std::int32_t>>;
  integers.GetInputPin().Dispatch(IFJIntegerListStream::IID,
                                  std::make_shared<TIntegerList>(std::vector<std::int32_t>{7, -8}),
                                  {});
  auto integerBuffer = received.OnlyDatum<TNXIntegerBuffer>();  // no start without a new link
  ASSERT_TRUE(integerBuffer);
  EXPECT_THAT(Values(*integerBuffer), ElementsAre(7, -8));
}

}  // namespace
