/*
 * Checks the behaviour of TNXComplexBuffer by building buffers from literal values, running one
 * operation and comparing every element afterwards. Parameterized suites cover arithmetic with
 * another buffer, operations that rewrite the buffer's own values, and operations that read a
 * source buffer. Plain tests cover real-valued results, item access, statistics and comparison.
 * Many cases take a second buffer with CopyOf before the write. They then check that this sharer
 * keeps the old values, and use Shares to check whether both still hold one block.
 */
#include "NXComplexBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <vector>

#include "Exceptions.h"
#include "TypedBufferTesting.h"

// Lets gtest print complexes as (real, imaginary) in failure messages instead of as raw bytes.
void PrintTo(const TFJRealComplex& value, std::ostream* out) {
  *out << "(" << value.Real << ", " << value.Imaginary << ")";
}

namespace {

using Complexes = std::vector<TFJRealComplex>;
using Reals = std::vector<double>;
using TBuffer = std::shared_ptr<TNXComplexBuffer>;

// Builds a complex buffer holding the given values; the element count is narrowed to the 32-bit
// size the factory takes.
TBuffer Make(const Complexes& values) {
  return TNXComplexBuffer::CreateData(values.data(), static_cast<std::uint32_t>(values.size()));
}

// Real counterpart of Make, used for SetBuffer, CreateUniversal and the mixed-type IsEqual checks.
std::shared_ptr<TNXRealBuffer> MakeReal(const Reals& values) {
  return TNXRealBuffer::CreateData(values.data(), static_cast<std::uint32_t>(values.size()));
}

// ---------------------------------------------------------------------------------------------
// Element-wise operations with another buffer (own modify, over min elements)

struct TWithBufferCase {
  const char* Name;
  std::function<void(TNXComplexBuffer&, const TBuffer&)> Apply;
  // Right is the other operand and may be shorter than own; Expected lists all three own elements
  // after the call.
  Complexes Right, Expected;  // own: {(1, 2), (-5, 10), (9, 9)}
};

// Shows the case name instead of the struct bytes in parameterized test names and failure output.
void PrintTo(const TWithBufferCase& c, std::ostream* out) {
  *out << c.Name;
}

class ComplexWithBuffer : public ::testing::TestWithParam<TWithBufferCase> {};

// Right holds two elements against own's three, so (9,9) must stay untouched. The sharer must keep
// the original values, showing that the write landed on a private block rather than on the shared
// one.
TEST_P(ComplexWithBuffer, WorksOverTheFirstMinElementsOnAPrivateBlock) {
  const TWithBufferCase& c = GetParam();
  const Complexes original{{1, 2}, {-5, 10}, {9, 9}};
  auto own = Make(original);
  auto sharer = CopyOf(*own);
  c.Apply(*own, Make(c.Right));
  EXPECT_EQ(Values(*own), c.Expected);
  EXPECT_EQ(Values(*sharer), original);
}

// Worked numbers: Multiply gives (1+2i)(3+4i) = 3-8 + (4+6)i = (-5,10). Divide gives
// (-5+10i)/(3+4i) = (-5+10i)(3-4i)/25 = (25+50i)/25 = (1,2).
INSTANTIATE_TEST_SUITE_P(Operations, ComplexWithBuffer,
                         ::testing::Values(TWithBufferCase{"Add",
                                                           [](auto& b, auto& r) { b.Add(r); },
                                                           {{3, 4}, {1, 1}},
                                                           {{4, 6}, {-4, 11}, {9, 9}}},
                                           TWithBufferCase{"Subtract",
                                                           [](auto& b, auto& r) { b.Subtract(r); },
                                                           {{3, 4}, {1, 1}},
                                                           {{-2, -2}, {-6, 9}, {9, 9}}},
                                           TWithBufferCase{"Multiply",
                                                           [](auto& b, auto& r) { b.Multiply(r); },
                                                           {{3, 4}, {0, 1}},
                                                           {{-5, 10}, {-10, -5}, {9, 9}}},
                                           TWithBufferCase{"Divide",
                                                           [](auto& b, auto& r) { b.Divide(r); },
                                                           {{1, 0}, {3, 4}},
                                                           {{1, 2}, {1, 2}, {9, 9}}}));

// ---------------------------------------------------------------------------------------------
// Operations on the own elements. The values that change nothing leave a shared block shared.

struct TInPlaceCase {
  const char* Name;
  std::function<void(TNXComplexBuffer&)> Apply;
  Complexes Own, Expected;
  // True when the operand is an identity value, so the call must leave the block shared with the
  // sharer instead of making a private copy.
  bool StaysShared;
};

void PrintTo(const TInPlaceCase& c, std::ostream* out) {
  *out << c.Name;
}

class ComplexInPlace : public ::testing::TestWithParam<TInPlaceCase> {};

TEST_P(ComplexInPlace, ChangesOnlyThisBuffer) {
  const TInPlaceCase& c = GetParam();
  auto own = Make(c.Own);
  auto sharer = CopyOf(*own);
  c.Apply(*own);
  EXPECT_EQ(Values(*own), c.Expected);
  EXPECT_EQ(Values(*sharer), c.Own);
  // Checks that the operation unshared the block exactly when it had to write.
  EXPECT_EQ(Shares(*own, *sharer), c.StaysShared);
}

// MultiplyValue(0,1) multiplies by i: (1+2i)i = (-2,1). DivideValue(0,1) gives (1+2i)(-i) =
// (2,-1). Dividing by zero leaves the values as they were, but StaysShared is false, so the block
// is still made private.
INSTANTIATE_TEST_SUITE_P(
    Operations, ComplexInPlace,
    ::testing::Values(
        TInPlaceCase{"AddValue", [](auto& b) { b.AddValue(1, -1); }, {{1, 2}}, {{2, 1}}, false},
        TInPlaceCase{"AddZeroSkips", [](auto& b) { b.AddValue(0, 0); }, {{1, 2}}, {{1, 2}}, true},
        TInPlaceCase{
            "SubtractValue", [](auto& b) { b.SubtractValue(1, 1); }, {{1, 2}}, {{0, 1}}, false},
        TInPlaceCase{
            "SubtractZeroSkips", [](auto& b) { b.SubtractValue(0, 0); }, {{1, 2}}, {{1, 2}}, true},
        TInPlaceCase{
            "MultiplyValue", [](auto& b) { b.MultiplyValue(0, 1); }, {{1, 2}}, {{-2, 1}}, false},
        TInPlaceCase{
            "MultiplyByOneSkips", [](auto& b) { b.MultiplyValue(1, 0); }, {{1, 2}}, {{1, 2}}, true},
        TInPlaceCase{
            "DivideValue", [](auto& b) { b.DivideValue(0, 1); }, {{1, 2}}, {{2, -1}}, false},
        TInPlaceCase{
            "DivideByOneSkips", [](auto& b) { b.DivideValue(1, 0); }, {{1, 2}}, {{1, 2}}, true},
        TInPlaceCase{"DivideByZeroDividesNothing",
                     [](auto& b) { b.DivideValue(0, 0); },
                     {{1, 2}},
                     {{1, 2}},
                     false},
        TInPlaceCase{"SetValue",
                     [](auto& b) { b.SetValue(3, 4); },
                     {{1, 2}, {0, 0}},
                     {{3, 4}, {3, 4}},
                     false},
        TInPlaceCase{"SetValueRecord",
                     [](auto& b) {
                       // Covers the overload that takes a TFJRealComplex instead of separate real
                       // and imaginary parts.
                       b.SetValue(TFJRealComplex{-1, 0});
                     },
                     {{1, 2}},
                     {{-1, 0}},
                     false},
        TInPlaceCase{"Zero", [](auto& b) { b.Zero(); }, {{1, 2}}, {{0, 0}}, false},
        TInPlaceCase{"Sqr", [](auto& b) { b.Sqr(); }, {{1, 2}}, {{-3, 4}}, false},
        TInPlaceCase{"Sqrt", [](auto& b) { b.Sqrt(); }, {{-3, 4}, {4, 0}}, {{1, 2}, {2, 0}}, false},
        // Magnitudes above the level are scaled down to it, keeping the phase.
        TInPlaceCase{"ThresholdGreaterThan",
                     [](auto& b) { b.Threshold(1, ttGreaterThan); },
                     {{0, -4}, {0.5, 0}},
                     {{0, -1}, {0.5, 0}},
                     false},
        TInPlaceCase{"NormalizeInPlace",
                     [](auto& b) {
                       // Subtracts the first argument and divides by the second: ((3,5)-(1,1))/2 =
                       // (1,2) and ((1,1)-(1,1))/2 = (0,0).
                       b.Normalize({1, 1}, 2);
                     },
                     {{3, 5}, {1, 1}},
                     {{1, 2}, {0, 0}},
                     false}));

// ---------------------------------------------------------------------------------------------
// Operations from a source: over min elements; the other own elements keep their values on a
// private block and are zero on a block that was shared. Nothing past the source is read.

struct TFromCase {
  const char* Name;
  std::function<void(TNXComplexBuffer&, const TBuffer&)> Apply;
  // Holds only the first min(own, source) elements; the test appends the expected third element
  // itself.
  Complexes Source, Expected;  // the first min own elements
};

void PrintTo(const TFromCase& c, std::ostream* out) {
  *out << c.Name;
}

// The bool parameter chooses whether own is shared before the call, which decides what happens to
// the element past the source.
class ComplexFrom : public ::testing::TestWithParam<std::tuple<TFromCase, bool>> {};

TEST_P(ComplexFrom, WritesTheFirstMinElements) {
  const auto& [c, shared] = GetParam();
  auto own = Make({{7, 7}, {8, 8}, {9, 9}});
  // A null sharer leaves own's block private.
  auto sharer = shared ? CopyOf(*own) : nullptr;
  c.Apply(*own, Make(c.Source));
  Complexes expected = c.Expected;
  // Own has three elements and every source has two. The third element keeps (9,9) on a private
  // block and becomes zero when the block was shared.
  expected.push_back(shared ? TFJRealComplex{0, 0} : TFJRealComplex{9, 9});
  EXPECT_EQ(Values(*own), expected);
}

INSTANTIATE_TEST_SUITE_P(Operations, ComplexFrom,
                         ::testing::Combine(::testing::Values(TFromCase{"SqrFrom",
                                                                        [](auto& b, auto& s) {
                                                                          // (0+1i)² = (-1,0), and (1+2i)² = (-3,4).
                                                                          b.SqrFrom(s);
                                                                        },
                                                                        {{1, 2}, {0, 1}},
                                                                        {{-3, 4}, {-1, 0}}},
                                                              TFromCase{"SqrtFrom",
                                                                        [](auto& b, auto& s) {
                                                                          // (1+2i)² = -3+4i, so the square root of (-3,4) is
                                                                          // expected to be (1,2).
                                                                          b.SqrtFrom(s);
                                                                        },
                                                                        {{-3, 4}, {0, 0}},
                                                                        {{1, 2}, {0, 0}}},
                                                              TFromCase{
                                                                  "NormalizeFrom",
                                                                  [](auto& b, auto& s) {
                                                                    // Same arithmetic as Normalize in place, but read
                                                                    // from the source: ((3,5)-(1,1))/2 = (1,2).
                                                                    b.NormalizeFrom(s, {1, 1}, 2);
                                                                  },
                                                                  {{3, 5}, {1, 1}},
                                                                  {{1, 2}, {0, 0}}},
                                                              TFromCase{"ThresholdFromLessThan",
                                                                        [](auto& b, auto& s) {
                                                                          // Magnitudes below 1 are raised to 1, keeping the
                                                                          // phase: (-0.25,0) becomes (-1,0), while (3,4), of
                                                                          // magnitude 5, is kept.
                                                                          b.ThresholdFrom(
                                                                              s, 1, ttLessThan);
                                                                        },
                                                                        {{-0.25, 0}, {3, 4}},
                                                                        {{-1, 0}, {3, 4}}},
                                                              TFromCase{"AutoCorr",
                                                                        [](auto& b, auto& s) {
                                                                          // For source (1,2) the lag 0 sum is 1·1+2·2 = 5 and
                                                                          // the lag 1 sum is 1·2 = 2.
                                                                          b.AutoCorr(s, actNormal);
                                                                        },
                                                                        {{1, 0}, {2, 0}},
                                                                        {{5, 0}, {2, 0}}},
                                                              TFromCase{"AutoCorrBiased",
                                                                        [](auto& b, auto& s) {
                                                                          // The biased form divides each lag sum by the source
                                                                          // length 2: 5/2 = 2.5 and 2/2 = 1.
                                                                          b.AutoCorr(s, actBiased);
                                                                        },
                                                                        {{1, 0}, {2, 0}},
                                                                        {{2.5, 0}, {1, 0}}}),
                                            ::testing::Bool()));

TEST(NXComplexBuffer, NormalizeOfASharedBufferChangesOnlyThisBuffer) {
  auto own = Make({{3, 5}});
  auto sharer = CopyOf(*own);
  // Normalize on a shared block must write to a private copy and leave the sharer at (3,5).
  own->Normalize({1, 1}, 2);
  EXPECT_EQ(Values(*own), (Complexes{{1, 2}}));
  EXPECT_EQ(Values(*sharer), (Complexes{{3, 5}}));
}

TEST(NXComplexBuffer, CrossCorrCoversTheLagsOfTheOwnSize) {
  auto own = TNXComplexBuffer::CreateSize(2);
  // Own has size 2, so two lags are filled. With the last argument 1, the expected values are the
  // first buffer's element times the second buffer's elements at index 1 and 2, giving 2 and 3.
  own->CrossCorr(Make({{1, 0}}), Make({{1, 0}, {2, 0}, {3, 0}}), 1);
  EXPECT_EQ(Values(*own), (Complexes{{2, 0}, {3, 0}}));
}

TEST(NXComplexBuffer, DotTakesTheSourceFirstOverMinElements) {
  auto own = Make({{1, 2}, {3, 4}});
  // Only one pair is summed because the argument has one element: (1+2i)(5+6i) = 5-12 + (6+10)i =
  // (-7,16). An empty argument gives zero.
  EXPECT_EQ(own->Dot(Make({{5, 6}})), (TFJRealComplex{-7, 16}));
  EXPECT_EQ(own->Dot(TNXComplexBuffer::CreateSize(0)), (TFJRealComplex{0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Real results and real sources

TEST(NXComplexBuffer, RealResultsAreNewBuffersOfTheOwnSize) {
  // Each getter returns a new real buffer as long as own. Reading them must not unshare own, which
  // the Shares check at the end confirms.
  auto own = Make({{3, 4}, {0, -1}});
  auto sharer = CopyOf(*own);
  EXPECT_EQ(Values(*own->GetReal()), (Reals{3, 0}));
  EXPECT_EQ(Values(*own->GetImaginary()), (Reals{4, -1}));
  EXPECT_EQ(Values(*own->Magnitude()), (Reals{5, 1}));
  EXPECT_EQ(Values(*own->PowerSpectrum()), (Reals{25, 1}));
  // Phase is atan2(imaginary, real), so (0,-1) gives -π/2.
  const Reals phase = Values(*own->Phase());
  EXPECT_DOUBLE_EQ(phase[0], std::atan2(4.0, 3.0));
  EXPECT_DOUBLE_EQ(phase[1], -std::numbers::pi / 2);
  EXPECT_TRUE(Shares(*own, *sharer));
  EXPECT_EQ(TNXComplexBuffer::CreateSize(0)->Magnitude()->GetSize(), 0u);
}

TEST(NXComplexBuffer, SetBufferTakesTheSmallerSize) {
  auto own = TNXComplexBuffer::CreateSize(1);
  // Five real parts against three imaginary parts give three elements, and the earlier size of 1
  // is replaced.
  own->SetBuffer(MakeReal({1, 2, 3, 4, 5}), MakeReal({-1, -2, -3}));
  EXPECT_EQ(Values(*own), (Complexes{{1, -1}, {2, -2}, {3, -3}}));
  // An empty real part leaves the buffer empty, whatever the other argument holds.
  own->SetBuffer(MakeReal({}), MakeReal({1}));
  EXPECT_EQ(own->GetSize(), 0u);
}

TEST(NXComplexBuffer, CreateUniversalSeesAnyBuffersBytesAsComplexElements) {
  // Seven doubles fill only three whole complexes, so the last double is not seen. The custom
  // entry added here is expected to carry over to the view.
  auto reals = MakeReal({1, 2, 3, 4, 5, 6, 7});
  reals->AddCustom(MakeReal({0}));
  auto view = TNXComplexBuffer::CreateUniversal(reals);
  EXPECT_TRUE(Shares(*view, *reals));
  EXPECT_EQ(Values(*view), (Complexes{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(view->GetCustomCount(), 1);
  // The view starts on the real buffer's block; writing to it must copy first, so the real buffer
  // still reads 1.
  view->SetItem(0, {0, 0});
  EXPECT_EQ(reals->GetItem(0), 1.0);
  // A shared object that is not a buffer is rejected with EIntfCastError.
  EXPECT_THROW(TNXComplexBuffer::CreateUniversal(std::make_shared<TNotABuffer>()), EIntfCastError);
}

// ---------------------------------------------------------------------------------------------
// Items, statistics and comparison

TEST(NXComplexBuffer, ItemAccessChecksTheIndexOnBothSides) {
  // Every accessor rejects both an index equal to the size and a negative index. The final check
  // shows that the failed SetItem wrote nothing.
  auto own = Make({{1, 2}, {3, 4}});
  TFJRealComplex item{};
  own->GetItemProc(1, item);
  EXPECT_EQ(item, (TFJRealComplex{3, 4}));
  own->SetItem(0, {5, 6});
  EXPECT_EQ(own->GetItem(0), (TFJRealComplex{5, 6}));
  try {
    own->GetItem(2);
    ADD_FAILURE() << "no error";
  } catch (const ERangeError& error) {
    // The message carries the offending index.
    EXPECT_STREQ(error.what(), "Index out of range = 2");
  }
  EXPECT_THROW(own->GetItem(-1), ERangeError);
  EXPECT_THROW(own->GetItemProc(2, item), ERangeError);
  EXPECT_THROW(own->SetItem(-1, {0, 0}), ERangeError);
  EXPECT_EQ(Values(*own), (Complexes{{5, 6}, {3, 4}}));
}

TEST(NXComplexBuffer, MeanAveragesTheAbsoluteValuesOfEachPart) {
  // Each part is averaged over absolute values: (|1|+|-3|)/2 = 2 and (|-2|+|4|)/2 = 3. An empty
  // buffer gives zero rather than dividing by zero.
  EXPECT_EQ(Make({{1, -2}, {-3, 4}})->Mean(), (TFJRealComplex{2, 3}));
  EXPECT_EQ(TNXComplexBuffer::CreateSize(0)->Mean(), (TFJRealComplex{0, 0}));
}

TEST(NXComplexBuffer, IsEqualToValueComparesBothParts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An empty buffer matches any value, even NaN, because there is no element to compare.
  EXPECT_TRUE(TNXComplexBuffer::CreateSize(0)->IsEqualToValue({nan, nan}));
  EXPECT_TRUE(TNXComplexBuffer::CreateValue(1, 2, 3)->IsEqualToValue({1, 2}));
  EXPECT_FALSE(Make({{1, 2}, {1, 3}})->IsEqualToValue({1, 2}));
  // A NaN part never compares equal, so a buffer holding NaN fails against the same NaN.
  EXPECT_FALSE(Make({{nan, 2}})->IsEqualToValue({nan, 2}));
}

TEST(NXComplexBuffer, IsEqualAsksForAComplexBuffer) {
  auto own = Make({{1, 2}});
  EXPECT_TRUE(own->IsEqual(Make({{1, 2}})));
  EXPECT_FALSE(own->IsEqual(Make({{1, 3}})));
  // A real buffer is not equal even when its two doubles match the complex element (1,2), because
  // only complex buffers are compared.
  EXPECT_FALSE(own->IsEqual(MakeReal({1, 2})));
}

}  // namespace
