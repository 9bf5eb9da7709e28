/*
 * Implements the VCL-style drawing types on Qt: enum name tables, colour conversion between
 * TColor's red-low layout and Qt's ARGB, pens, brushes and fonts with change-reporting setters, a
 * canvas that draws on a QPaintDevice through a lazily begun QPainter, and a bitmap that owns a
 * QImage and hands it to its canvas. Thin lines, solid or dashed, are rasterised here with a
 * Bresenham-style walk. The walk writes straight into 32-bit image pixels within cached clip
 * rectangles, or sends one-pixel-high spans through the painter, so pixel placement and the pen's
 * raster modes stay exact. Wide pens, fills, ellipses, images and text go through QPainter, with
 * the pen mode mapped to a composition mode. The canvas caches the resolved font, text widths and
 * static text layouts, keyed by font and text.
 */
#include "VCLGraphics.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPalette>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

const TEnumInfo& EnumInfo(TPenStyle) {
  static const TEnumInfo info("TPenStyle",
                              {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear",
                               "psInsideFrame", "psUserStyle", "psAlternate"});
  return info;
}

const TEnumInfo& EnumInfo(TPenMode) {
  static const TEnumInfo info(
      "TPenMode", {"pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy", "pmMergePenNot",
                   "pmMaskPenNot", "pmMergeNotPen", "pmMaskNotPen", "pmMerge", "pmNotMerge",
                   "pmMask", "pmNotMask", "pmXor", "pmNotXor"});
  return info;
}

const TEnumInfo& EnumInfo(TBrushStyle) {
  static const TEnumInfo info("TBrushStyle",
                              {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal",
                               "bsBDiagonal", "bsCross", "bsDiagCross"});
  return info;
}

const TEnumInfo& EnumInfo(TFontStyle) {
  static const TEnumInfo info("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  return info;
}

const TEnumInfo& EnumInfo(TPixelFormat) {
  static const TEnumInfo info("TPixelFormat", {"pfDevice", "pf1bit", "pf4bit", "pf8bit", "pf15bit",
                                               "pf16bit", "pf24bit", "pf32bit", "pfCustom"});
  return info;
}

// Computes a*b/c in 64 bits, rounded to the nearest value with halves away from zero; it returns
// -1 when c is zero or the result does not fit an int. Example: MulDiv(5, 3, 2) has product 15 and
// magnitude (30 + 2) / 4 = 8, so 7.5 becomes 8; MulDiv(-5, 3, 2) gives -8.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = std::int64_t(a) * b;
  const std::int64_t magnitude =
      (std::llabs(product) * 2 + std::llabs(c)) / (std::llabs(std::int64_t(c)) * 2);
  const std::int64_t result = (product < 0) != (c < 0) ? -magnitude : magnitude;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return int(result);
}

QRgb ColorToPixel(TColor color) {
  const auto rgb = static_cast<std::uint32_t>(SysColorToRGB(color));
  // TColor keeps red in the low byte and blue in the third, and QRgb the reverse, so red and blue
  // swap and alpha is forced opaque. System colours are resolved first by SysColorToRGB. Example:
  // 0x0000FF becomes 0xFFFF0000, which is opaque red.
  return 0xFF000000u | ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

QColor ColorToQColor(TColor color) {
  return QColor::fromRgb(ColorToPixel(color));
}

TColor QColorToColor(const QColor& color) {
  // The inverse packing with alpha dropped; the result is always a plain RGB value, never a system
  // colour.
  return TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

void LoadSysColorsFromPalette(const QPalette& palette) {
  struct TRoleEntry {
    int Index;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
  };
  // Each entry pairs a system colour index with the palette group and role it is read from.
  // Several indices share a role: active caption, highlight and menu highlight all take Highlight.
  static constexpr TRoleEntry kRoles[] = {
      {COLOR_SCROLLBAR, QPalette::Active, QPalette::Mid},
      {COLOR_ACTIVECAPTION, QPalette::Active, QPalette::Highlight},
      {COLOR_INACTIVECAPTION, QPalette::Inactive, QPalette::Button},
      {COLOR_MENU, QPalette::Active, QPalette::Window},
      {COLOR_WINDOW, QPalette::Active, QPalette::Base},
      {COLOR_WINDOWFRAME, QPalette::Active, QPalette::Shadow},
      {COLOR_MENUTEXT, QPalette::Active, QPalette::WindowText},
      {COLOR_WINDOWTEXT, QPalette::Active, QPalette::Text},
      {COLOR_CAPTIONTEXT, QPalette::Active, QPalette::HighlightedText},
      {COLOR_APPWORKSPACE, QPalette::Active, QPalette::Dark},
      {COLOR_HIGHLIGHT, QPalette::Active, QPalette::Highlight},
      {COLOR_HIGHLIGHTTEXT, QPalette::Active, QPalette::HighlightedText},
      {COLOR_BTNFACE, QPalette::Active, QPalette::Button},
      {COLOR_BTNSHADOW, QPalette::Active, QPalette::Mid},
      {COLOR_GRAYTEXT, QPalette::Disabled, QPalette::Text},
      {COLOR_BTNTEXT, QPalette::Active, QPalette::ButtonText},
      {COLOR_INACTIVECAPTIONTEXT, QPalette::Inactive, QPalette::ButtonText},
      {COLOR_BTNHIGHLIGHT, QPalette::Active, QPalette::Light},
      {COLOR_3DDKSHADOW, QPalette::Active, QPalette::Shadow},
      {COLOR_3DLIGHT, QPalette::Active, QPalette::Midlight},
      {COLOR_INFOTEXT, QPalette::Active, QPalette::ToolTipText},
      {COLOR_INFOBK, QPalette::Active, QPalette::ToolTipBase},
      {COLOR_HOTLIGHT, QPalette::Active, QPalette::Link},
      {COLOR_MENUHILIGHT, QPalette::Active, QPalette::Highlight},
      {COLOR_MENUBAR, QPalette::Active, QPalette::Window},
  };
  for (const TRoleEntry& entry : kRoles)
    SetSysColor(entry.Index, QColorToColor(palette.color(entry.Group, entry.Role)));
}

// ---------------------------------------------------------------------------------------------
// Pen, brush, font

const TClassInfo& TGraphicsObject::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TGraphicsObject>("TGraphicsObject", TPersistent::StaticClassInfo()).Build();
  return info;
}

const TClassInfo& TPen::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TPen>("TPen", TGraphicsObject::StaticClassInfo())
          .Property("Color", &TPen::GetColor, &TPen::SetColor, clBlack)
          .Property("Mode", &TPen::GetMode, &TPen::SetMode, TPenMode::pmCopy)
          .Property("Style", &TPen::GetStyle, &TPen::SetStyle, TPenStyle::psSolid)
          .Property("Width", &TPen::GetWidth, &TPen::SetWidth, 1)
          .Build();
  return info;
}

void TPen::SetColor(TColor value) {
  Change(FColor, std::move(value));
}

void TPen::SetMode(TPenMode value) {
  Change(FMode, std::move(value));
}

void TPen::SetStyle(TPenStyle value) {
  Change(FStyle, std::move(value));
}

void TPen::SetWidth(int value) {
  Change(FWidth, std::move(value));
}

void TPen::Assign(const TPersistent& source) {
  const auto* pen = dynamic_cast<const TPen*>(&source);
  if (!pen) return TPersistent::Assign(source);
  // The fields are copied directly and Changed runs once at the end, whether or not anything
  // differed.
  FColor = pen->FColor;
  FMode = pen->FMode;
  FStyle = pen->FStyle;
  FWidth = pen->FWidth;
  Changed();
}

const TClassInfo& TBrush::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TBrush>("TBrush", TGraphicsObject::StaticClassInfo())
          .Property("Color", &TBrush::GetColor, &TBrush::SetColor, clWhite)
          .Property("Style", &TBrush::GetStyle, &TBrush::SetStyle, TBrushStyle::bsSolid)
          .Build();
  return info;
}

void TBrush::SetColor(TColor value) {
  // Setting a colour on a clear brush makes it solid even when the colour is unchanged; on any
  // other brush an equal colour is a no-op. Example: a clear brush that is already clRed, given
  // clRed, still switches to bsSolid and calls Changed.
  if (FColor == value && FStyle != TBrushStyle::bsClear) return;
  FColor = value;
  if (FStyle == TBrushStyle::bsClear) FStyle = TBrushStyle::bsSolid;
  Changed();
}

void TBrush::SetStyle(TBrushStyle value) {
  Change(FStyle, std::move(value));
}

void TBrush::Assign(const TPersistent& source) {
  const auto* brush = dynamic_cast<const TBrush*>(&source);
  if (!brush) return TPersistent::Assign(source);
  FColor = brush->FColor;
  FStyle = brush->FStyle;
  Changed();
}

const TClassInfo& TFont::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TFont>("TFont", TGraphicsObject::StaticClassInfo())
          .Property("Charset", &TFont::GetCharset, &TFont::SetCharset, 1)
          .Property("Color", &TFont::GetColor, &TFont::SetColor, clWindowText)
          .Property("Height", &TFont::GetHeight, &TFont::SetHeight, -11)
          .Property("Name", &TFont::GetName, &TFont::SetName, std::string("MS Sans Serif"))
          .Property("Size", &TFont::GetSize, &TFont::SetSize, 8)
          .Stored(false)
          .Property("Style", &TFont::GetStyle, &TFont::SetStyle, TFontStyles{})
          .Build();
  return info;
}

void TFont::SetCharset(int value) {
  Change(FCharset, std::move(value));
}

void TFont::SetColor(TColor value) {
  Change(FColor, std::move(value));
}

void TFont::SetHeight(int value) {
  Change(FHeight, std::move(value));
}

void TFont::SetName(std::string value) {
  Change(FName, std::move(value));
}

void TFont::SetStyle(TFontStyles value) {
  Change(FStyle, std::move(value));
}

void TFont::Assign(const TPersistent& source) {
  const auto* font = dynamic_cast<const TFont*>(&source);
  if (!font) return TPersistent::Assign(source);
  FCharset = font->FCharset;
  FColor = font->FColor;
  FHeight = font->FHeight;
  FName = font->FName;
  FStyle = font->FStyle;
  Changed();
}

namespace {

QString DrawingFamily(const std::string& name) {
  const QString family = QString::fromStdString(name);
  // Common Windows family names, compared without case, map to the metric-compatible Liberation
  // families; any other name passes through unchanged.
  for (const char* sans : {"Arial", "MS Sans Serif", "Tahoma"})
    if (family.compare(QLatin1String(sans), Qt::CaseInsensitive) == 0)
      return QStringLiteral("Liberation Sans");
  if (family.compare(QLatin1String("Times New Roman"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("Liberation Serif");
  if (family.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("Liberation Mono");
  return family;
}

}  // namespace

QFont TFont::ToQFont() const {
  QFont font(DrawingFamily(FName));
  // Height is used as a pixel size whatever its sign, and 0 falls back to 11 pixels. Example: the
  // default -11 gives 11 pixels.
  font.setPixelSize(FHeight == 0 ? 11 : std::max(1, std::abs(FHeight)));
  font.setBold(FStyle.Contains(TFontStyle::fsBold));
  font.setItalic(FStyle.Contains(TFontStyle::fsItalic));
  font.setUnderline(FStyle.Contains(TFontStyle::fsUnderline));
  font.setStrikeOut(FStyle.Contains(TFontStyle::fsStrikeOut));
  return font;
}

// ---------------------------------------------------------------------------------------------
// Thin lines

namespace {

// On/off pixel counts of the dashed 1-pixel pens.
constexpr std::array<int, 2> kDash = {18, 6};
constexpr std::array<int, 2> kDot = {3, 3};
constexpr std::array<int, 4> kDashDot = {9, 6, 3, 6};
constexpr std::array<int, 6> kDashDotDot = {9, 3, 3, 3, 3, 3};

std::span<const int> DashPattern(TPenStyle style) {
  // psAlternate is drawn with the 3-on, 3-off dot pattern. Solid, clear, inside-frame and user
  // styles get an empty pattern, which TDashWalker and the stroke code treat as solid.
  switch (style) {
    case TPenStyle::psDash:
      return kDash;
    case TPenStyle::psDot:
    case TPenStyle::psAlternate:
      return kDot;
    case TPenStyle::psDashDot:
      return kDashDot;
    case TPenStyle::psDashDotDot:
      return kDashDotDot;
    default:
      return {};
  }
}

// Whether the pixel at `position` along a dashed stroke is painted.
class TDashWalker {
 public:
  TDashWalker(std::span<const int> pattern, std::int64_t position) : FPattern(pattern) {
    // Starts the walker at `position` pixels into the repeating pattern: the position is reduced
    // modulo the pattern's length, then whole entries are skipped. Example: kDashDot (9, 6, 3, 6;
    // total 24) at position 30 gives offset 6, still in entry 0, with 3 pixels of that dash left.
    if (FPattern.empty()) return;
    int total = 0;
    for (int length : FPattern) total += length;
    int offset = int(position % total);
    FIndex = 0;
    while (offset >= FPattern[FIndex]) offset -= FPattern[FIndex++];
    FLeft = FPattern[FIndex] - offset;
  }
  bool Next() {
    // Even entries are the on parts. The walker reports the current pixel and then advances,
    // wrapping to entry 0 after the last; an empty pattern paints every pixel.
    if (FPattern.empty()) return true;
    const bool on = FIndex % 2 == 0;
    if (--FLeft == 0) {
      FIndex = (FIndex + 1) % FPattern.size();
      FLeft = FPattern[FIndex];
    }
    return on;
  }

 private:
  std::span<const int> FPattern;
  std::size_t FIndex = 0;
  int FLeft = 0;
};

std::uint32_t RasterOp(TPenMode mode, std::uint32_t pen, std::uint32_t destination) {
  // The raster operation is applied bitwise to the 24 colour bits, and the result's top byte is
  // forced to opaque, so pmNot on an opaque pixel inverts only its colour. pmCopy and unlisted
  // modes give the pen colour.
  std::uint32_t result;
  switch (mode) {
    case TPenMode::pmBlack:
      result = 0;
      break;
    case TPenMode::pmWhite:
      result = 0xFFFFFF;
      break;
    case TPenMode::pmNop:
      result = destination;
      break;
    case TPenMode::pmNot:
      result = ~destination;
      break;
    case TPenMode::pmNotCopy:
      result = ~pen;
      break;
    case TPenMode::pmMergePenNot:
      result = pen | ~destination;
      break;
    case TPenMode::pmMaskPenNot:
      result = pen & ~destination;
      break;
    case TPenMode::pmMergeNotPen:
      result = ~pen | destination;
      break;
    case TPenMode::pmMaskNotPen:
      result = ~pen & destination;
      break;
    case TPenMode::pmMerge:
      result = pen | destination;
      break;
    case TPenMode::pmNotMerge:
      result = ~(pen | destination);
      break;
    case TPenMode::pmMask:
      result = pen & destination;
      break;
    case TPenMode::pmNotMask:
      result = ~(pen & destination);
      break;
    case TPenMode::pmXor:
      result = pen ^ destination;
      break;
    case TPenMode::pmNotXor:
      result = ~(pen ^ destination);
      break;
    default:
      result = pen;
      break;
  }
  return 0xFF000000u | (result & 0xFFFFFFu);
}

QPainter::CompositionMode CompositionFor(TPenMode mode) {
  // Maps each pen mode to the matching QPainter raster-op composition. pmBlack and pmWhite fall to
  // SourceOver because their colours are substituted in PenDrawColor and QtBrush; pmCopy and pmNop
  // fall to SourceOver as well.
  switch (mode) {
    case TPenMode::pmNot:
      return QPainter::RasterOp_NotDestination;
    case TPenMode::pmNotCopy:
      return QPainter::RasterOp_NotSource;
    case TPenMode::pmMergePenNot:
      return QPainter::RasterOp_SourceOrNotDestination;
    case TPenMode::pmMaskPenNot:
      return QPainter::RasterOp_SourceAndNotDestination;
    case TPenMode::pmMergeNotPen:
      return QPainter::RasterOp_NotSourceOrDestination;
    case TPenMode::pmMaskNotPen:
      return QPainter::RasterOp_NotSourceAndDestination;
    case TPenMode::pmMerge:
      return QPainter::RasterOp_SourceOrDestination;
    case TPenMode::pmNotMerge:
      return QPainter::RasterOp_NotSourceAndNotDestination;
    case TPenMode::pmMask:
      return QPainter::RasterOp_SourceAndDestination;
    case TPenMode::pmNotMask:
      return QPainter::RasterOp_NotSourceOrNotDestination;
    case TPenMode::pmXor:
      return QPainter::RasterOp_SourceXorDestination;
    case TPenMode::pmNotXor:
      return QPainter::RasterOp_NotSourceXorDestination;
    default:
      return QPainter::CompositionMode_SourceOver;
  }
}

QImage* DirectImage(QPaintDevice* device) {
  // Only QImage devices with one 32-bit word per pixel are written directly; any other device or
  // format returns null, and the caller draws through the painter.
  if (!device || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  switch (image->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return image;
    default:
      return nullptr;
  }
}

// Writes pen pixels straight into a 32-bit image, within the clipping rectangles.
class TImagePixelSink {
 public:
  // FClip refers to the canvas's cached rectangles, so a sink must not outlive them or a change of
  // the clip.
  TImagePixelSink(QImage& image, const std::vector<QRect>& clip, TPenMode mode, QRgb pen)
      : FBits(image.bits()), FStride(image.bytesPerLine()), FClip(clip), FMode(mode), FPen(pen) {}
  void Plot(int x, int y) {
    // Plot tests every rectangle, so a pixel outside the clip is dropped.
    if (Inside(x, y)) Put(x, y);
  }
  // Pixels are written immediately, so there is nothing to flush.
  void Flush() {}
  // A level (dy 0) or upright (dx 0) run of pixels from (x0, y0) to (x1, y1), both included:
  // each clipping rectangle takes its own part (the rectangles do not overlap).
  void Run(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    // Example: a run over x 0..99 at y 5, with clip rectangles (0,0,50,10) and (50,0,50,10),
    // writes x 0..49 in the first and 50..99 in the second, each pixel once; a rectangle the run
    // misses gives empty loops.
    for (const QRect& rect : FClip) {
      const std::int64_t left = std::max<std::int64_t>(x0, rect.left());
      const std::int64_t right = std::min<std::int64_t>(x1, rect.right());
      const std::int64_t top = std::max<std::int64_t>(y0, rect.top());
      const std::int64_t bottom = std::min<std::int64_t>(y1, rect.bottom());
      for (std::int64_t y = top; y <= bottom; ++y)
        for (std::int64_t x = left; x <= right; ++x) Put(int(x), int(y));
    }
  }

 private:
  bool Inside(int x, int y) const {
    for (const QRect& rect : FClip)
      if (x >= rect.left() && x <= rect.right() && y >= rect.top() && y <= rect.bottom())
        return true;
    return false;
  }

  void Put(int x, int y) {
    // The stride is in bytes, so the row is found by byte offset before indexing by pixel. Modes
    // other than pmCopy read the destination pixel and combine it through RasterOp.
    auto* pixel = reinterpret_cast<std::uint32_t*>(FBits + std::ptrdiff_t(y) * FStride) + x;
    *pixel = FMode == TPenMode::pmCopy ? FPen : RasterOp(FMode, FPen, *pixel);
  }

  std::uint8_t* FBits;
  qsizetype FStride;
  const std::vector<QRect>& FClip;
  TPenMode FMode;
  QRgb FPen;
};

// Paints pen pixels as horizontal spans through the painter, which clips and composes them.
class TPainterSpanSink {
 public:
  TPainterSpanSink(QPainter& painter, QColor color) : FPainter(painter), FColor(color) {}
  // The destructor flushes the last span, so the sink must go before the painter state it draws
  // with is restored.
  ~TPainterSpanSink() { Flush(); }
  void Plot(int x, int y) {
    // A pixel next to the pending span on the same row extends it to either side, so a level
    // stroke walked in either direction becomes a single fillRect; any other pixel flushes the
    // span and starts a new one.
    if (FLength > 0 && y == FY && x == FX + FLength) {
      ++FLength;
      return;
    }
    if (FLength > 0 && y == FY && x == FX - 1) {
      --FX;
      ++FLength;
      return;
    }
    Flush();
    FX = x;
    FY = y;
    FLength = 1;
  }
  void Flush() {
    if (FLength > 0) FPainter.fillRect(QRect(FX, FY, FLength, 1), FColor);
    FLength = 0;
  }

 private:
  QPainter& FPainter;
  QColor FColor;
  int FX = 0, FY = 0, FLength = 0;
};

// The pixels of the segment from `from` up to, not including, `to` (one per step along the
// longer axis), limited to the steps whose pixels can lie in `bounds`. `dashPosition` counts the
// steps of the stroke so far.
template <class TSink>
void WalkSegment(TSink& sink, TPoint from, TPoint to, const QRect& bounds,
                 std::span<const int> pattern, std::int64_t& dashPosition) {
  const std::int64_t dx = std::int64_t(to.X) - from.X;
  const std::int64_t dy = std::int64_t(to.Y) - from.Y;
  // Ties go to x, so a 45-degree segment steps along x.
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t major = xMajor ? std::llabs(dx) : std::llabs(dy);
  const std::int64_t minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  const int majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const std::int64_t majorStart = xMajor ? from.X : from.Y;
  const std::int64_t minorStart = xMajor ? from.Y : from.X;
  const std::int64_t majorLow = xMajor ? bounds.left() : bounds.top();
  const std::int64_t majorHigh = xMajor ? bounds.right() : bounds.bottom();
  const std::int64_t minorLow = xMajor ? bounds.top() : bounds.left();
  const std::int64_t minorHigh = xMajor ? bounds.bottom() : bounds.right();

  // Steps i in [first, last) whose major coordinate lies within the bounds.
  std::int64_t first = 0, last = major;
  // The step range is cut to the bounds along the major axis before walking, so a long segment
  // mostly outside the device costs little. Example: from x = -100 to x = 200 with bounds 0..99,
  // stepping right: first = 100 and last = min(300, 99 + 100 + 1) = 200, so steps 100..199 cover x
  // 0..99.
  if (majorStep > 0) {
    first = std::max<std::int64_t>(first, majorLow - majorStart);
    last = std::min<std::int64_t>(last, majorHigh - majorStart + 1);
  } else {
    first = std::max<std::int64_t>(first, majorStart - majorHigh);
    last = std::min<std::int64_t>(last, majorStart - majorLow + 1);
  }
  const std::int64_t strokeStart = dashPosition;
  // The dash position advances by the full segment length even when nothing is drawn, so the dash
  // phase of later segments does not depend on clipping.
  dashPosition += major;
  if (first >= last) return;

  // Minor offset at step i: round(i * minor / major), halves away from the start, kept as a
  // quotient and a remainder of (2 i minor + major) / (2 major).
  const __int128 numerator = __int128(2) * first * minor + major;
  // The 128-bit numerator keeps 2*first*minor exact for large coordinates. Starting at step
  // `first` gives the same offset a walk from 0 would reach. Example: major 10, minor 3, first 4:
  // numerator 34, twiceMajor 20, so offset 1 and remainder 14.
  const std::int64_t twiceMajor = 2 * major;
  std::int64_t offset = std::int64_t(numerator / twiceMajor);
  std::int64_t remainder = std::int64_t(numerator % twiceMajor);
  TDashWalker dash(pattern, strokeStart + first);
  for (std::int64_t i = first; i < last; ++i) {
    const bool on = dash.Next();
    const std::int64_t minorValue = minorStart + minorStep * offset;
    // A pixel whose minor coordinate lies outside the bounds is skipped but still takes a dash
    // step, which keeps the pattern in phase.
    if (on && minorValue >= minorLow && minorValue <= minorHigh) {
      const int majorValue = int(majorStart + majorStep * i);
      if (xMajor)
        sink.Plot(majorValue, int(minorValue));
      else
        sink.Plot(int(minorValue), majorValue);
    }
    // Each step adds 2*minor, and reaching 2*major moves the minor offset by one. Continuing the
    // example above: after step 4 the remainder reaches 20, wraps to 0 and the offset becomes 2,
    // which is round(1.5) for step 5.
    remainder += 2 * minor;
    if (remainder >= twiceMajor) {
      remainder -= twiceMajor;
      ++offset;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TCanvas

TCanvas::TCanvas() = default;

TCanvas::~TCanvas() {
  // Ends any open painter before the canvas goes.
  EndPainting();
}

void TCanvas::SetHandle(QPaintDevice* device) {
  // Setting the same device keeps everything. A new device ends the painter and drops the clip
  // region, the direct-write rectangles and the font angle, all of which belonged to the old
  // device.
  if (device == FHandle) return;
  EndPainting();
  FHandle = device;
  FClip.reset();
  FDirectClipValid = false;
  FFontAngle = 0;
}

void TCanvas::EndPainting() {
  // end() runs only on an active painter, but the painter is released either way, so Painter()
  // begins a fresh one next time.
  if (FPainter && FPainter->isActive()) FPainter->end();
  FPainter.reset();
}

void TCanvas::RequireHandle() const {
  if (!FHandle) throw EInvalidOperation("Canvas does not allow drawing");
}

// The painter is begun lazily and kept open across calls. Each new one gets antialiasing off and
// the canvas clip, so painting can be ended at any time (by SetHandle or bitmap changes) and
// resumes with the same clip.
QPainter& TCanvas::Painter() {
  RequireHandle();
  if (FPainter && FPainter->isActive()) return *FPainter;
  auto painter = std::make_unique<QPainter>();
  // begin fails on a device Qt cannot paint, such as a null image, and that failure surfaces as
  // EInvalidOperation.
  if (!painter->begin(FHandle)) throw EInvalidOperation("Canvas does not allow drawing");
  painter->setRenderHint(QPainter::Antialiasing, false);
  if (FClip) painter->setClipRegion(*FClip);
  FPainter = std::move(painter);
  return *FPainter;
}

QRect TCanvas::DeviceRect() const {
  if (!FHandle) return {};
  return QRect(0, 0, FHandle->width(), FHandle->height());
}

const std::vector<QRect>& TCanvas::DirectClipRects() const {
  const QRect device = DeviceRect();
  // The rectangles are recomputed only when the clip has changed or the device size differs. They
  // are cut to the device, so direct writes stay inside the image.
  if (!FDirectClipValid || device != FDirectClipDevice) {
    const QRegion region = FClip ? FClip->intersected(device) : QRegion(device);
    FDirectClipRects.assign(region.begin(), region.end());
    FDirectClipDevice = device;
    FDirectClipValid = true;
  }
  return FDirectClipRects;
}

// pmNop counts as drawing nothing for the pen and, in BrushVisible, for the brush too.
bool TCanvas::PenVisible() const {
  return FPen.GetStyle() != TPenStyle::psClear && FPen.GetMode() != TPenMode::pmNop;
}

bool TCanvas::BrushVisible() const {
  return FBrush.GetStyle() != TBrushStyle::bsClear && FPen.GetMode() != TPenMode::pmNop;
}

QBrush TCanvas::QtBrush() const {
  // Indexed by the TBrushStyle ordinal in the order of its name table, with solid for values out
  // of range. pmBlack and pmWhite override the brush colour as they do the pen's.
  static constexpr Qt::BrushStyle kStyles[] = {
      Qt::SolidPattern, Qt::NoBrush,      Qt::HorPattern,   Qt::VerPattern,
      Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  const auto style = static_cast<std::size_t>(FBrush.GetStyle());
  QColor color = ColorToQColor(FBrush.GetColor());
  if (FPen.GetMode() == TPenMode::pmBlack) color = Qt::black;
  if (FPen.GetMode() == TPenMode::pmWhite) color = Qt::white;
  return QBrush(color, style < std::size(kStyles) ? kStyles[style] : Qt::SolidPattern);
}

void TCanvas::ApplyPenMode(QPainter& painter) const {
  // Raster-op compositions apply only on image devices; any other device draws with plain
  // SourceOver, whatever the pen mode.
  const bool rasterOps = FHandle && FHandle->devType() == QInternal::Image;
  painter.setCompositionMode(rasterOps ? CompositionFor(FPen.GetMode())
                                       : QPainter::CompositionMode_SourceOver);
}

namespace {

QColor PenDrawColor(const TPen& pen) {
  if (pen.GetMode() == TPenMode::pmBlack) return Qt::black;
  if (pen.GetMode() == TPenMode::pmWhite) return Qt::white;
  return ColorToQColor(pen.GetColor());
}

QPen WidePen(const TPen& pen) {
  // Wide pens are always solid with round ends; dash styles only affect 1-pixel lines.
  return QPen(PenDrawColor(pen), pen.GetWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

}  // namespace

void TCanvas::StrokePolyline(std::span<const TPoint> points, bool closed) {
  // With `closed`, the last point joins back to the first, and fewer than two points draw nothing.
  // Each segment leaves out its end pixel, so a shared vertex is painted once (which matters for
  // XOR-like modes), and an open polyline leaves its final point unpainted.
  if (points.size() < 2 || !PenVisible()) return;
  const std::span<const int> pattern = DashPattern(FPen.GetStyle());
  const QRect device = DeviceRect();
  // One dash position runs across all segments, so a dashed polyline carries its pattern around
  // the corners.
  std::int64_t dashPosition = 0;
  const std::size_t count = closed ? points.size() : points.size() - 1;
  auto walk = [&](auto& sink, const QRect& bounds) {
    for (std::size_t i = 0; i < count; ++i)
      WalkSegment(sink, points[i], points[(i + 1) % points.size()], bounds, pattern, dashPosition);
  };
  if (QImage* image = DirectImage(FHandle)) {
    const std::vector<QRect>& rects = DirectClipRects();
    // An empty clip (everything excluded, or a zero-size image) draws nothing.
    if (rects.empty()) return;
    QRect bounds;
    // The union of the rectangles bounds the walk, and the sink then clips each pixel to the
    // rectangles themselves.
    for (const QRect& rect : rects) bounds |= rect;
    TImagePixelSink sink(*image, rects, FPen.GetMode(), ColorToPixel(FPen.GetColor()));
    if (!pattern.empty()) {
      walk(sink, bounds);
      return;
    }
    // Solid: a level or upright segment is one run of pixels up to, not including, its end
    // (ticks, frames and colour bars are nearly all such segments).
    const auto lastBefore = [](std::int64_t from, std::int64_t to) {
      // Example: from 10 to 20 gives 19 and from 20 to 10 gives 11; after min and max, the run
      // covers 10..19 or 11..20. Equal ends give that single coordinate.
      return from < to ? to - 1 : from > to ? to + 1 : to;
    };
    for (std::size_t i = 0; i < count; ++i) {
      const TPoint from = points[i], to = points[(i + 1) % points.size()];
      if ((from.X == to.X) == (from.Y == to.Y)) {  // slanted, or a single point
        WalkSegment(sink, from, to, bounds, pattern, dashPosition);
        continue;
      }
      const std::int64_t endX = lastBefore(from.X, to.X), endY = lastBefore(from.Y, to.Y);
      sink.Run(std::min<std::int64_t>(from.X, endX), std::min<std::int64_t>(from.Y, endY),
               std::max<std::int64_t>(from.X, endX), std::max<std::int64_t>(from.Y, endY));
    }
    return;
  }
  // Any other device goes through the painter. The span sink gathers pixels into row spans, and
  // the whole device rectangle bounds the walk because the painter clips.
  QPainter& painter = Painter();
  painter.save();
  ApplyPenMode(painter);
  {
    TPainterSpanSink sink(painter, PenDrawColor(FPen));
    walk(sink, device);
  }
  painter.restore();
}

void TCanvas::LineTo(int x, int y) {
  // The pen position moves before drawing and even when the pen is invisible; GetPenPos first
  // folds in any pending text advance.
  RequireHandle();
  const TPoint from = GetPenPos();
  SetPenPos({x, y});
  if (!PenVisible()) return;
  // Widths 0 and 1 both take the exact one-pixel path.
  if (FPen.GetWidth() <= 1) {
    const std::array<TPoint, 2> points = {from, TPoint{x, y}};
    StrokePolyline(points, false);
    return;
  }
  QPainter& painter = Painter();
  painter.save();
  ApplyPenMode(painter);
  painter.setPen(WidePen(FPen));
  painter.drawLine(from.X, from.Y, x, y);
  painter.restore();
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  // SetPixel ignores the pen mode and writes the colour opaque with SourceOver.
  QPainter& painter = Painter();
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.fillRect(QRect(x, y, 1, 1), ColorToQColor(color));
  painter.restore();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  RequireHandle();
  // The corners are put in order first. The right and bottom edges are exclusive, so (0,0,10,5)
  // covers x 0..9 and y 0..4, and a zero width or height draws nothing.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int width = x2 - x1, height = y2 - y1;
  if (width <= 0 || height <= 0 || FPen.GetMode() == TPenMode::pmNop) return;
  QPainter& painter = Painter();
  painter.save();
  ApplyPenMode(painter);
  if (!PenVisible()) {
    // Without a pen, the fill is one pixel short at the right and bottom: (0,0,10,5) fills 9 by 4
    // pixels.
    if (BrushVisible()) painter.fillRect(QRect(x1, y1, width - 1, height - 1), QtBrush());
  } else if (FPen.GetWidth() <= 1) {
    // With a thin pen, the brush fills only the inside of the one-pixel frame. The painter state
    // is restored before the frame is walked, because StrokePolyline may write pixels directly or
    // save and restore state itself.
    if (BrushVisible() && width > 2 && height > 2)
      painter.fillRect(QRect(x1 + 1, y1 + 1, width - 2, height - 2), QtBrush());
    painter.restore();
    // The corners sit on the inclusive edges and are stroked closed, so each frame pixel is drawn
    // once.
    const std::array<TPoint, 4> corners = {TPoint{x1, y1}, TPoint{x2 - 1, y1},
                                           TPoint{x2 - 1, y2 - 1}, TPoint{x1, y2 - 1}};
    StrokePolyline(corners, true);
    return;
  } else {
    // Wide frames use square caps and mitre joins for sharp corners. The rectangle is one pixel
    // smaller to match the exclusive edges.
    QPen pen = WidePen(FPen);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(BrushVisible() ? QtBrush() : QBrush(Qt::NoBrush));
    painter.drawRect(QRect(x1, y1, width - 1, height - 1));
  }
  painter.restore();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  RequireHandle();
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  const int width = x2 - x1, height = y2 - y1;
  if (width <= 0 || height <= 0 || FPen.GetMode() == TPenMode::pmNop) return;
  QPainter& painter = Painter();
  painter.save();
  ApplyPenMode(painter);
  painter.setBrush(BrushVisible() ? QtBrush() : QBrush(Qt::NoBrush));
  // Thin ellipse outlines are not walked by hand: they go through QPainter with a cosmetic pen
  // (width 0) that carries the dash pattern.
  if (!PenVisible()) {
    painter.setPen(Qt::NoPen);
  } else if (FPen.GetWidth() <= 1) {
    QPen pen(PenDrawColor(FPen), 0);
    const std::span<const int> pattern = DashPattern(FPen.GetStyle());
    if (!pattern.empty()) pen.setDashPattern(QList<qreal>(pattern.begin(), pattern.end()));
    painter.setPen(pen);
  } else {
    painter.setPen(WidePen(FPen));
  }
  painter.drawEllipse(QRect(x1, y1, width - 1, height - 1));
  painter.restore();
}

void TCanvas::FillRect(const TRect& rect) {
  RequireHandle();
  // FillRect ignores the pen, including pmNop, pmBlack and pmWhite, and draws with SourceOver;
  // only the brush colour and style apply.
  if (FBrush.GetStyle() == TBrushStyle::bsClear || rect.IsEmpty()) return;
  QPainter& painter = Painter();
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  QBrush brush(ColorToQColor(FBrush.GetColor()), QtBrush().style());
  painter.fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), brush);
  painter.restore();
}

void TCanvas::DrawFocusRect(const TRect& rect) {
  RequireHandle();
  if (rect.IsEmpty()) return;
  // Every other pixel of the frame is inverted, starting at the top-left corner.
  auto walk = [&rect](auto invert) {
    auto dot = [&](int x, int y) {
      if ((x + y) % 2 == 0) invert(x, y);
    };
    const int right = rect.Right - 1, bottom = rect.Bottom - 1;
    for (int x = rect.Left; x <= right; ++x) {
      dot(x, rect.Top);
      if (bottom > rect.Top) dot(x, bottom);
    }
    for (int y = rect.Top + 1; y < bottom; ++y) {
      dot(rect.Left, y);
      if (right > rect.Left) dot(right, y);
    }
  };
  // A 32-bit image takes the dots straight into its pixels: a frame round a large plot is
  // thousands of them, each a separate fill through the painter.
  if (QImage* image = DirectImage(FHandle)) {
    const std::vector<QRect>& rects = DirectClipRects();
    if (rects.empty()) return;
    // pmNot ignores the pen value, so the 0 only fills the parameter.
    TImagePixelSink sink(*image, rects, TPenMode::pmNot, 0);
    walk([&sink](int x, int y) { sink.Plot(x, y); });
    return;
  }
  QPainter& painter = Painter();
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  // RasterOp_NotDestination ignores the source, so the fill colour has no effect.
  walk([&painter](int x, int y) { painter.fillRect(QRect(x, y, 1, 1), Qt::black); });
  painter.restore();
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  RequireHandle();
  if (points.empty() || FPen.GetMode() == TPenMode::pmNop) return;
  QPolygon polygon;
  for (const TPoint& point : points) polygon << QPoint(point.X, point.Y);
  QPainter& painter = Painter();
  painter.save();
  ApplyPenMode(painter);
  const bool thinPen = PenVisible() && FPen.GetWidth() <= 1;
  // The fill uses the odd-even rule. A wide pen is drawn by QPainter together with the fill; a
  // thin pen is stroked afterwards by StrokePolyline over the filled area.
  if (thinPen || !PenVisible())
    painter.setPen(Qt::NoPen);
  else
    painter.setPen(WidePen(FPen));
  painter.setBrush(BrushVisible() ? QtBrush() : QBrush(Qt::NoBrush));
  // With a thin pen and no brush, drawPolygon is skipped and only the stroke runs.
  if (BrushVisible() || !thinPen) painter.drawPolygon(polygon, Qt::OddEvenFill);
  painter.restore();
  if (thinPen) StrokePolyline(points, true);
}

void TCanvas::Draw(int x, int y, const QImage& image) {
  QPainter& painter = Painter();
  // Only the composition mode differs from the pen's state; switching it alone (when needed)
  // spares the full save and restore that a bar of glyphs would pay per glyph.
  const QPainter::CompositionMode mode = painter.compositionMode();
  if (mode != QPainter::CompositionMode_SourceOver)
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(QPoint(x, y), image);
  if (mode != QPainter::CompositionMode_SourceOver) painter.setCompositionMode(mode);
}

void TCanvas::StretchDraw(const TRect& rect, const QImage& image) {
  QPainter& painter = Painter();
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Smooth scaling is off, so stretched pixels stay sharp.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), image);
  painter.restore();
}

const QFont& TCanvas::QtFont() const {
  // The QFont is rebuilt only when the name, height or style has changed; colour and charset do
  // not affect it. The cache key and line height are refreshed with it, and TextExtent and
  // StaticText call QtFont (through TextKey) before reading them.
  if (!FQtFontValid || FQtFontHeight != FFont.GetHeight() || !(FQtFontStyle == FFont.GetStyle()) ||
      FQtFontName != FFont.GetName()) {
    FQtFont = FFont.ToQFont();
    FQtFontName = FFont.GetName();
    FQtFontHeight = FFont.GetHeight();
    FQtFontStyle = FFont.GetStyle();
    FQtFontValid = true;
    // The font's name, height and style.
    FQtFontKey = FQtFontName;
    // The zero bytes separate the name, the height and style, and the text that TextKey appends,
    // so a name ending in digits cannot run into the height.
    FQtFontKey += '\0';
    FQtFontKey += std::to_string(FQtFontHeight) + ':' + std::to_string(FQtFontStyle.Mask()) + '\0';
    FQtFontLineHeight = QFontMetrics(FQtFont).height();
  }
  return FQtFont;
}

std::string TCanvas::TextKey(const std::string& text) const {
  QtFont();
  return FQtFontKey + text;
}

TSize TCanvas::TextExtent(const std::string& text) const {
  std::string key = TextKey(text);
  // Widths are cached by font key plus text. The height is always the font's line height, and the
  // cache is cleared whole once it holds kMaxTextWidths entries.
  const auto known = FTextWidths.find(key);
  if (known != FTextWidths.end()) return {known->second, FQtFontLineHeight};
  // FQtFont is current here because TextKey has just refreshed it.
  const int width = QFontMetrics(FQtFont).horizontalAdvance(QString::fromStdString(text));
  if (FTextWidths.size() >= kMaxTextWidths) FTextWidths.clear();
  FTextWidths.emplace(std::move(key), width);
  return {width, FQtFontLineHeight};
}

const QStaticText& TCanvas::StaticText(const std::string& text) {
  std::string key = TextKey(text);
  // The returned reference stays valid only until the cache is next cleared, which a later
  // StaticText call can do once the limit is reached.
  auto known = FStaticTexts.find(key);
  if (known == FStaticTexts.end()) {
    if (FStaticTexts.size() >= kMaxTextWidths) FStaticTexts.clear();
    QStaticText laidOut(QString::fromStdString(text));
    // Plain text, so characters such as < are never taken as rich-text markup.
    laidOut.setTextFormat(Qt::PlainText);
    known = FStaticTexts.emplace(std::move(key), std::move(laidOut)).first;
  }
  return known->second;
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  const QFont& font = QtFont();
  QPainter& painter = Painter();
  // Set outside save/restore: the painter keeps the resolved font (and its font engine) for
  // the next text in the same font.
  if (painter.font() != font) painter.setFont(font);
  // A non-clear brush gives the text a background box as wide as its advance and as high as a
  // line.
  const bool filled = FBrush.GetStyle() != TBrushStyle::bsClear;
  // Any control character, such as a tab or a newline, rules out the static-text path.
  const bool oneLine = std::none_of(text.begin(), text.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  // Any advance still pending from an earlier TextOut is dropped, because the pen position is set
  // again below.
  FPendingText.reset();
  // Painter() above throws when there is no device, so FHandle is set here.
  if (!filled && FFontAngle == 0 && oneLine && FHandle->devType() == QInternal::Image) {
    // Tick texts: a kept layout drawn at the point (as a translation to it would), with only the
    // composition mode and the pen set and put back (a save and restore of the whole state
    // costs more than the text).
    const QStaticText& laidOut = StaticText(text);
    const QPainter::CompositionMode mode = painter.compositionMode();
    const QPen pen = painter.pen();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(ColorToQColor(FFont.GetColor()));
    painter.drawStaticText(QPoint(x, y), laidOut);
    painter.setPen(pen);
    painter.setCompositionMode(mode);
    FPenPos = {x, y};
    // The pen position stays at the start of the text, and GetPenPos adds the text's advance only
    // when asked, which saves one measurement for each text.
    FPendingText = TPendingText{text, font};
    return;
  }
  const QString qtext = QString::fromStdString(text);
  const QFontMetrics metrics(font);
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.translate(x, y);
  if (FFontAngle != 0) painter.rotate(-FFontAngle);
  // Without a fill the advance is not measured here; it is deferred through FPendingText as on the
  // fast path.
  const int advance = filled ? metrics.horizontalAdvance(qtext) : 0;
  if (filled)
    painter.fillRect(QRect(0, 0, advance, metrics.height()), ColorToQColor(FBrush.GetColor()));
  painter.setPen(ColorToQColor(FFont.GetColor()));
  // Rotated or multi-line text, and text on devices other than images, go through drawText at the
  // ascent, so the point stays the text's top-left corner.
  if (FFontAngle == 0 && oneLine && FHandle->devType() == QInternal::Image)
    painter.drawStaticText(QPoint(0, 0), StaticText(text));
  else
    painter.drawText(QPoint(0, metrics.ascent()), qtext);
  painter.restore();
  FPenPos = {x + advance, y};
  if (!filled) FPendingText = TPendingText{text, font};
}

TPoint TCanvas::GetPenPos() const {
  // A const method that settles the deferred advance into mutable state. The advance is measured
  // with the font the text was drawn in, not the current one.
  if (FPendingText) {
    FPenPos.X += QFontMetrics(FPendingText->Font)
                     .horizontalAdvance(QString::fromStdString(FPendingText->Text));
    FPendingText.reset();
  }
  return FPenPos;
}

void TCanvas::ExcludeClipRect(int left, int top, int right, int bottom) {
  RequireHandle();
  // With no clip yet, the whole device is the starting region. Right and bottom are exclusive:
  // excluding (10,10,20,20) removes x and y 10..19.
  const QRegion base = FClip ? *FClip : QRegion(DeviceRect());
  FClip = base.subtracted(QRegion(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))));
  // Marks the direct-write rectangles stale and gives the new region to an open painter at once; a
  // painter begun later gets it in Painter().
  FDirectClipValid = false;
  if (FPainter && FPainter->isActive()) FPainter->setClipRegion(*FClip);
}

void TCanvas::SelectClipRgn(const QRegion* region) {
  // Null removes clipping. A region is copied, so the caller keeps its own.
  if (region)
    FClip = *region;
  else
    FClip.reset();
  FDirectClipValid = false;
  if (!FPainter || !FPainter->isActive()) return;
  if (FClip)
    FPainter->setClipRegion(*FClip);
  else
    FPainter->setClipping(false);
}

// ---------------------------------------------------------------------------------------------
// TBitmap

TBitmap::~TBitmap() {
  // Ends painting first, so no painter stays bound to FImage.
  FCanvas.EndPainting();
}

QImage::Format TBitmap::QtFormat() const {
  // pf32bit maps to RGB32. Every other value is stored as BGR888, since SetPixelFormat folds all
  // other values to pf24bit.
  return FPixelFormat == TPixelFormat::pf32bit ? QImage::Format_RGB32 : QImage::Format_BGR888;
}

void TBitmap::SetSize(int width, int height) {
  // The same size returns with the pixels untouched. Otherwise the old pixels are replaced by a
  // white image; a negative size becomes 0, which gives a null image and a canvas with no device.
  if (width == GetWidth() && height == GetHeight()) return;
  FCanvas.EndPainting();
  QImage image(std::max(0, width), std::max(0, height), QtFormat());
  image.fill(Qt::white);
  FImage = image;
  FCanvas.SetHandle(FImage.isNull() ? nullptr : &FImage);
}

void TBitmap::SetPixelFormat(TPixelFormat value) {
  // Any value but pf32bit is folded to pf24bit. Existing pixels are converted, not cleared.
  if (value != TPixelFormat::pf32bit) value = TPixelFormat::pf24bit;
  if (value == FPixelFormat) return;
  FCanvas.EndPainting();
  FPixelFormat = value;
  if (!FImage.isNull()) FImage = FImage.convertToFormat(QtFormat());
}

TCanvas& TBitmap::Canvas() {
  // Rebinding on each access keeps the canvas on FImage after it has been replaced; SetHandle does
  // nothing when the device is the same.
  FCanvas.SetHandle(FImage.isNull() ? nullptr : &FImage);
  return FCanvas;
}

std::uint8_t* TBitmap::ScanLine(int row) {
  // Painting is ended before the row is handed out, so painter drawing and direct writes do not
  // overlap. The non-const scanLine detaches the image from any copy that shares its data.
  FCanvas.EndPainting();
  if (row < 0 || row >= GetHeight()) throw ERangeError("Scan line index out of range");
  return FImage.scanLine(row);
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= GetHeight()) throw ERangeError("Scan line index out of range");
  return FImage.constScanLine(row);
}

void TBitmap::SetImage(const QImage& image) {
  FCanvas.EndPainting();
  // The input is converted to the bitmap's own pixel format; the bitmap never takes on the input's
  // format.
  FImage = image.convertToFormat(QtFormat());
  FCanvas.SetHandle(FImage.isNull() ? nullptr : &FImage);
}
