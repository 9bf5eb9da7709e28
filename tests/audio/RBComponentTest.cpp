#include "RBComponent.h"

#include <gtest/gtest.h>

TEST(RectRound, RoundsHalvesToEven) {
  EXPECT_EQ(RectRound(0.5f, 1.5f, 2.5f, -1.5f), Rect(0, 2, 2, -2));
  EXPECT_EQ(RectRound(-0.5f, 3.5f, 2.4f, 2.6f), Rect(0, 4, 2, 3));
}

TEST(SysColorToRGB, ResolvesSystemColoursThroughTheTable) {
  ResetSysColors();
  EXPECT_EQ(SysColorToRGB(static_cast<TColor>(0xFF00000F)), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(SysColorToRGB(0x00FF0000), 0x00FF0000);
  EXPECT_EQ(SysColorToRGB(clNone), clNone);
  SetSysColor(COLOR_WINDOW, 0x123456);
  EXPECT_EQ(SysColorToRGB(clWindow), 0x123456);
  EXPECT_EQ(SysColorToRGB(SysColor(200)), clBlack);
  ResetSysColors();
  EXPECT_EQ(SysColorToRGB(clWindow), clWhite);
}

TEST(TRect, ExcludesRightAndBottom) {
  const TRect r = Rect(0, 0, 10, 10);
  EXPECT_TRUE(r.Contains({9, 9}));
  EXPECT_FALSE(r.Contains({10, 0}));
  EXPECT_EQ(r.Width(), 10);
  EXPECT_TRUE(Rect(5, 5, 5, 9).IsEmpty());
}
