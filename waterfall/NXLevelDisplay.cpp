/*
 * Turns levels into colours for a level view, a colour bar with an axis and a caption set beside a
 * data display's plot, and draws and lays out that view and handles the mouse over it. The scale's
 * ends come from FMinFunc and FMaxFunc, given at construction, and the level under the mouse comes
 * from FGetValueAtFunc. ValueToColor and ValueToColorGBR pick one of four mappings: grey, a blend
 * of the user colours cached in FCachedColors, a ramp to a single user colour, or the built-in
 * rainbow tables. The colour collection rebuilds that cache whenever an item is added or updated.
 * Draw paints the background, the tracking line, the bar (one ValueToColor call per pixel), the
 * axis and the caption, and every mouse event re-runs ButtonHitTest so the caption can act as a
 * button.
 */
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
#include "NXDataDisplayHelpers.h"
#include "NXNumberFormat.h"

namespace {

// The only float-to-int conversion of this unit: `whole` is already rounded or truncated; NaN
// gives 0 and values beyond the int range saturate.
inline int SaturateToInt(double whole) {
  // NaN is tested first because every comparison with NaN is false, so it would slip past both
  // range checks and reach the int conversion.
  if (std::isnan(whole)) return 0;
  // Converting a double outside the int range is undefined behaviour, so the ends saturate
  // instead: 3e9 gives INT_MAX. Both limits are exact doubles, so these comparisons are exact.
  if (whole <= double(INT_MIN)) return INT_MIN;
  if (whole >= double(INT_MAX)) return INT_MAX;
  return int(whole);
}

// Round half to even. Below 2^30, adding and taking away 2^52 leaves the nearest whole number,
// ties to even, as nearbyint does in the default rounding mode, without a library call per
// pixel; larger values, infinities and NaN go the saturating way.
inline int RoundInt(double value) {
  // Example: 2.5 + 2^52 rounds to the even neighbour 2^52 + 2, which gives 2, while 3.5 gives 4.
  // Keeping |value| below 2^30 keeps the result inside the int range.
  if (std::fabs(value) < 0x1p30) {
    // The shift takes the value's sign, so a negative value also lands where the spacing of
    // doubles is 1: -2.5 gives -2.
    const double shift = std::copysign(0x1p52, value);
    return int((value + shift) - shift);
  }
  // In the default rounding mode nearbyint also rounds ties to even, so both branches agree at the
  // 2^30 boundary.
  return SaturateToInt(std::nearbyint(value));
}

// Rounds toward zero, so -1.7 gives -1 and 1.7 gives 1. Used to pick the interpolation step.
int TruncInt(double value) {
  return SaturateToInt(std::trunc(value));
}

// A width the scale can be divided by.
bool UsableWidth(double maxValue) {
  // A zero width would divide by zero. An infinite width would turn every quotient into 0 or NaN.
  return std::isfinite(maxValue) && maxValue != 0;
}

// A width the single-precision mappings can divide by and hold their step starts in.
bool UsableSingleWidth(double maxValue) {
  // Above FLT_MAX the float casts in SingleColorScale and InterpolateColor would turn the width,
  // or a step start, into infinity.
  return UsableWidth(maxValue) && std::fabs(maxValue) <= double(FLT_MAX);
}

// The level clamped into the interval between 0 and `maxValue` (either order); NaN counts as 0.
// `maxValue` must be usable.
inline double ClampLevel(double value, double maxValue) {
  // Example with maxValue -5: low is -5 and high is 0, so 3 becomes 0, -7 becomes -5 and -2 stays
  // -2.
  if (std::isnan(value)) return 0;
  const double low = maxValue > 0 ? 0 : maxValue, high = maxValue > 0 ? maxValue : 0;
  return value < low ? low : value > high ? high : value;
}

// The level as the single-precision mappings take it. A level beyond the single range becomes
// an infinity, which the mappings clamp to the scale's end like any level beyond it.
float ToSingle(double value) {
  // NaN becomes 0, as ClampLevel does. Out-of-range values become explicit infinities because
  // casting such a double to float is not defined.
  if (std::isnan(value)) return 0;
  if (value > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (value < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return float(value);
}

// The channels are ints so that arithmetic on them can be done before JoinColor cuts each one back
// to a byte.
struct TRGB {
  int Red = 0, Green = 0, Blue = 0;
};

// Reads TColor as $00BBGGRR: the low byte is red. The top byte is dropped.
TRGB SplitColor(TColor color) {
  const auto bits = std::uint32_t(color);
  return {int(bits & 0xFF), int((bits >> 8) & 0xFF), int((bits >> 16) & 0xFF)};
}

// $00BBGGRR; each channel cut to its low byte.
TColor JoinColor(TRGB rgb) {
  // Masking wraps rather than clamps: a red of 256 comes out as 0. Callers therefore keep every
  // channel within 0..255.
  return TColor((std::uint32_t(rgb.Red) & 0xFF) | ((std::uint32_t(rgb.Green) & 0xFF) << 8) |
                ((std::uint32_t(rgb.Blue) & 0xFF) << 16));
}

// $00RRGGBB, the byte order of a 32-bit screen pixel.
std::int32_t JoinPixel(TRGB rgb) {
  // Same channels as JoinColor, with red and blue trading places. This is the layout
  // ValueToColorGBR hands to the renderer.
  return std::int32_t(((std::uint32_t(rgb.Red) & 0xFF) << 16) |
                      ((std::uint32_t(rgb.Green) & 0xFF) << 8) | (std::uint32_t(rgb.Blue) & 0xFF));
}

// Exchanges the low and the third byte: TColor to pixel order and back.
std::int32_t SwapRedBlue(TColor color) {
  // Example: TColor 0x0000FF (red in $00BBGGRR) becomes the pixel 0xFF0000.
  return JoinPixel(SplitColor(color));
}

// Five full bands of 256 indexes (1280) plus half a band (128) make 1408, the last index of the
// rainbow.
constexpr int kRainbowTop = 1408;

// The rainbow index of a level, 0 .. 1408; a width that cannot be divided by gives 0.
inline int RainbowIndex(double value, double maxValue) {
  // Example: level 250 of 1000 gives 0.25 × 1408 = 352, which falls in band 1 at offset 96, the
  // colour {0, 96, 255}.
  if (!UsableWidth(maxValue)) return 0;
  // The clamped level has the width's sign and is no larger, so the quotient lies in 0 .. 1.
  return RoundInt(ClampLevel(value, maxValue) / maxValue * kRainbowTop);
}

// Six bands of 256 indexes, the last one cut at 128.
TRGB RainbowColor(int index) {
  // index >> 8 selects the band and d is the position inside it. For 352 that is band 1 with d =
  // 96.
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
    // Only indexes 1280..1408 reach this case, so d runs 0..128 and the top index gives {255, 0,
    // 128}.
    default:
      return {255, 0, d};  // red to half magenta
  }
}

// The rainbow in both layouts, built once: the renderer maps every pixel through it.
struct TRainbowTables {
  // Fills all 1409 entries, 0 through kRainbowTop inclusive, in both layouts from the same
  // RainbowColor call.
  TRainbowTables() {
    for (int index = 0; index <= kRainbowTop; ++index) {
      Colors[size_t(index)] = JoinColor(RainbowColor(index));
      Pixels[size_t(index)] = JoinPixel(RainbowColor(index));
    }
  }
  // Colors serves DefaultValueToColor. Pixels serves ValueToColorGBR, so neither has to convert
  // per pixel.
  std::array<TColor, kRainbowTop + 1> Colors;
  std::array<std::int32_t, kRainbowTop + 1> Pixels;
};

// Built during static initialisation; it depends on nothing else.
const TRainbowTables kRainbow;

// assert is compiled out under NDEBUG, so this thread check only runs in debug builds.
void AssertGuiThread() {
  assert(IsMainThread() && "the level scale is used on the GUI thread only");
}

}  // namespace

// The palette GetLeastUsedColor chooses from when a user colour is added (see ItemAdded). It is a
// function-local static, built on the first call.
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
  return Locked(*FLock, FColor);
}

// A full redraw only follows when Setter reports that the colour actually changed. The owning view
// is reached through the collection's GetView.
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

// Counts every item except otherItem whose colour equals `color`. Passing a null otherItem counts
// all matching items, because no item's address equals null.
int TNXLevelDisplayColors::GetCountOfColor(const TLockCollectionItem* otherItem,
                                           TColor color) const {
  int count = 0;
  for (int i = 0; i < Count(); ++i) {
    const TNXLevelDisplayColor& item = GetItem(i);
    if (&item != otherItem && item.GetColor() == color) ++count;
  }
  return count;
}

// The new item is left out so that its own current colour does not count as used. LeastUsedColor
// then weighs the palette against the colours of the other items.
TColor TNXLevelDisplayColors::GetLeastUsedColor(const TLockCollectionItem* newItem,
                                                const std::vector<TColor>& palette) const {
  std::vector<TColor> used;
  for (int i = 0; i < Count(); ++i)
    if (&GetItem(i) != newItem) used.push_back(GetItem(i).GetColor());
  return LeastUsedColor(palette, used);
}

// The base ItemAdded runs first so the item is already in the collection. The cache is rebuilt
// after the colour is set so its length matches Count. RecalcOwner then refreshes the layout.
void TNXLevelDisplayColors::ItemAdded(TLockCollectionItem& item) {
  TTypedCollection<TNXLevelDisplayColor>::ItemAdded(item);
  static_cast<TNXLevelDisplayColor&>(item).SetColor(GetLeastUsedColor(&item, GetLevelPalette()));
  FView.BuildColorCache();
  FView.RecalcOwner();
}

// The cache is rebuilt before the redraw so the repainted bar already uses the changed colours.
void TNXLevelDisplayColors::Update(TLockCollectionItem* item) {
  TTypedCollection<TNXLevelDisplayColor>::Update(item);
  FView.BuildColorCache();
  FView.FullRedraw();
}

// ---------------------------------------------------------------------------------------------
// The view's colour scale

TNXBasicLevelDisplayLevelView::TNXBasicLevelDisplayLevelView(TNXDataDisplay& display,
                                                             TNXLevelFunc minFunc,
                                                             TNXLevelFunc maxFunc,
                                                             TNXGetValueAtFunc getValueAtFunc)
    : TNXTrackingOptionalAxis(display, display.GetSharedLock()),
      FDataDisplay(display),
      FMinFunc(std::move(minFunc)),
      FMaxFunc(std::move(maxFunc)),
      FGetValueAtFunc(std::move(getValueAtFunc)),
      FColors(*this, display.GetSharedLock()) {
  // A new level view sits on the display's right edge unless the user aligns it elsewhere.
  SetAlignDefault(TNXViewAlign::vaRight);
}

const TClassInfo& TNXBasicLevelDisplayLevelView::StaticClassInfo() {
  using T = TNXBasicLevelDisplayLevelView;
  // Registers BarWidth (default 14), GrayScale (default false) and the Colors collection for
  // streaming.
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicLevelDisplayLevelView", TNXTrackingOptionalAxis::StaticClassInfo())
          .Property("BarWidth", &T::GetBarWidth, &T::SetBarWidth, 14)
          .Property("GrayScale", &T::GetGrayScale, &T::SetGrayScale, false)
          .Collection("Colors", &T::GetColors)
          .Build();
  return info;
}

int TNXBasicLevelDisplayLevelView::GetBarWidth() const {
  return Locked(*FLock, FBarWidth);
}

// The bar width changes the view's size (see GetDefaultSize), so the owner's layout is
// recalculated.
void TNXBasicLevelDisplayLevelView::SetBarWidth(int value) {
  if (Setter(FBarWidth, value)) RecalcOwner();
}

bool TNXBasicLevelDisplayLevelView::GetGrayScale() const {
  return Locked(*FLock, FGrayScale);
}

// Checked here because FullRedraw invalidates the display, and that must happen on the GUI thread.
void TNXBasicLevelDisplayLevelView::SetGrayScale(bool value) {
  AssertGuiThread();
  if (Setter(FGrayScale, value)) FullRedraw();
}

// Example: with two or more cached colours every level is blended between them; with one, it is a
// ramp from black to that colour; with none, it comes from the rainbow. An invalid cache is
// rebuilt here first.
TColor TNXBasicLevelDisplayLevelView::ValueToColor(double value, double maxValue) {
  if (FGrayScale) return GrayColor(value, maxValue);
  if (!FColorCacheValid) BuildColorCache();
  if (FCachedColors.size() >= 2) return InterpolateColor(ToSingle(value), maxValue);
  if (FCachedColors.size() == 1) return SingleColorScale(ToSingle(value), maxValue);
  return DefaultValueToColor(value, maxValue);
}

// Being const, this cannot rebuild the cache. With fewer than two cached colours it returns the
// rainbow's pixel entry.
std::int32_t TNXBasicLevelDisplayLevelView::ValueToColorGBR(double value, double maxValue) const {
  if (FGrayScale) return GrayColor(value, maxValue);  // grey reads the same in both layouts
  // The cache's own length decides, so no read can pass its end.
  if (FCachedColors.size() >= 2) return SwapRedBlue(InterpolateColor(ToSingle(value), maxValue));
  // RainbowIndex keeps the index within 0..1408, which is inside the table.
  return kRainbow.Pixels[size_t(RainbowIndex(value, maxValue))];
}

TColor TNXBasicLevelDisplayLevelView::DefaultValueToColor(double value, double maxValue) const {
  // A zero width selects the middle of the rainbow, index 704 (band 2, d = 192), which is {0, 255,
  // 63}.
  const int index = maxValue == 0 ? kRainbowTop / 2 : RainbowIndex(value, maxValue);
  return kRainbow.Colors[size_t(index)];
}

TColor TNXBasicLevelDisplayLevelView::GrayColor(double value, double maxValue) const {
  if (!UsableWidth(maxValue)) return clBlack;
  // Example: level 500 of 1000 gives 127.5, which rounds half to even to 128, the grey 0x808080.
  // The mask has no effect because the clamp keeps the value in 0..255.
  const int grey = RoundInt(ClampLevel(value, maxValue) / maxValue * 255) & 0xFF;
  return JoinColor({grey, grey, grey});
}

// Scales each channel of the first cached colour by the level's share of the width. Example: pure
// red at half the width gives red 128 (127.5 rounded to even), and level 0 gives black.
TColor TNXBasicLevelDisplayLevelView::SingleColorScale(float value, double maxValue) const {
  if (FCachedColors.empty() || !UsableSingleWidth(maxValue)) return clBlack;
  const float ratio = float(ClampLevel(value, maxValue) / maxValue);
  const TRGB color = SplitColor(FCachedColors.front());
  return JoinColor({RoundInt(double(ratio) * color.Red), RoundInt(double(ratio) * color.Green),
                    RoundInt(double(ratio) * color.Blue)});
}

// Splits the width into n - 1 equal steps between neighbouring cached colours. Example: three
// colours, max 100, level 75: step = trunc(1.5) = 1, start = 50, fraction = 25 / 50 = 0.5, so the
// result is halfway from colour 1 to colour 2.
TColor TNXBasicLevelDisplayLevelView::InterpolateColor(float value, double maxValue) const {
  if (FCachedColors.empty()) return clBlack;
  if (FCachedColors.size() == 1 || !UsableSingleWidth(maxValue)) return FCachedColors.front();
  const int steps = int(FCachedColors.size()) - 1;
  const double level = ClampLevel(value, maxValue);
  const float ratio = float(level / maxValue);
  // At the very top the ratio is exactly 1, and truncation would give `steps`, which starts no
  // step. The level is instead placed at the end of the last step: for level 100 of 100 with three
  // colours, step 1, start 50 and fraction 1 give colour 2.
  int step = ratio == 1.0f ? steps - 1 : TruncInt(float(level / maxValue * steps));
  // Rounding just below the top can reach the last colour's index; it starts no step.
  step = std::clamp(step, 0, steps - 1);
  const float start = float(maxValue * step / steps);
  const float difference = float(level - start);
  const float fraction = float(difference / (maxValue / steps));
  const TRGB from = SplitColor(FCachedColors[size_t(step)]);
  const TRGB to = SplitColor(FCachedColors[size_t(step) + 1]);
  // A fraction of 0 gives the step's first colour and 1 gives its second, channel by channel.
  const auto channel = [fraction](int low, int high) {
    return low + RoundInt(double(fraction) * (high - low));
  };
  return JoinColor(
      {channel(from.Red, to.Red), channel(from.Green, to.Green), channel(from.Blue, to.Blue)});
}

// The cache is resized to the collection's count, so its length always follows the collection, and
// each user colour is stored as passed through SysColorToRGB. ValueToColorGBR relies on this
// length alone.
void TNXBasicLevelDisplayLevelView::BuildColorCache() {
  AssertGuiThread();
  FCachedColors.resize(size_t(FColors.Count()));
  for (int i = 0; i < FColors.Count(); ++i)
    FCachedColors[size_t(i)] = SysColorToRGB(FColors.GetItem(i).GetColor());
  FColorCacheValid = true;
}

// Invalidates the whole display first, then lets the owner recalculate its layout.
void TNXBasicLevelDisplayLevelView::FullRedraw() {
  AssertGuiThread();
  GetDisplay().InvalidateFullRedraw();
  RecalcOwner();
}

// ---------------------------------------------------------------------------------------------
// Axis and label settings

TNXBasicLevelAxis::TNXBasicLevelAxis(TNXBasicDataDisplay& display,
                                     std::shared_ptr<IChangeNotifyLock> lock)
    : TLockPersistent(std::move(lock), [&display] { display.InvalidateRecalc(); }),
      FDisplay(display) {
  // The change proc given to the base asks the display to recalculate. Routing font changes
  // through Changed sends them the same way.
  FFont.SetColorDefault(clWhite);
  FFont.OnChange = [this] { Changed(); };
}

const TClassInfo& TNXBasicLevelAxis::StaticClassInfo() {
  using T = TNXBasicLevelAxis;
  // Registers the axis properties with their stored defaults: white colour, precision 3, visible,
  // linear scale.
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicLevelAxis", TLockPersistent::StaticClassInfo())
          .Property("Color", &T::GetColor, &T::SetColor, clWhite)
          .Object("Font", &T::GetFont)
          .Property("Precision", &T::GetPrecision, &T::SetPrecision, 3)
          .Property("FixedPrecision", &T::GetFixedPrecision, &T::SetFixedPrecision, false)
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Property("ScaleMode", &T::GetScaleMode, &T::SetScaleMode, TNXScaleMode::smLinear)
          .Build();
  return info;
}

TColor TNXBasicLevelAxis::GetColor() const {
  return Locked(*FLock, FColor);
}

int TNXBasicLevelAxis::GetPrecision() const {
  return Locked(*FLock, FPrecision);
}

void TNXBasicLevelAxis::SetPrecision(int value) {
  // Example: -3 is stored as 0 and 25 as 18.
  Setter(FPrecision, std::clamp(value, 0, 18));
}

bool TNXBasicLevelAxis::GetFixedPrecision() const {
  return Locked(*FLock, FFixedPrecision);
}

bool TNXBasicLevelAxis::GetVisible() const {
  return Locked(*FLock, FVisible);
}

TNXScaleMode TNXBasicLevelAxis::GetScaleMode() const {
  return Locked(*FLock, FScaleMode);
}

const TClassInfo& TNXLevelAxis::StaticClassInfo() {
  using T = TNXLevelAxis;
  static const TClassInfo info =
      TClassBuilder<T>("TNXLevelAxis", TNXBasicLevelAxis::StaticClassInfo())
          .Property("Autoscale", &T::GetAutoscale, &T::SetAutoscale, true)
          .Property("Min", &T::GetMin, &T::SetMin, 0.0)
          .Property("Max", &T::GetMax, &T::SetMax, 1000.0)
          .Event("OnCustomLabel", &T::SetOnCustomLabel)
          .Build();
  return info;
}

bool TNXLevelAxis::GetAutoscale() const {
  return Locked(*FLock, FAutoscale);
}

double TNXLevelAxis::GetMin() const {
  return Locked(*FLock, FMin);
}

double TNXLevelAxis::GetMax() const {
  return Locked(*FLock, FMax);
}

TNXCustomAxisLabelEvent TNXLevelAxis::GetOnCustomLabel() const {
  return Locked(*FLock, FOnCustomLabel);
}

// If the write section does not open, the handler is left as it was and no change is reported.
// Changed runs after the section has closed, so the notification does not run while the lock is
// held.
void TNXLevelAxis::SetOnCustomLabel(TNXCustomAxisLabelEvent value) {
  {
    TWriteSection section(*FLock);
    if (!section) return;
    FOnCustomLabel = std::move(value);
  }
  Changed();
}

// Records a replacement tick text. TNXAxisDisplayLevelView::GetTickText clears the flag before
// calling OnCustomLabel and takes the text afterwards, so this is meant to be called from inside
// that handler.
void TNXLevelAxis::SetTickText(std::string value) {
  TWriteSection section(*FLock);
  if (!section) return;
  FNewText = true;
  FNewTickText = std::move(value);
}

void TNXLevelAxis::ClearNewText() {
  TWriteSection section(*FLock);
  FNewText = false;
}

// `text` is replaced only if a text was set since the last ClearNewText; otherwise it stays as
// formatted. The flag itself is not cleared here.
bool TNXLevelAxis::TakeNewText(std::string& text) const {
  TReadSection section(*FLock);
  if (!FNewText) return false;
  text = FNewTickText;
  return true;
}

TNXBasicLevelDisplayLabel::TNXBasicLevelDisplayLabel(std::shared_ptr<IChangeNotifyLock> lock,
                                                     TChangeProc onChange)
    : TNXBasicOptionalLabel(std::move(lock), std::move(onChange)) {
  // A level caption defaults to bold, size 10.
  GetFont()->SetStyleDefault({TFontStyle::fsBold});
  GetFont()->SetSizeDefault(10);
}

const TClassInfo& TNXBasicLevelDisplayLabel::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXBasicLevelDisplayLabel>("TNXBasicLevelDisplayLabel",
                                               TNXBasicOptionalLabel::StaticClassInfo())
          .Build();
  return info;
}

const TClassInfo& TNXLevelDisplayLabel::StaticClassInfo() {
  using T = TNXLevelDisplayLabel;
  static const TClassInfo info =
      TClassBuilder<T>("TNXLevelDisplayLabel", TNXBasicLevelDisplayLabel::StaticClassInfo())
          .Property("Text", &T::GetText, &T::SetText, std::string("Levels"))
          .Build();
  return info;
}

std::string TNXLevelDisplayLabel::GetText() const {
  return Locked(*FLock, FText);
}

// ---------------------------------------------------------------------------------------------
// The view's layout, drawing and mouse

bool TNXBasicLevelDisplayLevelView::GetIsVerticalAxis() const {
  // Left and right alignments put the bar upright and lay its axis out vertically.
  const TNXViewAlign align = GetAlign();
  return align == TNXViewAlign::vaLeft || align == TNXViewAlign::vaRight;
}

int TNXBasicLevelDisplayLevelView::GetAxisLength() const {
  return GetIsVerticalAxis() ? GetHeight() : GetWidth();
}

// Example: ends 0 and 1000 on a linear scale give 1000; on a log scale the range is the difference
// of SignedLog10 of the two ends.
double TNXBasicLevelDisplayLevelView::GetScaleRange(bool log) const {
  const double bottom = FMinFunc(), top = FMaxFunc();
  return log ? SignedLog10(top) - SignedLog10(bottom) : top - bottom;
}

// Formats both ends with the axis font and returns the wider width. The ends are taken to be the
// widest labels.
int TNXBasicLevelDisplayLevelView::WiderTickText() {
  TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
  const std::string bottom = GetTickText(FMinFunc()), top = GetTickText(FMaxFunc());
  canvas.SetFromDisplayFont(GetAxisFont());
  return std::max(canvas.TextWidth(bottom), canvas.TextWidth(top));
}

int TNXBasicLevelDisplayLevelView::GetTickLabelSize() {
  // In a horizontal layout labels sit side by side, so their width sets the spacing. In a vertical
  // layout they stack, so the height of "Xg" does.
  if (!GetIsVerticalAxis()) return WiderTickText();
  TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
  canvas.SetFromDisplayFont(GetAxisFont());
  return canvas.TextHeight("Xg");
}

unsigned TNXBasicLevelDisplayLevelView::GetLabelSpacing() {
  // At least 20 pixels: a label 13 pixels high gives 17, which becomes 20, while a label 40 pixels
  // wide gives 44.
  return unsigned(std::max(GetTickLabelSize() + 4, 20));
}

// Reads the axis settings once, so that one formatting pass uses one consistent set of them.
TNXBasicLevelDisplayLevelView::TTickTextSettings TNXBasicLevelDisplayLevelView::TickTextSettings(
    double min, double max) {
  TNXLevelAxis& axis = GetLevelAxis();
  TTickTextSettings settings;
  settings.Min = min;
  settings.Max = max;
  settings.FixedPrecision = axis.GetFixedPrecision();
  settings.Precision = std::uint32_t(axis.GetPrecision());
  settings.OnCustomLabel = axis.GetOnCustomLabel();
  return settings;
}

std::string TNXBasicLevelDisplayLevelView::GetTickText(double value) {
  // While DrawAxis runs a pass, FDrawingTicks supplies that pass's snapshot. Outside a pass, fresh
  // settings are built from the current ends.
  return FormatTickText(value,
                        FDrawingTicks ? *FDrawingTicks : TickTextSettings(FMinFunc(), FMaxFunc()));
}

double TNXBasicLevelDisplayLevelView::GetStep() {
  // The step is recomputed lazily and marked valid. Because a new step can change the layout, the
  // display is then asked to recalculate.
  if (!IsStepValid()) {
    FStep = CalcAutoStep();
    FValidStep = true;
    GetDisplay().InvalidateRecalc();
  }
  return FStep;
}

void TNXBasicLevelDisplayLevelView::InvalidateStep() {
  FValidStep = false;
  RecalcOwner();
}

// Example: vertical, bar 14, axis visible with ticks 30 wide, label 16 high: 18 + 39 = 57,
// FTrackSize = 55, then 57 + 18 = 75, returned as {75, -1}.
TSize TNXBasicLevelDisplayLevelView::GetDefaultSize() {
  TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
  const bool vertical = GetIsVerticalAxis();
  const bool axisVisible = GetLevelAxis().GetVisible();
  const bool labelVisible = FLevelLabel && FLevelLabel->GetVisible();
  int size = GetBarWidth() + 4;
  if (axisVisible) {
    if (vertical) {
      size += WiderTickText() + 9;
    } else {
      canvas.SetFromDisplayFont(GetAxisFont());
      size += canvas.TextHeight("Xg") + 2;
    }
  }
  // Taken before the caption is added, so the tracking line spans the bar and the tick area but
  // not the caption.
  FTrackSize = size - 2;
  if (labelVisible) {
    canvas.SetFromDisplayFont(*FLevelLabel->GetFont());
    size += canvas.TextHeight("Xg") + 2;
  }
  // With neither axis nor caption, 2 pixels of margin are added around the bar.
  if (!axisVisible && !labelVisible) size += 2;
  return vertical ? TSize{size, -1} : TSize{-1, size};
}

// One pixel less than the plot's extent along the axis. Example: plot Top 10, Bottom 310 gives
// 299. No plot, or an empty one, gives 0.
int TNXBasicLevelDisplayLevelView::BarLength() const {
  const TNXDisplayView* plot = GetDisplay().GetDataView();
  if (!plot) return 0;
  const TRect r = plot->GetDrawRect();
  return std::max(0, GetIsVerticalAxis() ? r.Bottom - r.Top - 1 : r.Right - r.Left - 1);
}

void TNXBasicLevelDisplayLevelView::Draw(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas,
                                         bool /*vertical*/, bool printing) {
  // The pen is reset first because the canvas is shared with the display's other views.
  canvas.GetPen().SetWidth(1);
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  TNXDisplayViewBackground& background = *GetBackground();
  if (!background.GetUseControlColor()) {
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetBrush().SetColor(background.GetColor());
    canvas.FillRect(GetDrawRect());
  }
  const int length = BarLength();
  // The tracking line is only drawn on screen, while the mouse is over the display.
  if (GetTrackCursor() && !printing && FDataDisplay.MouseIsIn()) DrawTrackLine(canvas, length);
  if (length != 0) DrawBar(canvas, length);
  // Pass 1 also draws the axis line along the bar's inner edge. DrawEx draws pass 0.
  DrawAxis(canvas, 1);
  if (FLevelLabel && FLevelLabel->GetVisible()) DrawCaption(canvas, printing);
}

void TNXBasicLevelDisplayLevelView::DrawEx(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas,
                                           bool /*vertical*/) {
  DrawAxis(canvas, 0);
}

// Example: ends 0 and 1000, level 250, length 299: p = round(74.75) = 75, so a vertical bar draws
// the line at plot.Top + 224, with higher levels nearer the top.
void TNXBasicLevelDisplayLevelView::DrawTrackLine(TRBCanvas& canvas, int length) {
  const TNXDisplayView* plotView = GetDisplay().GetDataView();
  if (!plotView) return;
  const TRect plot = plotView->GetDrawRect();
  if (!plot.Contains(FDataDisplay.GetIntegerMouseCursorPos())) return;
  const double bottom = FMinFunc(), top = FMaxFunc();
  // Only a finite level inside the scale has a place on the bar: the starting level and NaN
  // draw nothing.
  const double low = std::min(bottom, top), high = std::max(bottom, top);
  // A NaN level fails every comparison, so it is rejected explicitly along with levels outside the
  // scale.
  if (!std::isfinite(FCurrentLevelValue) || FCurrentLevelValue < low || FCurrentLevelValue > high)
    return;
  double width = top - bottom;
  // A zero width only gets this far when the level equals the bottom, and then p is 0.
  if (width == 0) width = 1;
  const int p = RoundInt((FCurrentLevelValue - bottom) / width * length);
  const TRect r = GetDrawRect();
  canvas.GetPen().SetColor(GetTrackColor());
  switch (GetAlign()) {
    case TNXViewAlign::vaRight:
    case TNXViewAlign::vaLeft: {
      const int y = plot.Top + length - p;
      // Rounding at the bar's ends could place the line outside the plot, so such a line is
      // skipped.
      if (y < plot.Top || y >= plot.Bottom) return;
      const bool right = GetAlign() == TNXViewAlign::vaRight;
      canvas.MoveTo(right ? r.Left + FTrackSize : r.Right - FTrackSize, y);
      canvas.LineTo(right ? r.Left + 4 : r.Right - 4, y);
      break;
    }
    case TNXViewAlign::vaTop:
    case TNXViewAlign::vaBottom: {
      const int x = plot.Left + p;
      if (x < plot.Left || x >= plot.Right) return;
      const bool topAlign = GetAlign() == TNXViewAlign::vaTop;
      canvas.MoveTo(x, topAlign ? r.Bottom - FTrackSize : r.Top + FTrackSize);
      canvas.LineTo(x, topAlign ? r.Bottom - 4 : r.Top + 4);
      break;
    }
  }
}

void TNXBasicLevelDisplayLevelView::DrawBar(TRBCanvas& canvas, int length) {
  const TRect plot = GetDisplay().GetDataView()->GetDrawRect();
  const TRect r = GetDrawRect();
  const int bar = GetBarWidth();
  // Read once so each of the length + 1 lines does not go back to the lock.
  const TNXViewAlign align = GetAlign();  // read once: each read takes the lock
  for (int i = 0; i <= length; ++i) {
    switch (align) {
      case TNXViewAlign::vaTop:
        canvas.GetPen().SetColor(ValueToColor(i, length));
        canvas.MoveTo(plot.Left + i, r.Bottom - 2);
        canvas.LineTo(plot.Left + i, r.Bottom - bar - 2);
        break;
      case TNXViewAlign::vaBottom:
        canvas.GetPen().SetColor(ValueToColor(i, length));
        canvas.MoveTo(plot.Left + i, r.Top + 2);
        canvas.LineTo(plot.Left + i, r.Top + bar + 2);
        break;
      case TNXViewAlign::vaLeft:
        canvas.GetPen().SetColor(ValueToColor(length - i, length));
        canvas.MoveTo(r.Right - 2, plot.Top + i);
        canvas.LineTo(r.Right - bar - 2, plot.Top + i);
        break;
      case TNXViewAlign::vaRight:
        canvas.GetPen().SetColor(ValueToColor(length - i, length));
        canvas.MoveTo(r.Left + 2, plot.Top + i);
        canvas.LineTo(r.Left + bar + 2, plot.Top + i);
        break;
    }
  }
}

// Computes the origin and the pixels per scale unit for the tick drawer. Example: a vertical axis
// from 0 to 1000, plot 300 high, plot.Bottom 310: u = 0, k = 0.3, origin = 309.
void TNXBasicLevelDisplayLevelView::DrawAxis(TRBCanvas& canvas, int pass) {
  TNXLevelAxis& axis = GetLevelAxis();
  const TNXDisplayView* plotView = GetDisplay().GetDataView();
  if (!axis.GetVisible() || !plotView) return;
  const TRect plot = plotView->GetDrawRect();
  const TRect r = GetDrawRect();
  const int bar = GetBarWidth();
  const bool vertical = GetIsVerticalAxis();
  canvas.GetPen().SetWidth(1);
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  canvas.GetPen().SetColor(axis.GetColor());
  if (pass == 1) {
    switch (GetAlign()) {
      case TNXViewAlign::vaTop:
        canvas.MoveTo(plot.Left, r.Bottom - bar - 2);
        canvas.LineTo(plot.Right, r.Bottom - bar - 2);
        break;
      case TNXViewAlign::vaBottom:
        canvas.MoveTo(plot.Left, r.Top + bar + 2);
        canvas.LineTo(plot.Right, r.Top + bar + 2);
        break;
      case TNXViewAlign::vaLeft:
        canvas.MoveTo(r.Right - bar - 2, plot.Top);
        canvas.LineTo(r.Right - bar - 2, plot.Bottom);
        break;
      case TNXViewAlign::vaRight:
        canvas.MoveTo(r.Left + bar + 2, plot.Top);
        canvas.LineTo(r.Left + bar + 2, plot.Bottom);
        break;
    }
  }
  double bottom = FMinFunc(), top = FMaxFunc();
  // Any mode other than smLinear places ticks by SignedLog10 of the ends.
  const bool log = axis.GetScaleMode() != TNXScaleMode::smLinear;
  const double scaleBottom = log ? SignedLog10(bottom) : bottom;
  const double scaleTop = log ? SignedLog10(top) : top;
  const double width = scaleTop - scaleBottom;
  const int plotWidth = plotView->GetWidth(), plotHeight = plotView->GetHeight();
  double u = 0, k = 1;
  // A zero or non-finite width keeps u = 0 and k = 1, so nothing divides by zero.
  if (width != 0 && std::isfinite(width)) {
    u = scaleBottom / width;
    k = vertical ? plotHeight / width : -plotWidth / width;
  }
  int labelSize;
  double origin;
  if (vertical) {
    canvas.SetFromDisplayFont(GetAxisFont());
    labelSize = canvas.TextHeight("Xg");
    origin = RoundInt(plotHeight * u) + plot.Bottom - 1;
  } else {
    labelSize = WiderTickText();
    origin = plot.Left - RoundInt(plotWidth * u);
  }
  canvas.SetFromDisplayFont(GetAxisFont());
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  // The settings are built from the same ends as the tick positions. While the scope holds them,
  // GetTickText prefers FDrawingTicks over freshly built settings.
  const TDrawingTicksScope texts(*this, TickTextSettings(bottom, top));
  // Vertical axes use the reversed drawer because values grow upward while y grows downward.
  if (vertical)
    DrawTickLinesReversed(TickProc(), false, canvas, labelSize, pass != 0, bottom, top, origin, k,
                          true);
  else
    DrawTickLines(TickProc(), false, canvas, labelSize, pass != 0, bottom, top, origin, k, true);
}

// Both drawing and the hit test use this rectangle with the caption font, so they agree. Example,
// right-aligned: plot.Top 10, length 299, text 40 wide: Top = 10 + 149 - 20 = 139, Bottom = 180.
TRect TNXBasicLevelDisplayLevelView::CaptionRect(TRBCanvas& canvas, const std::string& text) const {
  const TNXDisplayView* plotView = GetDisplay().GetDataView();
  const TRect plot = plotView ? plotView->GetDrawRect() : TRect{};
  const int w = canvas.TextWidth(text), h = canvas.TextHeight("Xg");
  const TRect r = GetDrawRect();
  const int length = BarLength();
  TRect q;
  switch (GetAlign()) {
    case TNXViewAlign::vaTop:
    case TNXViewAlign::vaBottom: {
      // Horizontal captions are centred on the plot. With no plot they start from x = 0.
      const int left = plotView ? plotView->GetLeft() : 0;
      const int width = plotView ? plotView->GetWidth() : 0;
      q.Left = left + (width - w) / 2;
      q.Right = q.Left + w + 1;
      if (GetAlign() == TNXViewAlign::vaTop) {
        q.Top = r.Top + 2;
        q.Bottom = q.Top + h;
      } else {
        q.Top = r.Bottom - h - 2;
        q.Bottom = r.Bottom - 2;
      }
      break;
    }
    case TNXViewAlign::vaLeft:
    case TNXViewAlign::vaRight:
      // Upright captions are h wide and w tall, because the text is rotated.
      q.Right = GetAlign() == TNXViewAlign::vaLeft ? r.Left + 2 + h : r.Right - 2;
      q.Left = q.Right - h;
      q.Top = plot.Top + length / 2 - w / 2;
      q.Bottom = q.Top + w + 1;
      break;
  }
  return q;
}

void TNXBasicLevelDisplayLevelView::DrawCaption(TRBCanvas& canvas, bool printing) {
  const std::string text = GetLevelLabelText();
  canvas.SetFromDisplayFont(*FLevelLabel->GetFont());
  const TRect q = CaptionRect(canvas, text);
  if (FLabelButtonShown) {
    // A print never shows the button in its pressed state.
    const bool down = FLabelButtonDown && !printing;
    const TColor face = down ? FMouseDownButtonColor : FMouseOverButtonColor;
    const TColor frame = down ? FMouseDownBorderColor : FMouseOverBorderColor;
    DrawCaptionButtonBox(canvas, q, face, frame);
  }
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  // Left captions are rotated 90° and drawn from the bottom-left corner; right captions are
  // rotated 270° and drawn from the top-right. The angle is reset afterwards for the views that
  // draw next.
  switch (GetAlign()) {
    case TNXViewAlign::vaLeft:
      canvas.SetFontAngle(90);
      canvas.TextOut(q.Left, q.Bottom, text);
      canvas.SetFontAngle(0);
      break;
    case TNXViewAlign::vaRight:
      canvas.SetFontAngle(270);
      canvas.TextOut(q.Right, q.Top, text);
      canvas.SetFontAngle(0);
      break;
    default:
      canvas.TextOut(q.Left, q.Top, text);
      break;
  }
}

// Decides whether (x, y) lies on the caption. The cursor and the repaint only change when that
// answer changes, or when forced. The display's tool-cursor flag keeps the button cursor from
// being set twice and makes sure it is restored only once.
void TNXBasicLevelDisplayLevelView::ButtonHitTest(int x, int y, bool forceInvalidate) {
  if (!GetButtonSettings().GetEnabled()) return;
  const bool wasShown = FLabelButtonShown;
  FLabelButtonShown = false;
  TRect q;
  if (FLevelLabel && FLevelLabel->GetVisible()) {
    TRBCanvas& canvas = GetDisplay().GetDisplayCanvas();
    canvas.SetFromDisplayFont(*FLevelLabel->GetFont());
    q = CaptionRect(canvas, GetLevelLabelText());
    FLabelButtonShown = q.Contains({x, y});
  }
  if (FLabelButtonShown == wasShown && !forceInvalidate) return;
  TNXBasicDataDisplay& display = GetDisplay();
  if (FLabelButtonShown && !display.GetToolCursorChanged()) {
    display.SetControlCursor(GetButtonSettings().GetCursor());
    display.SetToolCursorChanged(true);
  } else if (!FLabelButtonShown && display.GetToolCursorChanged()) {
    display.SetControlCursor(FDataDisplay.GetCursor());
    display.SetToolCursorChanged(false);
  }
  // The caption rectangle is grown by one pixel on each side so the button's frame is repainted
  // too.
  display.InvalidateIntRect({q.Left - 1, q.Top - 1, q.Right + 1, q.Bottom + 1});
}

void TNXBasicLevelDisplayLevelView::MouseMove(TShiftState shift, int x, int y, bool& handled) {
  TNXTrackingOptionalAxis::MouseMove(shift, x, y, handled);
  FMouseIsIn = true;
  if (!IsVisible()) return;
  ButtonHitTest(x, y, false);
  const TNXDisplayView* plotView = GetDisplay().GetDataView();
  if (!plotView) return;
  const TRect plot = plotView->GetDrawRect();
  // When the mouse has just left the plot, the view is repainted once so the tracking line goes
  // away.
  if (!plot.Contains({x, y}) && plot.Contains(FOldMousePos)) {
    InvalidateView();
    return;
  }
  if (GetTrackCursor() && plot.Contains({x, y}) && FGetValueAtFunc) {
    const double value = FGetValueAtFunc(x, y);
    // Written as a negated equality so that a NaN level, which equals nothing, counts as a change
    // and triggers a repaint.
    if (!(value == FCurrentLevelValue)) {
      FCurrentLevelValue = value;
      InvalidateView();
    }
  }
  FOldMousePos = {x, y};
}

// Only the left button acts. The forced hit test refreshes FLabelButtonShown for this exact point.
// If the Button settings' OnClick does not handle the click, the display's colour-channel click
// runs with this view's index. handled is then set so the display goes no further.
void TNXBasicLevelDisplayLevelView::MouseDown(TMouseButton button, TShiftState shift, int x, int y,
                                              bool inside, bool& handled) {
  TNXTrackingOptionalAxis::MouseDown(button, shift, x, y, inside, handled);
  if (button != TMouseButton::mbLeft) return;
  ButtonHitTest(x, y, true);
  FLabelButtonDown = FLabelButtonShown;
  if (!FLabelButtonShown) return;
  bool clickHandled = false;
  if (TNXToolBarButtonClickEvent onClick = GetButtonSettings().GetOnClick())
    onClick(this, clickHandled);
  if (!clickHandled) FDataDisplay.DoColorChannelClick(FDataDisplay.GetColorChannelIndex(this));
  handled = true;
}

void TNXBasicLevelDisplayLevelView::MouseUp(TMouseButton button, TShiftState shift, int x, int y,
                                            bool inside) {
  TNXTrackingOptionalAxis::MouseUp(button, shift, x, y, inside);
  if (button != TMouseButton::mbLeft) return;
  // The forced hit test repaints the caption, so the button no longer shows as pressed.
  ButtonHitTest(x, y, true);
  FLabelButtonDown = false;
}

// Leaving the view drops the caption button's state and hands the cursor back to the display's own
// cursor.
void TNXBasicLevelDisplayLevelView::MouseLeave() {
  TNXTrackingOptionalAxis::MouseLeave();
  if (!FLabelButtonShown) return;
  FLabelButtonShown = false;
  FLabelButtonDown = false;
  // The button's cursor goes with the button: the hit test that follows no longer sees a change.
  TNXBasicDataDisplay& display = GetDisplay();
  if (display.GetToolCursorChanged()) {
    display.SetControlCursor(FDataDisplay.GetCursor());
    display.SetToolCursorChanged(false);
  }
  InvalidateDisplay();
}

// The plot moved under a mouse that did not, so the level is sampled again at the last mouse
// position. The view is only invalidated when forceInvalidate is set.
void TNXBasicLevelDisplayLevelView::MainViewScrolled(bool forceInvalidate) {
  AssertGuiThread();
  if (forceInvalidate) InvalidateView();
  const TNXDisplayView* plotView = GetDisplay().GetDataView();
  if (!FDataDisplay.MouseIsIn() || !IsVisible() || !GetTrackCursor() || !plotView ||
      !FGetValueAtFunc)
    return;
  if (!plotView->GetDrawRect().Contains(FOldMousePos)) return;
  const double value = FGetValueAtFunc(FOldMousePos.X, FOldMousePos.Y);
  if (!(value == FCurrentLevelValue)) FCurrentLevelValue = value;
}

// ---------------------------------------------------------------------------------------------
// The published level views

TNXAxisDisplayLevelView::TNXAxisDisplayLevelView(TNXDataDisplay& display, TNXLevelFunc minFunc,
                                                 TNXLevelFunc maxFunc,
                                                 TNXGetValueAtFunc getValueAtFunc)
    : TNXBasicLevelDisplayLevelView(display, std::move(minFunc), std::move(maxFunc),
                                    std::move(getValueAtFunc)),
      FAxis(display, display.GetSharedLock()) {}

const TClassInfo& TNXAxisDisplayLevelView::StaticClassInfo() {
  using T = TNXAxisDisplayLevelView;
  static const TClassInfo info =
      TClassBuilder<T>("TNXAxisDisplayLevelView", TNXBasicLevelDisplayLevelView::StaticClassInfo())
          .Object("Axis", &T::GetAxis)
          .Build();
  return info;
}

// The base formats the text first. ClearNewText runs before the handler so a stale replacement is
// never taken. The handler can supply a new text through SetTickText, which then replaces the
// formatted one.
std::string TNXAxisDisplayLevelView::GetTickText(double value) {
  std::string text = TNXBasicLevelDisplayLevelView::GetTickText(value);
  const TNXCustomAxisLabelEvent onCustomLabel =
      FDrawingTicks ? FDrawingTicks->OnCustomLabel : FAxis.GetOnCustomLabel();
  if (!onCustomLabel) return text;
  FAxis.ClearNewText();
  onCustomLabel(this, value, text);
  FAxis.TakeNewText(text);
  return text;
}

TNXDisplayLevelView::TNXDisplayLevelView(TNXDataDisplay& display, TNXLevelFunc minFunc,
                                         TNXLevelFunc maxFunc, TNXGetValueAtFunc getValueAtFunc)
    : TNXAxisDisplayLevelView(display, std::move(minFunc), std::move(maxFunc),
                              std::move(getValueAtFunc)) {
  // A caption change alters the view's size, so the owner's layout is recalculated.
  FLevelLabel =
      std::make_unique<TNXLevelDisplayLabel>(display.GetSharedLock(), [this] { RecalcOwner(); });
}

const TClassInfo& TNXDisplayLevelView::StaticClassInfo() {
  using T = TNXDisplayLevelView;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayLevelView", TNXAxisDisplayLevelView::StaticClassInfo())
          .Object("LevelLabel", &T::GetLevelLabel)
          .Build();
  return info;
}

std::string TNXDisplayLevelView::GetLevelLabelText() const {
  // The cast holds because this class's constructor always creates FLevelLabel as a
  // TNXLevelDisplayLabel.
  return static_cast<const TNXLevelDisplayLabel&>(*FLevelLabel).GetText();
}

TNXWaterfallDisplayLevelView::TNXWaterfallDisplayLevelView(TNXDataDisplay& display,
                                                           TNXLevelFunc minFunc,
                                                           TNXLevelFunc maxFunc,
                                                           TNXGetValueAtFunc getValueAtFunc)
    : TNXDisplayLevelView(display, std::move(minFunc), std::move(maxFunc),
                          std::move(getValueAtFunc)),
      FButton(display.GetSharedLock(), [this] { InvalidateDisplay(); }) {}

// Adds the Button object to the inherited properties. Changes to the button repaint the display
// (see the constructor).
const TClassInfo& TNXWaterfallDisplayLevelView::StaticClassInfo() {
  using T = TNXWaterfallDisplayLevelView;
  static const TClassInfo info =
      TClassBuilder<T>("TNXWaterfallDisplayLevelView", TNXDisplayLevelView::StaticClassInfo())
          .Object("Button", &T::GetButton)
          .Build();
  return info;
}
