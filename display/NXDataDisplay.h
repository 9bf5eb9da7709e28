// The data display control: a working display window on top of TNXBasicDataDisplay, with its
// title, trail settings, Elements list, axis lists, zoom history, refresh timer and cached
// picture. The parts that need the data (axes, plot, cursors, highlighting, zoom snapshots,
// queued data) stay abstract; a derived display (the waterfall, a test display) provides them.
//
//   what you want                                     which call
//   new data was queued by a producer                 nothing: the refresh tick asks
//                                                     ApplyPendingBuffers every RefreshInterval ms
//   re-render at the next tick (not at once)          PostRefresh
//   lay out / re-render / repaint                     InvalidateRecalc / InvalidateRefresh /
//                                                     update()
//   undo and redo zooms                               UndoZoom, RedoZoom, ZoomOff, ClearZoomUndo
//   draw like every display does (in PaintToCanvasRgn) UpdateLayout, DrawBackground, DrawViews,
//                                                     DrawMouseSelections, DrawToolBar,
//                                                     DrawFocusFrame
//
// Painting: the picture is rendered into the background bitmap only when FRefreshImage is set
// or the control's size changed, then copied to the window; an exception while rendering is
// reported to the error hook and the last good picture is copied; OnPaint always fires.
//
// Threading: GUI thread only. Producers never touch the display: they queue under their own
// lock and the refresh tick takes the data in under the display's write lock.
#pragma once

#include <QTimer>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Collection.h"
#include "NXBasicDataDisplay.h"
#include "NXDisplaySettings.h"
#include "NXDisplayToolBar.h"

class TNXHighlightInfo;
class TNXDisplayHighlighting;
class TNXDisplayChannel;
class TNXChannelMouseHitPoint;

// ---------------------------------------------------------------------------------------------
// Axes as the display's zoom sees them

// What the display's zoom history and wheel zoom need of an axis.
class INXZoomableAxis {
 public:
  virtual ~INXZoomableAxis() = default;
  // The zoomed range (kept, though unused, while the axis is not zoomed).
  virtual double GetZoomMin() const = 0;
  virtual double GetZoomMax() const = 0;
  virtual bool GetZoomed() const = 0;
  // Zooms by `factor` about the pixel `point` (below 1 zooms in), without history.
  virtual void ZoomAtPixel(TPoint point, double factor) = 0;
  // The scale value at a pixel; false when the pixel gives none.
  virtual bool GetValueAt(int x, int y, double& value) const = 0;
};

// ---------------------------------------------------------------------------------------------
// Zoom history

struct TNXAxisZoomListItem {
  INXZoomableAxis* Axis = nullptr;  // not owned
  double Min = 0;
  double Max = 0;
  bool Zoomed = false;
};

// One zoom state: the zoom of every axis the display reports.
class INXAxisZoomList {
 public:
  virtual ~INXAxisZoomList() = default;
  virtual int Count() const = 0;
  virtual const TNXAxisZoomListItem& Get(int index) const = 0;
  // Appends the axis with its zoomed range as it is, also when it is not zoomed.
  virtual void Add(INXZoomableAxis& axis) = 0;
  // Same number of items, and for each item the first item of `other` for the same axis has
  // the same zoomed flag and, when zoomed, exactly the same range (NaN never equals). Order
  // does not matter; ranges of unzoomed axes are not compared.
  virtual bool IsEqual(const INXAxisZoomList& other) const = 0;
};

class TNXAxisZoomList : public INXAxisZoomList {
 public:
  int Count() const override { return int(FItems.size()); }
  const TNXAxisZoomListItem& Get(int index) const override { return FItems.at(size_t(index)); }
  void Add(INXZoomableAxis& axis) override;
  bool IsEqual(const INXAxisZoomList& other) const override;

 private:
  std::vector<TNXAxisZoomListItem> FItems;
};

// A bounded stack of zoom states, newest last. No lock: the display uses it on the GUI thread
// under its write lock.
class TNXDisplayZoomList {
 public:
  static constexpr int kMaxCount = 100;

  void Clear() { FList.clear(); }
  // Nothing when the newest state equals `list`; otherwise pushes it and drops the oldest
  // beyond kMaxCount.
  void Add(std::shared_ptr<INXAxisZoomList> list);
  // Pops the newest state; false and null when empty.
  bool Get(std::shared_ptr<INXAxisZoomList>& list);
  bool HasItems() const { return !FList.empty(); }
  int Count() const { return int(FList.size()); }
  const INXAxisZoomList& At(int index) const { return *FList.at(size_t(index)); }

 private:
  std::vector<std::shared_ptr<INXAxisZoomList>> FList;
};

// ---------------------------------------------------------------------------------------------
// View bases

// A view with a background; a change of it re-renders the display.
class TNXCustomColorDisplayView : public TNXDisplayView {
 public:
  TNXCustomColorDisplayView(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock,
                            TChangeProc onChange = {});
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayViewBackground* GetBackground() { return &FBackground; }
  void SetBackground(const TNXDisplayViewBackground& value) { FBackground.Assign(value); }

 private:
  TNXDisplayViewBackground FBackground;
};

// A view with a thickness (ViewSize) and the edge it is stacked against (Align); a change of
// either lays the display out again.
class TNXCustomSizeDisplayView : public TNXCustomColorDisplayView {
 public:
  TNXCustomSizeDisplayView(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock,
                           TChangeProc onChange = {});
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayViewSize* GetViewSize() { return &FViewSize; }
  void SetViewSize(const TNXDisplayViewSize& value) { FViewSize.Assign(value); }
  TNXViewAlign GetAlign() const;
  void SetAlign(TNXViewAlign value) { SetIntAlign(value); }
  virtual void SetIntAlign(TNXViewAlign value);
  TNXViewAlign GetViewAlign() const override { return GetAlign(); }

 protected:
  // Sets Align and the value it is not stored at, without notifying.
  void SetAlignDefault(TNXViewAlign value);

 private:
  bool IsAlignStored() const { return GetAlign() != FAlignDefault; }

  TNXDisplayViewSize FViewSize;
  TNXViewAlign FAlign = TNXViewAlign::vaTop;
  TNXViewAlign FAlignDefault = TNXViewAlign::vaTop;
};

// A view that can be hidden; hidden, it takes no room in the layout.
class TNXOptionalView : public TNXCustomSizeDisplayView {
 public:
  using TNXCustomSizeDisplayView::TNXCustomSizeDisplayView;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  void SetVisible(bool value);
  bool IsVisible() const override;
  bool IsVisibleForced() const override { return IsVisible(); }

 private:
  bool FVisible = true;
};

// ---------------------------------------------------------------------------------------------
// Titles and trails

// One line of text in its own band at an edge of the plot, centred on the whole plot.
class TNXBasicDisplayTitle : public TNXOptionalView {
 public:
  // White bold Arial 16, stacked at the top.
  TNXBasicDisplayTitle(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock,
                       TChangeProc onChange = {});
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetText() const;
  // Lays the display out again.
  void SetText(std::string value);
  // Sets the text and the value it is not stored at, without notifying.
  void SetTextDefault(std::string value);
  TNXDisplayFont* GetFont() { return &FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }

  // The band: with ViewSize.AutoSize the height of "Xg" in the title font plus 16, else
  // ViewSize.Size (at most INT_MAX); (-1, band) at the top or bottom, (band, -1) at the sides.
  TSize GetDefaultSize() override;
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical, bool printing) override;

 private:
  bool IsTextStored() const { return GetText() != FTextDefault; }

  std::string FText;
  std::string FTextDefault;
  TNXDisplayFont FFont;
};

class TNXDisplayTitle;

// An additional title: its title view enters the display's view list right after the previous
// title (the main title for the first item) and the display is laid out again when it comes
// and goes.
class TNXDisplayTitleCollectionItem : public TLockCollectionItem {
 public:
  explicit TNXDisplayTitleCollectionItem(TLockCollection& collection);
  ~TNXDisplayTitleCollectionItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXBasicDisplayTitle* GetTitle() { return FTitle.get(); }
  void SetTitle(const TNXBasicDisplayTitle& value) { FTitle->Assign(value); }
  std::string GetDisplayName() const override { return FTitle->GetText(); }

 private:
  std::unique_ptr<TNXBasicDisplayTitle> FTitle;
};

class TNXDisplayTitleCollection : public TTypedCollection<TNXDisplayTitleCollectionItem> {
 public:
  TNXDisplayTitleCollection(TNXDisplayTitle& owner, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayTitle& GetTitle() const { return FTitle; }

 private:
  TNXDisplayTitle& FTitle;
};

// The display's title, with the titles stacked next to it.
class TNXDisplayTitle : public TNXBasicDisplayTitle {
 public:
  TNXDisplayTitle(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayTitleCollection* GetAdditionalTitles() { return &FAdditionalTitles; }
  void SetAdditionalTitles(const TNXDisplayTitleCollection& value) {
    FAdditionalTitles.Assign(value);
  }

 private:
  TNXDisplayTitleCollection FAdditionalTitles;
};

// The pen colour and width and the font of the ghost lines and value texts drawn while an item
// is dragged.
class TNXDisplayTrails : public TLockPersistent {
 public:
  static constexpr std::uint32_t kMaxWidth = 200;

  TNXDisplayTrails(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TColor GetColor() const;
  void SetColor(TColor value);  // re-renders
  std::uint32_t GetWidth() const;
  // Clamped to 1..kMaxWidth.
  void SetWidth(std::uint32_t value);
  TNXDisplayFont* GetFont() { return &FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }

 private:
  TNXBasicDataDisplay& FDisplay;
  TColor FColor = clWhite;
  std::uint32_t FWidth = 1;
  TNXDisplayFont FFont;
};

// ---------------------------------------------------------------------------------------------
// The data display

using TNXZoomChangedEvent = std::function<void(TLockComponent* sender, TNXZoomOperation operation,
                                               const TNXRealRanges& zoomValues)>;
// May replace `text`.
using TNXDataToolTipEvent = std::function<void(TLockComponent* sender, TPoint mousePoint,
                                               TNXRealPoint dataPoint, std::string& text)>;
// `key`: the Qt key code; a handler may change it.
using TKeyEvent = std::function<void(TLockComponent* sender, int& key, TShiftState shift)>;
// `key`: the character typed; a handler may change it (0 drops it).
using TKeyPressEvent = std::function<void(TLockComponent* sender, char32_t& key)>;

enum class TNXAxisKind { akOther, akX, akY };

class QPrinter;
// The printer the print dialog set up; every display prints on it. GUI thread only.
QPrinter& CurrentPrinter();

// A print job that could not be started.
class EPrintError : public Exception {
 public:
  using Exception::Exception;
};

class TNXDataDisplay : public TNXBasicDataDisplay {
 public:
  explicit TNXDataDisplay(TLockComponent* owner);
  ~TNXDataDisplay() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  using TNXBasicDataDisplay::ZoomBy;
  using TNXBasicDataDisplay::ZoomTo;
  using TNXBasicDataDisplay::ZoomToData;

  // Published.
  TNXDisplayTitle* GetTitle() { return &FTitle; }
  TNXDisplayToolBar* GetMainToolBar() { return &FToolBar; }
  void SetMainToolBar(const TNXDisplayToolBar& value) { FToolBar.Assign(value); }
  void SetTitle(const TNXDisplayTitle& value) { FTitle.Assign(value); }
  TNXDisplayTrails* GetTrails() { return &FTrails; }
  void SetTrails(const TNXDisplayTrails& value) { FTrails.Assign(value); }
  TRBComponentElements* GetElements() { return &FElements; }
  TCursor GetCursor() const;
  // Under the write lock: the widget's cursor, then the stored value.
  void SetCursor(TCursor value);
  // Milliseconds between refresh ticks; 0 is stored as 1.
  std::uint32_t GetRefreshInterval() const;
  void SetRefreshInterval(std::uint32_t value);
  bool GetShowFocus() const;
  void SetShowFocus(bool value);  // repaints
  // The control takes the focus by Tab and by a click.
  bool GetTabStop() const { return focusPolicy() == Qt::StrongFocus; }
  void SetTabStop(bool value);
  void SetOnZoomChanged(TNXZoomChangedEvent value);
  void SetOnDataToolTip(TNXDataToolTipEvent value);
  void SetOnPaint(TNotifyEvent value);
  void SetOnKeyDown(TKeyEvent value) { FOnKeyDown = std::move(value); }
  void SetOnKeyPress(TKeyPressEvent value) { FOnKeyPress = std::move(value); }
  void SetOnKeyUp(TKeyEvent value) { FOnKeyUp = std::move(value); }

  const QTimer& GetRefreshTimer() const { return FRefreshTimer; }
  TVLBasicBitmap& GetBackgroundBitmap() { return FBkgBitmap; }
  bool NeedsRecalc() const { return FNeedsRecalc; }
  // The next render lays the views out again, without asking for a repaint now.
  void SetNeedsRecalc() { FNeedsRecalc = true; }
  // The display is being destroyed: its overlay items ask it for nothing any more.
  bool IsDestroying() const { return FDestroying; }
  bool RefreshImagePending() const { return FRefreshImage; }

  // Axes join the lists when made and leave them when destroyed.
  void AddAxis(INXZoomableAxis& axis, TNXAxisKind kind);
  void RemoveAxis(INXZoomableAxis& axis);
  const std::vector<INXZoomableAxis*>& GetAxes() const { return FAxes; }
  const std::vector<INXZoomableAxis*>& GetXAxes() const { return FXAxes; }
  const std::vector<INXZoomableAxis*>& GetYAxes() const { return FYAxes; }

  virtual TNXDisplayChannel* GetChannelAt(int /*index*/) { return nullptr; }
  // The refresh tick, under the write lock: takes queued data in (ApplyPendingBuffers) and
  // re-renders when that reports a change or a refresh was posted.
  virtual void RefreshView();
  virtual void AxisDirectionChanged() {}
  // Renders the picture when needed (see the header comment) and copies it to `painter`.
  virtual void PaintDisplay(QPainter& painter, const TRect& rect, const QRegion& region);
  virtual void PaintOverlay(const QRegion& /*region*/, bool /*printing*/) {}
  // The items a display draws over its picture after PaintToCanvasRgn, drawn on `canvas` and
  // nothing else: DrawToBitmap runs it for printed and exported pictures.
  virtual void DrawOverlay(TRBCanvas& /*canvas*/, const QRegion& /*region*/, bool /*printing*/) {}
  virtual std::string ExpandLabelTemplate(TPoint mousePoint, double x, double y,
                                          const std::string& labelTemplate,
                                          const std::string& defaultTemplate) = 0;
  virtual void DisplayChanged() {}
  // Takes the queued data into the displayed state; true when a repaint is needed.
  virtual bool ApplyPendingBuffers() = 0;
  virtual void ShowProperties(int /*page*/, int /*itemIndex*/) {}
  virtual int GetAxisItemIndex(const INXZoomableAxis* /*axis*/) const { return 0; }
  virtual int GetXAxisIndex(const INXZoomableAxis* /*axis*/) const { return 0; }
  virtual bool FindXAxis(int index, INXZoomableAxis*& axis) const;
  virtual int GetYAxisIndex(const INXZoomableAxis* /*axis*/) const { return 0; }
  virtual bool FindYAxis(int index, INXZoomableAxis*& axis) const;
  virtual void BuildHitPointText(std::string& text) = 0;
  std::string GetHitPointText();
  // Wheel zoom of every axis about `point` (one undo entry per run of wheel steps).
  virtual void MouseWheelZoom(TPoint point, double xFactor, double yFactor);
  virtual void AxisMouseWheelZoom(INXZoomableAxis& axis, TPoint point, double factor);
  virtual INXZoomableAxis* GetXAxis() const = 0;
  virtual INXZoomableAxis* GetYAxis() const = 0;
  virtual bool GetClampCursors() const { return true; }
  // `scale`: the limits are scale values, else data values.
  virtual void ZoomAxesTo(double xMin, double xMax, double yMin, double yMax, bool scale) = 0;
  virtual void UnzoomAxes() = 0;
  virtual std::string GetPrintTitle() const { return "Unknown"; }
  // Draws everything into `bitmap` through `canvas`, clipped to `region`.
  virtual void PaintToCanvasRgn(TVLBasicBitmap& bitmap, TRBCanvas& canvas, const TRect& rect,
                                const QRegion& region, bool printing) = 0;
  virtual void ApplyZoomSnapshot(const INXAxisZoomList& snapshot, TNXZoomOperation operation) = 0;
  virtual std::shared_ptr<INXAxisZoomList> TakeZoomSnapshot() = 0;
  virtual TNXHighlightInfo* GetHighlightInfo() = 0;
  virtual TNXDisplayHighlighting* GetHighlighting() = 0;
  virtual TLockCollection* GetCursors() = 0;
  virtual int GetColorChannelIndex(const TNXDisplayView* /*view*/) const { return 0; }
  virtual void DoColorChannelClick(int /*itemIndex*/) {}
  void ClearZoomUndo();
  const TNXDisplayZoomList& GetUndoList() const { return FUndoList; }
  const TNXDisplayZoomList& GetRedoList() const { return FRedoList; }

  // Implementations of the basic display.
  // A change takes queued data in and re-renders at once.
  void SetHold(bool value) override;
  bool GetCanUndoZoom() const override { return FUndoList.HasItems(); }
  bool GetCanRedoZoom() const override { return FRedoList.HasItems(); }
  void InvalidateCaches() override;
  void DoZoomChanged(const TNXRealRanges& ranges, TNXZoomOperation operation) override;
  // Skipped inside a run of wheel steps; clears the redo stack.
  void SaveZoomUndo(bool isWheel) override;
  void UndoZoom() override;
  void RedoZoom() override;
  void ZoomOff() override;
  void ShowSetup() override { ShowProperties(0, 0); }
  // Under the write lock (nothing when refused): the background bitmap takes the target's size
  // until the next paint, and the display is drawn into the target; when `printing`, with the
  // overlay the screen shows (DrawOverlay) and without the interactive parts.
  void DrawToBitmap(TVLBasicBitmap& bitmap, TCanvas& canvas, bool printing) override;
  // Renders the display at the plot size, without the interactive parts, into `bitmap`.
  void CopyToBitmap(TBitmap& bitmap);
  // Prints the display on one page of CurrentPrinter(): laid out at screen resolution for the
  // page's physical size, then stretched over the page. The print state is reset and the
  // display re-rendered also when the rendering raises; a printer that will not start raises
  // EPrintError and changes nothing.
  virtual void Print();
  // Draws the display as a layer of a host at the control's position; nothing while hidden or
  // when the write lock is refused.
  void DoLayerDraw(TRBCanvas& canvas, int width, int height) override;
  TRBDrawLayerOperations GetOperations() const override;
  // Renders width x height (rounded, halves to even) into `graphics` at (0, 0). The scale
  // factors and flags are not used.
  void DrawToGraphics(QPainter& graphics, double xScale, double yScale, float width, float height,
                      bool flag1, bool flag2);
  // Composes the render (alpha over) onto a 32-bit ARGB buffer of bufferWidth x
  // bufferHeight pixels at (x, y), clipped to the buffer; nothing while hidden.
  void DrawToPixelBuffer(int x, int y, float width, float height, std::uint32_t* buffer,
                         int bufferWidth, int bufferHeight);
  TRBCanvas& GetDisplayCanvas() override { return *FBitmapCanvas; }
  void InvalidateFullRedraw() override { InvalidateRefresh(); }
  bool GetXZoomed() const override;
  bool GetYZoomed() const override;
  bool GetAnyAxisZoomed() const override;

  // Re-render at the next refresh tick.
  void PostRefresh() { FRefreshImage = true; }
  // The X axis's value at the pixel, then the Y axis's; true only when both answer.
  bool GetAxisValueAt(int x, int y, double& axisX, double& axisY) const;
  void ResizeBackground(int width, int height);
  // Stacks the views inward from the plot edges in list order; the plot view takes what is
  // left, inside the margins the bars before it lend. Edges saturate at the plot. Leaves
  // FNeedsRecalc to the caller.
  void RecalcLayout();
  // Lays the views out again when they were laid out for another plot size or orientation than
  // the display has now (a hidden control gets no resize event). What reads the views'
  // rectangles outside a render, such as the axes' pixel mappings, calls this first.
  void RefreshStaleLayout();
  // The 5 x 5 box of a highlighted data point and, when the hit point's label is visible, its
  // tool-tip box kept inside the plot view.
  void DrawHitPoint(TRBCanvas& canvas, TPoint point, TNXChannelMouseHitPoint& hitPoint);
  // Loading, no parent widget, a loading parent, or not visible.
  bool IsPaintSuppressed() const;

  void Loaded() override;
  // The components written inside the display, then its Elements.
  void GetChildren(const std::function<void(TLockComponent&)>& proc, TLockComponent& root) override;

 protected:
  // Hold changed to `value`: runs in the setter's write section, before the queued data is
  // taken in, so state kept beside Hold changes with it and never apart from it.
  virtual void HoldChanged(bool /*value*/) {}
  // The drawing steps every display shares, in the order a render runs them.
  // Lays the views out when asked for (FNeedsRecalc) or stale, and clears the flag.
  void UpdateLayout();
  // Brush Color, white pen and font, clip to `region`, fill the plot.
  void DrawBackground(TRBCanvas& canvas, const QRegion& region);
  // Each visible view: Draw when its rectangle meets `region`, else DrawEx.
  void DrawViews(TRBCanvas& canvas, const QRegion& region, bool printing);
  // The zoom rubber band of each visible view that meets `region`; not while printing.
  void DrawMouseSelections(TRBCanvas& canvas, const QRegion& region, bool printing);
  // The main toolbar when visible and not auto-hidden; not while printing.
  void DrawToolBar(TRBCanvas& canvas, bool printing);
  // A focus rectangle around the plot while ShowFocus is on and the control has the focus.
  void DrawFocusFrame(TRBCanvas& canvas);
  // The main toolbar: the display's own unless a display provides another.
  virtual TNXBasicDisplayToolBar* GetToolBar() const {
    return const_cast<TNXDisplayToolBar*>(&FToolBar);
  }

  // The key events, then the keyboard zoom ('+' zooms in by 2, '-' out).
  virtual void KeyDown(int& key, TShiftState shift);
  virtual void KeyPress(char32_t& key);
  virtual void KeyUp(int& key, TShiftState shift);

  // Mouse routing: bars first (last registered first), then the other components.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  bool DoMouseWheelDown(TShiftState shift, TPoint mousePos) override;
  bool DoMouseWheelUp(TShiftState shift, TPoint mousePos) override;
  void DoMouseEnter() override;
  void DoMouseLeave() override;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // One wheel step per 120 units of accumulated turn.
  void wheelEvent(QWheelEvent* event) override;

  // First thing in the destructor of a display that owns overlay collections, before it frees
  // them (links before cursors): the refresh timer stops and dying items ask for nothing.
  void BeginDestroy();
  TNXRealRanges CurrentRanges() const;
  // The setter of an event: assigned under the write lock, then the change notice.
  template <class F>
  void SetEvent(F& field, F value);
  bool MouseWheel(bool down, TShiftState shift, TPoint mousePos, double factor);
  void BoundsChanged();

  // The plot view changed the mouse cursor for an item; restored when the mouse leaves.
  bool FElementCursorChanged = false;
  // The newest undo state was taken for a wheel zoom.
  bool FWasMouseWheel = false;
  TNXDisplayZoomList FUndoList;
  TNXDisplayZoomList FRedoList;

 private:
  TVLBasicBitmap FBkgBitmap;
  std::vector<INXZoomableAxis*> FAxes;
  std::vector<INXZoomableAxis*> FXAxes;
  std::vector<INXZoomableAxis*> FYAxes;
  TNXDisplayTitle FTitle{*this, FLock};
  TNXDisplayTrails FTrails{*this, FLock};
  TRBComponentElements FElements{
      this, FLock, [this] { InvalidateRefresh(); }, [this] { ControlChanged(); }, {}};
  bool FShowFocus = true;
  std::uint32_t FRefreshInterval = 100;
  int FWheelAccumulator = 0;
  bool FDestroying = false;
  TNXDisplayToolBar FToolBar{*this, FLock};
  TNXZoomChangedEvent FOnZoomChanged;
  TNXDataToolTipEvent FOnDataToolTip;
  // What the views were last laid out for; a Width of -1 before the first layout.
  struct TLayoutBasis {
    int Width = -1, Height = -1;
    bool Vertical = false;
    bool operator==(const TLayoutBasis&) const = default;
  };
  TLayoutBasis CurrentLayoutBasis() const;
  // Laid out once, for another plot size or orientation than the display has now.
  bool LayoutIsStale() const;

  TLayoutBasis FLayoutBasis;
  bool FLayingOut = false;
  TNotifyEvent FOnPaint;
  TKeyEvent FOnKeyDown;
  TKeyPressEvent FOnKeyPress;
  TKeyEvent FOnKeyUp;
  QTimer FRefreshTimer;
};
