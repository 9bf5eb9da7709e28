#include "NXRealBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "NXIntegerBuffer.h"
#include "NXRealMatrixBuffer.h"

namespace {

using Values = std::vector<double>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<TNXRealBuffer> Real(const Values& values) {
  return TNXRealBuffer::CreateData(values.data(), static_cast<std::uint32_t>(values.size()));
}

Values ValuesOf(INXRealBuffer& buffer) {
  return Values(buffer.Read(), buffer.Read() + buffer.GetSize());
}

// ---------------------------------------------------------------------------------------------
// Constructors

struct TConversionCase {
  const char* Name;
  std::function<std::shared_ptr<TNXRealBuffer>()> Create;
  Values Expected;
};

void PrintTo(const TConversionCase& c, std::ostream* out) {
  *out << c.Name;
}

class Conversions : public ::testing::TestWithParam<TConversionCase> {};

TEST_P(Conversions, ConvertEachValueAndDivideUnlessTheDividerIsOne) {
  auto buffer = GetParam().Create();
  EXPECT_THAT(ValuesOf(*buffer), ElementsAreArray(GetParam().Expected));
}

const std::int16_t kShorts[] = {-32768, 16384};
const std::uint8_t kBytes[] = {0, 255};
const std::uint16_t kWords[] = {65535};
const std::uint32_t kCardinals[] = {4294967295u};
const std::int32_t kIntegers[] = {-2147483647 - 1, 7};
const std::int64_t kInt64s[] = {-(std::int64_t{1} << 53), 3};
const std::uint64_t kUInt64s[] = {18446744073709551615u, 4};
const float kSingles[] = {0.5f};

INSTANTIATE_TEST_SUITE_P(
    Constructors, Conversions,
    ::testing::Values(
        TConversionCase{"SmallIntScaled",
                        [] { return TNXRealBuffer::CreateSmallIntData(kShorts, 2, 32768.0); },
                        {-1.0, 0.5}},
        TConversionCase{"SmallIntPlain",
                        [] { return TNXRealBuffer::CreateSmallIntData(kShorts, 2, 1.0); },
                        {-32768.0, 16384.0}},
        TConversionCase{"BytePlain",
                        [] { return TNXRealBuffer::CreateByteData(kBytes, 2, 1.0); },
                        {0.0, 255.0}},
        TConversionCase{"ByteScaled",
                        [] { return TNXRealBuffer::CreateByteData(kBytes, 2, 255.0); },
                        {0.0, 1.0}},
        TConversionCase{
            "Word", [] { return TNXRealBuffer::CreateWordData(kWords, 1, 1.0); }, {65535.0}},
        TConversionCase{"Cardinal",
                        [] { return TNXRealBuffer::CreateCardinalData(kCardinals, 1, 1.0); },
                        {4294967295.0}},
        TConversionCase{"IntegerScaled",
                        [] { return TNXRealBuffer::CreateIntegerData(kIntegers, 2, 2.0); },
                        {-1073741824.0, 3.5}},
        TConversionCase{"Int64",
                        [] { return TNXRealBuffer::CreateInt64Data(kInt64s, 2, 1.0); },
                        {-9007199254740992.0, 3.0}},
        TConversionCase{"UInt64Plain",
                        [] { return TNXRealBuffer::CreateUInt64Data(kUInt64s, 2, 1.0); },
                        {18446744073709551616.0, 4.0}},
        TConversionCase{"UInt64Scaled",
                        [] { return TNXRealBuffer::CreateUInt64Data(kUInt64s, 2, 4.0); },
                        {4611686018427387904.0, 1.0}},
        TConversionCase{
            "Single", [] { return TNXRealBuffer::CreateSingleData(kSingles, 1); }, {0.5}},
        TConversionCase{"NullDataGivesZeros",
                        [] { return TNXRealBuffer::CreateSmallIntData(nullptr, 2, 2.0); },
                        {0.0, 0.0}},
        TConversionCase{
            "Value", [] { return TNXRealBuffer::CreateValue(2.5, 3); }, {2.5, 2.5, 2.5}},
        TConversionCase{"Empty", [] { return TNXRealBuffer::Create(); }, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(NXRealBuffer, ANotANumberDividerTakesTheDividingPath) {
  auto buffer = TNXRealBuffer::CreateSmallIntData(kShorts, 2, kNaN);
  EXPECT_TRUE(std::isnan(buffer->GetItem(0)));
}

TEST(NXRealBuffer, TooManyElementsRaiseOutOfMemory) {
  EXPECT_THROW(TNXRealBuffer::CreateSize(0x80000000u), EOutOfMemory);
}

TEST(NXRealBuffer, UniversalAndCopiesShareTheBlock) {
  auto bytes = TNXLinearMemoryBuffer::CreateSize(16);
  auto universal = TNXRealBuffer::CreateUniversal(bytes);
  EXPECT_EQ(universal->GetSize(), 2u);
  EXPECT_EQ(&universal->GetDataContainer(), &bytes->GetDataContainer());
  EXPECT_FALSE(universal->IsEqual(bytes));  // same bytes, another class
  EXPECT_THROW(TNXRealBuffer::CreateUniversal(std::make_shared<TNXData>()), EIntfCastError);

  auto original = Real({1.0, 2.0});
  auto copy = TNXRealBuffer::CreateCopy(original);
  EXPECT_EQ(&copy->GetDataContainer(), &original->GetDataContainer());
  EXPECT_TRUE(copy->IsEqual(original));
  copy->SetItem(0, 5.0);
  EXPECT_THAT(ValuesOf(*original), ElementsAre(1.0, 2.0));
  EXPECT_FALSE(copy->IsEqual(original));
}

// ---------------------------------------------------------------------------------------------
// Item access

// RealBufferOf answers what a checked cast answers, sharing the datum's ownership.
TEST(NXRealBuffer, RealBufferOfAnswersWhatACheckedCastAnswers) {
  const std::shared_ptr<INXData> real = TNXRealBuffer::CreateSize(3);
  const std::shared_ptr<INXData> matrix = TNXRealMatrixBuffer::CreateSize(2, 2);
  const std::shared_ptr<INXData> integers = TNXIntegerBuffer::CreateSize(3);
  for (const std::shared_ptr<INXData>& datum : {real, matrix, integers, std::shared_ptr<INXData>()})
    EXPECT_EQ(RealBufferOf(datum), std::dynamic_pointer_cast<INXRealBuffer>(datum));
  const long before = real.use_count();
  const std::shared_ptr<INXRealBuffer> shared = RealBufferOf(real);
  EXPECT_EQ(real.use_count(), before + 1);
}

TEST(NXRealBuffer, ItemAccessOutsideTheBufferRaisesWithTheIndexAsUnsigned) {
  auto buffer = Real({1.0, 2.0, 3.0});
  auto sharer = buffer->MakeCopy();
  const std::pair<std::int32_t, const char*> cases[] = {{3, "Index out of range = 3"},
                                                        {-1, "Index out of range = 4294967295"}};
  for (const auto& [index, message] : cases) {
    try {
      buffer->GetItem(index);
      ADD_FAILURE() << index;
    } catch (const ERangeError& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
  TNXSmartBuffer* shared = &buffer->GetDataContainer();
  EXPECT_THROW(buffer->SetItem(3, 9.0), ERangeError);
  EXPECT_NE(&buffer->GetDataContainer(), shared);  // made private before the check
  EXPECT_THAT(ValuesOf(*buffer), ElementsAre(1.0, 2.0, 3.0));
}

TEST(NXRealBuffer, TypedAccessAppliesItsModeWhenHandingOutThePointer) {
  auto buffer = Real({1.0, 2.0});
  auto sharer = TNXRealBuffer::CreateCopy(buffer);
  auto modify = buffer->Data({TBufferAccessMode::Read, TBufferAccessMode::Write});
  EXPECT_EQ(modify->GetSize(), 2u);
  EXPECT_EQ(&buffer->GetDataContainer(), &sharer->GetDataContainer());
  modify->GetData()[1] = 7.0;
  EXPECT_THAT(ValuesOf(*buffer), ElementsAre(1.0, 7.0));
  EXPECT_THAT(ValuesOf(*sharer), ElementsAre(1.0, 2.0));
}

// ---------------------------------------------------------------------------------------------
// Operations with another buffer: the first min elements

struct TMinCase {
  const char* Name;
  std::function<void(TNXRealBuffer&, const std::shared_ptr<INXRealBuffer>&)> Apply;
  bool Modifies;  // keeps the own tail; a writing operation zeroes it on a shared block
  Values Head;    // the first three results for own [1..5] and other [4, 2, 1]
};

void PrintTo(const TMinCase& c, std::ostream* out) {
  *out << c.Name;
}

class MinOperations : public ::testing::TestWithParam<std::tuple<TMinCase, bool>> {};

TEST_P(MinOperations, WorkOnTheFirstMinElements) {
  const auto& [c, shared] = GetParam();
  auto own = Real({1.0, 2.0, 3.0, 4.0, 5.0});
  auto sharer = shared ? TNXRealBuffer::CreateCopy(own) : nullptr;
  c.Apply(*own, Real({4.0, 2.0, 1.0}));
  Values values = ValuesOf(*own);
  ASSERT_EQ(values.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(values[i], c.Head[i]) << i;
  const bool keepsTail = c.Modifies || !shared;
  EXPECT_THAT(Values(values.begin() + 3, values.end()),
              keepsTail ? ElementsAre(4.0, 5.0) : ElementsAre(0.0, 0.0));
  if (sharer) {
    EXPECT_THAT(ValuesOf(*sharer), ElementsAre(1.0, 2.0, 3.0, 4.0, 5.0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, MinOperations,
    ::testing::Combine(
        ::testing::Values(
            TMinCase{"Add", [](TNXRealBuffer& b, const auto& o) { b.Add(o); }, true, {5, 4, 4}},
            TMinCase{"Subtract",
                     [](TNXRealBuffer& b, const auto& o) { b.Subtract(o); },
                     true,
                     {-3, 0, 2}},
            TMinCase{"Multiply",
                     [](TNXRealBuffer& b, const auto& o) { b.Multiply(o); },
                     true,
                     {4, 4, 3}},
            TMinCase{
                "Divide", [](TNXRealBuffer& b, const auto& o) { b.Divide(o); }, true, {0.25, 1, 3}},
            TMinCase{"NormalizeFrom",
                     [](TNXRealBuffer& b, const auto& o) { b.NormalizeFrom(o, 1.0, 2.0); },
                     false,
                     {1.5, 0.5, 0}},
            TMinCase{"SqrFrom",
                     [](TNXRealBuffer& b, const auto& o) { b.SqrFrom(o); },
                     false,
                     {16, 4, 1}},
            TMinCase{"SqrtFrom",
                     [](TNXRealBuffer& b, const auto& o) { b.SqrtFrom(o); },
                     false,
                     {2, std::sqrt(2.0), 1}},
            TMinCase{
                "AbsFrom", [](TNXRealBuffer& b, const auto& o) { b.AbsFrom(o); }, false, {4, 2, 1}},
            TMinCase{"ExpFrom",
                     [](TNXRealBuffer& b, const auto& o) { b.ExpFrom(o); },
                     false,
                     {std::exp(4.0), std::exp(2.0), std::exp(1.0)}},
            TMinCase{"LnFrom",
                     [](TNXRealBuffer& b, const auto& o) { b.LnFrom(o); },
                     false,
                     {std::log(4.0), std::log(2.0), 0}},
            TMinCase{"ThresholdFromShorterSource",
                     [](TNXRealBuffer& b, const auto& o) { b.ThresholdFrom(o, 1.5, ttLessThan); },
                     false,
                     {4, 2, 1.5}}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) +
             (std::get<1>(info.param) ? "Shared" : "Private");
    });

TEST(NXRealBuffer, DotAndNormsReadNoFurtherThanTheShorterBuffer) {
  auto own = Real({1.0, 2.0, 3.0, 4.0, 5.0});
  auto other = Real({4.0, 2.0, 1.0});
  EXPECT_DOUBLE_EQ(own->Dot(other), 11.0);
  EXPECT_DOUBLE_EQ(own->Norm(other, ntL1Norm), 3.0 + 0.0 + 2.0);
  EXPECT_DOUBLE_EQ(own->Norm(other, ntL2Norm), std::sqrt(13.0));
  EXPECT_DOUBLE_EQ(own->Norm(other, ntCNorm), 3.0);
}

TEST(NXRealBuffer, AutoCorrOfAShorterSourceUsesOnlyItsValues) {
  auto own = TNXRealBuffer::CreateSize(4);
  own->AutoCorr(Real({1.0, 2.0}), actNormal);
  EXPECT_THAT(ValuesOf(*own), ElementsAre(5.0, 2.0, 0.0, 0.0));
  auto equalSize = TNXRealBuffer::CreateSize(2);
  equalSize->AutoCorr(Real({1.0, 2.0, 9.0}), actBiased);
  EXPECT_THAT(ValuesOf(*equalSize), ElementsAre(2.5, 1.0));
}

TEST(NXRealBuffer, DivideReplacesTheQuotientsOfZeroDivisors) {
  // The sign is the quotient's: 2 / -0.0 is negative.
  auto own = Real({1.0, -2.0, 0.0, 6.0, 2.0});
  own->Divide(Real({0.0, 0.0, 0.0, 3.0, -0.0}));
  EXPECT_THAT(ValuesOf(*own), ElementsAre(1e15, -1e14, 0.0, 2.0, -1e14));
}

TEST(NXRealBuffer, ABufferDividedByItselfAppliesTheZeroDivisorRule) {
  // Alone on its block the quotients overwrite the divisors; shared, they go to a private block
  // while the divisors stay on the shared one. The real buffer list divides each buffer so.
  for (const bool shared : {false, true}) {
    auto buffer = Real({0.0, -0.0, 4.0, -2.0, kNaN});
    auto sharer = TNXRealBuffer::CreateCopy(buffer);
    if (!shared) sharer.reset();
    buffer->Divide(buffer);
    const auto values = ValuesOf(*buffer);
    EXPECT_THAT(std::vector<double>(values.begin(), values.begin() + 4),
                ElementsAre(0.0, 0.0, 1.0, 1.0))
        << (shared ? "shared" : "alone");
    EXPECT_TRUE(std::isnan(values[4]));
  }
}

// ---------------------------------------------------------------------------------------------
// Operations with a value

TEST(NXRealBuffer, ValuesThatChangeNothingLeaveASharedBlockShared) {
  const std::pair<const char*, std::function<void(TNXRealBuffer&)>> unchanged[] = {
      {"AddValue(0)", [](TNXRealBuffer& b) { b.AddValue(0.0); }},
      {"SubtractValue(0)", [](TNXRealBuffer& b) { b.SubtractValue(0.0); }},
      {"MultiplyValue(1)", [](TNXRealBuffer& b) { b.MultiplyValue(1.0); }},
      {"DivideValue(1)", [](TNXRealBuffer& b) { b.DivideValue(1.0); }},
      {"DivideValue(0)", [](TNXRealBuffer& b) { b.DivideValue(0.0); }}};
  for (const auto& [name, apply] : unchanged) {
    auto buffer = Real({2.0, 4.0});
    auto sharer = TNXRealBuffer::CreateCopy(buffer);
    apply(*buffer);
    EXPECT_EQ(&buffer->GetDataContainer(), &sharer->GetDataContainer()) << name;
  }
  auto buffer = Real({2.0, 4.0});
  buffer->AddValue(1.0);
  buffer->SubtractValue(0.5);
  buffer->MultiplyValue(4.0);
  buffer->DivideValue(2.0);
  EXPECT_THAT(ValuesOf(*buffer), ElementsAre(5.0, 9.0));
  buffer->Threshold(6.0, ttGreaterThan);
  EXPECT_THAT(ValuesOf(*buffer), ElementsAre(5.0, 6.0));
  buffer->Zero();
  EXPECT_TRUE(buffer->IsEqualToValue(0.0));
  buffer->SetValue(kNaN);
  EXPECT_FALSE(buffer->IsEqualToValue(kNaN));
  EXPECT_TRUE(TNXRealBuffer::Create()->IsEqualToValue(1.0));
}

TEST(NXRealBuffer, NormalizeInPlaceReadsTheOldValuesOfASharedBlock) {
  auto buffer = Real({3.0, 5.0});
  auto sharer = TNXRealBuffer::CreateCopy(buffer);
  buffer->Normalize(1.0, 2.0);
  EXPECT_THAT(ValuesOf(*buffer), ElementsAre(1.0, 2.0));
  EXPECT_THAT(ValuesOf(*sharer), ElementsAre(3.0, 5.0));
}

// ---------------------------------------------------------------------------------------------
// Conversions to integers

struct TIntegerCase {
  double Value;
  bool Round;
  std::int32_t Int;
  std::int16_t Short;
};

void PrintTo(const TIntegerCase& c, std::ostream* out) {
  *out << c.Value << (c.Round ? " rounded" : " truncated");
}

class ToIntegers : public ::testing::TestWithParam<TIntegerCase> {};

TEST_P(ToIntegers, SaturateToIntAndKeepTheLowBitsToShort) {
  const TIntegerCase& c = GetParam();
  auto buffer = Real({c.Value});
  std::int32_t integer = 1;
  std::int16_t shortValue = 1;
  buffer->ToInt(&integer, c.Round);
  buffer->ToShort(&shortValue, c.Round);
  EXPECT_EQ(integer, c.Int);
  EXPECT_EQ(shortValue, c.Short);
}

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Values, ToIntegers,
    ::testing::Values(TIntegerCase{40000.0, true, 40000, -25536},
                      TIntegerCase{3e9, true, kIntMax, static_cast<std::int16_t>(0x5E00)},
                      TIntegerCase{-3e9, false, kIntMin, static_cast<std::int16_t>(0xA200)},
                      TIntegerCase{2.5, true, 2, 2}, TIntegerCase{3.5, true, 4, 4},
                      TIntegerCase{-2.7, false, -2, -2}, TIntegerCase{-2.7, true, -3, -3},
                      TIntegerCase{kNaN, true, 0, 0}, TIntegerCase{1e300, true, kIntMax, -1},
                      TIntegerCase{-1e300, false, kIntMin, 0},
                      TIntegerCase{-std::numeric_limits<double>::infinity(), true, kIntMin, 0}));

TEST(NXRealBuffer, SingleAndShortRoundTrips) {
  auto buffer = TNXRealBuffer::CreateSize(2);
  const std::int16_t shorts[] = {-5, 300};
  buffer->FromShort(shorts);
  EXPECT_THAT(ValuesOf(*buffer), ElementsAre(-5.0, 300.0));
  const std::int32_t ints[] = {-7, 1 << 30};
  buffer->FromInt(ints);
  EXPECT_THAT(ValuesOf(*buffer), ElementsAre(-7.0, 1073741824.0));
  const float singles[] = {0.25f, -1.5f};
  buffer->FromSingle(singles);
  float back[2] = {};
  buffer->ToSingle(back);
  EXPECT_THAT(back, ElementsAre(0.25f, -1.5f));
}

// ---------------------------------------------------------------------------------------------
// Statistics and ranges

struct TRangeCase {
  std::int32_t Begin, End;
  double Min, Max;
};

void PrintTo(const TRangeCase& c, std::ostream* out) {
  *out << c.Begin << ".." << c.End;
}

class HalfOpenRanges : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(HalfOpenRanges, ClampToTheBuffer) {
  const TRangeCase& c = GetParam();
  auto buffer = Real({5.0, 1.0, 4.0, 2.0, 3.0});
  EXPECT_EQ(buffer->GetMin(c.Begin, c.End), c.Min);
  EXPECT_EQ(buffer->GetMax(c.Begin, c.End), c.Max);
}

INSTANTIATE_TEST_SUITE_P(Clamping, HalfOpenRanges,
                         ::testing::Values(TRangeCase{2, 10, 2.0, 4.0}, TRangeCase{-3, 2, 1.0, 5.0},
                                           TRangeCase{7, 9, 3.0, 3.0},  // begin past the end: last
                                           TRangeCase{3, 3, 0.0, 0.0}, TRangeCase{4, 1, 0.0, 0.0},
                                           TRangeCase{-5, -1, 0.0, 0.0}));

TEST(NXRealBuffer, RestrictedRangesLeaveOutTheLargestDoubles) {
  auto buffer = Real({kMax, 3.0, -kMax, 2.0, 5.0});
  EXPECT_EQ(buffer->GetMinRestricted(0, 4), 0.0);
  EXPECT_EQ(buffer->GetMaxRestricted(0, 4), 5.0);
  EXPECT_EQ(buffer->GetMinRestricted(1, 9), 2.0);
  EXPECT_EQ(buffer->GetMaxRestricted(-4, 2), 3.0);
  EXPECT_EQ(buffer->GetMaxRestricted(3, 1), 0.0);
  auto infinite = Real({-std::numeric_limits<double>::infinity(), 4.0, -1.0});
  EXPECT_EQ(infinite->GetMinRestricted(0, 2), -1.0);
  EXPECT_EQ(infinite->GetMaxRestricted(0, 2), 4.0);
  auto empty = TNXRealBuffer::Create();
  EXPECT_EQ(empty->GetMinRestricted(0, 4), 0.0);
  EXPECT_EQ(empty->GetMaxRestricted(-1, -1), 0.0);
  EXPECT_EQ(empty->GetMin(0, 4), 0.0);
}

TEST(NXRealBuffer, StatisticsOfEmptyAndFilledBuffers) {
  auto empty = TNXRealBuffer::Create();
  std::int32_t index = 9;
  EXPECT_EQ(empty->GetMinValue(), 0.0);
  EXPECT_EQ(empty->GetMaxValue(), 0.0);
  EXPECT_EQ(empty->GetMaxIndex(index), 0.0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(empty->Mean(), 0.0);
  EXPECT_EQ(empty->StdDev(), 0.0);

  auto buffer = Real({2.0, 7.0, 1.0, 7.0});
  EXPECT_EQ(buffer->GetMinIndex(index), 1.0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(buffer->GetMaxIndex(index), 7.0);
  EXPECT_EQ(index, 1);
  EXPECT_DOUBLE_EQ(buffer->Mean(), 4.25);
  EXPECT_DOUBLE_EQ(buffer->StdDev(), std::sqrt((5.0625 + 7.5625 + 10.5625 + 7.5625) / 3.0));
}

// ---------------------------------------------------------------------------------------------
// Convolution, correlation, copies

TEST(NXRealBuffer, ConvolveResizesToTheFullConvolution) {
  auto own = Real({9.0});
  own->Convolve(Real({1.0, 2.0, 3.0}), Real({1.0, 1.0}));
  EXPECT_THAT(ValuesOf(*own), ElementsAre(1.0, 3.0, 5.0, 3.0));
  own->Convolve(own, Real({2.0}));  // its own operand
  EXPECT_THAT(ValuesOf(*own), ElementsAre(2.0, 6.0, 10.0, 6.0));
  own->Convolve(TNXRealBuffer::Create(), Real({1.0}));
  EXPECT_EQ(own->GetSize(), 0u);
}

TEST(NXRealBuffer, CrossCorrAndJaehneFollowTheirFormulas) {
  auto own = TNXRealBuffer::CreateSize(3);
  own->CrossCorr(Real({1.0, 2.0}), Real({1.0, 1.0, 1.0}), 0);
  EXPECT_THAT(ValuesOf(*own), ElementsAre(3.0, 3.0, 1.0));
  auto jaehne = TNXRealBuffer::CreateSize(4);
  jaehne->VectorJaehne(2.0);
  for (int k = 0; k < 4; ++k)
    EXPECT_NEAR(jaehne->GetItem(k), 2.0 * std::sin(M_PI * k * k / 8.0), 1e-12) << k;
}

TEST(NXRealBuffer, CopyToCountsElementsBetweenRealBuffersAndBytesOtherwise) {
  auto source = Real({1.0, 2.0, 3.0});
  auto dest = Real({0.0, 0.0, 0.0});
  source->CopyTo(1, dest, 0, 2);
  EXPECT_THAT(ValuesOf(*dest), ElementsAre(2.0, 3.0, 0.0));
  EXPECT_THROW(source->CopyTo(2, dest, 0, 2), ERangeError);
  EXPECT_THROW(source->CopyTo(0, dest, 2, 2), ERangeError);

  auto bytes = TNXLinearMemoryBuffer::CreateSize(8);
  source->CopyTo(8, bytes, 0, 8);
  EXPECT_EQ(*reinterpret_cast<const double*>(bytes->ByteRead()), 2.0);
  EXPECT_THROW(source->CopyTo(0, bytes, 1, 8), ERangeError);

  source->CopyTo(0, source, 1, 2);  // overlapping, within itself
  EXPECT_THAT(ValuesOf(*source), ElementsAre(1.0, 1.0, 2.0));
}

}  // namespace
