/*
 * Tests the list of attached custom items on TNXData, using memory buffers as the data. MakeCopy
 * gives the copy its own list with a separate copy for each entry, even when one object was
 * attached twice. The copies share the source's data container. AssignData replaces the list, and
 * an abstract datum or a bad index raises.
 */
#include "BasicDataTypes.h"

#include <gtest/gtest.h>

#include "Exceptions.h"
#include "NXSimpleDataBuffer.h"

namespace {

std::shared_ptr<TNXMemoryBuffer> Bytes(std::uint32_t size) {
  return TNXMemoryBuffer::CreateSize(size);
}

TEST(BasicDataTypes, CopiesOfADatumGetTheirOwnListOfCopiedItems) {
  auto source = Bytes(4);
  auto attached = Bytes(8);
  source->AddCustom(attached);
  source->AddCustom(attached);
  ASSERT_EQ(source->GetCustomCount(), 2);
  EXPECT_EQ(source->GetCustom(0), source->GetCustom(1));

  auto copy = std::dynamic_pointer_cast<TNXMemoryBuffer>(source->MakeCopy());
  ASSERT_EQ(copy->GetCustomCount(), 2);
  auto copied = std::dynamic_pointer_cast<TNXMemoryBuffer>(copy->GetCustom(0));
  EXPECT_NE(copied, attached);
  EXPECT_NE(copy->GetCustom(0), copy->GetCustom(1));
  // The copied buffer refers to the same data container object as the original, so copying does
  // not duplicate the container.
  EXPECT_EQ(&copied->GetDataContainer(), &attached->GetDataContainer());

  copy->AddCustom(Bytes(1));
  EXPECT_EQ(copy->GetCustomCount(), 3);
  EXPECT_EQ(source->GetCustomCount(), 2);
}

TEST(BasicDataTypes, AssignDataReplacesTheListAndKeepsItWhenGivenItself) {
  auto datum = Bytes(1);
  datum->AddCustom(Bytes(1));
  // Assigning a datum to itself keeps its list, and assigning nullptr empties it.
  datum->AssignData(datum);
  EXPECT_EQ(datum->GetCustomCount(), 1);
  datum->AssignData(nullptr);
  EXPECT_EQ(datum->GetCustomCount(), 0);
}

TEST(BasicDataTypes, AbstractCopyAndBadIndexRaise) {
  auto plain = std::make_shared<TNXData>();
  EXPECT_THROW(plain->MakeCopy(), EAbstractError);
  plain->AddCustom(Bytes(1));
  try {
    // The index -1 appears as 4294967295 in the message, so it is shown as a 32-bit unsigned
    // value.
    plain->GetCustom(-1);
    FAIL();
  } catch (const ERangeError& error) {
    EXPECT_STREQ(error.what(), "Index out of range = 4294967295");
  }
  EXPECT_THROW(plain->GetCustom(1), ERangeError);
}

}  // namespace
