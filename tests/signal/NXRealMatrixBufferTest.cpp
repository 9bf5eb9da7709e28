/*
 * Tests for the real-valued matrix buffer and the real buffer list, driven through helpers that
 * build buffers from vectors and read them back row by row. Most cases build a matrix or list,
 * often take a sharing copy with CopyOf, apply one operation, then check values, dimensions, which
 * data container is held, and that the sharer still sees the original values. Range failures are
 * compared by their ERangeError message text. That makes the wording, including the index printed
 * as an unsigned 32-bit value, part of what is tested. Parameterized suites tabulate the element
 * index errors, the Resize cases and the arithmetic operations.
 */
#include "NXRealMatrixBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "TypedBufferTesting.h"

namespace {

using Reals = std::vector<double>;
using TMatrix = std::shared_ptr<TNXRealMatrixBuffer>;
using TList = std::shared_ptr<TNXRealBufferList>;

// Builds a real buffer from `values`, passing their count narrowed to 32 bits as CreateData takes
// it.
std::shared_ptr<TNXRealBuffer> MakeReal(const Reals& values) {
  return TNXRealBuffer::CreateData(values.data(), static_cast<std::uint32_t>(values.size()));
}

// A matrix of `rows` rows holding `values` row by row.
TMatrix MakeMatrix(std::uint32_t rows, const Reals& values) {
  // The column count is an integer quotient, so 6 values over 2 rows gives 3 columns, and 7 values
  // over 2 rows also gives 3. A row count of zero gives zero columns instead of dividing by zero.
  const auto cols = rows == 0 ? 0 : static_cast<std::uint32_t>(values.size()) / rows;
  return TNXRealMatrixBuffer::CreateData(values.data(), rows, cols);
}

// One real buffer per inner vector, appended in order; an empty outer vector gives an empty list.
TList MakeList(const std::vector<Reals>& buffers) {
  auto list = std::make_shared<TNXRealBufferList>();
  for (const Reals& values : buffers) list->Append(MakeReal(values));
  return list;
}

// Reads each buffer of an array (a matrix's rows or a list's buffers) into its own vector, so
// comparisons show the row structure rather than one flat sequence.
std::vector<Reals> Rows(INXRealBufferArray& array) {
  std::vector<Reals> rows;
  for (std::int32_t i = 0; i < array.GetCount(); ++i) rows.push_back(Values(*array.GetBuffer(i)));
  return rows;
}

// Returns the what() text of an ERangeError thrown by `call`, or "no error" if it returns
// normally. Any other exception type passes through to the test.
template <class TCall>
std::string RangeMessage(TCall call) {
  try {
    call();
  } catch (const ERangeError& error) {
    return error.what();
  }
  return "no error";
}

// ---------------------------------------------------------------------------------------------
// Matrix: construction, elements and rows

TEST(NXRealMatrixBuffer, ConstructorsGiveTheirDimensions) {
  // CreateValue(value, rows, cols) fills every element; 2 x 3 doubles take 6 * 8 = 48 bytes, which
  // is what GetByteSize must report.
  auto filled = TNXRealMatrixBuffer::CreateValue(2.5, 2, 3);
  EXPECT_EQ(filled->GetRows(), 2);
  EXPECT_EQ(filled->GetCols(), 3);
  EXPECT_EQ(Rows(*filled), (std::vector<Reals>{{2.5, 2.5, 2.5}, {2.5, 2.5, 2.5}}));
  EXPECT_EQ(filled->GetByteSize(), 48u);
  auto empty = std::make_shared<TNXRealMatrixBuffer>();
  EXPECT_EQ(empty->GetRows(), 0);
  EXPECT_EQ(empty->GetSize(), 0u);
  // 65536 * 65536 elements is 2^32, past any 32-bit count. 0x80000000 rows are refused even with
  // zero columns. Both report EOutOfMemory, not a range error.
  EXPECT_THROW(TNXRealMatrixBuffer::CreateSize(65536, 65536), EOutOfMemory);
  EXPECT_THROW(TNXRealMatrixBuffer::CreateSize(0x80000000u, 0), EOutOfMemory);
}

// One bad (row, col) pair and the exact message every element accessor must raise for it.
struct TElementErrorCase {
  std::int32_t Row, Col;
  const char* Message;
};

// Prints the pair so a failing instance names its indexes in the test output.
void PrintTo(const TElementErrorCase& c, std::ostream* out) {
  *out << c.Row << "," << c.Col;
}

class MatrixElementError : public ::testing::TestWithParam<TElementErrorCase> {};

// The (5, 5) case shows the column is checked before the row. Negative indexes are shown as
// unsigned, so -1 prints as 4294967295. The final check proves the failed SetElement wrote
// nothing.
TEST_P(MatrixElementError, ChecksTheColumnFirstThenTheRow) {
  const TElementErrorCase& c = GetParam();
  auto matrix = MakeMatrix(2, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(RangeMessage([&] { matrix->GetElement(c.Row, c.Col); }), c.Message);
  EXPECT_EQ(RangeMessage([&] { matrix->SetElement(c.Row, c.Col, 9); }), c.Message);
  EXPECT_EQ(RangeMessage([&] { matrix->GetItem(c.Row, c.Col); }), c.Message);
  EXPECT_EQ(Values(*matrix), (Reals{1, 2, 3, 4, 5, 6}));
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, MatrixElementError,
    ::testing::Values(TElementErrorCase{0, 3, "Column out of range = 3"},
                      TElementErrorCase{2, 0, "Row out of range = 2"},
                      TElementErrorCase{-1, 0, "Row out of range = 4294967295"},
                      TElementErrorCase{0, -1, "Column out of range = 4294967295"},
                      TElementErrorCase{5, 5, "Column out of range = 5"}));

// CopyOf makes a sharer of the same block, so every write below must land in a private copy of
// this matrix only.
TEST(NXRealMatrixBuffer, ElementsAndRowsWriteOnlyThisMatrix) {
  auto matrix = MakeMatrix(2, {1, 2, 3, 4, 5, 6});
  auto sharer = CopyOf(*matrix);
  EXPECT_EQ(matrix->GetElement(1, 2), 6);
  matrix->SetElement(1, 0, -4);
  matrix->SetRow(0, MakeReal({7, 8, 9, 10}));  // only Cols values are taken
  // Row 0 now holds the first three values given to SetRow, and (1, 0) holds the -4 from
  // SetElement.
  EXPECT_EQ(Values(*matrix), (Reals{7, 8, 9, -4, 5, 6}));
  matrix->SetBuffer(1, MakeReal({0}));  // the rest of the row keeps its values
  EXPECT_EQ(Values(*matrix), (Reals{7, 8, 9, 0, 5, 6}));
  EXPECT_EQ(Values(*sharer), (Reals{1, 2, 3, 4, 5, 6}));

  auto row = matrix->GetRow(1);  // a copy
  row->SetItem(0, 99);
  // Writing into the row copy leaves element (1, 0) at the 0 written by SetBuffer.
  EXPECT_EQ(matrix->GetElement(1, 0), 0);
  // Row 2 is one past the last of two rows, and -1 shows as 4294967295. GetRow, GetBuffer and
  // SetRow all use the same "Row out of range" wording.
  for (std::int32_t index : {-1, 2}) {
    const std::string message = "Row out of range = " + std::to_string(std::uint32_t(index));
    EXPECT_EQ(RangeMessage([&] { matrix->GetRow(index); }), message);
    EXPECT_EQ(RangeMessage([&] { matrix->GetBuffer(index); }), message);
    EXPECT_EQ(RangeMessage([&] { matrix->SetRow(index, row); }), message);
  }
}

// ---------------------------------------------------------------------------------------------
// Matrix: Resize

struct TResizeCase {
  const char* Name;
  // Shared takes a CopyOf sharer before resizing; Preserve is passed straight to Resize.
  bool Shared, Preserve;
  std::int32_t Rows, Cols;
  // Changed is Resize's expected result and decides whether exactly one change notification must
  // fire. SameBlock says whether the matrix still holds the same data container object afterwards.
  bool Changed, SameBlock;
  Reals Expected;  // from 2 x 3 {1..6}
};

void PrintTo(const TResizeCase& c, std::ostream* out) {
  *out << c.Name;
}

class MatrixResize : public ::testing::TestWithParam<TResizeCase> {};

TEST_P(MatrixResize, FollowsItsCases) {
  const TResizeCase& c = GetParam();
  const Reals original{1, 2, 3, 4, 5, 6};
  auto matrix = MakeMatrix(2, original);
  auto sharer = c.Shared ? CopyOf(*matrix) : nullptr;
  // The container address is recorded so a case fails if the block is swapped when it should not
  // be, or kept when it should be replaced.
  TNXSmartBuffer* block = &matrix->GetDataContainer();
  int changes = 0;
  matrix->AddChangeNotify([&] { ++changes; });

  EXPECT_EQ(matrix->Resize(c.Rows, c.Cols, c.Preserve), c.Changed);
  EXPECT_EQ(changes, c.Changed ? 1 : 0);
  EXPECT_EQ(matrix->GetRows(), c.Rows);
  EXPECT_EQ(matrix->GetCols(), c.Cols);
  EXPECT_EQ(&matrix->GetDataContainer() == block, c.SameBlock);
  EXPECT_EQ(Values(*matrix), c.Expected);
  // Whatever the matrix did, a sharer must still read the original six values.
  if (sharer) {
    EXPECT_EQ(Values(*sharer), original);
  }
}

// In this table, zero rows or zero columns still reports a change and keeps the block, and
// identical dimensions return false. Shrinking with Preserve keeps the block even when shared.
// Reshaping to the same count (3 x 2) keeps it only when alone. Growing, or resizing without
// Preserve, takes a new block whose unfilled or unpreserved values are zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatrixResize,
    ::testing::Values(
        TResizeCase{"NoColumns", false, true, 0, 5, true, true, {}},
        TResizeCase{"NoRows", true, false, 4, 0, true, true, {}},
        TResizeCase{"SameDimensions", false, false, 2, 3, false, true, {1, 2, 3, 4, 5, 6}},
        TResizeCase{"FewerValuesKeptEvenShared", true, true, 1, 3, true, true, {1, 2, 3}},
        TResizeCase{
            "SameCountAloneKeepsTheBlock", false, true, 3, 2, true, true, {1, 2, 3, 4, 5, 6}},
        TResizeCase{"SameCountSharedCopies", true, true, 3, 2, true, false, {1, 2, 3, 4, 5, 6}},
        TResizeCase{"GrowPreservingPadsWithZeros",
                    false,
                    true,
                    3,
                    3,
                    true,
                    false,
                    {1, 2, 3, 4, 5, 6, 0, 0, 0}},
        TResizeCase{"GrowWithoutPreserving", false, false, 2, 4, true, false, Reals(8, 0.0)},
        TResizeCase{"ShrinkWithoutPreserving", false, false, 1, 3, true, false, {0, 0, 0}}));

// Creating the access object touches nothing. The copy happens only when GetData is called, and
// with Read and Write together it keeps the old values, so only the written element differs.
TEST(NXRealMatrixBuffer, AccessObjectsHandOutTheValuesAndTheDimensionsWhenAsked) {
  auto matrix = MakeMatrix(2, {1, 2, 3, 4, 5, 6});
  auto sharer = CopyOf(*matrix);
  auto access = matrix->Data(TBufferAccessModes{TBufferAccessMode::Read, TBufferAccessMode::Write});
  EXPECT_EQ(access->GetRows(), 2);
  EXPECT_EQ(access->GetCols(), 3);
  EXPECT_EQ(access->GetSize(), 6u);
  EXPECT_TRUE(Shares(*matrix, *sharer));  // nothing happens before the pointer is asked for
  access->GetData()[5] = 60;              // modify: a private copy
  EXPECT_EQ(Values(*matrix), Reals({1, 2, 3, 4, 5, 60}));
  EXPECT_EQ(Values(*sharer), Reals({1, 2, 3, 4, 5, 6}));

  matrix->Resize(3, 1, true);  // the object reads the matrix's dimensions at each call
  EXPECT_EQ(access->GetRows(), 3);
  EXPECT_EQ(access->GetCols(), 1);
}

// Resizing to zero rows returns true even when the matrix is already 0 x 5, so the result cannot
// detect that no-op. The 5 columns are still reported by GetMaxBufferSize while GetCount is 0.
TEST(NXRealMatrixBuffer, ResizeToNothingReportsAChangeEachTime) {
  auto matrix = MakeMatrix(2, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(matrix->Resize(0, 5, false));
  EXPECT_TRUE(matrix->Resize(0, 5, false));
  EXPECT_EQ(matrix->GetByteSize(), 0u);
  EXPECT_EQ(matrix->GetMaxBufferSize(), 5);
  EXPECT_EQ(matrix->GetCount(), 0);
}

// Shrinking to 1 x 3 with Preserve keeps the six-value block. Growing back to 2 x 3 reuses it, and
// the old second row 4, 5, 6 reappears instead of zeros.
TEST(NXRealMatrixBuffer, ResizeBackWithinTheBlockShowsWhatItHolds) {
  auto matrix = MakeMatrix(2, {1, 2, 3, 4, 5, 6});
  TNXSmartBuffer* block = &matrix->GetDataContainer();
  matrix->Resize(1, 3, true);
  matrix->Resize(2, 3, true);
  EXPECT_EQ(&matrix->GetDataContainer(), block);
  EXPECT_EQ(Values(*matrix), (Reals{1, 2, 3, 4, 5, 6}));
}

// The row count is checked before the column count, and both are shown as unsigned: -3 prints as
// 4294967293. The closing checks prove none of the three failed calls changed the shape or the
// values.
TEST(NXRealMatrixBuffer, ResizeRefusesImpossibleDimensionsBeforeAnythingChanges) {
  auto matrix = MakeMatrix(2, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(RangeMessage([&] { matrix->Resize(-1, 3, true); }), "Row out of range = 4294967295");
  EXPECT_EQ(RangeMessage([&] { matrix->Resize(1, -3, true); }), "Column out of range = 4294967293");
  EXPECT_THROW(matrix->Resize(65536, 65536, false), EOutOfMemory);
  EXPECT_EQ(matrix->GetRows(), 2);
  EXPECT_EQ(matrix->GetCols(), 3);
  EXPECT_EQ(Values(*matrix), (Reals{1, 2, 3, 4, 5, 6}));
}

// ---------------------------------------------------------------------------------------------
// Matrix: from other data

TEST(NXRealMatrixBuffer, CreateUniversalOfAListPadsItsBuffersWithZeros) {
  // Buffers of lengths 3, 5 and 2 give 3 rows by 5 columns (buffer count by longest buffer), with
  // each row zero-padded on the right. The list's custom item is not carried over.
  auto list = MakeList({{1, 2, 3}, {4, 5, 6, 7, 8}, {9, 10}});
  list->AddCustom(MakeReal({0}));
  auto matrix = TNXRealMatrixBuffer::CreateUniversal(list);
  EXPECT_EQ(matrix->GetRows(), 3);
  EXPECT_EQ(matrix->GetCols(), 5);
  EXPECT_EQ(Values(*matrix), (Reals{1, 2, 3, 0, 0, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0}));
  EXPECT_EQ(matrix->GetCustomCount(), 0);
}

// A real buffer becomes a 1 x 6 matrix that shares its block and takes its custom item. The
// element write then detaches the matrix, leaving the real buffer's first value at 1.
TEST(NXRealMatrixBuffer, CreateUniversalOfARealBufferIsOneRowOverItsBlock) {
  auto real = MakeReal({1, 2, 3, 4, 5, 6});
  real->AddCustom(MakeReal({0}));
  auto matrix = TNXRealMatrixBuffer::CreateUniversal(real);
  EXPECT_EQ(matrix->GetRows(), 1);
  EXPECT_EQ(matrix->GetCols(), 6);
  EXPECT_TRUE(Shares(*matrix, *real));
  EXPECT_EQ(matrix->GetCustomCount(), 1);
  matrix->SetElement(0, 0, 9);
  EXPECT_EQ(real->GetItem(0), 1);
}

// A matrix source keeps its 3 x 2 shape and shares the block. A datum that is not a buffer fails
// with EIntfCastError.
TEST(NXRealMatrixBuffer, CreateUniversalOfAMatrixSharesItsBlockAndDimensions) {
  auto source = MakeMatrix(3, {1, 2, 3, 4, 5, 6});
  auto matrix = TNXRealMatrixBuffer::CreateUniversal(source);
  EXPECT_TRUE(Shares(*matrix, *source));
  EXPECT_EQ(matrix->GetRows(), 3);
  EXPECT_EQ(matrix->GetCols(), 2);
  EXPECT_THROW(TNXRealMatrixBuffer::CreateUniversal(std::make_shared<TNotABuffer>()),
               EIntfCastError);
}

// The shape comes from the array: 4 buffers, the longest holding 7 values. When the shape changes,
// short rows are zero-padded, so {1} becomes 1 followed by six zeros. IsEqualArray against a
// matrix built from the same list then checks every row.
TEST(NXRealMatrixBuffer, AssignArrayTakesTheArraysShapeAndValues) {
  auto list = MakeList({{1, 2, 3, 4, 5, 6, 7}, {1}, {}, {2, 2}});
  auto other = MakeMatrix(1, {9, 9});
  other->AssignArray(list);
  EXPECT_EQ(other->GetRows(), 4);
  EXPECT_EQ(other->GetCols(), 7);
  EXPECT_EQ(Rows(*other)[1], (Reals{1, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(other->IsEqualArray(TNXRealMatrixBuffer::CreateUniversal(list)->GetMatArrayIntf()));

  // Already 4 x 7: the block stays, and values beyond the shorter buffers are kept.
  auto same = TNXRealMatrixBuffer::CreateValue(8, 4, 7);
  same->AssignArray(list);
  EXPECT_EQ(Rows(*same)[1], (Reals{1, 8, 8, 8, 8, 8, 8}));
  EXPECT_EQ(Rows(*same)[2], Reals(7, 8.0));
}

// The comparison goes buffer by buffer, so a list with one buffer fewer differs, and an empty
// matrix equals an empty list.
TEST(NXRealMatrixBuffer, IsEqualArrayComparesBufferByBuffer) {
  auto matrix = MakeMatrix(2, {1, 2, 3, 4});
  EXPECT_TRUE(matrix->IsEqualArray(MakeList({{1, 2}, {3, 4}})));
  EXPECT_FALSE(matrix->IsEqualArray(MakeList({{1, 2}, {3, 5}})));
  EXPECT_FALSE(matrix->IsEqualArray(MakeList({{1, 2}})));
  EXPECT_TRUE(std::make_shared<TNXRealMatrixBuffer>()->IsEqualArray(MakeList({})));
}

// The stored values are compared and the shape is ignored, so 2 x 3 and 3 x 2 holding 1..6 are
// equal. A plain real buffer holding the same six values still compares unequal.
TEST(NXRealMatrixBuffer, IsEqualComparesBytesNotDimensions) {
  auto matrix = MakeMatrix(2, {1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(matrix->IsEqual(MakeMatrix(3, {1, 2, 3, 4, 5, 6})));
  EXPECT_FALSE(matrix->IsEqual(MakeMatrix(2, {1, 2, 3, 4, 5, 7})));
  EXPECT_FALSE(matrix->IsEqual(MakeReal({1, 2, 3, 4, 5, 6})));
}

// ---------------------------------------------------------------------------------------------
// Matrix: arithmetic with arrays and values

struct TMatrixOperationCase {
  const char* Name;
  // Performs the operation on the matrix under test.
  std::function<void(TNXRealMatrixBuffer&)> Apply;
  Reals Expected;  // from 2 x 4 {1, -2, 0, 6, 4, 4, 4, 4}
  // Set for operations that are no-ops, which must not detach the matrix from its sharer.
  bool StaysShared = false;
};

void PrintTo(const TMatrixOperationCase& c, std::ostream* out) {
  *out << c.Name;
}

class MatrixOperation : public ::testing::TestWithParam<TMatrixOperationCase> {};

// The sharer must keep the original values, and the matrix must leave the shared block exactly
// when StaysShared is false.
TEST_P(MatrixOperation, ChangesOnlyThisMatrix) {
  const TMatrixOperationCase& c = GetParam();
  const Reals original{1, -2, 0, 6, 4, 4, 4, 4};
  auto matrix = MakeMatrix(2, original);
  auto sharer = CopyOf(*matrix);
  c.Apply(*matrix);
  EXPECT_EQ(Values(*matrix), c.Expected);
  EXPECT_EQ(Values(*sharer), original);
  EXPECT_EQ(Shares(*matrix, *sharer), c.StaysShared);
}

// Adding or subtracting 0, multiplying by 1, and dividing by 0 or 1 return without writing, so the
// block stays shared and the values stay the same, even for DivideValue(0).
INSTANTIATE_TEST_SUITE_P(
    Operations, MatrixOperation,
    ::testing::Values(
        // Row i with buffer i; longer buffers give only Cols values, shorter ones fewer.
        TMatrixOperationCase{"AddLongerAndShorterBuffers",
                             [](auto& m) {
                               m.Add(MakeList({{1, 1, 1, 1, 1, 1}, {1}}));
                             },
                             {2, -1, 1, 7, 5, 4, 4, 4}},
        TMatrixOperationCase{"SubtractFewerBuffers",
                             [](auto& m) {
                               m.Subtract(MakeList({{1, 1, 1, 1}}));
                             },
                             {0, -3, -1, 5, 4, 4, 4, 4}},
        TMatrixOperationCase{"MultiplyByAMatrix",
                             [](auto& m) {
                               // Element by element rather than a matrix product: row 0 is doubled
                               // and row 1 is multiplied by zero.
                               m.Multiply(MakeMatrix(2, {2, 2, 2, 2, 0, 0, 0, 0}));
                             },
                             {2, -4, 0, 12, 0, 0, 0, 0}},
        TMatrixOperationCase{"DivideReplacesZeroDivisors",
                             [](auto& m) {
                               // Zero divisors neither throw nor give infinities: the finite
                               // results for 1/0 and -2/0 are pinned by the expected values, and
                               // 0/0 gives 0.
                               m.Divide(MakeList({{0, 0, 0, 3}, {2, 2, 2, 2}}));
                             },
                             {1e15, -1e14, 0, 2, 2, 2, 2, 2}},
        TMatrixOperationCase{"SetValue", [](auto& m) { m.SetValue(3); }, Reals(8, 3.0)},
        TMatrixOperationCase{"Zero", [](auto& m) { m.Zero(); }, Reals(8, 0.0)},
        TMatrixOperationCase{"AddValue", [](auto& m) { m.AddValue(1); }, {2, -1, 1, 7, 5, 5, 5, 5}},
        TMatrixOperationCase{
            "SubtractValue", [](auto& m) { m.SubtractValue(1); }, {0, -3, -1, 5, 3, 3, 3, 3}},
        TMatrixOperationCase{"MultiplyValue",
                             [](auto& m) { m.MultiplyValue(-1); },
                             {-1, 2, -0.0, -6, -4, -4, -4, -4}},
        TMatrixOperationCase{
            "DivideValue", [](auto& m) { m.DivideValue(2); }, {0.5, -1, 0, 3, 2, 2, 2, 2}},
        TMatrixOperationCase{
            "AddZeroSkips", [](auto& m) { m.AddValue(0); }, {1, -2, 0, 6, 4, 4, 4, 4}, true},
        TMatrixOperationCase{"SubtractZeroSkips",
                             [](auto& m) { m.SubtractValue(0); },
                             {1, -2, 0, 6, 4, 4, 4, 4},
                             true},
        TMatrixOperationCase{"MultiplyByOneSkips",
                             [](auto& m) { m.MultiplyValue(1); },
                             {1, -2, 0, 6, 4, 4, 4, 4},
                             true},
        TMatrixOperationCase{"DivideByZeroSkips",
                             [](auto& m) { m.DivideValue(0); },
                             {1, -2, 0, 6, 4, 4, 4, 4},
                             true},
        TMatrixOperationCase{"DivideByOneSkips",
                             [](auto& m) { m.DivideValue(1); },
                             {1, -2, 0, 6, 4, 4, 4, 4},
                             true}));

// ---------------------------------------------------------------------------------------------
// Real buffer list

TEST(NXRealBufferList, CopiesShareBlocksButWriteApart) {
  // MakeCopy yields distinct buffer objects with equal contents and copies the custom item. A
  // write through the copy leaves the original list's value 2 in place.
  auto list = MakeList({{1, 2}, {3}});
  list->AddCustom(MakeReal({0}));
  auto copy = std::dynamic_pointer_cast<TNXRealBufferList>(list->MakeCopy());
  EXPECT_EQ(Rows(*copy), Rows(*list));
  EXPECT_EQ(copy->GetCustomCount(), 1);
  EXPECT_NE(copy->GetBuffer(0), list->GetBuffer(0));
  copy->SetItem(0, 1, 9);
  EXPECT_EQ(list->GetItem(0, 1), 2);

  // CreateData builds a list from the given buffers in order.
  auto fromData = TNXRealBufferList::CreateData({MakeReal({5}), MakeReal({6, 7})});
  EXPECT_EQ(Rows(*fromData), (std::vector<Reals>{{5}, {6, 7}}));
}

// Unlike MakeCopy, AssignArray from a list holds the very same buffer objects and copies the
// custom count. Assigning a list to itself leaves it unchanged. A matrix source contributes one
// buffer per row.
TEST(NXRealBufferList, AssignArrayHoldsTheOtherBuffersThemselves) {
  auto source = MakeList({{1}, {2, 3}});
  source->AddCustom(MakeReal({0}));
  auto list = MakeList({{9}});
  list->AssignArray(source);
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetBuffer(1), source->GetBuffer(1));
  EXPECT_EQ(list->GetCustomCount(), 1);
  list->AssignArray(list);  // itself: nothing changes
  EXPECT_EQ(list->GetCount(), 2);

  list->AssignArray(MakeMatrix(2, {4, 5, 6, 7}));  // rows become buffers
  EXPECT_EQ(Rows(*list), (std::vector<Reals>{{4, 5}, {6, 7}}));
}

// GetMaxBufferSize is the longest buffer, 3 here, and 0 for an empty list. Every index error uses
// "Index out of range" with the bad index shown as unsigned. GetItem reports the buffer index when
// it is bad, otherwise the item index within that buffer (2 in a two-value buffer).
TEST(NXRealBufferList, SizesItemsAndIndexErrors) {
  auto list = MakeList({{1, 2}, {}, {3, 4, 5}});
  EXPECT_EQ(list->GetMaxBufferSize(), 3);
  EXPECT_EQ(list->GetBufferSize(1), 0);
  EXPECT_EQ(std::make_shared<TNXRealBufferList>()->GetMaxBufferSize(), 0);
  list->SetBuffer(1, MakeReal({8}));
  EXPECT_EQ(list->GetItem(1, 0), 8);
  const std::string message = "Index out of range = 3";
  EXPECT_EQ(RangeMessage([&] { list->GetBuffer(3); }), message);
  EXPECT_EQ(RangeMessage([&] { list->GetItem(3, 0); }), message);
  EXPECT_EQ(RangeMessage([&] { list->SetBuffer(3, MakeReal({})); }), message);
  EXPECT_EQ(RangeMessage([&] { list->Delete(-1); }), "Index out of range = 4294967295");
  EXPECT_EQ(RangeMessage([&] { list->GetItem(0, 2); }), "Index out of range = 2");
  // Deleting index 0 shifts the remaining buffers down.
  list->Delete(0);
  EXPECT_EQ(Rows(*list), (std::vector<Reals>{{8}, {3, 4, 5}}));
}

// Buffers are paired by index as far as both arrays reach. The third buffer has no partner and
// stays, a three-value buffer adds only two values, and a one-row matrix divides only the first
// buffer. Its zero divisor gives the same 1e15 as in the matrix table, then 2 * 1e15 - 1 and 2 * 6
// - 1 = 11.
TEST(NXRealBufferList, OperationsPairTheBuffersBothHold) {
  auto list = MakeList({{1, 2}, {3, 4}, {5}});
  list->Add(MakeList({{10, 10, 10}, {1}}));
  EXPECT_EQ(Rows(*list), (std::vector<Reals>{{11, 12}, {4, 4}, {5}}));
  list->Divide(MakeMatrix(1, {0, 2}));
  EXPECT_EQ(Rows(*list), (std::vector<Reals>{{1e15, 6}, {4, 4}, {5}}));
  list->MultiplyValue(2);
  list->SubtractValue(1);
  EXPECT_EQ(Rows(*list), (std::vector<Reals>{{2e15 - 1, 11}, {7, 7}, {9}}));
  list->Zero();
  EXPECT_EQ(list->GetBuffer(2)->GetItem(0), 0);
}

// Resize(count, size, preserve) drops buffers past the count and resizes kept ones in place (the
// same object now holds 8 items). It appends zero-filled buffers and returns false when nothing
// would change. A negative size throws EOutOfMemory with the count untouched, while a negative
// count empties the list and returns true.
TEST(NXRealBufferList, ResizeDropsResizesAndAppends) {
  auto list = MakeList({{1, 2}, {3}, {4}});
  auto second = list->GetBuffer(1);
  EXPECT_TRUE(list->Resize(2, 8, false));
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetBuffer(1), second);
  EXPECT_EQ(second->GetSize(), 8u);
  EXPECT_FALSE(list->Resize(2, 8, true));
  EXPECT_TRUE(list->Resize(4, 8, true));
  EXPECT_EQ(Values(*list->GetBuffer(3)), Reals(8, 0.0));

  EXPECT_THROW(list->Resize(1, -1, false), EOutOfMemory);
  EXPECT_EQ(list->GetCount(), 4);
  EXPECT_TRUE(list->Resize(-1, 0, false));
  EXPECT_EQ(list->GetCount(), 0);
}

}  // namespace
