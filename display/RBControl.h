// The base of every display control and the drawing helpers that display settings share.
//
//   what you want                                   which class or call
//   draw through the display canvas on a TCanvas     TRBCanvasImpl
//   put back a canvas's pen and brush afterwards     std::make_shared<TRBCanvasSave>(canvas)
//   a control with reliable mouse enter and leave    TRBCustomControl
//   glyphs drawn at their size or scaled             TRBImageList
//   pen, brush, font stored only where they differ
//   from the owner's default                         TNXDisplayPen, TNXDisplayBrush, TNXDisplayFont
//   switchable pen and labels                        TRBOptionalPenProperty, TNXOptionalLabel
//   the point-marker shapes                          DrawMarkerShape, DrawMarkerShapeInBox
//
// Threading: GUI thread only, except the settings objects whose owners share their lock
// (TRBOptionalPenProperty, TNXBasicOptionalLabel, TNXOptionalLabel), whose Visible and Text
// setters follow the setter pattern of Persistent.h. Creating a TRBCustomControl on another
// thread raises EAssertionFailed "Created from separated thread!".
#pragma once

#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CanvasIntf.h"
#include "GraphicsTypes.h"
#include "NXDisplayTypes.h"
#include "RBSharedBases.h"
#include "VCLGraphics.h"

// ---------------------------------------------------------------------------------------------
// Canvas implementation

class TRBCanvasImpl;

class TRBCanvasPenImpl : public TRBCanvasPen {
 public:
  explicit TRBCanvasPenImpl(TCanvas& canvas) : FCanvas(canvas) {}
  int GetWidth() const override { return FCanvas.Pen().GetWidth(); }
  void SetWidth(int value) override { FCanvas.Pen().SetWidth(value); }
  TColor GetColor() const override { return FCanvas.Pen().GetColor(); }
  void SetColor(TColor value) override { FCanvas.Pen().SetColor(value); }
  TRBPenStyle GetStyle() const override;
  void SetStyle(TRBPenStyle value) override;

 private:
  TCanvas& FCanvas;
};

class TRBCanvasBrushImpl : public TRBCanvasBrush {
 public:
  explicit TRBCanvasBrushImpl(TCanvas& canvas) : FCanvas(canvas) {}
  TColor GetColor() const override { return FCanvas.Brush().GetColor(); }
  void SetColor(TColor value) override { FCanvas.Brush().SetColor(value); }
  TRBBrushStyle GetStyle() const override;
  void SetStyle(TRBBrushStyle value) override;

 private:
  TCanvas& FCanvas;
};

class TRBCanvasFontImpl : public TRBCanvasFont {
 public:
  TRBCanvasFontImpl(TCanvas& canvas, TRBCanvasImpl& ownerCanvas)
      : FCanvas(canvas), FOwnerCanvas(ownerCanvas) {}
  TColor GetColor() const override;
  void SetColor(TColor value) override;
  int GetSize() const override { return FCanvas.Font().GetSize(); }
  void SetSize(int value) override { FCanvas.Font().SetSize(value); }
  std::string GetFamily() const override { return FCanvas.Font().GetName(); }
  void SetFamily(const std::string& value) override { FCanvas.Font().SetName(value); }
  TFontStyles GetStyle() const override { return FCanvas.Font().GetStyle(); }
  void SetStyle(TFontStyles value) override { FCanvas.Font().SetStyle(value); }

 private:
  TCanvas& FCanvas;
  TRBCanvasImpl& FOwnerCanvas;
};

// Draws on a TCanvas it does not own; it holds no state of its own.
class TRBCanvasImpl : public TRBCanvas {
 public:
  explicit TRBCanvasImpl(TCanvas& canvas);

  TRBCanvasPen& GetPen() override { return FPen; }
  TRBCanvasBrush& GetBrush() override { return FBrush; }
  TRBCanvasFont& GetFont() override { return FFont; }
  TCanvas& GetCanvas() override { return FCanvas; }

  TColor GetFontColor() const override { return FCanvas.Font().GetColor(); }
  void SetFontColor(TColor value) override { FCanvas.Font().SetColor(value); }
  QPaintDevice* GetHandle() const override { return FCanvas.GetHandle(); }
  void SetHandle(QPaintDevice* value) override { FCanvas.SetHandle(value); }
  int GetStrokeThickness() const override { return FCanvas.Pen().GetWidth(); }
  void SetStrokeThickness(int value) override { FCanvas.Pen().SetWidth(value); }
  TRBStrokeDash GetStrokeDash() const override;
  void SetStrokeDash(TRBStrokeDash value) override;

  void SetPixel(int x, int y, TColor value) override { FCanvas.SetPixel(x, y, value); }
  void Ellipse(const TRect& r) override { FCanvas.Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  void Ellipse(int x1, int y1, int x2, int y2) override { FCanvas.Ellipse(x1, y1, x2, y2); }
  void Rectangle(const TRect& r) override { FCanvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void Rectangle(int x1, int y1, int x2, int y2) override { FCanvas.Rectangle(x1, y1, x2, y2); }
  void FillRect(const TRect& rect) override { FCanvas.FillRect(rect); }
  void DrawFocusRect(const TRect& rect) override { FCanvas.DrawFocusRect(rect); }
  void Polygon(std::span<const TPoint> points) override { FCanvas.Polygon(points); }
  void LineTo(int x, int y) override { FCanvas.LineTo(x, y); }
  void MoveTo(int x, int y) override { FCanvas.MoveTo(x, y); }
  TSize TextExtent(const std::string& text) override { return FCanvas.TextExtent(text); }
  int TextWidth(const std::string& text) override { return FCanvas.TextWidth(text); }
  int TextHeight(const std::string& text) override { return FCanvas.TextHeight(text); }
  void TextOut(int x, int y, const std::string& text) override { FCanvas.TextOut(x, y, text); }
  void ExcludeClipRect(int left, int top, int right, int bottom) override {
    FCanvas.ExcludeClipRect(left, top, right, bottom);
  }
  void ResetClipRect() override { FCanvas.SelectClipRgn(nullptr); }
  void SelectClipRgn(const QRegion& region) override { FCanvas.SelectClipRgn(&region); }
  void SetFontAngle(int degrees) override { FCanvas.SetFontAngle(degrees); }
  // Colour, style, width and mode of the pen; colour and style of the brush; name, height,
  // style, colour and charset of the font.
  void SetFromDisplayPen(const TPen& value) override { FCanvas.Pen().Assign(value); }
  void SetFromDisplayBrush(const TBrush& value) override;
  void SetFromDisplayFont(const TFont& value) override { FCanvas.Font().Assign(value); }
  std::unique_ptr<IRBGraphics> GetGraphics() override;
  void ResetDash() override {}

 private:
  TCanvas& FCanvas;
  TRBCanvasPenImpl FPen;
  TRBCanvasBrushImpl FBrush;
  TRBCanvasFontImpl FFont;
};

class IRBCanvasSave {
 public:
  virtual ~IRBCanvasSave() = default;
  virtual void Reset() = 0;
};

// Saves the pen and brush of a canvas and puts them back on Reset and on destruction. The font,
// font angle, pen position and clipping are not saved.
class TRBCanvasSave : public IRBCanvasSave {
 public:
  explicit TRBCanvasSave(TRBCanvas& canvas);
  ~TRBCanvasSave() override;
  void Reset() override;

 private:
  TRBCanvas& FCanvas;
  TPen FPen;
  TBrush FBrush;
};

// ---------------------------------------------------------------------------------------------
// Display pen, brush and font

// A pen whose Color is stored only when it differs from the owner's default colour.
class TNXDisplayPen : public TPen {
 public:
  TNXDisplayPen(TPenStyle style, TColor color);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TColor GetColorDefault() const { return FColorDefault; }
  void SetColorDefault(TColor value);

 private:
  bool IsColorStored() const { return GetColor() != FColorDefault; }

  TColor FColorDefault;
};

// A brush that keeps its Color while clear and paints with it once the style is not clear;
// Color and Style are stored only when they differ from the owner's defaults.
class TNXDisplayBrush : public TBrush {
 public:
  TNXDisplayBrush(TBrushStyle style, TColor color);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TColor GetColor() const override { return FColor; }
  void SetColor(TColor value) override;
  void SetStyle(TBrushStyle value) override;
  void SetColorDefault(TColor value);
  void SetStyleDefault(TBrushStyle value);
  // A brush source gives only its Color; style and painted colour stay. Other sources copy.
  void Assign(const TPersistent& source) override;

 private:
  bool IsColorStored() const { return FColor != FColorDefault; }
  bool IsStyleStored() const { return GetStyle() != FStyleDefault; }

  TColor FColorDefault;
  TColor FColor;
  TBrushStyle FStyleDefault;
};

// A font whose Name, Color, Height, Size and Style are stored only when they differ from the
// owner's defaults (the default font's values unless the owner moves them).
class TNXDisplayFont : public TFont {
 public:
  TNXDisplayFont();
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetFamily() const { return GetName(); }
  void SetFamily(std::string value) { SetName(std::move(value)); }

  void SetColorDefault(TColor value);
  void SetStyleDefault(TFontStyles value);
  void SetFamilyDefault(const std::string& value);
  // Set the size; the size and height that result become the defaults.
  void SetSizeDefault(int size);
  void SetUniSizeDefault(int size) { SetSizeDefault(size); }

 private:
  bool IsNameStored() const { return GetName() != FFamilyDefault; }
  bool IsColorStored() const { return GetColor() != FColorDefault; }
  bool IsHeightStored() const { return GetHeight() != FHeightDefault; }
  bool IsSizeStored() const { return GetSize() != FSizeDefault; }
  bool IsStyleStored() const { return GetStyle() != FStyleDefault; }

  TColor FColorDefault;
  std::string FFamilyDefault;
  TFontStyles FStyleDefault;
  int FSizeDefault;
  int FHeightDefault;
};

// ---------------------------------------------------------------------------------------------
// Optional pen and labels (sharing their owner's lock)

class TRBOptionalPenProperty : public TRBOptionalVisibilityProperty {
 public:
  TRBOptionalPenProperty(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayPen* GetPen() { return &FPen; }
  // Assigns into the owned pen.
  void SetPen(const TPen& value) { FPen.Assign(value); }

 private:
  TNXDisplayPen FPen{TPenStyle::psSolid, clBlack};
};

// A label font (Arial, 8 points, white by default) that can be hidden.
class TNXBasicOptionalLabel : public TLockPersistent {
 public:
  TNXBasicOptionalLabel(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayFont* GetFont() { return &FFont; }
  // Assigns into the owned font, then notifies.
  void SetFont(const TFont& value);
  bool GetVisible() const;
  void SetVisible(bool value) { Setter(FVisible, value); }

 private:
  TNXDisplayFont FFont;
  bool FVisible = true;
};

class TNXOptionalLabel : public TNXBasicOptionalLabel {
 public:
  using TNXBasicOptionalLabel::TNXBasicOptionalLabel;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetText() const;
  void SetText(std::string value) { Setter(FText, std::move(value)); }

 private:
  std::string FText;
};

// Draws one point marker at (x, y) with the canvas's pen and brush: half-size size + grow; grow
// shortens the strokes by one pixel (the wider highlight under a marker). With `vertical`, x and
// y are exchanged first and the triangles and lines turn a quarter. The triangles are not
// centred: their apex is the point, their base 2 * (size + grow) away.
void DrawMarkerShape(TRBCanvas& canvas, int x, int y, TNXDisplayMarkerShape shape, int size,
                     int grow, bool vertical);
// Draws `shape` as a legend symbol filling the square `box` (an odd side, 2 * size + 1): the
// marker of that size at the box's centre, a triangle centred as a whole, and a point as a
// filled 3 x 3 dot in the pen's colour.
void DrawMarkerShapeInBox(TRBCanvas& canvas, const TRect& box, TNXDisplayMarkerShape shape);
// The shape a marker or a legend symbol takes on a vertical display: triangles turn a quarter
// (up becomes left, left becomes down), the two lines exchange.
TNXDisplayMarkerShape TurnedMarkerShape(TNXDisplayMarkerShape shape);

// ---------------------------------------------------------------------------------------------
// Image list

class TRBImageList {
 public:
  TRBImageList(int width, int height);

  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  int GetCount() const { return int(FList.size()); }
  void Clear() { FList.clear(); }

  // Loads the image `name` (a Qt resource path such as ":/glyphs.bmp", or a file) and cuts it
  // into glyphs of the list's size, left to right; pixels of `maskColor` become transparent.
  // False when the image cannot be read.
  bool LoadResourceBitmap(const std::string& name, TColor maskColor);
  // Adds a glyph (scaled to the list's size when it differs), `maskColor` transparent.
  void AddMasked(const QImage& image, TColor maskColor);
  void GetBitmap(int index, TBitmap& image) const;
  void ReplaceMasked(int index, const TBitmap& newImage, TColor maskColor);
  // Replaces glyph `index` by an ARGB image of the list's size, keeping its alpha as it is.
  void Replace(int index, const QImage& newImage);
  // The glyph as stored (ARGB32); throws ERangeError for a bad index.
  const QImage& Image(int index) const { return Glyph(index); }

  // Draws glyph `index` at its own size.
  void Draw(TRBCanvas& canvas, int x, int y, int index) const;
  // Draws glyph `index` into the rectangle, scaled (keeping its transparency) when the size
  // differs from the glyph's.
  void Draw(TRBCanvas& canvas, int x, int y, int width, int height, int index) const;

 private:
  const QImage& Glyph(int index) const;
  QImage Masked(const QImage& image, TColor maskColor) const;

  int FWidth;
  int FHeight;
  std::vector<QImage> FList;
};

// ---------------------------------------------------------------------------------------------
// Control base

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TEnumSet<TAnchorKind>;
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum class TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TEnumSet<TShiftStateItem>;

const TEnumInfo& EnumInfo(TAlign);
const TEnumInfo& EnumInfo(TAnchorKind);

using TMouseEvent = std::function<void(TLockComponent* sender, TMouseButton button,
                                       TShiftState shift, int x, int y)>;
using TMouseMoveEvent =
    std::function<void(TLockComponent* sender, TShiftState shift, int x, int y)>;
// `mousePos`: client coordinates, (-1, -1) when the menu was asked for by the keyboard. A
// handler that sets `handled` keeps the control's PopupMenu from showing.
using TContextPopupEvent =
    std::function<void(TLockComponent* sender, TPoint mousePos, bool& handled)>;

// Drag and drop between controls. The source of a drag is the control being dragged, or the
// object its OnStartDrag gave; positions are client coordinates of the control asked.
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
const TEnumInfo& EnumInfo(TDragState);
using TDragOverEvent = std::function<void(TLockComponent* sender, TPersistent* source, int x, int y,
                                          TDragState state, bool& accept)>;
using TDragDropEvent =
    std::function<void(TLockComponent* sender, TPersistent* source, int x, int y)>;
// A handler may give the object that travels as the drag's source.
using TStartDragEvent = std::function<void(TLockComponent* sender, TPersistent*& dragObject)>;
// `target`: the control the drag was dropped on, with the drop point in its client
// coordinates; null and (0, 0) when the drag was cancelled.
using TEndDragEvent =
    std::function<void(TLockComponent* sender, TPersistent* target, int x, int y)>;

// Mouse cursors by their usual numbers; CursorShape gives the Qt shape (crNone: a blank cursor).
using TCursor = int;
inline constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4,
                         crSizeNESW = -6, crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9,
                         crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                         crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17,
                         crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                         crSizeAll = -22, crSize = -22;
Qt::CursorShape CursorShape(TCursor cursor);

// Size limits of a control in pixels; 0 means no limit.
class TSizeConstraints : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetMaxHeight() const;
  void SetMaxHeight(int value) { Setter(FMaxHeight, value); }
  int GetMaxWidth() const;
  void SetMaxWidth(int value) { Setter(FMaxWidth, value); }
  int GetMinHeight() const;
  void SetMinHeight(int value) { Setter(FMinHeight, value); }
  int GetMinWidth() const;
  void SetMinWidth(int value) { Setter(FMinWidth, value); }

 private:
  int FMaxHeight = 0, FMaxWidth = 0, FMinHeight = 0, FMinWidth = 0;
};

class TRBCustomControl;
class QDrag;

// A context menu that controls show at the mouse (their PopupMenu): a QMenu that is also a
// component of the form. Its entries are the QMenu's actions.
class TPopupMenu : public QMenu, public TLockComponent {
 public:
  explicit TPopupMenu(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // A right click shows the menu (default); off, only code shows it.
  bool GetAutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool value) { FAutoPopup = value; }
  // The control the menu was last shown for.
  TRBCustomControl* GetPopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TRBCustomControl* value) { FPopupComponent = value; }
  // Shows the menu with its top left corner at the screen point (x, y).
  void Popup(int x, int y) { popup(QPoint(x, y)); }

 private:
  bool FAutoPopup = true;
  QPointer<TRBCustomControl> FPopupComponent;
};

// What a drag between controls carries: its source and, once dropped, where it landed.
class TControlDragData : public QMimeData {
 public:
  static constexpr const char* kFormat = "application/x-veltrano-control-drag";
  explicit TControlDragData(TPersistent* source);
  TPersistent* Source;
  // Filled by the control that takes the drop (drop events see the data as const).
  mutable QPointer<TRBCustomControl> Target;
  mutable TPoint DropPoint{0, 0};
};

// A widget that is also a component: its owner frees it and its QWidget parent shows it; when
// either goes first, it leaves the other's list. Left, Top, Width and Height are the widget's
// geometry; Align, Anchors and Constraints are stored for the layout of the window that holds
// it. TabOrder places the control in the Tab focus chain among its siblings: lowest first,
// those at -1 (and plain widgets) after them in the order they had, each followed by its own
// children; it is applied whenever a control's TabOrder or parent changes.
//
// Right click (or the menu key): OnContextPopup first; unless it handled the request, the
// PopupMenu (when set, with AutoPopup) shows at the mouse; otherwise the request goes on to the
// parent widget.
//
// Drag and drop: BeginDrag drags the control (OnStartDrag, then Qt's drag loop, then
// OnEndDrag). Over a control, Qt's drag events of such a drag ask OnDragOver (enter, move,
// leave; `accept` starts true when a handler is bound, and a control without one refuses the
// drop); a drop the last move accepted fires OnDragDrop. Drags from elsewhere (other programs)
// are refused.
//
// Mouse enter and leave: the first mouse move or Qt enter while the mouse is out reports an
// enter (OnMouseEnter, then DoMouseEnter) and starts a 100 ms poll; a Qt leave, or a poll tick
// that finds the cursor outside the client rectangle, reports the leave (OnMouseLeave, then
// DoMouseLeave, which stops the poll). An unreadable cursor position makes a tick do nothing.
class TRBCustomControl : public QWidget, public TLockComponent {
 public:
  // The cursor position in global coordinates; nothing when it cannot be read.
  using TCursorSource = std::function<std::optional<QPoint>()>;
  static constexpr int kMousePollIntervalMs = 100;
  // `live`, asked at most once per pass of the GUI thread's event loop: the answer is kept
  // until the loop next goes to wait for events. Asked from another thread, or with no event
  // loop, every call asks `live`. The controls' default source is Qt's cursor kept this way,
  // shared by all controls: on X each ask is a round trip to the server, and the leave polls
  // of controls that hold the mouse tick together and a paint asks once per toolbar.
  static TCursorSource KeptPerEventLoopPass(TCursorSource live);
  static constexpr TPoint kNoMousePos = {-10000, -10000};

  explicit TRBCustomControl(TLockComponent* owner, QWidget* parent = nullptr);
  ~TRBCustomControl() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TPoint GetIntegerMouseCursorPos() const;
  TPoint GetMouseCursorPos() const { return GetIntegerMouseCursorPos(); }
  // Repaints the rectangle of the control.
  void InvalidateIntRect(const TRect& rect);
  bool MouseIsIn() const { return FMouseIsIn; }
  bool MousePollActive() const { return FMouseTimer.isActive(); }
  void SetCursorSource(TCursorSource source) { FCursorSource = std::move(source); }
  // One tick of the leave poll (the timer calls it).
  void PollMouseLeave();

  // Left, Top, Width and Height answer what they were given, so a form reads back what it
  // wrote; the widget takes them saturated to Qt's widget range, where no edge overflows an
  // int. A side changed on the widget since answers the widget's own value.
  int GetLeft() const { return GivenBound(&TBounds::Left, x(), FAppliedBounds.x()); }
  void SetLeft(int value) { SetBound(&TBounds::Left, value); }
  int GetTop() const { return GivenBound(&TBounds::Top, y(), FAppliedBounds.y()); }
  void SetTop(int value) { SetBound(&TBounds::Top, value); }
  int GetWidth() const { return GivenBound(&TBounds::Width, width(), FAppliedBounds.width()); }
  void SetWidth(int value) { SetBound(&TBounds::Width, value); }
  int GetHeight() const { return GivenBound(&TBounds::Height, height(), FAppliedBounds.height()); }
  void SetHeight(int value) { SetBound(&TBounds::Height, value); }
  int GetTabOrder() const;
  // Stores the value and puts the control at its place in the focus chain.
  void SetTabOrder(int value);
  TAlign GetAlign() const;
  void SetAlign(TAlign value) { Setter(FAlign, value); }
  TAnchors GetAnchors() const;
  void SetAnchors(TAnchors value) { Setter(FAnchors, value); }
  TSizeConstraints* GetConstraints() { return &FConstraints; }
  TPopupMenu* GetPopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* value) { FPopupMenu = value; }
  bool GetVisible() const { return FVisible; }
  // Shows or hides the widget once it has a parent widget.
  void SetVisible(bool value);

  // In a form, a control sits in the component it is nested in, which is its QWidget parent:
  // reading a nested control makes the host its parent, and writing puts it inside the host.
  bool HasParent() const override;
  TLockComponent* GetParentComponent() const override;
  void SetParentComponent(TLockComponent* parent) override;

  // Drags this control now (see the class comment); returns once it was dropped or cancelled.
  void BeginDrag();
  // What runs the drag: Qt's drag loop (QDrag::exec) unless replaced, e.g. by a test on a
  // platform without one; empty restores Qt's.
  using TDragLoop = std::function<void(QDrag& drag)>;
  static void SetDragLoop(TDragLoop loop);

  TNotifyEvent OnResize, OnMouseEnter, OnMouseLeave, OnClick, OnDblClick;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseDown, OnMouseUp;
  TContextPopupEvent OnContextPopup;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TStartDragEvent OnStartDrag;
  TEndDragEvent OnEndDrag;
  void SetOnResize(TNotifyEvent value) { OnResize = std::move(value); }
  void SetOnMouseEnter(TNotifyEvent value) { OnMouseEnter = std::move(value); }
  void SetOnMouseLeave(TNotifyEvent value) { OnMouseLeave = std::move(value); }
  void SetOnClick(TNotifyEvent value) { OnClick = std::move(value); }
  void SetOnDblClick(TNotifyEvent value) { OnDblClick = std::move(value); }
  void SetOnMouseMove(TMouseMoveEvent value) { OnMouseMove = std::move(value); }
  void SetOnMouseDown(TMouseEvent value) { OnMouseDown = std::move(value); }
  void SetOnMouseUp(TMouseEvent value) { OnMouseUp = std::move(value); }
  void SetOnContextPopup(TContextPopupEvent value) { OnContextPopup = std::move(value); }
  void SetOnDragOver(TDragOverEvent value) { OnDragOver = std::move(value); }
  void SetOnDragDrop(TDragDropEvent value) { OnDragDrop = std::move(value); }
  void SetOnStartDrag(TStartDragEvent value) { OnStartDrag = std::move(value); }
  void SetOnEndDrag(TEndDragEvent value) { OnEndDrag = std::move(value); }

 protected:
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  virtual bool GetUseLastMousePos() const { return false; }

  // The control's own mouse handling in client coordinates, reached from Qt's mouse events and
  // from hosts that forward the mouse to a control they draw. MouseMove fires OnMouseMove,
  // remembers the position and reports an enter when the mouse was out; MouseDown and MouseUp
  // fire their events. The wheel handlers answer whether they used the turn; none here.
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual bool DoMouseWheelDown(TShiftState shift, TPoint mousePos);
  virtual bool DoMouseWheelUp(TShiftState shift, TPoint mousePos);
  // The enter and leave notices themselves (OnMouseEnter then DoMouseEnter; OnMouseLeave then
  // DoMouseLeave), without the leave poll that a real mouse move starts.
  void MouseEnterNotice();
  void MouseLeaveNotice();
  // OnContextPopup.
  virtual void DoContextPopup(TPoint mousePos, bool& handled);
  // Whether the control takes a drag of `source` at (x, y): OnDragOver, false without one.
  virtual bool DragOver(TPersistent* source, int x, int y, TDragState state);
  // OnDragDrop.
  virtual void DragDrop(TPersistent* source, int x, int y);
  // OnStartDrag, then OnEndDrag.
  virtual void DoStartDrag(TPersistent*& dragObject);
  virtual void DoEndDrag(TPersistent* target, int x, int y);

  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct TBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
  };
  TBounds GetBounds() const;
  void SetBounds(const TBounds& bounds);
  void SetBound(int TBounds::*side, int value);
  // The given value of a side while the widget still has the value it was given, else the
  // widget's own.
  int GivenBound(int TBounds::*side, int widget, int applied) const;
  void MouseEntered();
  // Shows the PopupMenu at the screen point; false when there is none to show.
  bool ShowPopupMenu(QPoint globalPos);
  // The drag over the control, asked of OnDragOver; remembered for the leave and the drop.
  void AskDragOver(QDropEvent& event, TDragState state);

  bool FMouseIsIn = false;
  TPoint FLastMousePos = kNoMousePos;
  QTimer FMouseTimer;
  TCursorSource FCursorSource;
  int FTabOrder = -1;
  TAlign FAlign = TAlign::alNone;
  TAnchors FAnchors{TAnchorKind::akLeft, TAnchorKind::akTop};
  TSizeConstraints FConstraints{FLock, {}};
  bool FVisible = true;
  // The bounds last given, and the widget geometry they became.
  TBounds FGivenBounds;
  QRect FAppliedBounds{0, 0, 0, 0};
  QPointer<TPopupMenu> FPopupMenu;
  // The drag over the control, while there is one: its source, last point and last answer.
  TPersistent* FDragSource = nullptr;
  TPoint FDragPoint{0, 0};
  bool FDragAccepted = false;
};

// Puts the widgets of `window` in the Tab focus chain as TabOrder asks (see TRBCustomControl).
void ApplyTabOrder(QWidget& window);
