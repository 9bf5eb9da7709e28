#include "Guid.h"

#include <gtest/gtest.h>

#include <map>

TEST(Guid, ParsesAndPrintsTheBracedTextInUpperCase) {
  constexpr TGUID pcm = FJGuid("{00000001-0000-0010-8000-00aa00389b71}");
  static_assert(pcm.D1 == 1 && pcm.D2 == 0 && pcm.D3 == 0x10 && pcm.D4[0] == 0x80 &&
                pcm.D4[7] == 0x71);
  EXPECT_EQ(GuidToString(pcm), "{00000001-0000-0010-8000-00AA00389B71}");
  // The stored layout: little-endian fields, then the eight bytes as written.
  const unsigned char stored[16] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                    0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  EXPECT_EQ(std::memcmp(&pcm, stored, sizeof stored), 0);
}

TEST(Guid, OrdersForMapsAndComparesByValue) {
  constexpr TGUID a = FJGuid("{11111111-0000-0000-0000-000000000001}");
  constexpr TGUID b = FJGuid("{11111111-0000-0000-0000-000000000002}");
  std::map<TGUID, int, TGUIDLess> map{{b, 2}, {a, 1}};
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(a), 1);
  EXPECT_TRUE(a == FJGuid("{11111111-0000-0000-0000-000000000001}"));
  EXPECT_FALSE(a == b);
}
