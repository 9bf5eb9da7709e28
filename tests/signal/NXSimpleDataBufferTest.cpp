/*
 * Tests for the linear memory buffer's shared data blocks. Buffers made by CopyOf hold one
 * TNXSmartBuffer and are counted as its owners until write or modify access gives the accessing
 * buffer a block of its own. Helpers build a buffer from bytes and read its bytes back through
 * ByteRead, which leaves sharing intact. The cases cover copy-on-write for each access kind and
 * for deferred access objects, then Assign, universal creation, byte comparison, CopyTo ranges,
 * the Resize cases, the per-block sequence stamp, and raw file save and load in a per-test
 * temporary folder.
 */
#include "NXSimpleDataBuffer.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <vector>

#include "Exceptions.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::shared_ptr<TNXLinearMemoryBuffer> MakeBuffer(const Bytes& bytes) {
  auto buffer = TNXLinearMemoryBuffer::CreateSize(static_cast<std::uint32_t>(bytes.size()));
  // An empty byte list skips ByteWrite and the copy altogether.
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), buffer->ByteWrite());
  return buffer;
}

Bytes Contents(INXDataBuffer& buffer) {
  return Bytes(buffer.ByteRead(), buffer.ByteRead() + buffer.GetByteSize());
}

// MakeCopy gives a buffer on the same data container, which the tests check through
// GetDataContainer; the cast recovers the concrete type.
std::shared_ptr<TNXLinearMemoryBuffer> CopyOf(TNXLinearMemoryBuffer& buffer) {
  return std::dynamic_pointer_cast<TNXLinearMemoryBuffer>(buffer.MakeCopy());
}

// ---------------------------------------------------------------------------------------------
// Copy-on-write

enum class TAccess { Read, Write, Modify };

struct TShareCase {
  // Which of ByteRead, ByteWrite or ByteModify the second buffer calls.
  TAccess Access;
  bool NewBlock;   // the accessing buffer leaves the shared block
  Bytes Expected;  // what the accessing buffer then reads
};

void PrintTo(const TShareCase& c, std::ostream* out) {
  *out << (c.Access == TAccess::Read ? "read" : c.Access == TAccess::Write ? "write" : "modify");
}

class CopyOnWrite : public ::testing::TestWithParam<TShareCase> {};

// Read stays on the shared block. Write moves to a new block whose bytes are zero, not copied.
// Modify moves to a new block holding a copy. In every case the first buffer keeps the original
// block and bytes, the owner count falls to 1 once the accessor leaves, and the returned pointer
// is the accessor's current block data.
TEST_P(CopyOnWrite, TwoSharersOnlyTheWriterLeavesTheBlock) {
  const TShareCase& c = GetParam();
  auto first = MakeBuffer({1, 2, 3, 4});
  auto second = CopyOf(*first);
  TNXSmartBuffer* shared = &first->GetDataContainer();
  ASSERT_EQ(&second->GetDataContainer(), shared);
  EXPECT_EQ(shared->GetCountOwners(), 2);

  const std::uint8_t* pointer = nullptr;
  switch (c.Access) {
    case TAccess::Read:
      pointer = second->ByteRead();
      break;
    case TAccess::Write:
      pointer = second->ByteWrite();
      break;
    case TAccess::Modify:
      pointer = second->ByteModify();
      break;
  }
  EXPECT_EQ(&second->GetDataContainer() != shared, c.NewBlock);
  EXPECT_EQ(pointer, second->GetDataContainer().GetData());
  EXPECT_EQ(&first->GetDataContainer(), shared);
  EXPECT_EQ(Contents(*second), c.Expected);
  EXPECT_EQ(Contents(*first), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(shared->GetCountOwners(), c.NewBlock ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Accesses, CopyOnWrite,
                         ::testing::Values(TShareCase{TAccess::Read, false, {1, 2, 3, 4}},
                                           TShareCase{TAccess::Write, true, {0, 0, 0, 0}},
                                           TShareCase{TAccess::Modify, true, {1, 2, 3, 4}}));

// As the only owner, MakeUnique(true) returns false because no new block is needed, and the write
// lands in the same block.
TEST(NXSimpleDataBuffer, ABufferAloneOnItsBlockWritesInPlace) {
  auto buffer = MakeBuffer({5, 6});
  TNXSmartBuffer* block = &buffer->GetDataContainer();
  EXPECT_FALSE(buffer->MakeUnique(true));
  buffer->ByteWrite()[0] = 9;
  EXPECT_EQ(&buffer->GetDataContainer(), block);
  EXPECT_EQ(Contents(*buffer), (Bytes{9, 6}));
}

// RemoveOwnerShip leaves the copy referencing the block, since both are counted as transports, but
// no longer as an owner. The owner is therefore alone and modifies in place, and the transport
// sees the new byte.
TEST(NXSimpleDataBuffer, ATransportDoesNotStopTheOwnerFromWritingInPlace) {
  auto owner = MakeBuffer({1, 2});
  auto transport = CopyOf(*owner);
  transport->RemoveOwnerShip();
  EXPECT_FALSE(transport->OwnsData());
  TNXSmartBuffer* block = &owner->GetDataContainer();
  EXPECT_EQ(block->GetCountOwners(), 1);
  EXPECT_EQ(block->GetCountTransports(), 2);
  owner->ByteModify()[0] = 7;
  EXPECT_EQ(&owner->GetDataContainer(), block);
  EXPECT_EQ(Contents(*transport), (Bytes{7, 2}));
}

// Dropping one of two sharers leaves one transport on the block, so the reference taken here stays
// valid until the second release.
TEST(NXSimpleDataBuffer, TheLastBufferFreesTheBlock) {
  auto first = MakeBuffer({1});
  auto second = CopyOf(*first);
  TNXSmartBuffer& block = first->GetDataContainer();
  first.reset();
  EXPECT_EQ(block.GetCountTransports(), 1);
  second.reset();  // frees the block: ASan reports a leak or a use otherwise
}

// ByteData only records the mode. The copy-on-write happens when GetBytes hands out the pointer,
// not when the access object is made. Read alone or no mode returns the shared pointer; Read with
// Write returns a private copy. An access object used after its buffer is released raises
// EAssertionFailed.
TEST(NXSimpleDataBuffer, AccessObjectsApplyTheirModeWhenTheyHandOutThePointer) {
  auto first = MakeBuffer({1, 2, 3});
  auto second = CopyOf(*first);
  TNXSmartBuffer* shared = &first->GetDataContainer();

  auto write = second->ByteData({TBufferAccessMode::Write});
  EXPECT_EQ(&second->GetDataContainer(), shared);
  EXPECT_EQ(write->GetByteSize(), 3u);
  EXPECT_EQ(write->GetSize(), 3u);
  std::uint8_t* bytes = write->GetBytes();
  EXPECT_NE(&second->GetDataContainer(), shared);
  EXPECT_EQ(bytes, second->GetDataContainer().GetData());

  auto third = CopyOf(*first);
  auto read = third->ByteData({TBufferAccessMode::Read});
  EXPECT_EQ(read->GetBytes(), first->ByteRead());
  auto none = third->ByteData({});
  EXPECT_EQ(none->GetBytes(), first->ByteRead());
  auto modify = third->ByteData({TBufferAccessMode::Read, TBufferAccessMode::Write});
  EXPECT_NE(modify->GetBytes(), first->ByteRead());
  EXPECT_EQ(Contents(*third), (Bytes{1, 2, 3}));

  third.reset();
  EXPECT_THROW(modify->GetBytes(), EAssertionFailed);
}

// ---------------------------------------------------------------------------------------------
// Assign, IsEqual, CopyTo

TEST(NXSimpleDataBuffer, AssignSharesTheOtherBlockWithoutCopyingBytes) {
  // Assign makes the target share the source's block with no byte copy: same container, same
  // pointer. It also takes the custom item and fires one change notification.
  auto target = MakeBuffer({1, 2, 3});
  auto source = MakeBuffer({4, 5});
  source->AddCustom(MakeBuffer({9}));
  int changes = 0;
  target->AddChangeNotify([&] { ++changes; });

  target->Assign(source);
  EXPECT_EQ(&target->GetDataContainer(), &source->GetDataContainer());
  EXPECT_EQ(target->GetByteSize(), 2u);
  EXPECT_EQ(target->ByteRead(), source->ByteRead());
  EXPECT_EQ(target->GetCustomCount(), 1);
  EXPECT_EQ(changes, 1);

  // Assigning again from the same source, or from itself, fires nothing and leaves the owner count
  // at 2.
  target->Assign(source);  // already sharing: no change step
  target->Assign(target);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(source->GetDataContainer().GetCountOwners(), 2);
}

// CreateUniversal and CreateCopy of a buffer both share its block and take its custom item; a
// TNXData that is not a buffer raises EIntfCastError.
TEST(NXSimpleDataBuffer, UniversalCopiesShareTheBlockOfABufferAndRefuseAnyOtherDatum) {
  auto source = MakeBuffer({1, 2, 3});
  source->AddCustom(MakeBuffer({9}));
  for (const auto& copy :
       {TNXGenericBuffer::CreateUniversal(source), TNXGenericBuffer::CreateCopy(source)}) {
    EXPECT_EQ(&copy->GetDataContainer(), &source->GetDataContainer());
    EXPECT_EQ(Contents(*copy), Bytes({1, 2, 3}));
    EXPECT_EQ(copy->GetCustomCount(), 1);
  }
  EXPECT_THROW(TNXGenericBuffer::CreateUniversal(std::make_shared<TNXData>()), EIntfCastError);
}

// Sizes and bytes must both match, so a trailing zero makes buffers differ, while two empty
// buffers are equal.
TEST(NXSimpleDataBuffer, IsEqualComparesSizeAndBytes) {
  EXPECT_TRUE(MakeBuffer({})->IsEqual(MakeBuffer({})));
  EXPECT_TRUE(MakeBuffer({1, 2})->IsEqual(MakeBuffer({1, 2})));
  EXPECT_FALSE(MakeBuffer({1, 2})->IsEqual(MakeBuffer({1, 3})));
  EXPECT_FALSE(MakeBuffer({1, 2})->IsEqual(MakeBuffer({1, 2, 0})));
}

struct TCopyCase {
  // Start in the 4-byte source, start in the 3-byte destination, and number of bytes to copy.
  std::uint32_t Index, DestIndex, Count;
  bool Fits;
};

void PrintTo(const TCopyCase& c, std::ostream* out) {
  *out << c.Index << "->" << c.DestIndex << "x" << c.Count;
}

class CopyTo : public ::testing::TestWithParam<TCopyCase> {};

// A refused copy throws ERangeError before the destination leaves its sharer's block. A successful
// copy writes only the destination's private copy.
TEST_P(CopyTo, CopiesWithinBothBuffersOrRaisesWithoutTouchingThem) {
  const TCopyCase& c = GetParam();
  auto source = MakeBuffer({1, 2, 3, 4});
  auto dest = MakeBuffer({0, 0, 0});
  auto destSharer = CopyOf(*dest);
  if (!c.Fits) {
    EXPECT_THROW(source->CopyTo(c.Index, dest, c.DestIndex, c.Count), ERangeError);
    EXPECT_EQ(&dest->GetDataContainer(), &destSharer->GetDataContainer());
    return;
  }
  source->CopyTo(c.Index, dest, c.DestIndex, c.Count);
  Bytes expected{0, 0, 0};
  for (std::uint32_t i = 0; i < c.Count; ++i)
    expected[c.DestIndex + i] = Contents(*source)[c.Index + i];
  EXPECT_EQ(Contents(*dest), expected);
  EXPECT_EQ(Contents(*destSharer), (Bytes{0, 0, 0}));
}

// 2 + 3 overruns the source and 1 + 3 overruns the destination. Index 4 with count 0 at the very
// end is allowed, and a start of 0xFFFFFFFF is refused on either side.
INSTANTIATE_TEST_SUITE_P(Ranges, CopyTo,
                         ::testing::Values(TCopyCase{1, 0, 3, true}, TCopyCase{0, 1, 2, true},
                                           TCopyCase{4, 3, 0, true}, TCopyCase{2, 0, 3, false},
                                           TCopyCase{0, 1, 3, false},
                                           TCopyCase{0xFFFFFFFF, 0, 2, false},
                                           TCopyCase{0, 0xFFFFFFFF, 2, false}));

// The ranges overlap within one buffer, and the result matches reading all four bytes before
// writing any. The sharer keeps the original bytes.
TEST(NXSimpleDataBuffer, CopyToItselfMovesOverlappingBytes) {
  auto buffer = MakeBuffer({1, 2, 3, 4, 5});
  auto sharer = CopyOf(*buffer);
  buffer->CopyTo(0, buffer, 1, 4);
  EXPECT_EQ(Contents(*buffer), (Bytes{1, 1, 2, 3, 4}));
  EXPECT_EQ(Contents(*sharer), (Bytes{1, 2, 3, 4, 5}));
}

// ---------------------------------------------------------------------------------------------
// Resize

struct TResizeCase {
  const char* Name;
  bool Shared;
  bool Preserve;
  std::uint32_t From;  // size before (the block holds 4 bytes 1..4, shrunk to From)
  std::uint32_t To;
  // Resize's expected result, and whether exactly one change notification fires.
  bool Changed;
  // Whether the buffer still holds the same data container object afterwards.
  bool SameBlock;
  Bytes Expected;
};

void PrintTo(const TResizeCase& c, std::ostream* out) {
  *out << c.Name;
}

class Resize : public ::testing::TestWithParam<TResizeCase> {};

TEST_P(Resize, FollowsTheFiveCases) {
  const TResizeCase& c = GetParam();
  auto buffer = MakeBuffer({1, 2, 3, 4});
  // Shrinking with preserve first keeps the 4-byte block, so From below 4 leaves spare capacity.
  if (c.From != 4) buffer->Resize(c.From, true);
  auto sharer = c.Shared ? CopyOf(*buffer) : nullptr;
  TNXSmartBuffer* block = &buffer->GetDataContainer();
  int changes = 0;
  buffer->AddChangeNotify([&] { ++changes; });

  EXPECT_EQ(buffer->Resize(c.To, c.Preserve), c.Changed);
  EXPECT_EQ(buffer->GetSize(), c.To);
  EXPECT_EQ(&buffer->GetDataContainer() == block, c.SameBlock);
  EXPECT_EQ(changes, c.Changed ? 1 : 0);
  EXPECT_EQ(Contents(*buffer), c.Expected);
  // A kept block keeps its 4-byte capacity; a new block is exactly To bytes.
  if (c.SameBlock)
    EXPECT_EQ(buffer->GetDataContainer().GetSize(), 4u);
  else
    EXPECT_EQ(buffer->GetDataContainer().GetSize(), c.To);
  // The sharer is taken after the pre-shrink, so it must keep the old block and the From size.
  if (sharer) {
    EXPECT_EQ(&sharer->GetDataContainer(), block);
    EXPECT_EQ(sharer->GetSize(), c.From);
  }
}

// Both resizes to zero report a change and keep the block, and the same size returns false.
// Shrinking with preserve keeps even a shared block. Growing within the 4-byte capacity keeps the
// block only when alone, exposing the old byte 3. Growing past capacity, or any resize without
// preserve, gets a new block with zeros wherever nothing was preserved.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resize,
    ::testing::Values(
        TResizeCase{"ToZeroKeepsTheBlock", false, true, 4, 0, true, true, {}},
        TResizeCase{"ToZeroWhenEmptyStillChanges", false, false, 0, 0, true, true, {}},
        TResizeCase{"SameSizeChangesNothing", true, false, 4, 4, false, true, {1, 2, 3, 4}},
        TResizeCase{"ShrinkPreservingKeepsASharedBlock", true, true, 4, 2, true, true, {1, 2}},
        TResizeCase{"ShrinkPreservingKeepsAPrivateBlock", false, true, 4, 2, true, true, {1, 2}},
        TResizeCase{"GrowWithinCapacityAlone", false, true, 2, 3, true, true, {1, 2, 3}},
        TResizeCase{"GrowWithinCapacityShared", true, true, 2, 3, true, false, {1, 2, 3}},
        TResizeCase{"GrowPastCapacityAlone", false, true, 4, 6, true, false, {1, 2, 3, 4, 0, 0}},
        TResizeCase{"GrowShared", true, true, 4, 6, true, false, {1, 2, 3, 4, 0, 0}},
        TResizeCase{"ShrinkWithoutPreserving", false, false, 4, 2, true, false, {0, 0}},
        TResizeCase{"GrowWithoutPreserving", true, false, 4, 5, true, false, {0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(NXSimpleDataBuffer, ResizeBeyondTheElementLimitRaisesOutOfMemory) {
  auto buffer = MakeBuffer({1});
  // 0x80000000 bytes is refused with EOutOfMemory, and the contents stay as they were.
  EXPECT_THROW(buffer->Resize(0x80000000u, false), EOutOfMemory);
  EXPECT_EQ(Contents(*buffer), (Bytes{1}));
}

// ---------------------------------------------------------------------------------------------
// Sequence stamp

TEST(NXSimpleDataBuffer, SequenceStampBelongsToTheBlock) {
  // The stamp lives on the block, so the sharer sees the number set through the first buffer.
  // ByteModify moves the sharer to a new block with an unset stamp while the old stamp keeps 7.
  // Releasing the old block's last owner makes the held stamp raise EAssertionFailed.
  auto first = MakeBuffer({1, 2});
  auto second = CopyOf(*first);
  auto stamp = first->GetSequenceStampIntf();
  stamp->SetBufferNumberAvailable(true);
  stamp->SetBufferNumber(7);
  EXPECT_TRUE(second->GetSequenceStampIntf()->GetBufferNumberAvailable());
  EXPECT_EQ(second->GetSequenceStampIntf()->GetBufferNumber(), 7);

  second->ByteModify();
  EXPECT_FALSE(second->GetSequenceStampIntf()->GetBufferNumberAvailable());
  EXPECT_EQ(second->GetSequenceStampIntf()->GetBufferNumber(), 0);
  EXPECT_EQ(stamp->GetBufferNumber(), 7);

  first.reset();
  EXPECT_THROW(stamp->GetBufferNumber(), EAssertionFailed);
}

// ---------------------------------------------------------------------------------------------
// Raw files

class RawFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and different tests apart; TearDown
    // removes the folder with everything in it.
    FFolder = std::filesystem::temp_directory_path() /
              ("signal-raw-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(FFolder);
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }
  std::string PathOf(const char* name) const { return (FFolder / name).string(); }
  std::filesystem::path FFolder;
};

// SaveToFile writes exactly the buffer's bytes. LoadFromFile reads only as many as the target
// holds, 3 of the 4, into a private copy, leaving the sharer's zeros.
TEST_F(RawFiles, SaveWritesTheBytesAndLoadReadsAsManyAsTheBufferHolds) {
  const std::string path = PathOf("buffer.raw");
  MakeBuffer({1, 2, 3, 4})->SaveToFile(path);
  EXPECT_EQ(std::filesystem::file_size(path), 4u);

  auto smaller = MakeBuffer({0, 0, 0});
  auto sharer = CopyOf(*smaller);
  smaller->LoadFromFile(path);
  EXPECT_EQ(Contents(*smaller), (Bytes{1, 2, 3}));
  EXPECT_EQ(Contents(*sharer), (Bytes{0, 0, 0}));
}

// A missing file throws before the buffer leaves its sharer's block. A file shorter than the
// buffer throws after the two bytes read are stored, with the rest of the new block zero rather
// than 7. Saving into a folder that does not exist throws too.
TEST_F(RawFiles, LoadErrorsLeaveTheBufferOrWhatWasRead) {
  auto buffer = MakeBuffer({7, 7, 7, 7, 7});
  auto sharer = CopyOf(*buffer);
  EXPECT_THROW(buffer->LoadFromFile(PathOf("missing.raw")), Exception);
  EXPECT_EQ(&buffer->GetDataContainer(), &sharer->GetDataContainer());

  const std::string path = PathOf("short.raw");
  MakeBuffer({1, 2})->SaveToFile(path);
  EXPECT_THROW(buffer->LoadFromFile(path), Exception);
  EXPECT_EQ(Contents(*buffer), (Bytes{1, 2, 0, 0, 0}));
  EXPECT_THROW(buffer->SaveToFile(PathOf("no/such/folder.raw")), Exception);
}

}  // namespace
