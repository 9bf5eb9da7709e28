#include "NXIntegerBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "Exceptions.h"
#include "NXBlockBuffer.h"
#include "TypedBufferTesting.h"

namespace {

using Ints = std::vector<std::int32_t>;
using TBuffer = std::shared_ptr<TNXIntegerBuffer>;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TBuffer Make(const Ints& values) {
  return TNXIntegerBuffer::CreateData(values.data(), static_cast<std::uint32_t>(values.size()));
}

// ---------------------------------------------------------------------------------------------
// Element-wise operations with another buffer: over the first min elements, own elements taken
// for modifying, so a copy sharing the block keeps its values.

struct TWithBufferCase {
  const char* Name;
  std::function<void(TNXIntegerBuffer&, const TBuffer&)> Apply;
  Ints Own, Right, Expected;
};

void PrintTo(const TWithBufferCase& c, std::ostream* out) {
  *out << c.Name;
}

class IntegerWithBuffer : public ::testing::TestWithParam<TWithBufferCase> {};

TEST_P(IntegerWithBuffer, WorksOverTheFirstMinElementsOnAPrivateBlock) {
  const TWithBufferCase& c = GetParam();
  auto own = Make(c.Own);
  auto sharer = CopyOf(*own);
  c.Apply(*own, Make(c.Right));
  EXPECT_EQ(Values(*own), c.Expected);
  EXPECT_EQ(Values(*sharer), c.Own);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, IntegerWithBuffer,
    ::testing::Values(
        TWithBufferCase{"AddSaturates",
                        [](auto& b, auto& r) { b.Add(r); },
                        {kMax, -5, 1},
                        {1, 3},
                        {kMax, -2, 1}},
        TWithBufferCase{"SubtractSaturates",
                        [](auto& b, auto& r) { b.Subtract(r); },
                        {kMin, 10},
                        {1, 20, 99},
                        {kMin, -10}},
        TWithBufferCase{"MultiplySaturates",
                        [](auto& b, auto& r) { b.Multiply(r); },
                        {65536, 3, -65536},
                        {65536, -2, 65536},
                        {kMax, -6, kMin}},
        // Quotients rounded to nearest with halves to even; a zero divisor saturates.
        TWithBufferCase{"DivideRoundsAndSaturates",
                        [](auto& b, auto& r) { b.Divide(r); },
                        {7, -7, 5, -5, 0, kMin},
                        {2, 2, 0, 0, 0, -1},
                        {4, -4, kMax, kMin, 0, kMax}},
        TWithBufferCase{"ModBufferKeepsTheDividendsSign",
                        [](auto& b, auto& r) { b.ModBuffer(r); },
                        {-7, 7, 9},
                        {2, 2},
                        {-1, 1, 9}},
        TWithBufferCase{
            "AndBuffer", [](auto& b, auto& r) { b.AndBuffer(r); }, {12, -1}, {10, 5}, {8, 5}},
        TWithBufferCase{"OrBuffer",
                        [](auto& b, auto& r) { b.OrBuffer(r); },
                        {12, kMin},
                        {10, 1},
                        {14, kMin + 1}},
        TWithBufferCase{
            "XorBuffer", [](auto& b, auto& r) { b.XorBuffer(r); }, {12, -1}, {10, 0}, {6, -1}},
        // Only the low five bits of a count are used; negative values shift as bit patterns.
        TWithBufferCase{"LShiftUsesTheLowFiveBits",
                        [](auto& b, auto& r) { b.LShift(r); },
                        {1, -1, 3, 5},
                        {31, 1, 33, -1},
                        {kMin, -2, 6, kMin}},
        TWithBufferCase{"RShiftFillsWithZeroBits",
                        [](auto& b, auto& r) { b.RShift(r); },
                        {-8, -8, 8},
                        {1, 33, 32},
                        {2147483644, 2147483644, 8}}));

TEST(NXIntegerBuffer, ABufferCombinedWithItselfUsesItsOwnValues) {
  auto own = Make({3, -4});
  auto sharer = CopyOf(*own);
  own->Add(own);
  EXPECT_EQ(Values(*own), (Ints{6, -8}));
  EXPECT_EQ(Values(*sharer), (Ints{3, -4}));
}

// ---------------------------------------------------------------------------------------------
// Operations with a value. The values that change nothing leave a shared block shared.

struct TWithValueCase {
  const char* Name;
  std::function<void(TNXIntegerBuffer&)> Apply;
  Ints Own, Expected;
  bool StaysShared;
};

void PrintTo(const TWithValueCase& c, std::ostream* out) {
  *out << c.Name;
}

class IntegerWithValue : public ::testing::TestWithParam<TWithValueCase> {};

TEST_P(IntegerWithValue, ChangesOnlyThisBuffer) {
  const TWithValueCase& c = GetParam();
  auto own = Make(c.Own);
  auto sharer = CopyOf(*own);
  c.Apply(*own);
  EXPECT_EQ(Values(*own), c.Expected);
  EXPECT_EQ(Values(*sharer), c.Own);
  EXPECT_EQ(Shares(*own, *sharer), c.StaysShared);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, IntegerWithValue,
    ::testing::Values(
        TWithValueCase{"SetValue", [](auto& b) { b.SetValue(7); }, {1, 2}, {7, 7}, false},
        TWithValueCase{"Zero", [](auto& b) { b.Zero(); }, {1, -1, kMin}, {0, 0, 0}, false},
        TWithValueCase{"AddValueSaturates",
                       [](auto& b) { b.AddValue(kMax); },
                       {1, -1},
                       {kMax, kMax - 1},
                       false},
        TWithValueCase{"AddZeroSkips", [](auto& b) { b.AddValue(0); }, {1}, {1}, true},
        TWithValueCase{"SubtractValueSaturates",
                       [](auto& b) { b.SubtractValue(2); },
                       {kMin + 1, 5},
                       {kMin, 3},
                       false},
        TWithValueCase{
            "SubtractZeroStillRuns", [](auto& b) { b.SubtractValue(0); }, {1}, {1}, false},
        TWithValueCase{"MultiplyValueSaturates",
                       [](auto& b) { b.MultiplyValue(-2); },
                       {kMin, 3},
                       {kMax, -6},
                       false},
        TWithValueCase{"MultiplyByOneSkips", [](auto& b) { b.MultiplyValue(1); }, {4}, {4}, true},
        TWithValueCase{
            "DivideValueTruncates", [](auto& b) { b.DivideValue(2); }, {-7, 7}, {-3, 3}, false},
        TWithValueCase{"DivideByMinusOne",
                       [](auto& b) { b.DivideValue(-1); },
                       {kMin + 1, 5},
                       {kMax, -5},
                       false},
        TWithValueCase{"DivideByOneSkips", [](auto& b) { b.DivideValue(1); }, {9}, {9}, true},
        TWithValueCase{"DivideByZeroSkips", [](auto& b) { b.DivideValue(0); }, {9}, {9}, true},
        TWithValueCase{"ModValue", [](auto& b) { b.ModValue(3); }, {-7, 7}, {-1, 1}, false},
        TWithValueCase{"ModByMinusOne", [](auto& b) { b.ModValue(-1); }, {-7, kMax}, {0, 0}, false},
        TWithValueCase{"AndValue", [](auto& b) { b.AndValue(6); }, {12, -1}, {4, 6}, false},
        TWithValueCase{"AndAllBitsSkips", [](auto& b) { b.AndValue(-1); }, {12}, {12}, true},
        TWithValueCase{"OrValue", [](auto& b) { b.OrValue(3); }, {12}, {15}, false},
        TWithValueCase{"OrZeroSkips", [](auto& b) { b.OrValue(0); }, {12}, {12}, true},
        TWithValueCase{"XorValue", [](auto& b) { b.XorValue(-1); }, {12}, {-13}, false},
        TWithValueCase{"XorZeroSkips", [](auto& b) { b.XorValue(0); }, {12}, {12}, true},
        TWithValueCase{"LShiftValueOfNegative",
                       [](auto& b) { b.LShiftValue(1); },
                       {-1, kMax},
                       {-2, -2},
                       false},
        TWithValueCase{"LShiftValueBy32ClearsAllBits",
                       [](auto& b) { b.LShiftValue(32); },
                       {5, -1},
                       {0, 0},
                       false},
        TWithValueCase{"LShiftValueByNegativeChangesNothing",
                       [](auto& b) { b.LShiftValue(-1); },
                       {5},
                       {5},
                       false},
        TWithValueCase{"LShiftZeroSkips", [](auto& b) { b.LShiftValue(0); }, {5}, {5}, true},
        TWithValueCase{"RShiftValueFillsWithTheSign",
                       [](auto& b) { b.RShiftValue(1); },
                       {-8, 8},
                       {-4, 4},
                       false},
        TWithValueCase{
            "RShiftValueBy40", [](auto& b) { b.RShiftValue(40); }, {-8, 8}, {-1, 0}, false},
        TWithValueCase{"RShiftZeroSkips", [](auto& b) { b.RShiftValue(0); }, {5}, {5}, true}));

TEST(NXIntegerBuffer, DivideValueAloneOnTheBlockDividesInPlace) {
  auto own = Make({-9, 9});
  TNXSmartBuffer* block = &own->GetDataContainer();
  own->DivideValue(4);
  EXPECT_EQ(&own->GetDataContainer(), block);
  EXPECT_EQ(Values(*own), (Ints{-2, 2}));
}

// Division and remainder by zero, and INT32_MIN by -1, fail before any value changes (dividing
// by -1 has made a shared block private by then).
struct TDivisionErrorCase {
  const char* Name;
  std::function<void(TNXIntegerBuffer&)> Apply;
  Ints Own;
  bool StaysShared = true;
};

void PrintTo(const TDivisionErrorCase& c, std::ostream* out) {
  *out << c.Name;
}

class IntegerDivisionError : public ::testing::TestWithParam<TDivisionErrorCase> {};

TEST_P(IntegerDivisionError, RaisesAndLeavesTheBufferAsItWas) {
  const TDivisionErrorCase& c = GetParam();
  auto own = Make(c.Own);
  auto sharer = CopyOf(*own);
  EXPECT_THROW(c.Apply(*own), EDivByZero);
  EXPECT_EQ(Values(*own), c.Own);
  EXPECT_EQ(Shares(*own, *sharer), c.StaysShared);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, IntegerDivisionError,
    ::testing::Values(
        TDivisionErrorCase{"ModBufferByZero",
                           [](auto& b) {
                             b.ModBuffer(Make({2, 0}));
                           },
                           {5, 6}},
        TDivisionErrorCase{"ModBufferMinByMinusOne",
                           [](auto& b) {
                             b.ModBuffer(Make({1, -1}));
                           },
                           {5, kMin}},
        TDivisionErrorCase{"ModValueByZero", [](auto& b) { b.ModValue(0); }, {5}},
        TDivisionErrorCase{"ModValueMinByMinusOne", [](auto& b) { b.ModValue(-1); }, {3, kMin}},
        TDivisionErrorCase{
            "DivideValueMinByMinusOne", [](auto& b) { b.DivideValue(-1); }, {3, kMin}, false}));

// ---------------------------------------------------------------------------------------------
// Items, reductions, construction and copies

TEST(NXIntegerBuffer, ItemAccessChecksTheIndexOnBothSides) {
  auto own = Make({4, 5});
  EXPECT_EQ(own->GetItem(1), 5);
  own->SetItem(0, -4);
  EXPECT_EQ(Values(*own), (Ints{-4, 5}));
  for (auto [index, text] :
       {std::pair{2, "Index out of range = 2"}, std::pair{-1, "Index out of range = 4294967295"}}) {
    try {
      own->GetItem(index);
      ADD_FAILURE() << "no error for " << index;
    } catch (const ERangeError& error) {
      EXPECT_STREQ(error.what(), text);
    }
    EXPECT_THROW(own->SetItem(index, 1), ERangeError);
  }
  EXPECT_EQ(Values(*own), (Ints{-4, 5}));
}

TEST(NXIntegerBuffer, ReductionsAndTheirEmptyResults) {
  auto own = Make({3, -9, 7});
  EXPECT_EQ(own->Dot(Make({4, 5})), 3 * 4 - 9 * 5);
  EXPECT_EQ(own->GetMinValue(), -9);
  EXPECT_EQ(own->GetMaxValue(), 7);
  EXPECT_FALSE(own->IsEqualToValue(3));
  EXPECT_TRUE(TNXIntegerBuffer::CreateValue(-2, 3)->IsEqualToValue(-2));

  auto empty = TNXIntegerBuffer::CreateSize(0);
  EXPECT_EQ(empty->Dot(own), 0);
  EXPECT_EQ(empty->GetMinValue(), 0);
  EXPECT_EQ(empty->GetMaxValue(), 0);
  EXPECT_TRUE(empty->IsEqualToValue(5));
  EXPECT_EQ(std::make_shared<TNXIntegerBuffer>()->GetSize(), 0u);
}

TEST(NXIntegerBuffer, ZeroClearsEveryByte) {
  auto own = Make({-1, -1, -1});
  own->Zero();
  ASSERT_EQ(own->GetByteSize(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(own->ByteRead()[i], 0) << i;
}

TEST(NXIntegerBuffer, CreateUniversalSeesAnyBuffersBytesAsIntegers) {
  const std::uint8_t bytes[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9};
  auto source = TNXBlockBuffer::CreateData(bytes, sizeof bytes);
  source->AddCustom(Make({1}));
  auto view = TNXIntegerBuffer::CreateUniversal(source);
  EXPECT_EQ(&view->GetDataContainer(), &source->GetDataContainer());
  EXPECT_EQ(Values(*view), (Ints{1, -1}));
  EXPECT_EQ(view->GetCustomCount(), 1);
  view->SetItem(0, 2);  // copy-on-write: the byte buffer keeps its bytes
  EXPECT_EQ(source->GetItem(0), 1);

  EXPECT_THROW(TNXIntegerBuffer::CreateUniversal(std::make_shared<TNotABuffer>()), EIntfCastError);
}

TEST(NXIntegerBuffer, IsEqualAsksForAnIntegerBuffer) {
  auto own = Make({1, 2});
  EXPECT_TRUE(own->IsEqual(Make({1, 2})));
  EXPECT_FALSE(own->IsEqual(Make({1, 3})));
  EXPECT_FALSE(own->IsEqual(TNXBlockBuffer::CreateData(own->Read(), 8)));
}

TEST(NXIntegerBuffer, CopyToCountsElementsBetweenIntegerBuffers) {
  auto source = Make({1, 2, 3});
  auto dest = Make({0, 0, 0, 0});
  auto sharer = CopyOf(*dest);
  source->CopyTo(1, dest, 2, 2);
  EXPECT_EQ(Values(*dest), (Ints{0, 0, 2, 3}));
  EXPECT_EQ(Values(*sharer), (Ints{0, 0, 0, 0}));
  EXPECT_THROW(source->CopyTo(2, dest, 0, 2), ERangeError);
  EXPECT_THROW(source->CopyTo(0, dest, 3, 2), ERangeError);
  EXPECT_THROW(source->CopyTo(0xFFFFFFFF, dest, 0, 2), ERangeError);

  // Into another kind of buffer the counts are bytes.
  auto bytes = TNXBlockBuffer::CreateSize(4);
  source->CopyTo(4, bytes, 0, 4);
  EXPECT_EQ(bytes->GetItem(0), 2);
  EXPECT_THROW(source->CopyTo(0, bytes, 0, 8), ERangeError);
}

TEST(NXIntegerBuffer, TypedAccessAppliesItsModeWhenItHandsOutThePointer) {
  auto own = Make({1, 2});
  auto sharer = CopyOf(*own);
  auto write = own->Data({TBufferAccessMode::Write});
  EXPECT_TRUE(Shares(*own, *sharer));
  EXPECT_EQ(write->GetSize(), 2u);
  std::int32_t* items = write->GetData();
  EXPECT_FALSE(Shares(*own, *sharer));
  EXPECT_EQ(items[0], 0);
  auto modify = sharer->Data({TBufferAccessMode::Read, TBufferAccessMode::Write});
  EXPECT_EQ(modify->GetData()[1], 2);
}

}  // namespace
