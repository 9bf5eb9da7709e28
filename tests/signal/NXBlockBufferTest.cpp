/*
 * Tests the byte buffer: arithmetic saturated to 0..255 over the shorter of the two lengths, fill
 * and zero, append, range removal, item range checks, creation from other buffer classes,
 * equality, and creating each buffer class by name. Most mutating tests take a copy with CopyOf
 * before the change. A successful change leaves that copy with the old bytes, and a refused one
 * leaves the two buffers still sharing their storage, as Shares checks. Byte lists are compared
 * through Values.
 */
#include "NXBlockBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "ClassRegistry.h"
#include "Exceptions.h"
#include "NXBufferClasses.h"
#include "NXComplexBuffer.h"
#include "NXIntegerBuffer.h"
#include "NXRealMatrixBuffer.h"
#include "Serializer.h"
#include "TypedBufferTesting.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using TBuffer = std::shared_ptr<TNXBlockBuffer>;

// The byte count is narrowed to 32 bits; the vectors used here are all a few bytes long.
TBuffer Make(const Bytes& bytes) {
  return TNXBlockBuffer::CreateData(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Arithmetic: saturated to 0..255 over the first min bytes.

struct TArithmeticCase {
  const char* Name;
  // Runs one operation on the buffer, with the second buffer as the right-hand operand.
  std::function<void(TNXBlockBuffer&, const TBuffer&)> Apply;
  // Own holds the starting bytes, Right the operand and Expected the bytes after the operation.
  Bytes Own, Right, Expected;
};

// Lets gtest label each case by its Name instead of printing the whole struct.
void PrintTo(const TArithmeticCase& c, std::ostream* out) {
  *out << c.Name;
}

class BlockArithmetic : public ::testing::TestWithParam<TArithmeticCase> {};

TEST_P(BlockArithmetic, SaturatesOverTheFirstMinBytes) {
  const TArithmeticCase& c = GetParam();
  auto own = Make(c.Own);
  // Taken before the operation, so the check below proves the write did not reach the copy.
  auto sharer = CopyOf(*own);
  c.Apply(*own, Make(c.Right));
  EXPECT_EQ(Values(*own), c.Expected);
  EXPECT_EQ(Values(*sharer), c.Own);
}

// Add: 200+100 = 300 saturates to 255 and 10+10 = 20, while the third byte has no partner and
// stays 1. Subtract: 5-10 clips to 0, and the operand's extra byte is ignored. Multiply: 16*16 =
// 256 saturates to 255 and 3*5 = 15. Divide: 7/2 = 3 and 200/3 = 66, both truncated, and 9 is left
// alone.
INSTANTIATE_TEST_SUITE_P(
    Operations, BlockArithmetic,
    ::testing::Values(
        TArithmeticCase{
            "Add", [](auto& b, auto& r) { b.Add(r); }, {200, 10, 1}, {100, 10}, {255, 20, 1}},
        TArithmeticCase{
            "Subtract", [](auto& b, auto& r) { b.Subtract(r); }, {5, 10}, {10, 3, 1}, {0, 7}},
        TArithmeticCase{
            "Multiply", [](auto& b, auto& r) { b.Multiply(r); }, {16, 3}, {16, 5}, {255, 15}},
        TArithmeticCase{"DivideTruncates",
                        [](auto& b, auto& r) { b.Divide(r); },
                        {7, 200, 9},
                        {2, 3},
                        {3, 66, 9}}));

TEST(NXBlockBuffer, DivideByAZeroByteFailsBeforeAnyByteChanges) {
  auto own = Make({8, 6, 4});
  auto sharer = CopyOf(*own);
  // The zero divisor is the second byte, yet the first byte 8 is not halved either, so every
  // divisor is checked before any write.
  EXPECT_THROW(own->Divide(Make({2, 0})), EDivByZero);
  EXPECT_EQ(Values(*own), (Bytes{8, 6, 4}));
  EXPECT_TRUE(Shares(*own, *sharer));
  own->Divide(Make({2, 2, 2, 0}));  // the zero lies beyond the own size
  // 8/2, 6/2 and 4/2; the fourth operand byte, the zero, is never read.
  EXPECT_EQ(Values(*own), (Bytes{4, 3, 2}));
}

TEST(NXBlockBuffer, SetValueAndZeroWriteOnlyThisBuffer) {
  // Three bytes, each set to 7.
  auto own = TNXBlockBuffer::CreateValue(3, 7);
  EXPECT_EQ(Values(*own), (Bytes{7, 7, 7}));
  EXPECT_TRUE(own->IsEqualToValue(7));
  EXPECT_FALSE(Make({7, 8})->IsEqualToValue(7));
  // An empty buffer has no byte that differs, so it counts as equal to any value.
  EXPECT_TRUE(std::make_shared<TNXBlockBuffer>()->IsEqualToValue(7));
  auto sharer = CopyOf(*own);
  own->Zero();
  EXPECT_EQ(Values(*own), (Bytes{0, 0, 0}));
  own->SetValue(1);
  EXPECT_EQ(Values(*own), (Bytes{1, 1, 1}));
  EXPECT_EQ(Values(*sharer), (Bytes{7, 7, 7}));
}

// ---------------------------------------------------------------------------------------------
// Append

TEST(NXBlockBuffer, AppendAddsTheRawBytesOfAnyBuffer) {
  auto own = Make({9});
  auto sharer = CopyOf(*own);
  own->Append(Make({1, 2}));
  EXPECT_EQ(Values(*own), (Bytes{9, 1, 2}));
  EXPECT_EQ(Values(*sharer), (Bytes{9}));

  const std::int32_t ints[] = {-1, 2};
  own->Append(TNXIntegerBuffer::CreateData(ints, 2));
  // The int32 values arrive as raw bytes, low byte first: -1 becomes FF FF FF FF and 2 becomes 02
  // 00 00 00.
  EXPECT_EQ(Values(*own), (Bytes{9, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}));
}

TEST(NXBlockBuffer, AppendOfNothingLeavesTheBufferAsItWas) {
  auto own = Make({1, 2});
  auto sharer = CopyOf(*own);
  own->Append(std::make_shared<TNXBlockBuffer>());
  EXPECT_EQ(Values(*own), (Bytes{1, 2}));
  // Appending nothing does not even detach the buffer from its sharer.
  EXPECT_TRUE(Shares(*own, *sharer));
}

TEST(NXBlockBuffer, AppendToItselfDoublesTheBytes) {
  for (bool shared : {false, true}) {
    auto own = Make({1, 2, 3});
    auto sharer = shared ? CopyOf(*own) : nullptr;
    // Self-append must read the three original bytes even while the buffer grows or detaches from
    // a sharer.
    own->Append(own);
    EXPECT_EQ(Values(*own), (Bytes{1, 2, 3, 1, 2, 3})) << shared;
    if (sharer) {
      EXPECT_EQ(Values(*sharer), (Bytes{1, 2, 3}));
    }
  }
}

TEST(NXBlockBuffer, AppendWithinTheBlocksCapacityKeepsTheBlock) {
  auto own = Make({1, 2, 3, 4});
  // Shrinks to one byte, keeping the first, so the block still has room for the four bytes it
  // held.
  own->Resize(1, true);
  // The container address is kept to prove that the append below reuses the block instead of
  // allocating another.
  TNXSmartBuffer* block = &own->GetDataContainer();
  own->Append(Make({8}));
  EXPECT_EQ(&own->GetDataContainer(), block);
  EXPECT_EQ(Values(*own), (Bytes{1, 8}));
}

// ---------------------------------------------------------------------------------------------
// Remove

struct TRemoveCase {
  // Signed, so negative and near-overflow requests reach Remove itself.
  std::int32_t Index, Length;
  Bytes Expected;          // from {1, 2, 3, 4}; empty with a line: refused
  std::uint32_t Line = 0;  // the line the assertion names
};

void PrintTo(const TRemoveCase& c, std::ostream* out) {
  *out << c.Index << "," << c.Length;
}

class BlockRemove : public ::testing::TestWithParam<TRemoveCase> {};

// Refused ranges must raise EAssertionFailed naming NXSimpleDataBuffer and the expected line, and
// must leave the buffer unchanged and still shared.
TEST_P(BlockRemove, RemovesTheRangeOrRefusesItLeavingTheBufferAsItWas) {
  const TRemoveCase& c = GetParam();
  const Bytes original{1, 2, 3, 4};
  auto own = Make(original);
  auto sharer = CopyOf(*own);
  if (c.Line != 0) {
    try {
      own->Remove(c.Index, c.Length);
      ADD_FAILURE() << "no assertion";
    } catch (const EAssertionFailed& error) {
      EXPECT_EQ(error.Message(),
                EAssertionFailed::Format(kAssertionFailedText, "NXSimpleDataBuffer", c.Line));
    }
    EXPECT_EQ(Values(*own), original);
    EXPECT_TRUE(Shares(*own, *sharer));
    return;
  }
  own->Remove(c.Index, c.Length);
  EXPECT_EQ(Values(*own), c.Expected);
  EXPECT_EQ(Values(*sharer), original);
}

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Ranges, BlockRemove,
    ::testing::Values(TRemoveCase{1, 2, {1, 4}}, TRemoveCase{0, 4, {}},
                      TRemoveCase{0, 1, {2, 3, 4}}, TRemoveCase{3, 1, {1, 2, 3}},
                      TRemoveCase{2, 0, {1, 2, 3, 4}}, TRemoveCase{4, 0, {1, 2, 3, 4}},
                      TRemoveCase{3, 2, {}, 4544}, TRemoveCase{-1, 1, {}, 4543},
                      TRemoveCase{1, -1, {}, 4544}, TRemoveCase{1, kIntMax, {}, 4544},
                      TRemoveCase{kIntMax, 1, {}, 4544}));

// ---------------------------------------------------------------------------------------------
// Items, construction and comparison

TEST(NXBlockBuffer, ItemAccessChecksTheIndexOnBothSides) {
  auto own = Make({1, 2, 3, 4});
  EXPECT_EQ(own->GetItem(3), 4);
  own->SetItem(0, 9);
  EXPECT_EQ(own->GetItem(0), 9);
  try {
    own->GetItem(4);
    ADD_FAILURE() << "no error";
  } catch (const ERangeError& error) {
    // The error text carries the offending index.
    EXPECT_STREQ(error.what(), "Index out of range = 4");
  }
  EXPECT_THROW(own->GetItem(-1), ERangeError);
  EXPECT_THROW(own->SetItem(-1, 0), ERangeError);
  EXPECT_THROW(own->SetItem(4, 0), ERangeError);
  // Only the one valid SetItem took effect; the refused writes changed nothing.
  EXPECT_EQ(Values(*own), (Bytes{9, 2, 3, 4}));
}

TEST(NXBlockBuffer, CreateUniversalSharesAByteBufferAndCopiesAnyOther) {
  auto bytes = Make({1, 2});
  bytes->AddCustom(Make({5}));
  // A byte buffer is shared as it stands, attachments included.
  auto shared = TNXBlockBuffer::CreateUniversal(bytes);
  EXPECT_TRUE(Shares(*shared, *bytes));
  EXPECT_EQ(shared->GetCustomCount(), 1);

  const std::int32_t ints[] = {1, -2};
  auto integers = TNXIntegerBuffer::CreateData(ints, 2);
  integers->AddCustom(Make({5}));
  auto copy = TNXBlockBuffer::CreateUniversal(integers);
  EXPECT_NE(&copy->GetDataContainer(), &integers->GetDataContainer());
  // An integer buffer is copied as its raw bytes: 1 becomes 01 00 00 00 and -2 becomes FE FF FF
  // FF. Its attachment comes along too.
  EXPECT_EQ(Values(*copy), (Bytes{1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(copy->GetCustomCount(), 1);
  // After the copy, writes to either buffer stay out of the other.
  copy->SetItem(0, 7);
  integers->SetItem(1, 3);
  EXPECT_EQ(integers->GetItem(0), 1);
  EXPECT_EQ(copy->GetItem(4), 0xFE);

  // Anything that is not a buffer is refused with a cast error.
  EXPECT_THROW(TNXBlockBuffer::CreateUniversal(std::make_shared<TNotABuffer>()), EIntfCastError);
}

TEST(NXBlockBuffer, IsEqualAsksForAByteBuffer) {
  EXPECT_TRUE(Make({1, 2})->IsEqual(Make({1, 2})));
  EXPECT_FALSE(Make({1, 2})->IsEqual(Make({1, 2, 0})));
  const std::int32_t one = 1;
  // The same four bytes in an integer buffer are still unequal: the other side must be a byte
  // buffer.
  EXPECT_FALSE(Make({1, 0, 0, 0})->IsEqual(TNXIntegerBuffer::CreateData(&one, 1)));
}

// ---------------------------------------------------------------------------------------------
// Class registration

template <class TBuffer>
bool MadeAs(const char* className) {
  // Creates through the class registry by name and checks the resulting dynamic type.
  return std::dynamic_pointer_cast<TBuffer>(CreateSerializable(className)) != nullptr;
}

TEST(NXBufferClasses, EveryBufferClassIsCreatedByItsName) {
  // Registration must come before any creation by name.
  RegisterNXBufferClasses();
  EXPECT_TRUE(MadeAs<TNXBlockBuffer>("TNXBlockBuffer"));
  EXPECT_TRUE(MadeAs<TNXRealBuffer>("TNXRealBuffer"));
  EXPECT_TRUE(MadeAs<TNXComplexBuffer>("TNXComplexBuffer"));
  EXPECT_TRUE(MadeAs<TNXIntegerBuffer>("TNXIntegerBuffer"));
  EXPECT_TRUE(MadeAs<TNXRealMatrixBuffer>("TNXRealMatrixBuffer"));
  EXPECT_TRUE(MadeAs<TNXRealBufferList>("TNXRealBufferList"));
  EXPECT_EQ(SerializableClassName(*TNXIntegerBuffer::CreateSize(1)), "TNXIntegerBuffer");
}

// Attached buffers survive a round trip through text serialization, in order and as their own
// classes.
TEST(NXBufferClasses, AttachedBuffersComeBackAsTheirOwnClasses) {
  RegisterNXBufferClasses();
  auto buffer = Make({1, 2});
  buffer->AddCustom(TNXComplexBuffer::CreateSize(1));
  buffer->AddCustom(TNXRealMatrixBuffer::CreateSize(1, 2));
  auto restored =
      std::dynamic_pointer_cast<TNXBlockBuffer>(CreateFromText(SerializeToText(*buffer)));
  ASSERT_NE(restored, nullptr);
  ASSERT_EQ(restored->GetCustomCount(), 2);
  EXPECT_NE(std::dynamic_pointer_cast<TNXComplexBuffer>(restored->GetCustom(0)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TNXRealMatrixBuffer>(restored->GetCustom(1)), nullptr);
}

}  // namespace
