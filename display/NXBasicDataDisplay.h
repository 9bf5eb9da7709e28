// The base of the plotting display controls and of the parts drawn inside them.
//
//   what you want                                    which class or call
//   a part drawn inside a display that takes the     TNXDisplayComponent (registers itself with
//   mouse (toolbars, views)                          its display when made)
//   a part that occupies a rectangle of the layout   TNXDisplayView
//   the ordered view list (layout and drawing order) TNXDisplayViews, Views()
//   the zoom settings of a display                   TNXDisplayZoom (`Zooming`)
//   copy or save what a display shows                CopyToClipboard, SaveToBitmap, SaveToJpeg
//
// Repaint strengths: InvalidateRecalc lays the views out again and re-renders the picture,
// InvalidateRefresh re-renders the picture, a plain widget update copies the cached picture.
//
// Threading: GUI thread. The display's lock (the component lock) guards its published state;
// it is re-entrant for its owning thread. Parts of a display share that lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RBControlDrawLayers.h"
#include "ULBasicControl.h"
#include "VLBasicBitmap.h"

// A point in data units.
struct TNXRealPoint {
  double X = 0;
  double Y = 0;
};

// The zoomed ranges before (Old) and after a zoom change.
struct TNXRealRanges {
  double XOldMin = 0, YOldMin = 0, XOldMax = 0, YOldMax = 0;
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

enum class TNXZoomOperation { zoUndo, zoRedo, zoMousePan, zoMouseWheel, zoZoom, zoZoomOff };
enum class TNXDisplayZoomMode { zmBoth, zmXAxis, zmYAxis };
enum class TNXDisplayNavigateMode { nmZoom, nmPan };
// The part a view is asked to draw.
enum class TNXDisplayDrawPart { ddpBackground, ddpForeground, ddpFeatures, ddpText };
// The edge a view is stacked against; the plot view answers kPlotViewAlign and takes the rest.
enum class TNXViewAlign : int { vaTop, vaBottom, vaLeft, vaRight };
inline constexpr TNXViewAlign kPlotViewAlign = TNXViewAlign(4);

const TEnumInfo& EnumInfo(TNXZoomOperation);
const TEnumInfo& EnumInfo(TNXDisplayZoomMode);
const TEnumInfo& EnumInfo(TNXDisplayNavigateMode);
const TEnumInfo& EnumInfo(TNXViewAlign);

class TNXBasicDataDisplay;

// ---------------------------------------------------------------------------------------------
// Display components and views

// A part drawn inside a display that takes part in mouse handling. It joins its display's
// component list when made and leaves it when destroyed.
class TNXDisplayComponent : public TLockPersistent {
 public:
  TNXDisplayComponent(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock,
                      TChangeProc onChange = {});
  ~TNXDisplayComponent() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXBasicDataDisplay& GetDisplay() const { return FDisplay; }
  bool MouseIsInView() const { return FMouseIsInView; }

  virtual bool IsVisible() const { return true; }
  virtual TRect GetDrawRect() const = 0;
  virtual void SetDrawRect(const TRect& /*value*/) {}
  // The shared hit test: the first component whose rectangle holds the point sets `handled`
  // and gets MouseEnter (when the mouse was not in it yet); a component that meets `handled`
  // already set, or does not hold the point, gets MouseLeave when the mouse was in it.
  virtual void MouseMove(TShiftState shift, int x, int y, bool& handled);
  // `inside`: the point lies in the component's rectangle.
  virtual void MouseDown(TMouseButton /*button*/, TShiftState /*shift*/, int /*x*/, int /*y*/,
                         bool /*inside*/, bool& /*handled*/) {}
  virtual void MouseUp(TMouseButton /*button*/, TShiftState /*shift*/, int /*x*/, int /*y*/,
                       bool /*inside*/) {}
  // The mouse left the display: a component the mouse was in gets MouseLeave.
  virtual void HostMouseLeave();
  virtual void HostMouseEnter() {}
  virtual void MouseLeave() {}
  virtual void MouseEnter() {}
  virtual void MouseWheelDown(TShiftState /*shift*/, TPoint /*mousePos*/) {}
  virtual void MouseWheelUp(TShiftState /*shift*/, TPoint /*mousePos*/) {}

 protected:
  bool FMouseIsInView = false;

 private:
  TNXBasicDataDisplay& FDisplay;
};

// A component that occupies a rectangle of the display, given by the layout. It also joins the
// display's view list when made, and leaves it when destroyed.
class TNXDisplayView : public TNXDisplayComponent {
 public:
  TNXDisplayView(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock,
                 TChangeProc onChange = {});
  ~TNXDisplayView() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // At least 2 x 2 pixels (width and height minus 1 both positive).
  bool IsVisible() const override;
  // The layout's rectangle while visible, else (0, 0, 0, 0).
  TRect GetDrawRect() const override;
  // Written under the lock without a change notice: the layout is not a change of settings.
  void SetDrawRect(const TRect& value) override;

  // The room the view claims in the layout; -1 stands for the full extent.
  virtual TSize GetDefaultSize() = 0;
  // Room before and after the view for its first and last tick labels.
  virtual int GetStartMargin() { return 0; }
  virtual int GetEndMargin() { return 0; }
  virtual TNXViewAlign GetViewAlign() const = 0;
  virtual int IntGetLeft() const;
  virtual int IntGetTop() const;
  // The rectangle's width and height minus 1, at least 0.
  virtual int IntGetWidth() const;
  virtual int IntGetHeight() const;
  // Repaints the view's rectangle from the cached picture.
  virtual void InvalidateView();
  // The view takes part in the layout.
  virtual bool IsVisibleForced() const { return true; }
  virtual double GetIntValueAt(int /*x*/, int /*y*/) { return -1000; }
  virtual double GetMinValue() { return 0; }
  virtual double GetMaxValue() { return 0; }
  // Lays the display out again.
  virtual void RecalcOwner();
  virtual void Draw(TNXDisplayDrawPart /*part*/, TRBCanvas& /*canvas*/, bool /*vertical*/,
                    bool /*printing*/) {}
  // Called instead of Draw for a view outside the painted region.
  virtual void DrawEx(TNXDisplayDrawPart /*part*/, TRBCanvas& /*canvas*/, bool /*vertical*/) {}
  // The rubber band of a zoom drag (zoom navigation, left button down, mouse zoom on).
  virtual void DrawMouseSelction(TRBCanvas& canvas);

  int GetLeft() const { return IntGetLeft(); }
  int GetTop() const { return IntGetTop(); }
  int GetWidth() const { return IntGetWidth(); }
  int GetHeight() const { return IntGetHeight(); }
  // Re-renders the display's picture.
  void InvalidateDisplay();

  // Kept by the plot view: the mouse position in axis units and the values under it.
  TNXRealPoint FValuePoint;
  std::vector<double> FZValues;
  // A left-button drag in progress: where it started and where the mouse is now.
  bool FLeftMouseDown = false;
  TPoint FCurrentMousePoint;
  TPoint FLeftMouseDownPoint;

 protected:
  TRect FDrawRect;
};

// The ordered list of a display's views: the layout order and the drawing order.
class INXDisplayViews {
 public:
  virtual ~INXDisplayViews() = default;
  virtual int Count() const = 0;
  virtual TNXDisplayView* Get(int index) const = 0;  // null outside the list
  virtual int IndexOf(const TNXDisplayView* view) const = 0;
  virtual void Add(TNXDisplayView* view) = 0;
  // Removes the first occurrence.
  virtual void Remove(TNXDisplayView* view) = 0;
  // Inserts right after `after`; appends when `after` is not listed or is the last.
  virtual void AddAfter(TNXDisplayView* after, TNXDisplayView* view) = 0;
  // Inserts at the index of `before`; appends when `before` is not listed.
  virtual void AddBefore(TNXDisplayView* before, TNXDisplayView* view) = 0;
  // Appends, then removes the first occurrence: a listed view moves to the end, an unlisted
  // one stays out.
  virtual void Reassign(TNXDisplayView* view) = 0;
  // A copy of the list, for walks during which views may come or go.
  virtual std::vector<TNXDisplayView*> Items() const = 0;
};

class TNXDisplayViews : public INXDisplayViews {
 public:
  int Count() const override { return int(FList.size()); }
  TNXDisplayView* Get(int index) const override;
  int IndexOf(const TNXDisplayView* view) const override;
  void Add(TNXDisplayView* view) override { FList.push_back(view); }
  void Remove(TNXDisplayView* view) override;
  void AddAfter(TNXDisplayView* after, TNXDisplayView* view) override;
  void AddBefore(TNXDisplayView* before, TNXDisplayView* view) override;
  void Reassign(TNXDisplayView* view) override;
  std::vector<TNXDisplayView*> Items() const override { return FList; }

 private:
  std::vector<TNXDisplayView*> FList;
};

// ---------------------------------------------------------------------------------------------
// Zoom settings

class TNXBasicDisplayZoom : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetMouseWheelEnabled() const;
  void SetMouseWheelEnabled(bool value) { Setter(FMouseWheelEnabled, value); }

 private:
  bool FMouseWheelEnabled = true;
};

// The `Zooming` settings of a display; the zoomed ranges are asked of the display.
class TNXDisplayZoom : public TNXBasicDisplayZoom {
 public:
  TNXDisplayZoom(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetMouseZoom() const;
  void SetMouseZoom(bool value) { Setter(FMouseZoom, value); }
  bool GetKeyboardZoom() const;
  void SetKeyboardZoom(bool value) { Setter(FKeyboardZoom, value); }
  TColor GetSelectionColor() const;
  void SetSelectionColor(TColor value) { Setter(FSelectionColor, value); }
  bool GetHoldWhileZooming() const;
  void SetHoldWhileZooming(bool value) { Setter(FHoldWhileZooming, value); }
  bool GetHoldOnZoom() const;
  void SetHoldOnZoom(bool value) { Setter(FHoldOnZoom, value); }
  bool GetHoldOnPan() const;
  void SetHoldOnPan(bool value) { Setter(FHoldOnPan, value); }
  TNXDisplayZoomMode GetMode() const;
  // Re-renders the display.
  void SetMode(TNXDisplayZoomMode value);

  bool IsZoomed() const;
  double GetXMin() const;
  double GetXMax() const;
  double GetYMin() const;
  double GetYMax() const;

 private:
  TNXBasicDataDisplay& FDisplay;
  bool FMouseZoom = true;
  bool FKeyboardZoom = true;
  TColor FSelectionColor = clWhite;
  bool FHoldWhileZooming = true;
  bool FHoldOnZoom = true;
  bool FHoldOnPan = false;
  TNXDisplayZoomMode FMode = TNXDisplayZoomMode::zmBoth;
};

// ---------------------------------------------------------------------------------------------
// The display

// Also the basic control (IULBasicControl) that hosts ask of a display.
class TNXBasicDataDisplay : public TRBControlDrawLayer, public IULBasicControl {
 public:
  // TabStop on, 450 x 280.
  explicit TNXBasicDataDisplay(TLockComponent* owner);
  ~TNXBasicDataDisplay() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published.
  TColor GetColor() const;
  void SetColor(TColor value);  // re-renders
  TNXDisplayZoom* GetZooming() { return &FZooming; }
  void SetZooming(const TNXDisplayZoom& value) { FZooming.Assign(value); }
  TNXDisplayNavigateMode GetNavigateMode() const;
  void SetNavigateMode(TNXDisplayNavigateMode value);  // re-renders

  bool GetHold() const;
  virtual void SetHold(bool value) = 0;
  bool GetCanZoomIn() const { return DoGetCanZoomIn(); }
  bool GetCanZoomOut() const { return DoGetCanZoomOut(); }
  virtual bool GetCanUndoZoom() const = 0;
  virtual bool GetCanRedoZoom() const = 0;
  // The plot size: the print size while printing or rendering off-screen, else the control's.
  int GetPlotWidth() const;
  int GetPlotHeight() const;
  bool IsPrinting() const { return FPrinting; }

  INXDisplayViews& Views() { return FViews; }
  const std::vector<TNXDisplayComponent*>& Components() const { return FComponents; }

  void InvalidateCaches() override = 0;
  void InvalidateControl() override { update(); }
  void Invalidate() override { update(); }
  void RepaintControl() override { update(); }
  bool IsControlFocused() const override { return hasFocus(); }
  IChangeNotifyLock& GetControlLock() const override { return GetLock(); }
  // An axis label button was clicked and its own event left it unhandled.
  virtual void DoAxisButtonClick(int /*itemIndex*/) {}
  // The end of every zoom change.
  virtual void DoZoomChanged(const TNXRealRanges& ranges, TNXZoomOperation operation) = 0;
  // An axis changed its scale mode or direction.
  virtual void AxisScaleChanged() {}
  virtual void SaveZoomUndo(bool isWheel) = 0;
  virtual void ShowSetup() = 0;
  virtual void UpdateHighlighting() = 0;
  // Renders the whole display into `bitmap` through `canvas` (the bitmap's canvas); `printing`
  // leaves out the interactive parts (the toolbar and the highlighted data point).
  virtual void DrawToBitmap(TVLBasicBitmap& bitmap, TCanvas& canvas, bool printing) = 0;
  virtual TRBCanvas& GetDisplayCanvas() = 0;
  virtual void InvalidateFullRedraw() = 0;
  virtual double GetZoomedXMin() const = 0;
  virtual double GetZoomedXMax() const = 0;
  virtual double GetZoomedYMin() const = 0;
  virtual double GetZoomedYMax() const = 0;
  virtual bool GetXZoomed() const = 0;
  virtual bool GetYZoomed() const = 0;
  virtual bool GetAnyAxisZoomed() const = 0;
  virtual void ZoomOff() = 0;
  // A factor below 1 zooms in; the shorter forms save history and use one factor for both.
  void ZoomBy(double value) { ZoomBy(value, true); }
  void ZoomBy(double value, bool saveHistory) { ZoomBy(value, value, saveHistory); }
  void ZoomBy(double xValue, double yValue) { ZoomBy(xValue, yValue, true); }
  virtual void ZoomBy(double xValue, double yValue, bool saveHistory) = 0;
  void ZoomTo(double xMin, double xMax, double yMin, double yMax) {
    ZoomTo(xMin, xMax, yMin, yMax, true);
  }
  virtual void ZoomTo(double xMin, double xMax, double yMin, double yMax, bool saveHistory) = 0;
  void ZoomToData(double xMin, double xMax, double yMin, double yMax) {
    ZoomToData(xMin, xMax, yMin, yMax, true);
  }
  virtual void ZoomToData(double xMin, double xMax, double yMin, double yMax, bool saveHistory) = 0;
  virtual void UndoZoom() = 0;
  virtual void RedoZoom() = 0;
  // The plot (data) view.
  virtual TNXDisplayView* GetDataView() const = 0;
  // The display is drawn rotated.
  virtual bool GetIsVertical() const { return false; }
  // Lays the views out again, then re-renders.
  virtual void InvalidateRecalc();
  // Re-renders the picture at the next paint.
  void InvalidateRefresh();

  void SetControlCursor(TCursor cursor);
  // The display's own cursor (what a bar restores when the mouse leaves it).
  TCursor GetControlCursor() const { return FCursor; }
  // A toolbar or axis label button changed the mouse cursor (restored when the mouse leaves).
  bool GetToolCursorChanged() const { return FToolCursorChanged; }
  // Changes whenever a view's rectangle changes: caches of layout positions compare it.
  std::uint64_t GetLayoutGeneration() const { return FLayoutGeneration; }
  void SetToolCursorChanged(bool value) { FToolCursorChanged = value; }
  // Passed as the Elements list's element-added callback; nothing here.
  void ControlChanged() override {}
  TNXBasicDataDisplay* GetControl() override { return this; }

  // The exports render the control's Width x Height without the interactive parts, holding the
  // write lock. SaveToBitmap writes the 32-bit top-down BMP; SaveToJpeg writes a baseline
  // colour JPEG of quality 90. A failed save raises EFCreateError naming the path and leaves an
  // existing file as it was.
  void CopyToClipboard();
  void SaveToBitmap(const std::string& fileName);
  void SaveToJpeg(const std::string& fileName);

 protected:
  virtual bool DoGetCanZoomIn() const { return true; }
  virtual bool DoGetCanZoomOut() const { return true; }
  // The export picture, rendered under the write lock (an empty bitmap when the lock is
  // refused).
  std::unique_ptr<TVLBasicBitmap> RenderExport();

  std::unique_ptr<TRBCanvasImpl> FBitmapCanvas;
  // A toolbar or axis label button changed the mouse cursor; restored when the mouse leaves.
  bool FToolCursorChanged = false;
  bool FNeedsRecalc = true;
  bool FRefreshImage = true;
  bool FPrinting = false;
  TSize FPrintSize;
  TCursor FCursor = crDefault;

 private:
  friend class TNXDisplayComponent;
  friend class TNXDisplayView;

  std::vector<TNXDisplayComponent*> FComponents;
  TNXDisplayViews FViews;
  TNXDisplayZoom FZooming{*this, FLock};
  TNXDisplayNavigateMode FNavigateMode = TNXDisplayNavigateMode::nmZoom;
  TColor FColor = clBlack;
  std::uint64_t FLayoutGeneration = 0;

 protected:
  bool FHold = false;
};
