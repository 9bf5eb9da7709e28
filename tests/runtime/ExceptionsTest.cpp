/*
 * Checks that RuntimeAssert throws EAssertionFailed, with a message naming the unit and the line,
 * only when its condition is false. The static_assert then checks that each listed runtime error
 * type derives from Exception.
 */
#include "Exceptions.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(Exceptions, AssertionNamesTextUnitAndLine) {
  try {
    RuntimeAssert(false, "NXSimpleDataBuffer", 4543);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& error) {
    EXPECT_STREQ(error.what(), "Echec de l'assertion (NXSimpleDataBuffer, line 4543)");
  }
  EXPECT_NO_THROW(RuntimeAssert(true, "NXSimpleDataBuffer", 4543));
}

// Callers catch the runtime's errors by its base.
static_assert(std::is_base_of_v<Exception, ERangeError> &&
              std::is_base_of_v<Exception, EOutOfMemory> &&
              std::is_base_of_v<Exception, EDivByZero> &&
              std::is_base_of_v<Exception, EIntfCastError> &&
              std::is_base_of_v<Exception, EAbstractError> &&
              std::is_base_of_v<Exception, EAssertionFailed>);
