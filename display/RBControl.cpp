/*
 * Adapts a TCanvas to the RB drawing interfaces (pen, brush, font, dash style and a painter-backed
 * graphics object) and defines display pens, brushes and fonts that remember defaults for
 * streaming. It also draws marker shapes, keeps a list of masked glyph images, and implements
 * TRBCustomControl, a QWidget that turns Qt mouse, wheel, context-menu and drag events into the
 * control's handler callbacks. Each user handler runs inside Guarded, so no exception reaches Qt.
 * The cursor position is cached per event-loop pass for every control, tab order is rebuilt over
 * the whole window whenever a control's TabOrder or parent changes, and one drag loop function is
 * shared by all controls.
 */
#include "RBControl.h"

#include <QAbstractEventDispatcher>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_map>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "MainThread.h"

// ---------------------------------------------------------------------------------------------
// Canvas implementation

TRBPenStyle TRBCanvasPenImpl::GetStyle() const {
  // Every pen style other than psClear reads as solid; the dash pattern itself is reported by
  // TRBCanvasImpl::GetStrokeDash.
  return FCanvas.Pen().GetStyle() == TPenStyle::psClear ? TRBPenStyle::lpsClear
                                                        : TRBPenStyle::lpsSolid;
}

// Setting lpsSolid replaces any dash style the pen had with psSolid.
void TRBCanvasPenImpl::SetStyle(TRBPenStyle value) {
  FCanvas.Pen().SetStyle(value == TRBPenStyle::lpsClear ? TPenStyle::psClear : TPenStyle::psSolid);
}

// Every brush style other than bsClear reads as solid.
TRBBrushStyle TRBCanvasBrushImpl::GetStyle() const {
  return FCanvas.Brush().GetStyle() == TBrushStyle::bsClear ? TRBBrushStyle::lbsClear
                                                            : TRBBrushStyle::lbsSolid;
}

void TRBCanvasBrushImpl::SetStyle(TRBBrushStyle value) {
  FCanvas.Brush().SetStyle(value == TRBBrushStyle::lbsClear ? TBrushStyle::bsClear
                                                            : TBrushStyle::bsSolid);
}

// The colour is held by the owning canvas implementation, not by the pen or brush objects, so the
// font reads and writes it through FOwnerCanvas.
TColor TRBCanvasFontImpl::GetColor() const {
  return FOwnerCanvas.GetFontColor();
}

void TRBCanvasFontImpl::SetColor(TColor value) {
  FOwnerCanvas.SetFontColor(value);
}

// The font gets this object as its owner so that its colour calls come back here.
TRBCanvasImpl::TRBCanvasImpl(TCanvas& canvas)
    : FCanvas(canvas), FPen(canvas), FBrush(canvas), FFont(canvas, *this) {}

// Maps the pen style back to a stroke dash. psSolid, psClear and any other style read as
// sdDashSolid.
TRBStrokeDash TRBCanvasImpl::GetStrokeDash() const {
  switch (FCanvas.Pen().GetStyle()) {
    case TPenStyle::psDash:
      return TRBStrokeDash::sdDashDash;
    case TPenStyle::psDot:
      return TRBStrokeDash::sdDashDot;
    case TPenStyle::psDashDot:
      return TRBStrokeDash::sdDashDashDot;
    case TPenStyle::psDashDotDot:
      return TRBStrokeDash::sdDashDashDotDot;
    case TPenStyle::psUserStyle:
      return TRBStrokeDash::sdDashCustom;
    default:
      return TRBStrokeDash::sdDashSolid;
  }
}

void TRBCanvasImpl::SetStrokeDash(TRBStrokeDash value) {
  // kStyles is indexed by the numeric value of TRBStrokeDash, so its order must follow that enum's
  // declaration. Out-of-range values fall back to psSolid.
  static constexpr TPenStyle kStyles[] = {TPenStyle::psSolid,      TPenStyle::psDash,
                                          TPenStyle::psDot,        TPenStyle::psDashDot,
                                          TPenStyle::psDashDotDot, TPenStyle::psUserStyle};
  const auto index = static_cast<std::size_t>(value);
  FCanvas.Pen().SetStyle(index < std::size(kStyles) ? kStyles[index] : TPenStyle::psSolid);
}

void TRBCanvasImpl::SetFromDisplayBrush(const TBrush& value) {
  // The painted colour and the style; a display brush reports its kept colour as Color, which
  // must not reach the canvas while the brush is clear.
  TBrush plain;
  // The qualified call skips virtual dispatch and reads the colour the base TBrush holds, not the
  // colour a display brush keeps.
  plain.SetColor(value.TBrush::GetColor());
  plain.SetStyle(value.GetStyle());
  // Assigning a plain TBrush built here passes on only colour and style.
  FCanvas.Brush().Assign(plain);
}

namespace {

// Each call saves the painter's state and puts it back, so graphics objects never disturb the
// canvas or each other.
class TRBGraphics : public IRBGraphics {
 public:
  explicit TRBGraphics(TCanvas& canvas) : FCanvas(canvas) {}

  // The image is scaled into target, with smooth pixmap transformation set by Draw.
  void DrawImage(const QImage& image, const QRectF& target) override {
    Draw([&](QPainter& painter) { painter.drawImage(target, image); });
  }
  // Round caps and joins keep wide lines from ending in square corners.
  void DrawLine(const QColor& color, double width, QPointF from, QPointF to) override {
    Draw([&](QPainter& painter) {
      painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.drawLine(from, to);
    });
  }
  // fillRect paints the rectangle in the colour and ignores the painter's pen and brush.
  void FillRectangle(const QColor& color, const QRectF& rect) override {
    Draw([&](QPainter& painter) { painter.fillRect(rect, color); });
  }

 private:
  // Saves the painter, sets SourceOver compositing and antialiasing, draws, then restores. These
  // settings reach only the one drawing call, and the caller's pen, brush and transform come back
  // afterwards.
  template <class F>
  void Draw(F draw) {
    QPainter& painter = FCanvas.Painter();
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    draw(painter);
    painter.restore();
  }

  // A reference only: the graphics object must not outlive the canvas it was made from.
  TCanvas& FCanvas;
};

}  // namespace

// Each call returns a new object bound to the same canvas.
std::unique_ptr<IRBGraphics> TRBCanvasImpl::GetGraphics() {
  return std::make_unique<TRBGraphics>(FCanvas);
}

// Snapshots the canvas's pen and brush, but not its font, at construction.
TRBCanvasSave::TRBCanvasSave(TRBCanvas& canvas) : FCanvas(canvas) {
  FPen.Assign(canvas.GetCanvas().Pen());
  FBrush.Assign(canvas.GetCanvas().Brush());
}

// Restores the snapshot when the scope ends, even if Reset already ran earlier.
TRBCanvasSave::~TRBCanvasSave() {
  Reset();
}

// Puts the saved pen and brush back now; it can be called any number of times while the object
// lives.
void TRBCanvasSave::Reset() {
  FCanvas.GetCanvas().Pen().Assign(FPen);
  FCanvas.GetCanvas().Brush().Assign(FBrush);
}

// ---------------------------------------------------------------------------------------------
// Display pen, brush, font

TNXDisplayPen::TNXDisplayPen(TPenStyle style, TColor color) : FColorDefault(color) {
  // FColorDefault is already set, so both the current colour and the default start as color.
  SetColor(color);
  SetStyle(style);
}

// Registers a Color property over TPen's own, with clBlack as its default and IsColorStored
// deciding whether it is written.
const TClassInfo& TNXDisplayPen::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayPen>("TNXDisplayPen", TPen::StaticClassInfo())
          .Property("Color", &TNXDisplayPen::GetColor, &TNXDisplayPen::SetColor, clBlack)
          .Stored(&TNXDisplayPen::IsColorStored)
          .Build();
  return info;
}

// Changes the current colour first and then the remembered default.
void TNXDisplayPen::SetColorDefault(TColor value) {
  SetColor(value);
  FColorDefault = value;
}

// FColor starts from the base brush's colour, so the first SetColor compares the new value against
// what the base brush holds.
TNXDisplayBrush::TNXDisplayBrush(TBrushStyle style, TColor color)
    : FColorDefault(color), FColor(TBrush::GetColor()), FStyleDefault(style) {
  SetColor(color);
  SetStyle(style);
}

const TClassInfo& TNXDisplayBrush::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayBrush>("TNXDisplayBrush", TBrush::StaticClassInfo())
          .Property("Color", &TNXDisplayBrush::GetColor, &TNXDisplayBrush::SetColor)
          .Stored(&TNXDisplayBrush::IsColorStored)
          .Property("Style", &TNXDisplayBrush::GetStyle, &TNXDisplayBrush::SetStyle)
          .Stored(&TNXDisplayBrush::IsStyleStored)
          .Build();
  return info;
}

// FColor always takes the new value, but the base brush's colour changes only while the style is
// not clear. While clear, a real change fires only Changed(). Example: style bsClear, FColor red,
// SetColor(blue): FColor becomes blue, the base colour stays, and Changed() fires. A later
// SetStyle(bsSolid) pushes blue into the base. Setting the same colour while clear sends no
// notice.
void TNXDisplayBrush::SetColor(TColor value) {
  const bool kept = FColor != value;
  FColor = value;
  if (GetStyle() != TBrushStyle::bsClear)
    TBrush::SetColor(value);
  else if (kept)
    Changed();
}

// Leaving the clear style copies the kept FColor into the base brush, so the colour chosen while
// clear appears.
void TNXDisplayBrush::SetStyle(TBrushStyle value) {
  TBrush::SetStyle(value);
  if (value != TBrushStyle::bsClear) TBrush::SetColor(FColor);
}

void TNXDisplayBrush::SetColorDefault(TColor value) {
  SetColor(value);
  FColorDefault = value;
}

// Unlike the colour defaults, the default style is stored before the current style is set.
void TNXDisplayBrush::SetStyleDefault(TBrushStyle value) {
  FStyleDefault = value;
  SetStyle(value);
}

// A TBrush source gives only its colour to FColor. The base brush's colour and style are left as
// they are, and no change notice is sent. Sources that are not brushes go to TBrush::Assign.
void TNXDisplayBrush::Assign(const TPersistent& source) {
  const auto* brush = dynamic_cast<const TBrush*>(&source);
  if (!brush) return TBrush::Assign(source);
  FColor = brush->GetColor();
}

// Every default is captured from whatever the base font holds when it is constructed.
TNXDisplayFont::TNXDisplayFont()
    : FColorDefault(GetColor()),
      FFamilyDefault(GetName()),
      FStyleDefault(GetStyle()),
      FSizeDefault(GetSize()),
      FHeightDefault(GetHeight()) {}

// Each property gets its own Stored predicate, so only the values that IsXStored selects are
// written.
const TClassInfo& TNXDisplayFont::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayFont>("TNXDisplayFont", TFont::StaticClassInfo())
          .Property("Color", &TNXDisplayFont::GetColor, &TNXDisplayFont::SetColor)
          .Stored(&TNXDisplayFont::IsColorStored)
          .Property("Height", &TNXDisplayFont::GetHeight, &TNXDisplayFont::SetHeight)
          .Stored(&TNXDisplayFont::IsHeightStored)
          .Property("Name", &TNXDisplayFont::GetName, &TNXDisplayFont::SetName)
          .Stored(&TNXDisplayFont::IsNameStored)
          .Property("Size", &TNXDisplayFont::GetSize, &TNXDisplayFont::SetSize)
          .Stored(&TNXDisplayFont::IsSizeStored)
          .Property("Style", &TNXDisplayFont::GetStyle, &TNXDisplayFont::SetStyle)
          .Stored(&TNXDisplayFont::IsStyleStored)
          .Build();
  return info;
}

// SetColorDefault, SetStyleDefault and SetFamilyDefault all set the current value first and then
// the default.
void TNXDisplayFont::SetColorDefault(TColor value) {
  SetColor(value);
  FColorDefault = value;
}

void TNXDisplayFont::SetStyleDefault(TFontStyles value) {
  SetStyle(value);
  FStyleDefault = value;
}

void TNXDisplayFont::SetFamilyDefault(const std::string& value) {
  SetName(value);
  FFamilyDefault = value;
}

// Both defaults are read back after SetSize, so they hold the size the font kept and the height
// that followed from it.
void TNXDisplayFont::SetSizeDefault(int size) {
  SetSize(size);
  FSizeDefault = GetSize();
  FHeightDefault = GetHeight();
}

// ---------------------------------------------------------------------------------------------
// Optional pen and labels

TRBOptionalPenProperty::TRBOptionalPenProperty(std::shared_ptr<IChangeNotifyLock> lock,
                                               TChangeProc onChange)
    : TRBOptionalVisibilityProperty(std::move(lock), std::move(onChange)) {
  // Pen changes skip this property's own change procedure and go straight to the shared lock's
  // NotifyChange.
  FPen.OnChange = [this] { FLock->NotifyChange(); };
}

const TClassInfo& TRBOptionalPenProperty::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBOptionalPenProperty>("TRBOptionalPenProperty",
                                            TRBOptionalVisibilityProperty::StaticClassInfo())
          .Object("Pen", &TRBOptionalPenProperty::GetPen)
          .Build();
  return info;
}

TNXBasicOptionalLabel::TNXBasicOptionalLabel(std::shared_ptr<IChangeNotifyLock> lock,
                                             TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {
  // Labels start as Arial, 8, white; these values also become the defaults that the Stored checks
  // compare against.
  FFont.SetFamilyDefault("Arial");
  FFont.SetUniSizeDefault(8);
  FFont.SetColorDefault(clWhite);
  // Any change to the font is passed on as a change of the label.
  FFont.OnChange = [this] { Changed(); };
}

const TClassInfo& TNXBasicOptionalLabel::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXBasicOptionalLabel>(
                                     "TNXBasicOptionalLabel", TLockPersistent::StaticClassInfo())
                                     .Object("Font", &TNXBasicOptionalLabel::GetFont)
                                     .Property("Visible", &TNXBasicOptionalLabel::GetVisible,
                                               &TNXBasicOptionalLabel::SetVisible, true)
                                     .Build();
  return info;
}

// The font is copied, not shared, and one change notice follows the copy.
void TNXBasicOptionalLabel::SetFont(const TFont& value) {
  FFont.Assign(value);
  Changed();
}

// FVisible is read through Locked under the shared lock.
bool TNXBasicOptionalLabel::GetVisible() const {
  return Locked(*FLock, FVisible);
}

const TClassInfo& TNXOptionalLabel::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXOptionalLabel>("TNXOptionalLabel", TNXBasicOptionalLabel::StaticClassInfo())
          .Property("Text", &TNXOptionalLabel::GetText, &TNXOptionalLabel::SetText)
          .Build();
  return info;
}

// The text is returned by value under the lock, so the caller never holds a reference into the
// guarded field.
std::string TNXOptionalLabel::GetText() const {
  return Locked(*FLock, FText);
}

// ---------------------------------------------------------------------------------------------
// Marker shapes

namespace {

// Stroke and Triangle are helpers for DrawMarkerShape.
void Stroke(TRBCanvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

void Triangle(TRBCanvas& canvas, TPoint a, TPoint b, TPoint c) {
  const std::array<TPoint, 3> points = {a, b, c};
  canvas.Polygon(points);
}

}  // namespace

// Turns each triangle a quarter turn counter-clockwise (up to left, left to down, down to right,
// right to up) and swaps the horizontal and vertical lines. Every other shape comes back
// unchanged.
TNXDisplayMarkerShape TurnedMarkerShape(TNXDisplayMarkerShape shape) {
  using enum TNXDisplayMarkerShape;
  switch (shape) {
    case msTriangleUp:
      return msTriangleLeft;
    case msTriangleDown:
      return msTriangleRight;
    case msTriangleLeft:
      return msTriangleDown;
    case msTriangleRight:
      return msTriangleUp;
    case msHLine:
      return msVLine;
    case msVLine:
      return msHLine;
    default:
      return shape;
  }
}

// Draws a marker at (x, y) with half-size s = size + grow. For vertical drawing the coordinates
// are swapped and the shape is turned first. Example: size 3, grow 0 at (10,10) gives the box
// (7,7,14,14), which is 7 pixels across. For triangles, (x, y) is the apex rather than the centre:
// msTriangleUp puts the apex at (10,10) and the base at y = 16, running from x 7 to 13.
void DrawMarkerShape(TRBCanvas& canvas, int x, int y, TNXDisplayMarkerShape shape, int size,
                     int grow, bool vertical) {
  using enum TNXDisplayMarkerShape;
  if (vertical) {
    std::swap(x, y);
    shape = TurnedMarkerShape(shape);
  }
  const int s = size + grow;
  const int g = grow;
  // Right and bottom are one past the last pixel, so the box spans 2s+1 pixels each way.
  const TRect box = Rect(x - s, y - s, x + s + 1, y + s + 1);
  // With grow 0 each arm ends one past x+s or y+s. Each unit of grow pulls that end back by one
  // while s grows by one.
  auto plus = [&] {
    Stroke(canvas, x, y - s, x, y + s + 1 - g);
    Stroke(canvas, x - s, y, x + s + 1 - g, y);
  };
  auto cross = [&] {
    Stroke(canvas, x - s, y - s, x + s + 1 - g, y + s + 1 - g);
    Stroke(canvas, x + s, y - s, x - s - 1 + g, y + s + 1 - g);
  };
  // A shape value not listed here draws nothing.
  switch (shape) {
    case msPoint:
      // A single pixel in the pen's colour; size and grow are ignored.
      canvas.SetPixel(x, y, canvas.GetPen().GetColor());
      break;
    case msCircle:
      canvas.Ellipse(box);
      break;
    case msSquare:
      canvas.Rectangle(box);
      break;
    case msDiamond: {
      const std::array<TPoint, 4> points = {TPoint{x, y - s}, TPoint{x - s, y}, TPoint{x, y + s},
                                            TPoint{x + s, y}};
      canvas.Polygon(points);
      break;
    }
    case msPlus:
      plus();
      break;
    case msCross:
      cross();
      break;
    case msStar:
      plus();
      cross();
      break;
    case msTriangleUp:
      Triangle(canvas, {x, y - g}, {x - s, y + 2 * s - g}, {x + s, y + 2 * s - g});
      break;
    case msTriangleDown:
      Triangle(canvas, {x, y + g}, {x - s, y - 2 * s + g}, {x + s, y - 2 * s + g});
      break;
    case msTriangleLeft:
      Triangle(canvas, {x - g, y}, {x + 2 * s - g, y - s}, {x + 2 * s - g, y + s});
      break;
    case msTriangleRight:
      Triangle(canvas, {x + g, y}, {x - 2 * s + g, y - s}, {x - 2 * s + g, y + s});
      break;
    case msHLine:
      Stroke(canvas, x - s, y, x + s + 1 - g, y);
      break;
    case msVLine:
      Stroke(canvas, x, y - s, x, y + s + 1 - g);
      break;
  }
}

// Fits a shape into box with half-size s = (width - 1) / 2, centred at (Left + s, Top + s). The
// height is never read: the vertical centre also comes from the width, so the box is taken to be
// square. Example: Left 0, Right 11 gives s = 5 and a centre at (5, Top + 5).
void DrawMarkerShapeInBox(TRBCanvas& canvas, const TRect& box, TNXDisplayMarkerShape shape) {
  using enum TNXDisplayMarkerShape;
  const int s = (box.Right - box.Left - 1) / 2;
  int x = box.Left + s;
  int y = box.Top + s;
  switch (shape) {
    case msPoint:
      // One pixel is lost in a legend: a filled dot in the pen's colour.
      canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
      canvas.GetBrush().SetColor(canvas.GetPen().GetColor());
      // A 3 x 3 dot. The brush's style and colour stay changed after return.
      canvas.Ellipse(x - 1, y - 1, x + 2, y + 2);
      return;
    // The apex moves half the triangle's height away, so that the triangle fills the box.
    case msTriangleUp:
      // Example: box 0..11, s = 5. The centre y is 5, the apex moves to y 0, and the base lands at
      // y 10, which fills the box exactly.
      y -= s;
      break;
    case msTriangleDown:
      y += s;
      break;
    case msTriangleLeft:
      x -= s;
      break;
    case msTriangleRight:
      x += s;
      break;
    default:
      break;
  }
  // Legend markers use no grow and are never drawn vertical.
  DrawMarkerShape(canvas, x, y, shape, s, 0, false);
}

// ---------------------------------------------------------------------------------------------
// Image list

TRBImageList::TRBImageList(int width, int height) : FWidth(width), FHeight(height) {}

// Converts the image to ARGB32 and scales it to the list's size by nearest pixel, ignoring aspect
// ratio. Every pixel whose low 24 bits equal those of the mask colour becomes 0, which is fully
// transparent. The alpha byte is ignored in the comparison.
QImage TRBImageList::Masked(const QImage& image, TColor maskColor) const {
  QImage glyph = image.convertToFormat(QImage::Format_ARGB32);
  if (glyph.size() != QSize(FWidth, FHeight))
    glyph = glyph.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  const QRgb mask = ColorToPixel(maskColor) & 0xFFFFFFu;
  for (int row = 0; row < glyph.height(); ++row) {
    // Calling the non-const scanLine makes the image detach, so the caller's image is never
    // altered.
    auto* pixels = reinterpret_cast<QRgb*>(glyph.scanLine(row));
    for (int column = 0; column < glyph.width(); ++column)
      if ((pixels[column] & 0xFFFFFFu) == mask) pixels[column] = 0;
  }
  return glyph;
}

// Loads the file or Qt resource path name and cuts it into tiles FWidth wide, left to right from
// row 0. A partial tile at the right edge is dropped. Example: an image 304 wide with FWidth 16
// gives 19 glyphs. Tiles are appended to the glyphs already in the list. The result is false only
// for an unreadable image or a non-positive size; an image narrower than FWidth adds nothing and
// still returns true.
bool TRBImageList::LoadResourceBitmap(const std::string& name, TColor maskColor) {
  const QImage image(QString::fromStdString(name));
  if (image.isNull() || FWidth <= 0 || FHeight <= 0) return false;
  for (int left = 0; left + FWidth <= image.width(); left += FWidth)
    FList.push_back(Masked(image.copy(left, 0, FWidth, FHeight), maskColor));
  return true;
}

void TRBImageList::AddMasked(const QImage& image, TColor maskColor) {
  FList.push_back(Masked(image, maskColor));
}

// The one bounds check in the list. Negative indices and indices at or past GetCount throw
// ERangeError.
const QImage& TRBImageList::Glyph(int index) const {
  if (index < 0 || index >= GetCount())
    throw ERangeError("Index out of range = " + std::to_string(index));
  return FList[std::size_t(index)];
}

// Sets the bitmap to 32 bits per pixel before copying the glyph in, so the glyph's transparency is
// kept.
void TRBImageList::GetBitmap(int index, TBitmap& image) const {
  image.SetPixelFormat(TPixelFormat::pf32bit);
  image.SetImage(Glyph(index));
}

void TRBImageList::ReplaceMasked(int index, const TBitmap& newImage, TColor maskColor) {
  // Called only for its range check, so a bad index throws before anything is replaced.
  Glyph(index);
  FList[std::size_t(index)] = Masked(newImage.Image(), maskColor);
}

// Same conversion and scaling as Masked, but no colour is made transparent.
void TRBImageList::Replace(int index, const QImage& newImage) {
  Glyph(index);
  QImage glyph = newImage.convertToFormat(QImage::Format_ARGB32);
  if (glyph.size() != QSize(FWidth, FHeight))
    glyph = glyph.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  FList[std::size_t(index)] = std::move(glyph);
}

// Draws at the glyph's own size, straight onto the canvas.
void TRBImageList::Draw(TRBCanvas& canvas, int x, int y, int index) const {
  canvas.GetCanvas().Draw(x, y, Glyph(index));
}

void TRBImageList::Draw(TRBCanvas& canvas, int x, int y, int width, int height, int index) const {
  // At the list's own size the image is drawn directly. Any other size goes through a graphics
  // object, which scales it smoothly.
  if (width == FWidth && height == FHeight) return Draw(canvas, x, y, index);
  canvas.GetGraphics()->DrawImage(Glyph(index), QRectF(x, y, width, height));
}

// ---------------------------------------------------------------------------------------------
// Control base

const TEnumInfo& EnumInfo(TAlign) {
  // Names must follow the declaration order of the enum's values.
  static const TEnumInfo info(
      "TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom"});
  return info;
}

const TEnumInfo& EnumInfo(TAnchorKind) {
  static const TEnumInfo info("TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"});
  return info;
}

const TEnumInfo& EnumInfo(TDragState) {
  static const TEnumInfo info("TDragState", {"dsDragEnter", "dsDragLeave", "dsDragMove"});
  return info;
}

// Several cursors share one Qt shape, and any cursor not listed shows the standard arrow.
Qt::CursorShape CursorShape(TCursor cursor) {
  switch (cursor) {
    case crNone:
      return Qt::BlankCursor;
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crSizeNESW:
      return Qt::SizeBDiagCursor;
    case crSizeNS:
      return Qt::SizeVerCursor;
    case crSizeNWSE:
      return Qt::SizeFDiagCursor;
    case crSizeWE:
      return Qt::SizeHorCursor;
    case crUpArrow:
      return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait:
      return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag:
      return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo:
      return Qt::ForbiddenCursor;
    case crHSplit:
      return Qt::SplitHCursor;
    case crVSplit:
      return Qt::SplitVCursor;
    case crAppStart:
      return Qt::BusyCursor;
    case crHelp:
      return Qt::WhatsThisCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// Unlike the other registrations, these four properties carry no default or Stored predicate.
const TClassInfo& TSizeConstraints::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TSizeConstraints>("TSizeConstraints", TLockPersistent::StaticClassInfo())
          .Property("MaxHeight", &TSizeConstraints::GetMaxHeight, &TSizeConstraints::SetMaxHeight)
          .Property("MaxWidth", &TSizeConstraints::GetMaxWidth, &TSizeConstraints::SetMaxWidth)
          .Property("MinHeight", &TSizeConstraints::GetMinHeight, &TSizeConstraints::SetMinHeight)
          .Property("MinWidth", &TSizeConstraints::GetMinWidth, &TSizeConstraints::SetMinWidth)
          .Build();
  return info;
}

// The four limits are each read under the shared lock.
int TSizeConstraints::GetMaxHeight() const {
  return Locked(*FLock, FMaxHeight);
}
int TSizeConstraints::GetMaxWidth() const {
  return Locked(*FLock, FMaxWidth);
}
int TSizeConstraints::GetMinHeight() const {
  return Locked(*FLock, FMinHeight);
}
int TSizeConstraints::GetMinWidth() const {
  return Locked(*FLock, FMinWidth);
}

namespace {

// Refuses to build a control off the GUI thread, before its QWidget part exists.
QWidget* GuiThreadParent(QWidget* parent) {
  // Returns parent unchanged, so the check can run inside a base-class initialiser list.
  RuntimeAssert(IsMainThread(), "RBControl", __LINE__, "Created from separated thread!");
  return parent;
}

// Always holds a value; the optional only matches the TCursorSource signature.
std::optional<QPoint> QtCursorPosition() {
  return QCursor::pos();
}

// A cursor source's answer, kept from the first ask of an event-loop pass until the GUI
// thread's event dispatcher announces that it will wait (it does so once per pass of a running
// loop). The dispatcher is looked up at each ask, so a later application's loop is followed too.
class TPassCursorCache {
 public:
  explicit TPassCursorCache(TRBCustomControl::TCursorSource live) : FLive(std::move(live)) {}
  // Dropping the connection keeps the lambda that captured this from running after destruction.
  ~TPassCursorCache() { QObject::disconnect(FBlocking); }
  TPassCursorCache(const TPassCursorCache&) = delete;
  TPassCursorCache& operator=(const TPassCursorCache&) = delete;

  // With no source the answer is nullopt. Off the GUI thread, or with no dispatcher, every ask
  // goes to the source. Otherwise the first answer of the pass is kept, including a nullopt
  // answer, and returned until the dispatcher is about to block.
  std::optional<QPoint> Ask() {
    if (!FLive) return std::nullopt;
    if (!Watching()) return FLive();
    if (!FKept) FKept = FLive();
    return *FKept;
  }

 private:
  // When the dispatcher differs from the last one seen, the old connection is dropped, the kept
  // value is cleared, and the new dispatcher's aboutToBlock is hooked up to clear it. Because of
  // the QPointer, a deleted dispatcher reads as null, which counts as different from any live one.
  bool Watching() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) return false;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return false;
    if (FDispatcher != dispatcher) {
      QObject::disconnect(FBlocking);
      FKept.reset();
      FDispatcher = dispatcher;
      FBlocking = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                   [this] { FKept.reset(); });
    }
    return true;
  }

  TRBCustomControl::TCursorSource FLive;
  QPointer<QAbstractEventDispatcher> FDispatcher;
  QMetaObject::Connection FBlocking;
  // An empty outer optional means nothing has been asked this pass; an empty inner one means the
  // source reported no position.
  std::optional<std::optional<QPoint>> FKept;  // GUI thread only
};

// Qt's cursor, kept per pass and shared by every control. Made once and never destroyed: the
// controls of static objects may still ask during static destruction.
std::optional<QPoint> KeptQtCursorPosition() {
  static auto* const cache = new TPassCursorCache(QtCursorPosition);
  return cache->Ask();
}

// Qt's buttons() lists the buttons held during the event, so on a release the released button is
// no longer included.
TShiftState ShiftOf(const QMouseEvent& event) {
  TShiftState shift;
  const Qt::KeyboardModifiers keys = event.modifiers();
  if (keys & Qt::ShiftModifier) shift.Include(TShiftStateItem::ssShift);
  if (keys & Qt::AltModifier) shift.Include(TShiftStateItem::ssAlt);
  if (keys & Qt::ControlModifier) shift.Include(TShiftStateItem::ssCtrl);
  const Qt::MouseButtons buttons = event.buttons();
  if (buttons & Qt::LeftButton) shift.Include(TShiftStateItem::ssLeft);
  if (buttons & Qt::RightButton) shift.Include(TShiftStateItem::ssRight);
  if (buttons & Qt::MiddleButton) shift.Include(TShiftStateItem::ssMiddle);
  if (event.type() == QEvent::MouseButtonDblClick) shift.Include(TShiftStateItem::ssDouble);
  return shift;
}

// Buttons other than left, right and middle give nullopt, and their presses and releases are then
// ignored.
std::optional<TMouseButton> ButtonOf(const QMouseEvent& event) {
  switch (event.button()) {
    case Qt::LeftButton:
      return TMouseButton::mbLeft;
    case Qt::RightButton:
      return TMouseButton::mbRight;
    case Qt::MiddleButton:
      return TMouseButton::mbMiddle;
    default:
      return std::nullopt;
  }
}

// Runs a user handler from a Qt event handler, which no exception may leave.
template <class F>
void Guarded(const char* place, F call) {
  try {
    call();
  } catch (...) {
    // The exception is dropped after it is reported, and the Qt handler carries on with its next
    // step.
    ReportDroppedException(place);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Popup menu and drag data

TPopupMenu::TPopupMenu(TLockComponent* owner)
    : QMenu(GuiThreadParent(nullptr)), TLockComponent(owner) {}

// AutoPopup defaults to true; ShowPopupMenu opens the menu only while it is set.
const TClassInfo& TPopupMenu::StaticClassInfo() {
  using T = TPopupMenu;
  static const TClassInfo info =
      TClassBuilder<T>("TPopupMenu", TLockComponent::StaticClassInfo())
          .Property("AutoPopup", &T::GetAutoPopup, &T::SetAutoPopup, true)
          .Build();
  return info;
}

TControlDragData::TControlDragData(TPersistent* source) : Source(source) {
  // Our own format, so that other programs leave the drag alone.
  setData(QString::fromLatin1(kFormat), QByteArray());
}

// ---------------------------------------------------------------------------------------------
// Tab order

namespace {

// Where a widget goes among its siblings: a control's TabOrder; -1 and plain widgets last.
int TabKey(const QWidget* widget) {
  const auto* control = dynamic_cast<const TRBCustomControl*>(widget);
  const int order = control ? control->GetTabOrder() : -1;
  return order < 0 ? INT_MAX : order;
}

// The widget, then its children in tab order, each followed by its own; a compound widget (one
// whose focus proxy is inside it) keeps the order inside it.
void AppendInTabOrder(QWidget* widget, const std::unordered_map<const QWidget*, int>& chainIndex,
                      std::vector<QWidget*>& order) {
  // Depth-first, with each parent ahead of its children. Child windows are skipped. chainIndex.at
  // throws for a widget it lacks, so every child must have been indexed first, which ApplyTabOrder
  // does.
  order.push_back(widget);
  const QWidget* proxy = widget->focusProxy();
  // The children of a compound widget are not visited, so its inner focus order stays as it is.
  if (proxy && widget->isAncestorOf(proxy)) return;
  std::vector<QWidget*> children;
  for (QObject* child : widget->children())
    if (auto* childWidget = qobject_cast<QWidget*>(child); childWidget && !childWidget->isWindow())
      children.push_back(childWidget);
  // Equal keys keep the order the chain has now.
  std::sort(children.begin(), children.end(), [&](const QWidget* a, const QWidget* b) {
    const int keyA = TabKey(a), keyB = TabKey(b);
    if (keyA != keyB) return keyA < keyB;
    return chainIndex.at(a) < chainIndex.at(b);
  });
  for (QWidget* child : children) AppendInTabOrder(child, chainIndex, order);
}

}  // namespace

// Indexes the focus chain as it stands, computes the wanted order, and relinks the chain so that
// every focusable widget follows that order.
void ApplyTabOrder(QWidget& window) {
  std::unordered_map<const QWidget*, int> chainIndex;
  QWidget* widget = &window;
  do {
    // emplace keeps a widget's first index. The walk follows nextInFocusChain from the window
    // until it comes back to the window or reaches null.
    chainIndex.emplace(widget, int(chainIndex.size()));
    widget = widget->nextInFocusChain();
  } while (widget && widget != &window);
  // Widgets outside the chain (none expected) go last among their equals.
  std::function<void(QWidget*)> addMissing = [&](QWidget* parent) {
    // Widgets already in the chain keep their indices, because emplace leaves them as they are.
    // Any others get indices after all chain members, in depth-first order.
    chainIndex.emplace(parent, int(chainIndex.size()));
    for (QObject* child : parent->children())
      if (auto* childWidget = qobject_cast<QWidget*>(child);
          childWidget && !childWidget->isWindow())
        addMissing(childWidget);
  };
  addMissing(&window);
  std::vector<QWidget*> order;
  AppendInTabOrder(&window, chainIndex, order);
  // QWidget::setTabOrder(first, second) moves `second` right behind `first`. It leaves widgets
  // that take no focus where they are (their places do not matter to Tab), and on this Qt it
  // also does nothing when `first` ends the chain and `second` begins it. So only widgets that
  // take focus are placed, and the window takes Tab focus while the chain is rebuilt from its
  // front: each widget is moved right behind the one placed before it, and every widget not yet
  // placed lies behind the placed ones, so that case never arises.
  std::erase_if(order, [&](const QWidget* placed) {
    return placed != &window && placed->focusPolicy() == Qt::NoFocus;
  });
  // Fewer than two widgets leaves nothing to link.
  if (order.size() < 2) return;
  const Qt::FocusPolicy policy = window.focusPolicy();
  QWidget* proxy = window.focusProxy();  // takes the window's policy along with it
  const Qt::FocusPolicy proxyPolicy = proxy ? proxy->focusPolicy() : Qt::NoFocus;
  window.setFocusPolicy(Qt::TabFocus);
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  // Restoring the window's policy may pass it to the proxy, so the proxy's own policy is put back
  // afterwards.
  window.setFocusPolicy(policy);
  if (proxy) proxy->setFocusPolicy(proxyPolicy);
}

// ---------------------------------------------------------------------------------------------
// TRBCustomControl

TRBCustomControl::TRBCustomControl(TLockComponent* owner, QWidget* parent)
    : QWidget(GuiThreadParent(parent)), TLockComponent(owner), FCursorSource(KeptQtCursorPosition) {
  // Mouse tracking makes moves arrive even with no button held, which MouseMove relies on to
  // notice entry.
  setMouseTracking(true);
  // Drags are offered to every control; one without OnDragOver passes them to its parent.
  setAcceptDrops(true);
  // The timer runs only while the mouse is taken to be inside: MouseEntered starts it and
  // DoMouseLeave stops it. Each tick checks the cursor against the control's rectangle.
  FMouseTimer.setInterval(kMousePollIntervalMs);
  QObject::connect(&FMouseTimer, &QTimer::timeout, this, [this] { PollMouseLeave(); });
}

TRBCustomControl::~TRBCustomControl() {
  // Stopping the timer first keeps a poll from running on a control that is half destroyed.
  FMouseTimer.stop();
  // The owned components go while this is still a whole control.
  DestroyComponents();
}

// Left, Top, Width and Height are always written. TabOrder defaults to -1, which TabKey sorts
// last.
const TClassInfo& TRBCustomControl::StaticClassInfo() {
  using T = TRBCustomControl;
  static const TClassInfo info =
      TClassBuilder<T>("TRBCustomControl", TLockComponent::StaticClassInfo())
          .Property("Left", &T::GetLeft, &T::SetLeft)
          .Stored(true)
          .Property("Top", &T::GetTop, &T::SetTop)
          .Stored(true)
          .Property("Width", &T::GetWidth, &T::SetWidth)
          .Stored(true)
          .Property("Height", &T::GetHeight, &T::SetHeight)
          .Stored(true)
          .Property("TabOrder", &T::GetTabOrder, &T::SetTabOrder, -1)
          .Property("Align", &T::GetAlign, &T::SetAlign, TAlign::alNone)
          .Property("Anchors", &T::GetAnchors, &T::SetAnchors,
                    TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop})
          .Object("Constraints", &T::GetConstraints)
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Reference("PopupMenu", &T::GetPopupMenu, &T::SetPopupMenu)
          .Event("OnResize", &T::SetOnResize)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Event("OnMouseMove", &T::SetOnMouseMove)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnClick", &T::SetOnClick)
          .Event("OnDblClick", &T::SetOnDblClick)
          .Build();
  return info;
}

TRBCustomControl::TBounds TRBCustomControl::GetBounds() const {
  return {GetLeft(), GetTop(), GetWidth(), GetHeight()};
}

// FGivenBounds keeps the request as it was given. FAppliedBounds records the geometry the widget
// actually took, which Qt may narrow further to its minimum and maximum sizes. Example: a Width of
// INT_MAX becomes QWIDGETSIZE_MAX (16777215), so Left + Width stays far below INT_MAX.
void TRBCustomControl::SetBounds(const TBounds& bounds) {
  // Positions and sizes within Qt's widget size limit keep every edge sum inside the int range.
  auto position = [](int value) { return std::clamp(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); };
  auto size = [](int value) { return std::clamp(value, 0, QWIDGETSIZE_MAX); };
  FGivenBounds = bounds;
  move(position(bounds.Left), position(bounds.Top));
  resize(size(bounds.Width), size(bounds.Height));
  FAppliedBounds = geometry();
}

// The member pointer picks the side. The other three sides are taken from the current getters, and
// all four are applied together.
void TRBCustomControl::SetBound(int TBounds::*side, int value) {
  TBounds bounds = GetBounds();
  bounds.*side = value;
  SetBounds(bounds);
}

// Reports the requested value while the widget still holds what SetBounds applied, and the
// widget's own value once anything else has changed it. Example: after a requested width of
// 20000000, both widget and applied are 16777215, so 20000000 is returned.
int TRBCustomControl::GivenBound(int TBounds::*side, int widget, int applied) const {
  return widget == applied ? FGivenBounds.*side : widget;
}

int TRBCustomControl::GetTabOrder() const {
  return Locked(*FLock, FTabOrder);
}

void TRBCustomControl::SetTabOrder(int value) {
  // The order is stored first; then, once the control has a parent, the whole window's chain is
  // rebuilt.
  Setter(FTabOrder, value);
  if (parentWidget()) ApplyTabOrder(*window());
}

TAlign TRBCustomControl::GetAlign() const {
  return Locked(*FLock, FAlign);
}

TAnchors TRBCustomControl::GetAnchors() const {
  return Locked(*FLock, FAnchors);
}

// The flag is always stored, but it reaches the widget only once the control has a parent, because
// showing a parentless QWidget opens it as a window of its own.
void TRBCustomControl::SetVisible(bool value) {
  FVisible = value;
  if (parentWidget()) QWidget::setVisible(value);
}

bool TRBCustomControl::HasParent() const {
  return GetParentComponent() != nullptr;
}

TLockComponent* TRBCustomControl::GetParentComponent() const {
  return dynamic_cast<TLockComponent*>(parentWidget());
}

void TRBCustomControl::SetParentComponent(TLockComponent* parent) {
  // Components that are not widgets, and the current parent again, are ignored.
  auto* widget = dynamic_cast<QWidget*>(parent);
  if (!widget || widget == parentWidget()) return;
  setParent(widget);
  QWidget::setVisible(FVisible);  // a new parent hides the widget
}

// Each call makes its own cache. Copies of the returned function share it through the shared_ptr.
TRBCustomControl::TCursorSource TRBCustomControl::KeptPerEventLoopPass(TCursorSource live) {
  auto cache = std::make_shared<TPassCursorCache>(std::move(live));
  return [cache] { return cache->Ask(); };
}

TPoint TRBCustomControl::GetIntegerMouseCursorPos() const {
  // Returns the last position MouseMove recorded when GetUseLastMousePos says so. Without a source
  // or a position it returns kNoMousePos; otherwise it maps the global point to client
  // coordinates.
  if (GetUseLastMousePos()) return FLastMousePos;
  const std::optional<QPoint> global = FCursorSource ? FCursorSource() : std::nullopt;
  if (!global) return kNoMousePos;
  const QPoint client = mapFromGlobal(*global);
  return {client.x(), client.y()};
}

void TRBCustomControl::InvalidateIntRect(const TRect& rect) {
  // Only the given rectangle is scheduled for repainting. TRect's Right and Bottom become the size
  // through Width() and Height().
  update(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()));
}

void TRBCustomControl::DoMouseEnter() {
  // DoMouseEnter and DoMouseLeave only keep the inside flag and the timer in step.
  FMouseIsIn = true;
}

void TRBCustomControl::DoMouseLeave() {
  FMouseIsIn = false;
  FMouseTimer.stop();
}

void TRBCustomControl::MouseEntered() {
  // The timer starts before the handler runs, so a handler that throws still leaves polling on.
  FMouseTimer.start();
  MouseEnterNotice();
}

void TRBCustomControl::MouseEnterNotice() {
  // OnMouseEnter runs while FMouseIsIn is still false, and OnMouseLeave runs while it is still
  // true.
  Guarded("TRBCustomControl::OnMouseEnter", [this] {
    if (OnMouseEnter) OnMouseEnter(this);
  });
  DoMouseEnter();
}

void TRBCustomControl::MouseLeaveNotice() {
  Guarded("TRBCustomControl::OnMouseLeave", [this] {
    if (OnMouseLeave) OnMouseLeave(this);
  });
  DoMouseLeave();
}

void TRBCustomControl::PollMouseLeave() {
  // Polls only while inside. A missing cursor position is not taken as a leave.
  if (!FMouseIsIn) return;
  const std::optional<QPoint> global = FCursorSource ? FCursorSource() : std::nullopt;
  if (!global) return;
  if (!rect().contains(mapFromGlobal(*global))) MouseLeaveNotice();
}

void TRBCustomControl::MouseMove(TShiftState shift, int x, int y) {
  // OnMouseMove sees the previous FLastMousePos. A move can come before enterEvent, so it also
  // counts as entering.
  Guarded("TRBCustomControl::OnMouseMove", [&] {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
  });
  FLastMousePos = {x, y};
  if (!FMouseIsIn) MouseEntered();
}

void TRBCustomControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  Guarded("TRBCustomControl::OnMouseDown", [&] {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
  });
}

void TRBCustomControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  Guarded("TRBCustomControl::OnMouseUp", [&] {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  });
}

// The default wheel handlers consume nothing, so wheelEvent leaves the event for the parent.
bool TRBCustomControl::DoMouseWheelDown(TShiftState /*shift*/, TPoint /*mousePos*/) {
  return false;
}

bool TRBCustomControl::DoMouseWheelUp(TShiftState /*shift*/, TPoint /*mousePos*/) {
  return false;
}

void TRBCustomControl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  MouseMove(ShiftOf(*event), position.x(), position.y());
}

void TRBCustomControl::mousePressEvent(QMouseEvent* event) {
  // Presses of unmapped buttons reach no handler.
  const std::optional<TMouseButton> button = ButtonOf(*event);
  const QPoint position = event->position().toPoint();
  if (button) MouseDown(*button, ShiftOf(*event), position.x(), position.y());
}

void TRBCustomControl::mouseReleaseEvent(QMouseEvent* event) {
  const std::optional<TMouseButton> button = ButtonOf(*event);
  const QPoint position = event->position().toPoint();
  // OnClick fires before OnMouseUp, for the left button only, and only when the release is inside
  // the control; where the press happened is not checked.
  Guarded("TRBCustomControl::OnClick", [&] {
    if (button == TMouseButton::mbLeft && rect().contains(position) && OnClick) OnClick(this);
  });
  if (button) MouseUp(*button, ShiftOf(*event), position.x(), position.y());
}

// Overriding this replaces QWidget's default, which would pass the second press to
// mousePressEvent. The second press of a double click therefore reaches only OnDblClick and never
// OnMouseDown.
void TRBCustomControl::mouseDoubleClickEvent(QMouseEvent* event) {
  Guarded("TRBCustomControl::OnDblClick", [&] {
    if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
  });
}

void TRBCustomControl::enterEvent(QEnterEvent* /*event*/) {
  if (!FMouseIsIn) MouseEntered();
}

void TRBCustomControl::leaveEvent(QEvent* /*event*/) {
  if (FMouseIsIn) MouseLeaveNotice();
}

void TRBCustomControl::wheelEvent(QWheelEvent* event) {
  // Only the vertical delta is used; an event with only horizontal movement is left to the parent.
  // The sign picks down or up, and one handler call is made per event, whatever the size (a delta
  // of 240 still calls once).
  const int delta = event->angleDelta().y();
  if (delta == 0) return event->ignore();
  const QPoint position = event->position().toPoint();
  TShiftState shift;
  const Qt::KeyboardModifiers keys = event->modifiers();
  if (keys & Qt::ShiftModifier) shift.Include(TShiftStateItem::ssShift);
  if (keys & Qt::AltModifier) shift.Include(TShiftStateItem::ssAlt);
  if (keys & Qt::ControlModifier) shift.Include(TShiftStateItem::ssCtrl);
  bool used = false;
  Guarded("TRBCustomControl::MouseWheel", [&] {
    used = delta < 0 ? DoMouseWheelDown(shift, {position.x(), position.y()})
                     : DoMouseWheelUp(shift, {position.x(), position.y()});
  });
  // The event is accepted only when the handler reports it used. A throwing handler leaves used
  // false, so the parent gets the event.
  event->setAccepted(used);
}

void TRBCustomControl::resizeEvent(QResizeEvent* /*event*/) {
  Guarded("TRBCustomControl::OnResize", [this] {
    if (OnResize) OnResize(this);
  });
}

void TRBCustomControl::changeEvent(QEvent* event) {
  // QWidget's own handling runs first.
  QWidget::changeEvent(event);
  // A control that joins a window takes its place in the window's focus chain.
  if (event->type() == QEvent::ParentChange && parentWidget()) ApplyTabOrder(*window());
}

// ---------------------------------------------------------------------------------------------
// Context menu

void TRBCustomControl::DoContextPopup(TPoint mousePos, bool& handled) {
  // The handler may set handled to stop the popup menu from opening.
  if (OnContextPopup) OnContextPopup(this, mousePos, handled);
}

bool TRBCustomControl::ShowPopupMenu(QPoint globalPos) {
  TPopupMenu* menu = GetPopupMenu();
  // No menu, or a menu with AutoPopup off, leaves the event unhandled.
  if (!menu || !menu->GetAutoPopup()) return false;
  menu->SetPopupComponent(this);
  menu->Popup(globalPos.x(), globalPos.y());
  return true;
}

void TRBCustomControl::contextMenuEvent(QContextMenuEvent* event) {
  const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
  // A context request from the keyboard passes (-1, -1) as the mouse position.
  const TPoint mousePos = byMouse ? TPoint{event->pos().x(), event->pos().y()} : TPoint{-1, -1};
  bool handled = false;
  Guarded("TRBCustomControl::OnContextPopup", [&] { DoContextPopup(mousePos, handled); });
  // From the keyboard, the menu opens at the control's top left corner.
  if (!handled) handled = ShowPopupMenu(byMouse ? event->globalPos() : mapToGlobal(QPoint(0, 0)));
  // Unhandled requests are ignored, so Qt passes them on to the parent.
  event->setAccepted(handled);
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

bool TRBCustomControl::DragOver(TPersistent* source, int x, int y, TDragState state) {
  // Without a handler the drop is refused. With one, accept starts true and the handler may clear
  // it.
  if (!OnDragOver) return false;
  bool accept = true;
  OnDragOver(this, source, x, y, state, accept);
  return accept;
}

void TRBCustomControl::DragDrop(TPersistent* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TRBCustomControl::DoStartDrag(TPersistent*& dragObject) {
  if (OnStartDrag) OnStartDrag(this, dragObject);
}

void TRBCustomControl::DoEndDrag(TPersistent* target, int x, int y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}

namespace {

// One drag loop shared by every control. While it is empty, BeginDrag runs Qt's own exec.
TRBCustomControl::TDragLoop& DragLoop() {
  static TRBCustomControl::TDragLoop loop;
  return loop;
}

}  // namespace

void TRBCustomControl::SetDragLoop(TDragLoop loop) {
  DragLoop() = std::move(loop);
}

// The drag data names the handler's drag object, or this control if the handler gives none. The
// drag runs to its end before the code after it continues. The target and drop point come from the
// dropEvent of whichever control took the drop; with no target, OnEndDrag gets a null target and
// (0, 0).
void TRBCustomControl::BeginDrag() {
  TPersistent* dragObject = nullptr;
  Guarded("TRBCustomControl::OnStartDrag", [&] { DoStartDrag(dragObject); });
  auto* dragData = new TControlDragData(dragObject ? dragObject : this);
  QPointer<TRBCustomControl> self(this);
  // Qt frees the drag (and its data) once the event loop runs again.
  auto* drag = new QDrag(this);
  // The drag takes ownership of the mime data, and dragData stays readable until the drag itself
  // is freed.
  drag->setMimeData(dragData);
  if (DragLoop())
    DragLoop()(*drag);
  else
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  if (!self) return;  // the control went while it was dragged
  TRBCustomControl* target = dragData->Target;
  const TPoint point = target ? dragData->DropPoint : TPoint{0, 0};
  Guarded("TRBCustomControl::OnEndDrag", [&] { DoEndDrag(target, point.X, point.Y); });
}

void TRBCustomControl::AskDragOver(QDropEvent& event, TDragState state) {
  const QPoint position = event.position().toPoint();
  // The point is kept so that a later leave can report where the drag was last seen.
  FDragPoint = {position.x(), position.y()};
  bool accept = false;
  Guarded("TRBCustomControl::OnDragOver",
          [&] { accept = DragOver(FDragSource, position.x(), position.y(), state); });
  FDragAccepted = accept;
}

void TRBCustomControl::dragEnterEvent(QDragEnterEvent* event) {
  const auto* dragData = dynamic_cast<const TControlDragData*>(event->mimeData());
  // Without a handler the drag goes on to the parent.
  if (!dragData || !OnDragOver) return event->ignore();
  FDragSource = dragData->Source;
  AskDragOver(*event, TDragState::dsDragEnter);
  // Taken even when refused here, so that the moves that follow are asked too.
  event->accept();
  // A refused drag shows the no-drop action while further moves are still delivered here.
  if (!FDragAccepted) event->setDropAction(Qt::IgnoreAction);
}

void TRBCustomControl::dragMoveEvent(QDragMoveEvent* event) {
  // Drags that did not come from a control, and controls without OnDragOver, pass each move to the
  // parent.
  if (!dynamic_cast<const TControlDragData*>(event->mimeData()) || !OnDragOver)
    return event->ignore();
  AskDragOver(*event, TDragState::dsDragMove);
  // The answer from each move replaces the last one, so a drop depends on the most recent move.
  event->setAccepted(FDragAccepted);
}

void TRBCustomControl::dragLeaveEvent(QDragLeaveEvent* event) {
  event->accept();
  // Only a drag taken in dragEnterEvent gets a dsDragLeave, reported at the last point seen.
  if (!FDragSource) return;
  Guarded("TRBCustomControl::OnDragOver",
          [&] { DragOver(FDragSource, FDragPoint.X, FDragPoint.Y, TDragState::dsDragLeave); });
  FDragSource = nullptr;
  FDragAccepted = false;
}

void TRBCustomControl::dropEvent(QDropEvent* event) {
  const auto* dragData = dynamic_cast<const TControlDragData*>(event->mimeData());
  TPersistent* source = FDragSource;
  // The drop state is cleared before any return, so an ignored drop leaves nothing behind for the
  // next drag.
  const bool accepted = dragData && FDragAccepted && source;
  FDragSource = nullptr;
  FDragAccepted = false;
  if (!accepted) return event->ignore();
  const QPoint position = event->position().toPoint();
  dragData->Target = this;
  dragData->DropPoint = {position.x(), position.y()};
  // The target and drop point are written into the drag data before the handler runs, so BeginDrag
  // reads them once the drag ends, even if OnDragDrop throws.
  event->acceptProposedAction();
  Guarded("TRBCustomControl::OnDragDrop", [&] { DragDrop(source, position.x(), position.y()); });
}

namespace {

// Unit initialisation: forms create popup menus by class name.
[[maybe_unused]] const bool kPopupMenuRegistered =
    (RegisterClasses({&TPopupMenu::StaticClassInfo()}), true);

}  // namespace
