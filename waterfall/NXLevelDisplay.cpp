#include "NXLevelDisplay.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "ClassRegistry.h"
#include "MainThread.h"

namespace {

// A field read under its object's shared lock.
template <class V>
V Locked(const TLockPersistent& object, const V& field) {
  TReadSection section(object.GetLock());
  return field;
}

// The only float-to-int conversion of this unit: `whole` is already rounded or truncated; NaN
// gives 0 and values beyond the int range saturate.
inline int SaturateToInt(double whole) {
  if (std::isnan(whole)) return 0;
  if (whole <= double(INT_MIN)) return INT_MIN;
  if (whole >= double(INT_MAX)) return INT_MAX;
  return int(whole);
}

// Round half to even. Below 2^30, adding and taking away 2^52 leaves the nearest whole number,
// ties to even, as nearbyint does in the default rounding mode, without a library call per
// pixel; larger values, infinities and NaN go the saturating way.
inline int RoundInt(double value) {
  if (std::fabs(value) < 0x1p30) {
    const double shift = std::copysign(0x1p52, value);
    return int((value + shift) - shift);
  }
  return SaturateToInt(std::nearbyint(value));
}

int TruncInt(double value) {
  return SaturateToInt(std::trunc(value));
}

// A width the scale can be divided by.
bool UsableWidth(double maxValue) {
  return std::isfinite(maxValue) && maxValue != 0;
}

// A width the single-precision mappings can divide by and hold their step starts in.
bool UsableSingleWidth(double maxValue) {
  return UsableWidth(maxValue) && std::fabs(maxValue) <= double(FLT_MAX);
}

// The level clamped into the interval between 0 and `maxValue` (either order); NaN counts as 0.
// `maxValue` must be usable.
inline double ClampLevel(double value, double maxValue) {
  if (std::isnan(value)) return 0;
  const double low = maxValue > 0 ? 0 : maxValue, high = maxValue > 0 ? maxValue : 0;
  return value < low ? low : value > high ? high : value;
}

// The level as the single-precision mappings take it. A level beyond the single range becomes
// an infinity, which the mappings clamp to the scale's end like any level beyond it.
float ToSingle(double value) {
  if (std::isnan(value)) return 0;
  if (value > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (value < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return float(value);
}

struct TRGB {
  int Red = 0, Green = 0, Blue = 0;
};

TRGB SplitColor(TColor color) {
  const auto bits = std::uint32_t(color);
  return {int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF)};
}

// $00BBGGRR; each channel cut to its low byte.
TColor JoinColor(TRGB rgb) {
  return TColor((std::uint32_t(rgb.Red) & 0xFF) | ((std::uint32_t(rgb.Green) & 0xFF) << 8) |
                ((std::uint32_t(rgb.Blue) & 0xFF) << 16));
}

// $00RRGGBB, the byte order of a 32-bit screen pixel.
std::int32_t JoinPixel(TRGB rgb) {
  return std::int32_t(((std::uint32_t(rgb.Red) & 0xFF) << 16) |
                      ((std::uint32_t(rgb.Green) & 0xFF) << 8) | (std::uint32_t(rgb.Blue) & 0xFF));
}

// Exchanges the low and the third byte: TColor to pixel order and back.
std::int32_t SwapRedBlue(TColor color) {
  return JoinPixel(SplitColor(color));
}

constexpr int kRainbowTop = 1408;

// The rainbow index of a level, 0 .. 1408; a width that cannot be divided by gives 0.
inline int RainbowIndex(double value, double maxValue) {
  if (!UsableWidth(maxValue)) return 0;
  // The clamped level has the width's sign and is no larger, so the quotient lies in 0 .. 1.
  return RoundInt(ClampLevel(value, maxValue) / maxValue * kRainbowTop);
}

// Six bands of 256 indexes, the last one cut at 128.
TRGB RainbowColor(int index) {
  const int d = index & 0xFF;
  switch (index >> 8) {
    case 0:
      return {0, 0, d};  // black to blue
    case 1:
      return {0, d, 255};  // blue to cyan
    case 2:
      return {0, 255, 255 - d};  // cyan to green
    case 3:
      return {d, 255, 0};  // green to yellow
    case 4:
      return {255, 255 - d, 0};  // yellow to red
    default:
      return {255, 0, d};  // red to half magenta
  }
}

// The rainbow in both layouts, built once: the renderer maps every pixel through it.
struct TRainbowTables {
  TRainbowTables() {
    for (int index = 0; index <= kRainbowTop; ++index) {
      Colors[size_t(index)] = JoinColor(RainbowColor(index));
      Pixels[size_t(index)] = JoinPixel(RainbowColor(index));
    }
  }
  std::array<TColor, kRainbowTop + 1> Colors;
  std::array<std::int32_t, kRainbowTop + 1> Pixels;
};

// Built during static initialisation; it depends on nothing else.
const TRainbowTables kRainbow;

void AssertGuiThread() {
  assert(IsMainThread() && "the level scale is used on the GUI thread only");
}

}  // namespace

const std::vector<TColor>& GetLevelPalette() {
  static const std::vector<TColor> palette = {
      clBlack,  clBlue,   clLime,    clYellow, clRed,  clAqua, TColor(0xF0FBFF), clOlive, clWhite,
      clSilver, clPurple, clFuchsia, clAqua,   clTeal, clNavy};
  return palette;
}

// ---------------------------------------------------------------------------------------------
// User colours

TNXLevelDisplayColor::TNXLevelDisplayColor(TLockCollection& collection)
    : TLockCollectionItem(collection) {}

const TClassInfo& TNXLevelDisplayColor::StaticClassInfo() {
  using T = TNXLevelDisplayColor;
  static const TClassInfo info =
      TClassBuilder<T>("TNXLevelDisplayColor", TLockCollectionItem::StaticClassInfo())
          .Property("Color", &T::GetColor, &T::SetColor)
          .Stored(true)
          .Build();
  return info;
}

TColor TNXLevelDisplayColor::GetColor() const {
  return Locked(*this, FColor);
}

void TNXLevelDisplayColor::SetColor(TColor value) {
  if (Setter(FColor, value))
    static_cast<TNXLevelDisplayColors&>(GetCollection()).GetView().FullRedraw();
}

TNXLevelDisplayColors::TNXLevelDisplayColors(TNXBasicLevelDisplayLevelView& owner,
                                             std::shared_ptr<IChangeNotifyLock> lock)
    : TTypedCollection<TNXLevelDisplayColor>(&owner, std::move(lock)), FView(owner) {}

const TClassInfo& TNXLevelDisplayColors::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXLevelDisplayColors>(
                                     "TNXLevelDisplayColors", TLockCollection::StaticClassInfo())
                                     .Build();
  return info;
}

int TNXLevelDisplayColors::GetCountOfColor(const TLockCollectionItem* otherItem,
                                           TColor color) const {
  int count = 0;
  for (int i = 0; i < Count(); ++i) {
    const TNXLevelDisplayColor& item = GetItem(i);
    if (&item != otherItem && item.GetColor() == color) ++count;
  }
  return count;
}

TColor TNXLevelDisplayColors::GetLeastUsedColor(const TLockCollectionItem* newItem,
                                                const std::vector<TColor>& palette) const {
  TColor result = clRed;
  int best = 22000;
  for (TColor color : palette) {
    const int count = GetCountOfColor(newItem, color);
    if (count < best) {
      result = color;
      best = count;
    }
  }
  return result;
}

void TNXLevelDisplayColors::ItemAdded(TLockCollectionItem& item) {
  TTypedCollection<TNXLevelDisplayColor>::ItemAdded(item);
  static_cast<TNXLevelDisplayColor&>(item).SetColor(GetLeastUsedColor(&item, GetLevelPalette()));
  FView.BuildColorCache();
  FView.RecalcOwner();
}

void TNXLevelDisplayColors::Update(TLockCollectionItem* item) {
  TTypedCollection<TNXLevelDisplayColor>::Update(item);
  FView.BuildColorCache();
  FView.FullRedraw();
}

// ---------------------------------------------------------------------------------------------
// The view's colour scale

TNXBasicLevelDisplayLevelView::TNXBasicLevelDisplayLevelView(TNXBasicDataDisplay& display,
                                                             TNXLevelFunc minFunc,
                                                             TNXLevelFunc maxFunc,
                                                             TNXGetValueAtFunc getValueAtFunc)
    : TNXOptionalView(display, display.GetSharedLock()),
      FMinFunc(std::move(minFunc)),
      FMaxFunc(std::move(maxFunc)),
      FGetValueAtFunc(std::move(getValueAtFunc)),
      FColors(*this, display.GetSharedLock()) {
  SetAlignDefault(TNXViewAlign::vaRight);
}

const TClassInfo& TNXBasicLevelDisplayLevelView::StaticClassInfo() {
  using T = TNXBasicLevelDisplayLevelView;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicLevelDisplayLevelView", TNXOptionalView::StaticClassInfo())
          .Property("BarWidth", &T::GetBarWidth, &T::SetBarWidth, 14)
          .Property("GrayScale", &T::GetGrayScale, &T::SetGrayScale, false)
          .Collection("Colors", &T::GetColors)
          .Build();
  return info;
}

int TNXBasicLevelDisplayLevelView::GetBarWidth() const {
  return Locked(*this, FBarWidth);
}

void TNXBasicLevelDisplayLevelView::SetBarWidth(int value) {
  if (Setter(FBarWidth, value)) RecalcOwner();
}

bool TNXBasicLevelDisplayLevelView::GetGrayScale() const {
  return Locked(*this, FGrayScale);
}

void TNXBasicLevelDisplayLevelView::SetGrayScale(bool value) {
  AssertGuiThread();
  if (Setter(FGrayScale, value)) FullRedraw();
}

TColor TNXBasicLevelDisplayLevelView::ValueToColor(double value, double maxValue) {
  if (FGrayScale) return GrayColor(value, maxValue);
  if (!FColorCacheValid) BuildColorCache();
  if (FCachedColors.size() >= 2) return InterpolateColor(ToSingle(value), maxValue);
  if (FCachedColors.size() == 1) return SingleColorScale(ToSingle(value), maxValue);
  return DefaultValueToColor(value, maxValue);
}

std::int32_t TNXBasicLevelDisplayLevelView::ValueToColorGBR(double value, double maxValue) const {
  if (FGrayScale) return GrayColor(value, maxValue);  // grey reads the same in both layouts
  // The cache's own length decides, so no read can pass its end.
  if (FCachedColors.size() >= 2) return SwapRedBlue(InterpolateColor(ToSingle(value), maxValue));
  return kRainbow.Pixels[size_t(RainbowIndex(value, maxValue))];
}

TColor TNXBasicLevelDisplayLevelView::DefaultValueToColor(double value, double maxValue) const {
  const int index = maxValue == 0 ? kRainbowTop / 2 : RainbowIndex(value, maxValue);
  return kRainbow.Colors[size_t(index)];
}

TColor TNXBasicLevelDisplayLevelView::GrayColor(double value, double maxValue) const {
  if (!UsableWidth(maxValue)) return clBlack;
  const int grey = RoundInt(ClampLevel(value, maxValue) / maxValue * 255) & 0xFF;
  return JoinColor({grey, grey, grey});
}

TColor TNXBasicLevelDisplayLevelView::SingleColorScale(float value, double maxValue) const {
  if (FCachedColors.empty() || !UsableSingleWidth(maxValue)) return clBlack;
  const float ratio = float(ClampLevel(value, maxValue) / maxValue);
  const TRGB color = SplitColor(FCachedColors.front());
  return JoinColor({RoundInt(double(ratio) * color.Red), RoundInt(double(ratio) * color.Green),
                    RoundInt(double(ratio) * color.Blue)});
}

TColor TNXBasicLevelDisplayLevelView::InterpolateColor(float value, double maxValue) const {
  if (FCachedColors.empty()) return clBlack;
  if (FCachedColors.size() == 1 || !UsableSingleWidth(maxValue)) return FCachedColors.front();
  const int steps = int(FCachedColors.size()) - 1;
  const double level = ClampLevel(value, maxValue);
  const float ratio = float(level / maxValue);
  int step = ratio == 1.0f ? steps - 1 : TruncInt(float(level / maxValue * steps));
  // Rounding just below the top can reach the last colour's index; it starts no step.
  step = std::clamp(step, 0, steps - 1);
  const float start = float(maxValue * step / steps);
  const float difference = float(level - start);
  const float fraction = float(difference / (maxValue / steps));
  const TRGB from = SplitColor(FCachedColors[size_t(step)]);
  const TRGB to = SplitColor(FCachedColors[size_t(step) + 1]);
  const auto channel = [fraction](int low, int high) {
    return low + RoundInt(double(fraction) * (high - low));
  };
  return JoinColor(
      {channel(from.Red, to.Red), channel(from.Green, to.Green), channel(from.Blue, to.Blue)});
}

void TNXBasicLevelDisplayLevelView::BuildColorCache() {
  AssertGuiThread();
  FCachedColors.resize(size_t(FColors.Count()));
  for (int i = 0; i < FColors.Count(); ++i)
    FCachedColors[size_t(i)] = SysColorToRGB(FColors.GetItem(i).GetColor());
  FColorCacheValid = true;
}

void TNXBasicLevelDisplayLevelView::FullRedraw() {
  AssertGuiThread();
  GetDisplay().InvalidateFullRedraw();
  RecalcOwner();
}
