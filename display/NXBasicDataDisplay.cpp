/*
 * Implements the display base, the parts drawn inside it and its zoom settings. Each
 * TNXDisplayComponent adds itself to its display's component list when constructed, and each
 * TNXDisplayView also adds itself to the view list; both destructors remove them again through the
 * stored display reference, so the display must outlive its parts. Getters read under the shared
 * lock, and the setters for the display colour, the navigation mode and the zoom mode also
 * re-render the picture. A view's SetDrawRect bumps the layout generation rather than sending a
 * change notice. The exports render under the write lock into one bitmap, then hand it to the
 * clipboard, a BMP file or a JPEG written through QSaveFile.
 */
#include "NXBasicDataDisplay.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>

// Names follow the enumerator order of each enum, so an enum value converts to its index in the
// list.
const TEnumInfo& EnumInfo(TNXZoomOperation) {
  static const TEnumInfo info("TNXZoomOperation", {"zoUndo", "zoRedo", "zoMousePan", "zoMouseWheel",
                                                   "zoZoom", "zoZoomOff"});
  return info;
}

const TEnumInfo& EnumInfo(TNXDisplayZoomMode) {
  static const TEnumInfo info("TNXDisplayZoomMode", {"zmBoth", "zmXAxis", "zmYAxis"});
  return info;
}

const TEnumInfo& EnumInfo(TNXDisplayNavigateMode) {
  static const TEnumInfo info("TNXDisplayNavigateMode", {"nmZoom", "nmPan"});
  return info;
}

const TEnumInfo& EnumInfo(TNXViewAlign) {
  static const TEnumInfo info("TNXViewAlign", {"vaTop", "vaBottom", "vaLeft", "vaRight"});
  return info;
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayComponent

TNXDisplayComponent::TNXDisplayComponent(TNXBasicDataDisplay& display,
                                         std::shared_ptr<IChangeNotifyLock> lock,
                                         TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)), FDisplay(display) {
  // The destructor dereferences FDisplay again to unregister, so the display must still exist when
  // a component is destroyed.
  FDisplay.FComponents.push_back(this);
}

TNXDisplayComponent::~TNXDisplayComponent() {
  auto& list = FDisplay.FComponents;
  auto found = std::find(list.begin(), list.end(), this);
  // Only the first occurrence is erased, and a missing entry is ignored, so destroying a component
  // the list no longer holds does nothing.
  if (found != list.end()) list.erase(found);
}

const TClassInfo& TNXDisplayComponent::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayComponent>("TNXDisplayComponent", TLockPersistent::StaticClassInfo())
          .Build();
  return info;
}

void TNXDisplayComponent::MouseMove(TShiftState /*shift*/, int x, int y, bool& handled) {
  // A hit sets `handled`, and `handled` is never cleared here, so any component checked later for
  // the same move falls through to the leave branch.
  if (!handled && GetDrawRect().Contains({x, y})) {
    handled = true;
    if (!FMouseIsInView) {
      FMouseIsInView = true;
      MouseEnter();
    }
    // Returning here keeps the flag set while the point stays inside, so MouseEnter fires once per
    // entry, not once per move.
    return;
  }
  if (FMouseIsInView) {
    FMouseIsInView = false;
    MouseLeave();
  }
}

void TNXDisplayComponent::HostMouseLeave() {
  if (!FMouseIsInView) return;
  // The flag is cleared before MouseLeave runs, so a nested HostMouseLeave from that handler
  // returns at the guard above.
  FMouseIsInView = false;
  MouseLeave();
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayView

TNXDisplayView::TNXDisplayView(TNXBasicDataDisplay& display,
                               std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TNXDisplayComponent(display, std::move(lock), std::move(onChange)) {
  // Views are appended, so the view list starts in construction order until AddAfter, AddBefore or
  // Reassign moves entries.
  display.FViews.Add(this);
}

TNXDisplayView::~TNXDisplayView() {
  // This runs before the base destructor, so the view leaves the view list first and then the
  // component list.
  GetDisplay().FViews.Remove(this);
}

const TClassInfo& TNXDisplayView::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayView>("TNXDisplayView", TNXDisplayComponent::StaticClassInfo())
          .Build();
  return info;
}

bool TNXDisplayView::IsVisible() const {
  // GetWidth and GetHeight go through the virtual IntGetWidth and IntGetHeight, so an override
  // changes visibility too; a rectangle one pixel wide gives width 0 and hides the view.
  return GetHeight() > 0 && GetWidth() > 0;
}

TRect TNXDisplayView::GetDrawRect() const {
  return IsVisible() ? FDrawRect : TRect{};
}

void TNXDisplayView::SetDrawRect(const TRect& value) {
  TWriteSection section(*FLock);
  // A refused write section, or an unchanged rectangle, leaves the layout generation as it was, so
  // layout caches stay valid.
  if (!section || FDrawRect == value) return;
  FDrawRect = value;
  ++GetDisplay().FLayoutGeneration;
}

int TNXDisplayView::IntGetLeft() const {
  return FDrawRect.Left;
}

int TNXDisplayView::IntGetTop() const {
  return FDrawRect.Top;
}

int TNXDisplayView::IntGetWidth() const {
  // The max keeps an empty or inverted rectangle at 0 instead of a negative width.
  return std::max(0, FDrawRect.Width() - 1);
}

int TNXDisplayView::IntGetHeight() const {
  return std::max(0, FDrawRect.Height() - 1);
}

void TNXDisplayView::InvalidateView() {
  // Uses the raw FDrawRect, not GetDrawRect, so the rectangle is invalidated even while the view
  // counts as hidden.
  GetDisplay().InvalidateIntRect(FDrawRect);
}

void TNXDisplayView::RecalcOwner() {
  GetDisplay().InvalidateRecalc();
}

void TNXDisplayView::InvalidateDisplay() {
  GetDisplay().InvalidateRefresh();
}

void TNXDisplayView::DrawMouseSelction(TRBCanvas& canvas) {
  TNXBasicDataDisplay& display = GetDisplay();
  TNXDisplayZoom& zooming = *display.GetZooming();
  // Draws only during a left-button zoom drag with mouse zoom enabled; in pan navigation nothing
  // is drawn.
  if (display.GetNavigateMode() != TNXDisplayNavigateMode::nmZoom || !FLeftMouseDown ||
      !zooming.GetMouseZoom())
    return;
  canvas.GetPen().SetColor(zooming.GetSelectionColor());
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  // A clear brush leaves the inside of the rubber band unfilled, so the plot stays visible under
  // it.
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
  const TPoint d = FLeftMouseDownPoint;
  const TPoint c = FCurrentMousePoint;
  switch (zooming.GetMode()) {
    case TNXDisplayZoomMode::zmBoth:
      // Rectangle excludes its right and bottom edges, so 1 is added to reach the far corner; for
      // a drag from (10, 20) to (5, 30) this calls Rectangle(5, 20, 11, 31).
      canvas.Rectangle(std::min(c.X, d.X), std::min(c.Y, d.Y), std::max(c.X, d.X) + 1,
                       std::max(c.Y, d.Y) + 1);
      break;
    case TNXDisplayZoomMode::zmXAxis:
      // Two full-height lines, one at the drag start and one at the mouse; LineTo leaves out its
      // end point, so each line stops one pixel above FDrawRect.Bottom.
      for (int x : {d.X, c.X}) {
        canvas.MoveTo(x, FDrawRect.Top);
        canvas.LineTo(x, FDrawRect.Bottom);
      }
      break;
    case TNXDisplayZoomMode::zmYAxis:
      for (int y : {d.Y, c.Y}) {
        canvas.MoveTo(FDrawRect.Left, y);
        canvas.LineTo(FDrawRect.Right, y);
      }
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TNXDisplayViews

TNXDisplayView* TNXDisplayViews::Get(int index) const {
  // Any index outside 0 to Count() - 1 gives null instead of failing.
  return index >= 0 && index < Count() ? FList[size_t(index)] : nullptr;
}

int TNXDisplayViews::IndexOf(const TNXDisplayView* view) const {
  auto found = std::find(FList.begin(), FList.end(), view);
  return found == FList.end() ? -1 : int(found - FList.begin());
}

void TNXDisplayViews::Remove(TNXDisplayView* view) {
  auto found = std::find(FList.begin(), FList.end(), view);
  if (found != FList.end()) FList.erase(found);
}

void TNXDisplayViews::AddAfter(TNXDisplayView* after, TNXDisplayView* view) {
  const int index = IndexOf(after);
  // No check is made for a view that is already listed, so inserting one twice gives two entries.
  if (index < 0 || index == Count() - 1)
    FList.push_back(view);
  else
    FList.insert(FList.begin() + index + 1, view);
}

void TNXDisplayViews::AddBefore(TNXDisplayView* before, TNXDisplayView* view) {
  const int index = IndexOf(before);
  if (index < 0)
    FList.push_back(view);
  else
    FList.insert(FList.begin() + index, view);
}

void TNXDisplayViews::Reassign(TNXDisplayView* view) {
  // The push comes first so that Remove erases the earlier entry: list A, B, C with Reassign(A)
  // goes to A, B, C, A and then B, C, A.
  FList.push_back(view);
  Remove(view);
}

// ---------------------------------------------------------------------------------------------
// Zoom settings

const TClassInfo& TNXBasicDisplayZoom::StaticClassInfo() {
  using T = TNXBasicDisplayZoom;
  // The declared default true matches the field initializer in the header.
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicDisplayZoom", TLockPersistent::StaticClassInfo())
          .Property("MouseWheelEnabled", &T::GetMouseWheelEnabled, &T::SetMouseWheelEnabled, true)
          .Build();
  return info;
}

bool TNXBasicDisplayZoom::GetMouseWheelEnabled() const {
  return Locked(*FLock, FMouseWheelEnabled);
}

TNXDisplayZoom::TNXDisplayZoom(TNXBasicDataDisplay& display,
                               std::shared_ptr<IChangeNotifyLock> lock)
    : TNXBasicDisplayZoom(std::move(lock), {}), FDisplay(display) {}

const TClassInfo& TNXDisplayZoom::StaticClassInfo() {
  using T = TNXDisplayZoom;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayZoom", TNXBasicDisplayZoom::StaticClassInfo())
          .Property("MouseZoom", &T::GetMouseZoom, &T::SetMouseZoom, true)
          .Property("KeyboardZoom", &T::GetKeyboardZoom, &T::SetKeyboardZoom, true)
          .Property("SelectionColor", &T::GetSelectionColor, &T::SetSelectionColor, clWhite)
          .Property("HoldWhileZooming", &T::GetHoldWhileZooming, &T::SetHoldWhileZooming, true)
          .Property("HoldOnZoom", &T::GetHoldOnZoom, &T::SetHoldOnZoom, true)
          .Property("HoldOnPan", &T::GetHoldOnPan, &T::SetHoldOnPan, false)
          .Property("Mode", &T::GetMode, &T::SetMode, TNXDisplayZoomMode::zmBoth)
          .Build();
  return info;
}

bool TNXDisplayZoom::GetMouseZoom() const {
  return Locked(*FLock, FMouseZoom);
}

bool TNXDisplayZoom::GetKeyboardZoom() const {
  return Locked(*FLock, FKeyboardZoom);
}

TColor TNXDisplayZoom::GetSelectionColor() const {
  return Locked(*FLock, FSelectionColor);
}

bool TNXDisplayZoom::GetHoldWhileZooming() const {
  return Locked(*FLock, FHoldWhileZooming);
}

bool TNXDisplayZoom::GetHoldOnZoom() const {
  return Locked(*FLock, FHoldOnZoom);
}

bool TNXDisplayZoom::GetHoldOnPan() const {
  return Locked(*FLock, FHoldOnPan);
}

TNXDisplayZoomMode TNXDisplayZoom::GetMode() const {
  return Locked(*FLock, FMode);
}

void TNXDisplayZoom::SetMode(TNXDisplayZoomMode value) {
  // DrawMouseSelction picks its shape from the mode, so a mode change re-renders the picture.
  Setter(FMode, value, [this] { FDisplay.InvalidateRefresh(); });
}

bool TNXDisplayZoom::IsZoomed() const {
  // No zoom state is kept here; each of these calls is answered by the display's virtual zoom
  // methods.
  return FDisplay.GetXZoomed() || FDisplay.GetYZoomed();
}

double TNXDisplayZoom::GetXMin() const {
  return FDisplay.GetZoomedXMin();
}

double TNXDisplayZoom::GetXMax() const {
  return FDisplay.GetZoomedXMax();
}

double TNXDisplayZoom::GetYMin() const {
  return FDisplay.GetZoomedYMin();
}

double TNXDisplayZoom::GetYMax() const {
  return FDisplay.GetZoomedYMax();
}

// ---------------------------------------------------------------------------------------------
// TNXBasicDataDisplay

TNXBasicDataDisplay::TNXBasicDataDisplay(TLockComponent* owner) : TRBControlDrawLayer(owner) {
  setFocusPolicy(Qt::StrongFocus);  // TabStop
  resize(450, 280);
}

TNXBasicDataDisplay::~TNXBasicDataDisplay() = default;

const TClassInfo& TNXBasicDataDisplay::StaticClassInfo() {
  using T = TNXBasicDataDisplay;
  // The declared defaults match the field initializers, clBlack and nmZoom.
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicDataDisplay", TRBControlDrawLayer::StaticClassInfo())
          .Property("Color", &T::GetColor, &T::SetColor, clBlack)
          .Object("Zooming", &T::GetZooming)
          .Property("NavigateMode", &T::GetNavigateMode, &T::SetNavigateMode,
                    TNXDisplayNavigateMode::nmZoom)
          .Build();
  return info;
}

TColor TNXBasicDataDisplay::GetColor() const {
  return Locked(*FLock, FColor);
}

void TNXBasicDataDisplay::SetColor(TColor value) {
  Setter(FColor, value, [this] { InvalidateRefresh(); });
}

TNXDisplayNavigateMode TNXBasicDataDisplay::GetNavigateMode() const {
  return Locked(*FLock, FNavigateMode);
}

void TNXBasicDataDisplay::SetNavigateMode(TNXDisplayNavigateMode value) {
  Setter(FNavigateMode, value, [this] { InvalidateRefresh(); });
}

bool TNXBasicDataDisplay::GetHold() const {
  return Locked(*FLock, FHold);
}

int TNXBasicDataDisplay::GetPlotWidth() const {
  // FPrintSize applies only while FPrinting is set; otherwise the widget's current size is used.
  return FPrinting ? FPrintSize.cx : width();
}

int TNXBasicDataDisplay::GetPlotHeight() const {
  return FPrinting ? FPrintSize.cy : height();
}

void TNXBasicDataDisplay::InvalidateRecalc() {
  // Both flags stay set until the paint code reads them; InvalidateRefresh then schedules that
  // paint through update().
  FNeedsRecalc = true;
  InvalidateRefresh();
}

void TNXBasicDataDisplay::InvalidateRefresh() {
  FRefreshImage = true;
  InvalidateControl();
}

void TNXBasicDataDisplay::SetControlCursor(TCursor cursor) {
  setCursor(QCursor(CursorShape(cursor)));
}

std::unique_ptr<TVLBasicBitmap> TNXBasicDataDisplay::RenderExport() {
  auto bitmap = std::make_unique<TVLBasicBitmap>();
  TWriteSection section(*FLock);
  // A refused lock gives an unsized bitmap, and the exports still pass it on.
  if (!section) return bitmap;
  bitmap->SetPixelFormat(TPixelFormat::pf32bit);
  // Uses the widget size, not GetPlotWidth and GetPlotHeight, so the export matches what is on
  // screen.
  bitmap->SetSize(width(), height());
  // Passing true renders without the toolbar or the highlighted data point.
  DrawToBitmap(*bitmap, bitmap->Canvas(), true);
  return bitmap;
}

void TNXBasicDataDisplay::CopyToClipboard() {
  std::unique_ptr<TVLBasicBitmap> bitmap = RenderExport();
  QGuiApplication::clipboard()->setImage(bitmap->Picture());
}

void TNXBasicDataDisplay::SaveToBitmap(const std::string& fileName) {
  RenderExport()->SaveToFile(fileName);
}

void TNXBasicDataDisplay::SaveToJpeg(const std::string& fileName) {
  std::unique_ptr<TVLBasicBitmap> bitmap = RenderExport();
  const QString path = QString::fromStdString(fileName);
  auto fail = [&](const QString& reason) {
    // Every call throws, so no statement after a failed call runs; the message uses the absolute
    // form of the path.
    throw EFCreateError("Cannot create file \"" + QFileInfo(path).absoluteFilePath().toStdString() +
                        "\". " + reason.toStdString());
  };
  // Written beside the file and put in its place only when the whole image is written.
  QSaveFile file(path);
  // An open failure throws before any bytes are written, leaving any existing file untouched.
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  QImageWriter writer(&file, "jpeg");
  writer.setQuality(90);
  // Progressive writing is off, so the output is a baseline JPEG.
  writer.setProgressiveScanWrite(false);
  if (!writer.write(bitmap->Picture())) {
    // cancelWriting drops the temporary file so that the target is not replaced by a partial
    // image.
    file.cancelWriting();
    fail(writer.errorString());
  }
  // The target file is replaced only at commit; a failed commit still throws EFCreateError.
  if (!file.commit()) fail(file.errorString());
}
