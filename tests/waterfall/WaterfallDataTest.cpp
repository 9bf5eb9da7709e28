// The waterfall's data interface (typed adds and sets, reads, clear, the raw sample rate) and
// what the cursors send on their output pins.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

std::vector<double> Values(const INXRealBufferRef& row) {
  std::vector<double> values;
  for (std::uint32_t i = 0; i < row->GetSize(); ++i) values.push_back(row->GetItem(i));
  return values;
}

std::vector<double> LastRow(TNXWaterfall& waterfall) {
  const TNXRealBufferArray rows = waterfall.GetData()->GetData();
  return rows.empty() ? std::vector<double>{} : Values(rows.back());
}

// What a sink linked to a cursor pin receives: "start <rate>" or the buffer's values.
struct TRecorder {
  std::vector<std::string> Log;
  std::vector<std::vector<double>> Buffers;
  TFJBasicPinNotificationEvent Event() {
    return [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
      if (auto* start = dynamic_cast<const TFJStartRateOperation*>(operation.get()))
        Log.push_back("start " + std::to_string(int(start->Rate * 10)));
      if (auto* supplied = dynamic_cast<const TFJSuppliedBufferOperation*>(operation.get())) {
        Log.push_back("buffer");
        Buffers.push_back(Values(TNXRealBuffer::CreateUniversal(supplied->Value)));
      }
      return false;
    };
  }
};

// A waterfall of `rows` rows of `size` values, row i holding i + k / 1000 at bin k, painted
// once so that its picture exists.
void Fill(TNXWaterfall& waterfall, int rows, int size) {
  waterfall.resize(450, 280);
  for (int i = 0; i < rows; ++i) {
    std::vector<double> values;
    for (int k = 0; k < size; ++k) values.push_back(i + k / 1000.0);
    waterfall.GetData()->AddData(values.data(), size);
  }
  Render(waterfall);
}

}  // namespace

// Every typed add makes a row of doubles, element by element.
TEST(WaterfallData, TypedAddsConvertEveryValue) {
  TNXWaterfall waterfall(nullptr);
  TNXBasicWaterfallData& data = *waterfall.GetData();
  const std::int16_t smallInts[] = {-1, 0, 2};
  data.AddData(smallInts, 3);
  EXPECT_EQ(LastRow(waterfall), (std::vector<double>{-1.0, 0.0, 2.0}));
  const std::uint16_t words[] = {65535, 1};
  data.AddData(words, 2);
  EXPECT_EQ(LastRow(waterfall), (std::vector<double>{65535, 1}));
  const std::uint64_t huge[] = {std::numeric_limits<std::uint64_t>::max()};
  data.AddData(huge, 1);
  EXPECT_EQ(LastRow(waterfall), (std::vector<double>{18446744073709551615.0}));
  const std::int64_t negative[] = {std::numeric_limits<std::int64_t>::min()};
  data.AddData(negative, 1);
  EXPECT_EQ(LastRow(waterfall), (std::vector<double>{-9223372036854775808.0}));
  const std::uint32_t cardinals[] = {4294967295u};
  data.AddData(cardinals, 1);
  EXPECT_EQ(LastRow(waterfall), (std::vector<double>{4294967295.0}));
  const float singles[] = {0.5f, -2.25f};
  data.AddData(singles, 2);
  EXPECT_EQ(LastRow(waterfall), (std::vector<double>{0.5, -2.25}));
  const std::int32_t integers[] = {-7, 8};
  data.AddData(TNXIntegerBuffer::CreateData(integers, 2));
  EXPECT_EQ(LastRow(waterfall), (std::vector<double>{-7, 8}));
  data.SetData(0, TNXIntegerBuffer::CreateData(integers, 1));
  EXPECT_EQ(Values(data.GetData().front()), (std::vector<double>{-7}));
}

TEST(WaterfallData, SetsReadsAndClear) {
  TNXWaterfall waterfall(nullptr);
  TNXBasicWaterfallData& data = *waterfall.GetData();
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) data.AddData(Row({v}));
  ASSERT_EQ(data.GetData().size(), 5u);
  data.SetData({Row({8}), Row({9})});
  ASSERT_EQ(data.GetData().size(), 2u);
  EXPECT_EQ(Values(data.GetData()[1]), (std::vector<double>{9}));

  // A set past the rows raises and changes nothing.
  const double replacement[] = {42};
  try {
    data.SetData(4294967295u, replacement, 1);
    FAIL() << "no error";
  } catch (const ERangeError& error) {
    EXPECT_STREQ(error.what(), "Index out of range = 4294967295");
  }
  EXPECT_EQ(Values(data.GetData()[0]), (std::vector<double>{8}));
  data.SetData(1, replacement, 1);
  EXPECT_EQ(Values(data.GetData()[1]), (std::vector<double>{42}));

  data.Clear();
  EXPECT_TRUE(data.GetData().empty());

  // Held: the history keeps 3 rows drawn while 2 more wait.
  waterfall.XAxis().SetSamples(10);
  for (double v : {1.0, 2.0, 3.0}) data.AddData(Row({v}));
  waterfall.ProcessInputBuffers();
  waterfall.SetHold(true);
  for (double v : {4.0, 5.0}) data.AddData(Row({v}));
  EXPECT_EQ(data.GetData().size(), 5u);
  EXPECT_EQ(data.GetDrawData().size(), 3u);
}

TEST(WaterfallData, RawSampleRateAndAbstractClear) {
  TNXWaterfall waterfall(nullptr);
  EXPECT_EQ(waterfall.GetData()->GetSampleRate(), 0);
  waterfall.GetData()->SetSampleRate(48000);
  EXPECT_EQ(waterfall.GetSampleRate(), 48000);
  waterfall.GetData()->SetSampleRate(0);
  EXPECT_EQ(waterfall.GetData()->GetSampleRate(), 0);
  EXPECT_EQ(waterfall.GetSampleRate(), 10000);

  struct TBare : TNXBasicWaterfallData {
    double ReadSampleRate() const override { return 0; }
    void WriteSampleRate(double) override {}
    void AddRealBuffer(const INXRealBufferRef&) override {}
    void AddWord(const std::uint16_t*, int) override {}
    void AddSmallInt(const std::int16_t*, int) override {}
    void AddCardinal(const std::uint32_t*, int) override {}
    void AddUInt64(const std::uint64_t*, int) override {}
    void AddInt64(const std::int64_t*, int) override {}
    void AddInteger(const std::int32_t*, int) override {}
    void AddSingle(const float*, int) override {}
    void AddReal(const double*, int) override {}
    void SetRealBuffer(std::uint32_t, const INXRealBufferRef&) override {}
    void SetWord(std::uint32_t, const std::uint16_t*, int) override {}
    void SetSmallInt(std::uint32_t, const std::int16_t*, int) override {}
    void SetCardinal(std::uint32_t, const std::uint32_t*, int) override {}
    void SetUInt64(std::uint32_t, const std::uint64_t*, int) override {}
    void SetInt64(std::uint32_t, const std::int64_t*, int) override {}
    void SetInteger(std::uint32_t, const std::int32_t*, int) override {}
    void SetSingle(std::uint32_t, const float*, int) override {}
    void SetReal(std::uint32_t, const double*, int) override {}
    TNXRealBufferArray GetAllBuffers() override { return {}; }
    TNXRealBufferArray GetHoldBuffers() override { return {}; }
  } bare;
  EXPECT_THROW(bare.Clear(), EAbstractError);
}

// A linked sink starts at rate 1.0 before any buffer; past the newest row the X pin sends an
// empty buffer; the Y pin sends the bin's course over every row, oldest first.
TEST(WaterfallCursorPins, StartRowsAndBinCourse) {
  NXRegisterSignalStreamTypes();
  TNXWaterfall waterfall(nullptr);
  Fill(waterfall, 10, 8);
  TNXWaterfallCursor& cursor = waterfall.GetWaterfallCursors()->Add();
  TRecorder xs, ys;
  TNXFJRealSinkPin xSink(nullptr, nullptr, xs.Event());
  TNXFJRealSinkPin ySink(nullptr, nullptr, ys.Event());
  cursor.GetXOutputPin()->Connect(xSink);
  cursor.GetYOutputPin()->Connect(ySink);
  EXPECT_EQ(xs.Log, (std::vector<std::string>{"start 10"}));

  // Row 3, bin 2: the axes' scale values are rows and (with no known rate) bin indexes.
  const double binScale = waterfall.YAxis().SampleToScale(2);
  cursor.GetPosition()->SetX(3);
  cursor.GetPosition()->SetY(binScale);
  cursor.UpdateOutputs();
  ASSERT_EQ(xs.Buffers.size(), 1u);
  EXPECT_EQ(xs.Buffers[0].size(), 8u);
  EXPECT_DOUBLE_EQ(xs.Buffers[0][0], 3);
  ASSERT_EQ(ys.Buffers.size(), 1u);
  ASSERT_EQ(ys.Buffers[0].size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(ys.Buffers[0][std::size_t(i)], i + 0.002) << i;

  // Past the newest of the 10 rows (the axis holds 512): an empty row.
  cursor.GetPosition()->SetX(100);
  cursor.UpdateOutputs();
  ASSERT_EQ(xs.Buffers.size(), 2u);
  EXPECT_TRUE(xs.Buffers[1].empty());
  EXPECT_EQ(xs.Log.front(), "start 10");

  // Every overlay paint sends.
  waterfall.PaintOverlay(QRegion(0, 0, 450, 280), false);
  EXPECT_EQ(xs.Buffers.size(), 3u);
  EXPECT_EQ(ys.Buffers.size(), 3u);
}
