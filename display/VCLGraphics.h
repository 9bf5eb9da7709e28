// The drawing objects the display code is written against: pen, brush and font settings, a
// small bitmap, and a canvas that keeps the Windows drawing model on top of QPainter.
//
// Drawing model of TCanvas (integer device pixels, x right, y down):
//   - Rectangle and Ellipse boxes include Left/Top and exclude Right/Bottom; with a clear pen
//     the fill covers one pixel less each way. FillRect fills the box exactly.
//   - LineTo paints from the pen position up to, not including, its end point. 1-pixel pens are
//     drawn by our own line walk (dash patterns restart on each call); wider pens are solid,
//     with round caps, through QPainter.
//   - The pen mode is a raster operation on the pixels the pen and the shape fills touch
//     (images only; pmNop draws nothing). FillRect, TextOut and SetPixel always copy.
//   - TextOut puts the text's top-left corner at (X, Y), on a box of the brush colour unless the
//     brush is clear; a font angle turns it counter-clockwise about that corner.
// The canvas draws on its Handle, a QPaintDevice (an image, or a printer), through one QPainter
// begun on the first drawing call. EndPainting ends it, e.g. before the device is resized.
// Drawing without a handle raises EInvalidOperation "Canvas does not allow drawing".
//
// Fonts: the pixel size is |Height| at 96 dpi; Arial, MS Sans Serif and Tahoma are drawn with
// Liberation Sans, Times New Roman with Liberation Serif, Courier New with Liberation Mono. The
// font keeps the Name it was given.
//
// Threading: GUI thread only (or one thread at a time for a canvas over an off-screen image);
// nothing is locked.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QStaticText>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Exceptions.h"
#include "GraphicsTypes.h"
#include "Persistent.h"

class QPalette;

enum class TPenStyle {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame,
  psUserStyle,
  psAlternate
};

enum class TPenMode {
  pmBlack,
  pmWhite,
  pmNop,
  pmNot,
  pmCopy,
  pmNotCopy,
  pmMergePenNot,
  pmMaskPenNot,
  pmMergeNotPen,
  pmMaskNotPen,
  pmMerge,
  pmNotMerge,
  pmMask,
  pmNotMask,
  pmXor,
  pmNotXor
};

enum class TBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;

enum class TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};

const TEnumInfo& EnumInfo(TPenStyle);
const TEnumInfo& EnumInfo(TPenMode);
const TEnumInfo& EnumInfo(TBrushStyle);
const TEnumInfo& EnumInfo(TFontStyle);
const TEnumInfo& EnumInfo(TPixelFormat);

// The canvas was asked to draw without a device to draw on.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// A stream refused to take all the bytes written to it ("Stream write error").
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be created or written.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};

// A file could not be opened for reading.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};

// A * B / C with a 64-bit product, rounded half away from zero; -1 when C is 0.
int MulDiv(int a, int b, int c);

// The colour as an opaque Qt colour; system colours are resolved first.
QColor ColorToQColor(TColor color);
// The 32-bit pixel of a colour ($FFRRGGBB).
QRgb ColorToPixel(TColor color);
TColor QColorToColor(const QColor& color);

// Refills the system-colour table from a Qt palette (the application calls it once at start-up
// with the application's palette, on the GUI thread).
void LoadSysColorsFromPalette(const QPalette& palette);

// ---------------------------------------------------------------------------------------------
// Pen, brush, font: persistent settings with a change event. Setters fire OnChange only when the
// value changes; Assign copies every value and fires it once.

class TGraphicsObject : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::function<void()> OnChange;

 protected:
  // Sets `field` and notifies when the value differs.
  template <class T>
  void Change(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    Changed();
  }
  void Changed() {
    if (OnChange) OnChange();
  }
};

class TPen : public TGraphicsObject {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TColor GetColor() const { return FColor; }
  virtual void SetColor(TColor value);
  TPenMode GetMode() const { return FMode; }
  void SetMode(TPenMode value);
  TPenStyle GetStyle() const { return FStyle; }
  void SetStyle(TPenStyle value);
  int GetWidth() const { return FWidth; }
  void SetWidth(int value);

  void Assign(const TPersistent& source) override;

 private:
  TColor FColor = clBlack;
  TPenMode FMode = TPenMode::pmCopy;
  TPenStyle FStyle = TPenStyle::psSolid;
  int FWidth = 1;
};

class TBrush : public TGraphicsObject {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  virtual TColor GetColor() const { return FColor; }
  // A colour set on a clear brush makes it solid.
  virtual void SetColor(TColor value);
  TBrushStyle GetStyle() const { return FStyle; }
  virtual void SetStyle(TBrushStyle value);

  void Assign(const TPersistent& source) override;

 protected:
  // The colour the brush paints with, whatever a derived class reports as its Color.
  TColor BrushColor() const { return FColor; }

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = TBrushStyle::bsSolid;
};

class TFont : public TGraphicsObject {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  static constexpr int kPixelsPerInch = 96;

  int GetCharset() const { return FCharset; }
  void SetCharset(int value);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor value);
  // Negative: the character height in pixels; the size follows it.
  int GetHeight() const { return FHeight; }
  void SetHeight(int value);
  const std::string& GetName() const { return FName; }
  void SetName(std::string value);
  // Points: Height = -MulDiv(Size, 96, 72).
  int GetSize() const { return -MulDiv(FHeight, 72, kPixelsPerInch); }
  void SetSize(int value) { SetHeight(-MulDiv(value, kPixelsPerInch, 72)); }
  TFontStyles GetStyle() const { return FStyle; }
  void SetStyle(TFontStyles value);

  void Assign(const TPersistent& source) override;

  // The Qt font that draws this font (see the header comment).
  QFont ToQFont() const;

 private:
  int FCharset = 1;
  TColor FColor = clWindowText;
  int FHeight = -11;
  std::string FName = "MS Sans Serif";
  TFontStyles FStyle;
};

// ---------------------------------------------------------------------------------------------
// TCanvas

class TCanvas {
 public:
  TCanvas();
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }

  QPaintDevice* GetHandle() const { return FHandle; }
  // A new device: the painter ends, the clipping and the font angle go back to none.
  void SetHandle(QPaintDevice* device);
  void EndPainting();

  TPoint GetPenPos() const;
  void SetPenPos(TPoint value) {
    FPenPos = value;
    FPendingText.reset();
  }
  int GetFontAngle() const { return FFontAngle; }
  // Degrees, counter-clockwise.
  void SetFontAngle(int degrees) { FFontAngle = degrees; }

  void SetPixel(int x, int y, TColor color);
  void MoveTo(int x, int y) { SetPenPos({x, y}); }
  void LineTo(int x, int y);
  void Rectangle(int x1, int y1, int x2, int y2);
  void Ellipse(int x1, int y1, int x2, int y2);
  void FillRect(const TRect& rect);
  // Inverts the pixels of the box's 1-pixel frame whose x + y is even.
  void DrawFocusRect(const TRect& rect);
  void Polygon(std::span<const TPoint> points);
  void Draw(int x, int y, const QImage& image);
  // Nearest-neighbour scaling of the whole image into the rectangle.
  void StretchDraw(const TRect& rect, const QImage& image);

  TSize TextExtent(const std::string& text) const;
  int TextWidth(const std::string& text) const { return TextExtent(text).cx; }
  int TextHeight(const std::string& text) const { return TextExtent(text).cy; }
  // Moves the pen position to the text's end, (X + width, Y).
  void TextOut(int x, int y, const std::string& text);

  // Removes the rectangle from the clipping area (from the whole device when nothing clips).
  void ExcludeClipRect(int left, int top, int right, int bottom);
  // Clips to a copy of `region`; null removes the clipping.
  void SelectClipRgn(const QRegion* region);
  const std::optional<QRegion>& ClipRegion() const { return FClip; }

  // The painter on the handle, begun when needed, for callers that draw with Qt directly (they
  // save and restore its state around their drawing).
  QPainter& Painter();

 private:
  void RequireHandle() const;
  QRect DeviceRect() const;
  void ApplyPenMode(QPainter& painter) const;
  bool PenVisible() const;
  bool BrushVisible() const;
  QBrush QtBrush() const;
  void StrokePolyline(std::span<const TPoint> points, bool closed);
  // The clipping area within the device as rectangles, for pixels written straight into an
  // image (empty: nothing is drawn); kept until the clipping or the device's size changes, since
  // lines drawn one by one (a colour bar is hundreds) would each build it again.
  const std::vector<QRect>& DirectClipRects() const;

  TPen FPen;
  TBrush FBrush;
  TFont FFont;
  // The Qt font of FFont, made again only when its name, height or style changed: making a
  // QFont (and finding its font engine) costs more than measuring a short text.
  mutable QFont FQtFont;
  mutable std::string FQtFontName;
  mutable int FQtFontHeight = 0;
  mutable TFontStyles FQtFontStyle;
  mutable bool FQtFontValid = false;
  // The font's part of TextKey, and its line height, made with FQtFont.
  mutable std::string FQtFontKey;
  mutable int FQtFontLineHeight = 0;
  // Widths of measured texts by font and text (tick texts repeat from paint to paint);
  // emptied when it grows past kMaxTextWidths.
  static constexpr std::size_t kMaxTextWidths = 512;
  mutable std::unordered_map<std::string, int> FTextWidths;
  // Laid-out texts by font and text, drawn again without shaping them anew (unturned
  // single-line texts on images only: there the painter draws them pixel for pixel as drawText
  // does); emptied when it grows past kMaxTextWidths.
  mutable std::unordered_map<std::string, QStaticText> FStaticTexts;
  std::string TextKey(const std::string& text) const;
  // The kept layout of `text` in the current font.
  const QStaticText& StaticText(const std::string& text);
  // TextOut leaves the pen behind its text; the text's width is measured only when the pen
  // position is next read (it rarely is), not on every TextOut.
  struct TPendingText {
    std::string Text;
    QFont Font;
  };
  mutable std::optional<TPendingText> FPendingText;
  const QFont& QtFont() const;
  QPaintDevice* FHandle = nullptr;
  std::unique_ptr<QPainter> FPainter;
  std::optional<QRegion> FClip;
  mutable std::vector<QRect> FDirectClipRects;
  mutable QRect FDirectClipDevice;
  mutable bool FDirectClipValid = false;
  mutable TPoint FPenPos;
  int FFontAngle = 0;
};

// ---------------------------------------------------------------------------------------------
// TBitmap: an image with a canvas. pf32bit holds 32-bit pixels (blue, green, red, and a fourth
// byte that the canvas sets to $FF), every other format 24-bit ones.

class TBitmap {
 public:
  TBitmap() = default;
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int GetWidth() const { return FImage.width(); }
  int GetHeight() const { return FImage.height(); }
  void SetSize(int width, int height);
  TPixelFormat GetPixelFormat() const { return FPixelFormat; }
  // Keeps the picture.
  void SetPixelFormat(TPixelFormat value);
  TCanvas& Canvas();
  // The bytes of row `row`, top first.
  std::uint8_t* ScanLine(int row);
  const std::uint8_t* ScanLine(int row) const;
  const QImage& Image() const { return FImage; }
  // Replaces the picture (converted to the bitmap's pixel format).
  void SetImage(const QImage& image);

 private:
  QImage::Format QtFormat() const;

  QImage FImage;
  TPixelFormat FPixelFormat = TPixelFormat::pf24bit;
  TCanvas FCanvas;
};
