/*
 * Checks how enum ordinal names become display names, and that the coordinate offset calls its
 * change callback only when a setter alters a value. FillEnumNames takes prefix removal and word
 * splitting as two flags, tested here in all four combinations on hand-made names and on two real
 * enums.
 */
#include "NXFilterTypes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

TEST(FillEnumNames, ListsReadableNamesInOrdinalOrder) {
  // The vector starts with one entry, so matching exactly the thirteen names proves FillEnumNames
  // replaces the list rather than appending to it.
  std::vector<std::string> names = {"left over"};
  FillEnumNames(EnumInfo(TNXDisplayMarkerShape{}), names, true, true);
  EXPECT_THAT(names, ElementsAre("Point", "Circle", "Square", "Diamond", "Plus", "Cross", "Star",
                                 "Triangle Up", "Triangle Down", "Triangle Left", "Triangle Right",
                                 "H Line", "V Line"));
  FillEnumNames(EnumInfo(TNXCoordinateMode{}), names, true, false);
  EXPECT_EQ(names.front(), "LeftTop");
  EXPECT_EQ(names.back(), "Center");
  EXPECT_EQ(names.size(), 9u);
}

TEST(FillEnumNames, RemovesPrefixesAndSplitsWordsByCharacterCase) {
  // Prefix removal drops the leading lowercase run: msTriangleUp loses ms, 2dPlot loses 2d and
  // xwtFFT loses xwt. It stops one letter short of the end, so ab keeps b and x stays x. Splitting
  // puts a space before each capital after the first character, so FFT becomes F F T.
  const TEnumInfo info("TSample", {"msTriangleUp", "bsDiagCross", "x", "ab", "2dPlot", "xwtFFT"});
  struct TCase {
    bool removePrefix, splitWords;
    std::vector<std::string> expected;
  };
  for (const TCase& c : std::vector<TCase>{
           {false, false, {"msTriangleUp", "bsDiagCross", "x", "ab", "2dPlot", "xwtFFT"}},
           {true, false, {"TriangleUp", "DiagCross", "x", "b", "Plot", "FFT"}},
           {false, true, {"ms Triangle Up", "bs Diag Cross", "x", "ab", "2d Plot", "xwt F F T"}},
           {true, true, {"Triangle Up", "Diag Cross", "x", "b", "Plot", "F F T"}},
       }) {
    std::vector<std::string> names;
    FillEnumNames(info, names, c.removePrefix, c.splitWords);
    EXPECT_EQ(names, c.expected) << c.removePrefix << c.splitWords;
  }
}

TEST(Offsets, NotifyOnlyRealChanges) {
  int changes = 0;
  TNXCoordinateOffset offset([&] { ++changes; });
  // Setting the values the offset already holds must not call the callback.
  offset.SetCX(0);
  offset.SetCY(0);
  offset.SetCoordinateMode(TNXCoordinateMode::cmLeftTop);
  EXPECT_EQ(changes, 0);
  offset.SetCX(-5);
  offset.SetCY(3000);  // no clamping
  offset.SetCoordinateMode(TNXCoordinateMode::cmCenter);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(offset.GetCY(), 3000);
}
