#include "GraphicsTypes.h"

#include <array>
#include <atomic>
#include <cmath>

namespace {

// The usual light-theme values, index by index.
constexpr std::array<TColor, kSysColorCount> kDefaultSysColors = {
    0xC8C8C8,  // scroll bar
    0x000000,  // background
    0xD1B499,  // active caption
    0xDBCDBF,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xFCF7F4,  // inactive border
    0xABABAB,  // application workspace
    0xD77800,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x000000,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3D dark shadow
    0xE3E3E3,  // 3D light
    0x000000,  // info text
    0xE1FFFF,  // info background
    0x000000,  // (unused index 25)
    0xCC6600,  // hot light
    0xEAD1B9,  // gradient active caption
    0xF2E4D7,  // gradient inactive caption
    0xFF9933,  // menu highlight
    0xF0F0F0,  // menu bar
};

std::array<std::atomic<TColor>, kSysColorCount>& SysColorTable() {
  static std::array<std::atomic<TColor>, kSysColorCount> table;
  static const bool filled = [] {
    for (std::size_t i = 0; i < table.size(); ++i) table[i].store(kDefaultSysColors[i]);
    return true;
  }();
  (void)filled;
  return table;
}

int RoundHalfEven(float value) {
  return static_cast<int>(std::nearbyint(double{value}));
}

}  // namespace

TRect RectRound(float left, float top, float right, float bottom) {
  return {RoundHalfEven(left), RoundHalfEven(top), RoundHalfEven(right), RoundHalfEven(bottom)};
}

TColor GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return clBlack;
  return SysColorTable()[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void SetSysColor(int index, TColor color) {
  if (index < 0 || index >= kSysColorCount) return;
  SysColorTable()[static_cast<std::size_t>(index)].store(color, std::memory_order_relaxed);
}

void ResetSysColors() {
  for (int i = 0; i < kSysColorCount; ++i)
    SetSysColor(i, kDefaultSysColors[static_cast<std::size_t>(i)]);
}

TColor SysColorToRGB(TColor color) {
  if (color >= 0) return color;
  return GetSysColor(color & 0xFF);
}
