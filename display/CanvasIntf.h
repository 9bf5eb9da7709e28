// The drawing surface every display part draws on. Display code receives a TRBCanvas and calls
// the operations below; TRBCanvasImpl (RBControl.h) implements them over a TCanvas, so the
// drawing model is the one stated in VCLGraphics.h: rectangles and ellipse boxes exclude their
// right and bottom edges, LineTo does not paint its end point, colours are TColor values.
//
// The pen, brush and font objects of a canvas read and write the state of the canvas underneath,
// so two canvas objects over one TCanvas see the same pen, brush, font, position and clipping.
//
// GetGraphics gives a graphics object for scaled images, alpha and anti-aliased lines on the
// same surface; each of its calls keeps the canvas's own drawing state untouched.
//
// GUI thread only; nothing is locked.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRegion>

#include <memory>
#include <span>
#include <string>

#include "VCLGraphics.h"

enum class TRBPenStyle { lpsSolid, lpsClear };
enum class TRBBrushStyle { lbsSolid, lbsClear };
enum class TRBStrokeDash {
  sdDashSolid,
  sdDashDash,
  sdDashDot,
  sdDashDashDot,
  sdDashDashDotDot,
  sdDashCustom
};

const TEnumInfo& EnumInfo(TRBPenStyle);
const TEnumInfo& EnumInfo(TRBBrushStyle);
const TEnumInfo& EnumInfo(TRBStrokeDash);

// Drawing with alpha and anti-aliasing; colours carry their alpha.
class IRBGraphics {
 public:
  virtual ~IRBGraphics() = default;
  // The whole image scaled smoothly into `target`, blended by its alpha.
  virtual void DrawImage(const QImage& image, const QRectF& target) = 0;
  virtual void DrawLine(const QColor& color, double width, QPointF from, QPointF to) = 0;
  virtual void FillRectangle(const QColor& color, const QRectF& rect) = 0;
};

class TRBCanvasPen {
 public:
  virtual ~TRBCanvasPen() = default;
  virtual int GetWidth() const = 0;
  virtual void SetWidth(int value) = 0;
  virtual TColor GetColor() const = 0;
  virtual void SetColor(TColor value) = 0;
  virtual TRBPenStyle GetStyle() const = 0;
  virtual void SetStyle(TRBPenStyle value) = 0;
};

class TRBCanvasBrush {
 public:
  virtual ~TRBCanvasBrush() = default;
  virtual TColor GetColor() const = 0;
  virtual void SetColor(TColor value) = 0;
  virtual TRBBrushStyle GetStyle() const = 0;
  virtual void SetStyle(TRBBrushStyle value) = 0;
};

class TRBCanvasFont {
 public:
  virtual ~TRBCanvasFont() = default;
  virtual TColor GetColor() const = 0;
  virtual void SetColor(TColor value) = 0;
  virtual int GetSize() const = 0;  // points
  virtual void SetSize(int value) = 0;
  virtual std::string GetFamily() const = 0;
  virtual void SetFamily(const std::string& value) = 0;
  virtual TFontStyles GetStyle() const = 0;
  virtual void SetStyle(TFontStyles value) = 0;
};

class TRBCanvas {
 public:
  virtual ~TRBCanvas() = default;

  virtual TRBCanvasPen& GetPen() = 0;
  virtual TRBCanvasBrush& GetBrush() = 0;
  virtual TRBCanvasFont& GetFont() = 0;
  virtual TCanvas& GetCanvas() = 0;

  virtual TColor GetFontColor() const = 0;
  virtual void SetFontColor(TColor value) = 0;
  virtual QPaintDevice* GetHandle() const = 0;
  virtual void SetHandle(QPaintDevice* value) = 0;
  virtual int GetStrokeThickness() const = 0;
  virtual void SetStrokeThickness(int value) = 0;
  virtual TRBStrokeDash GetStrokeDash() const = 0;
  virtual void SetStrokeDash(TRBStrokeDash value) = 0;

  virtual void SetPixel(int x, int y, TColor value) = 0;
  virtual void Ellipse(const TRect& rect) = 0;
  virtual void Ellipse(int x1, int y1, int x2, int y2) = 0;
  virtual void Rectangle(const TRect& rect) = 0;
  virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
  virtual void FillRect(const TRect& rect) = 0;
  virtual void DrawFocusRect(const TRect& rect) = 0;
  virtual void Polygon(std::span<const TPoint> points) = 0;
  virtual void LineTo(int x, int y) = 0;
  virtual void MoveTo(int x, int y) = 0;
  virtual TSize TextExtent(const std::string& text) = 0;
  virtual int TextWidth(const std::string& text) = 0;
  virtual int TextHeight(const std::string& text) = 0;
  virtual void TextOut(int x, int y, const std::string& text) = 0;
  virtual void ExcludeClipRect(int left, int top, int right, int bottom) = 0;
  virtual void ResetClipRect() = 0;
  // Clips to a copy of `region`; the caller keeps its region.
  virtual void SelectClipRgn(const QRegion& region) = 0;
  // Degrees counter-clockwise; 0 draws horizontal text again.
  virtual void SetFontAngle(int degrees) = 0;
  virtual void SetFromDisplayPen(const TPen& value) = 0;
  virtual void SetFromDisplayBrush(const TBrush& value) = 0;
  virtual void SetFromDisplayFont(const TFont& value) = 0;
  // A new graphics object on every call; the caller owns it.
  virtual std::unique_ptr<IRBGraphics> GetGraphics() = 0;
  virtual void ResetDash() = 0;
};
