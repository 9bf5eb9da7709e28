// The waterfall display: a data display whose plot shows a history of spectrum rows as a
// coloured picture. Time runs along the history (X) axis, frequency bins along the bin (Y)
// axis, and each value's colour comes from the level view.
//
//   what you want                                    which call
//   feed rows from a producer thread                 link a source to InputPin (or AddInputBuffer)
//   replace a shown row from any thread              SetBufferChecked / ReplaceInputBuffer
//   empty the display from any thread                Clear
//   copies of the rows                               GetHoldBuffers / GetAllBuffers
//   freeze the picture (rows keep queueing)          SetHold(true)
//   turn the display (rows run down the plot)        SetVertical(true)
//
// Road of a row: the pin handler (producer thread) queues it under FInputBufferSection and
// raises FBuffersAdded; the refresh tick (GUI) sees the flag and invalidates; the paint moves the
// queued rows into the history (ProcessInputBuffers), colours only the new rows into the screen
// buffer, scrolls it by whole rows and scales it into the plot (the data view's DirectDraw).
//
// Threading:
// - InputPin's handler and AddInputBuffer run on any producer thread and take only
//   FInputBufferSection; they never wait for painting or for the display's lock.
// - Clear, ReplaceInputBuffer, SetBufferChecked, GetAllBuffers and GetHoldBuffers may run on any
//   thread. Locks are always taken in this order: the display's write lock, then
//   FBufferSection, then FInputBufferSection; a value queue's own section is innermost. What
//   these calls would do to widgets, axes and cached values is done at once on the GUI thread,
//   and otherwise recorded in atomics that the next refresh tick or paint carries out.
// - Everything else runs on the GUI thread.
// - Teardown: stop the producers first; the destructor disconnects InputPin before anything
//   else goes, and unlinking InputPin while a producer sends is safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "NXBlockBuffer.h"
#include "NXDataDisplay.h"
#include "NXLegendView.h"
#include "NXLevelDisplay.h"
#include "NXStreamTypes.h"
#include "NXWaterfallAxes.h"
#include "NXWaterfallBuffers.h"
#include "NXWaterfallData.h"
#include "NXWaterfallItems.h"

class TNXBasicWaterfall;
class TNXWaterfall;

// A pixel for a level: (level above the bottom, width of the scale) -> $00RRGGBB.
using TNXWaterfallColorFunc = std::function<std::int32_t(double value, double maxValue)>;

// ---------------------------------------------------------------------------------------------
// The plot view: the screen buffer and its rendering

// One 32-bit pixel per value of each history row: bytes B, G, R and a top byte of $FF, the
// layout of the 32-bit bitmap it is scaled into (readers mask the top byte). History row i has
// the position p = i (n - 1 - i when XAxis.Reversed). Horizontal (the default): position p is
// pixel column p, value k is pixel row H-1-k. Vertical: position p is pixel row p, value k is
// pixel column k. The stride is 4 x the width rounded up to a multiple of 4 pixels.
//
// The buffer is kept as a ring along the history: position p lies at column (or row)
// (start + p) mod n, and a scroll of the history moves the start instead of the pixels. The
// scale reads the ring in two parts. ScreenBufferInOrder gives the pixels laid out from start 0.
class TNXBasicWaterfallDataView : public TNXDisplayView {
 public:
  explicit TNXBasicWaterfallDataView(TNXBasicWaterfall& waterfall);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Refreshes the value under the mouse; the mouse handling builds it.
  virtual bool UpdateMouseValue() = 0;
  // Colours history rows startRow..last into the screen buffer (under FBufferSection).
  virtual void RenderFrom(int startRow) = 0;
  // True (recording the range) when the level range, the scale mode changed or a full redraw
  // was asked for.
  virtual bool NeedsFullRender() = 0;

  // GUI thread: brings the screen buffer up to date and scales it into the plot of `bitmap`.
  void DirectDraw(TVLBasicBitmap& bitmap);
  // GUI thread: brings the screen buffer up to date and keeps the scale for ScaleIntoPixels
  // (nothing is kept when there are no rows).
  void PrepareScale();
  // GUI thread: the scale PrepareScale kept, into 32-bit pixels of a control-sized picture
  // (`pixels` is the control's top-left pixel); answers whether it kept one. Once only.
  bool ScaleIntoPixels(std::uint8_t* pixels, int stride, int width, int height);
  // The ScaledCover of the scale PrepareScale kept (empty when none is kept).
  TRect PendingCover(int width, int height) const;
  // GUI thread: a rectangle of `bitmap` every pixel of which DirectDraw would write with the
  // current rows and axes (kept a pixel in from the exact edges); empty when it would write none.
  TRect ScaledCover(const TVLBasicBitmap& bitmap) const;
  // GUI thread: sizes the buffer for the current geometry and renders every row.
  void ResizeScreenBuffer();
  // The conversion loop over `rows` from startRow (values clamped into [min, max], or their
  // signed logarithms into the log range when `log`; NaN gives the bottom colour).
  void RenderRows(int startRow, double min, double max, bool log,
                  const std::deque<INXRealBufferRef>& rows, const TNXWaterfallColorFunc& colorFunc);

  // Geometry for n history rows of m values.
  struct TGeometry {
    int Width = 0, Height = 0, Stride = 0;
    std::size_t Size() const { return std::size_t(Stride) * std::size_t(Height); }
    bool operator==(const TGeometry&) const = default;
  };
  TGeometry CurrentGeometry() const;
  static int StrideFor(int width) { return 4 * ((width + 3) / 4 * 4); }

  // The screen buffer's ring as the last render left it (null before the first render).
  const std::uint8_t* ScreenBufferBytes() const;
  // GUI thread: a copy of the screen buffer laid out from position 0 (empty before the first
  // render).
  std::vector<std::uint8_t> ScreenBufferInOrder() const;
  int GetBufferSize() const { return FBufferSize; }
  int GetOldBufferFill() const { return FOldBufferFill; }
  void SetOldBufferFill(int value) { FOldBufferFill = value; }
  // Where the mouse was last seen over the plot (x -10000: nowhere).
  TPoint FMousePos{-10000, -10000};
  bool FMouseAfterLastBuffer = false;
  // The mouse point of the last hit-point readout, and whether the readout shows.
  TPoint FHighlightedPoint{-10000, -10000};
  bool FIsHighlighted = false;
  // A pan moved the axes since the press; the press started a cursor or link drag.
  bool FViewMouseMoved = false;
  bool FLeftMouseItemDown = false;

  // Mouse (control pixels): drags of cursors, links and markers, rubber-band zoom and pan.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override;
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside) override;
  // For ddpForeground, the preview of a marker dragged away from its place.
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical, bool printing) override;
  // The hover hit test: the hit-point readout, then cursors, links, marker groups (nearer than
  // 3 pixels), zones, ellipses and labels, the last item of each kind first.
  void UpdateMouseHighlight();
  // UpdateMouseHighlight; repaints when the highlighted item or marker changed.
  void RefreshMouseHighlight();
  // Zooms to the rectangle from the press to (x, y); a release closer than 5 pixels on both
  // axes, or a view without width or height, only lays out again.
  void FinishMouseZoom(int x, int y);
  // Every visible group: the line segments (the highlight stroke first), then the markers.
  void DrawMarkerGroups(TRBCanvas& canvas, bool printing);

 private:
  // The readout's value and point; false when the mouse is on no row.
  bool UpdateHitPoint();
  // The item under the mouse in hover order (null: none), with the marker hit in a group.
  TNXDisplayCollectionItem* HoverItem(int x, int y, const TRect& rect,
                                      TNXDisplayCollectionItem*& marker,
                                      const std::function<void(TCursor)>& setCursor);
  // A press on a cursor or link starts its drag (true); a press on a marker may start one.
  bool PressItem(TMouseButton button, TShiftState shift, int x, int y, const TRect& rect);
  void PressMarker(TMouseButton button, TShiftState shift, int x, int y);
  // Every marker, then every group, gets the release.
  void ReleaseMarkers(TMouseButton button, TShiftState shift, int x, int y);

  TNXRealRanges FPressRanges;

 public:
  TSize GetDefaultSize() override { return {-1, -1}; }
  TNXViewAlign GetViewAlign() const override { return kPlotViewAlign; }

 protected:
  TNXBasicWaterfall& FBasicWaterfall;
  std::shared_ptr<TNXBlockBuffer> FScreenBuffer;
  std::uint8_t* FScreenBufferPtr = nullptr;  // the ring, after the headroom
  int FBufferSize = 0;
  int FOldBufferFill = 0;

 private:
  // The part of the buffer the axes show, in buffer pixels.
  struct TWindow {
    double XStart = 0, XSpan = 1, YStart = 0, YSpan = 1;
  };
  TWindow VisibleWindow() const;
  // Where and how the window is scaled into a bitmap of that size (an empty target: nowhere).
  struct TScale {
    TRect Target;
    double XFactor = 1, YFactor = 1, XCentre = 0, YCentre = 0;
  };
  TScale ScaleFor(int bitmapWidth, int bitmapHeight, const TWindow& window) const;
  TRect CoverFor(const TGeometry& geometry, const TWindow& window, int width, int height) const;
  // Under FBufferSection: resize, scroll and colour as the new rows and the level range need.
  void UpdateScreenBuffer(int rowCount);
  void FillEmptyPart(const TGeometry& geometry, int rowCount);
  void ScrollBy(int shift, const TGeometry& geometry);
  // Brings the buffer up to date and answers the scale to make; false when there are no rows.
  bool Prepare(TGeometry& geometry, TWindow& window);
  void ScaleInto(std::uint8_t* pixels, int stride, int width, int height, const TGeometry& geometry,
                 const TWindow& window);
  // Bytes from one history position to the next in the ring's geometry.
  std::ptrdiff_t PositionStep() const;
  // The ring's place of history position p (0 <= p < n).
  int RingIndex(int position, int n) const { return (FRingStart % n + position) % n; }

  // The geometry the ring was made for; its start position; the bytes before it, which let the
  // scale address the ring's second part from before its first byte (n positions' worth).
  TGeometry FRingGeometry;
  bool FRingVertical = false;
  int FRingStart = 0;
  std::size_t FHeadroom = 0;
  // What the ring's empty positions were last filled with. Rows only take empty positions over
  // as the history fills, so a fill stands until the ring is made anew or turned, the history
  // shrinks or is cleared, or the colour or the direction changes.
  struct TEmptyFill {
    const std::uint8_t* Ring = nullptr;
    int Start = 0, Bound = 0, RowCount = 0;
    std::uint32_t Pixel = 0;
    bool Reversed = false;
    bool Covers(const TEmptyFill& now) const {
      return Ring && Ring == now.Ring && Start == now.Start && Bound == now.Bound &&
             Pixel == now.Pixel && Reversed == now.Reversed && RowCount <= now.RowCount;
    }
  };
  TEmptyFill FEmptyFill;
  // The scale PrepareScale kept.
  bool FScalePending = false;
  TGeometry FPendingGeometry;
  TWindow FPendingWindow;
};

class TNXWaterfallDataView : public TNXBasicWaterfallDataView {
 public:
  explicit TNXWaterfallDataView(TNXWaterfall& waterfall);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // FCurrentMouseValue := the value under FCurrentMousePoint; answers whether it lies on a row.
  bool UpdateMouseValue() override;
  void RenderFrom(int startRow) override;
  bool NeedsFullRender() override;
  // The value under a control pixel (the level bottom past the newest row, -100000 outside).
  double GetIntValueAt(int x, int y) override;
  // The same for a pixel of the view.
  double GetValueAt(int x, int y) { return GetIntValueAt(x + GetLeft(), y + GetTop()); }
  double GetValueAtScale(double x, double y);
  double GetMinValue() override;
  double GetMaxValue() override;
  // The inherited leave; the readout goes.
  void MouseLeave() override;

  double FCurrentMouseValue = 0;

 private:
  TNXWaterfall& FWaterfall;
};

// ---------------------------------------------------------------------------------------------
// The control

class TNXBasicWaterfall : public TNXDataDisplay {
  friend class TNXBasicWaterfallDataView;

 public:
  explicit TNXBasicWaterfall(TLockComponent* owner);
  // Frees the overlays first (links before cursors), while the highlight record exists.
  ~TNXBasicWaterfall() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published overlay collections, each stored only when it holds items.
  TNXWaterfallCursorLinks* GetCursorLinks() const { return FCursorLinks.get(); }
  TNXWaterfallMarkerGroups* GetMarkerGroups() const { return FMarkerGroups.get(); }
  TNXDataDisplayZones* GetZones() const { return FZones.get(); }
  TNXDataDisplayEllipticZones* GetEllipses() const { return FEllipses.get(); }
  TNXWaterfallTextLabels* GetLabels() const { return FLabels.get(); }
  TNXDisplayHighlighting* GetHighlightingObject() { return &FHighlighting; }
  // Copies, then runs UpdateHighlighting.
  void SetHighlighting(const TNXDisplayHighlighting& value) { FHighlighting.Assign(value); }

  // Published.
  TNXWaterfallXAxis* GetXAxisObject() { return &FXAxis; }
  void SetXAxisObject(const TNXWaterfallXAxis& value) { FXAxis.Assign(value); }
  TNXWaterfallYAxis* GetYAxisObject() { return &FYAxis; }
  void SetYAxisObject(const TNXWaterfallYAxis& value) { FYAxis.Assign(value); }
  TNXWaterfallXAxis& XAxis() { return FXAxis; }
  TNXWaterfallYAxis& YAxis() { return FYAxis; }
  const TNXWaterfallXAxis& XAxis() const { return FXAxis; }
  const TNXWaterfallYAxis& YAxis() const { return FYAxis; }
  bool GetVertical() const;
  // A change lays out, rebuilds the screen buffer and repaints.
  void SetVertical(bool value);

  // The waterfall's own virtual operations.
  virtual double GetSampleRate() const = 0;  // 10000 while no rate is known
  virtual double GetMinFrequency() const = 0;
  // Half the rate in the unit of its decade: (r / 2) / 10^e, e = 3 x Trunc(log10 r / 3).
  virtual double GetMaxFrequency() const = 0;
  virtual void DirectDraw(TVLBasicBitmap& bitmap) = 0;
  // The data view's hover test; repaints when the highlighted item or marker changed.
  virtual void RefreshMouseHighlight();
  virtual void DrawMouseHitPoint(TRBCanvas& /*canvas*/) {}
  virtual void DrawMarkerGroups(TRBCanvas& canvas, bool printing);
  virtual void ProcessInputBuffers() = 0;
  virtual int GetRowSize() const = 0;
  virtual int GetRowCount() const = 0;
  virtual int GetNewRowCount() const = 0;
  virtual void ResetNewRowCount() = 0;
  // The history rows dropped since the last call (none in between are counted twice).
  virtual int TakeDroppedRowCount() = 0;
  virtual void LevelsScrolled(bool forceInvalidate) = 0;
  virtual bool GetFrequencyDomain() const = 0;
  virtual bool GetIntensityDomain() const = 0;
  virtual void UpdateCursorOutputs() {}
  virtual void CreateCursors() {}
  // Under FBufferSection: a copy of the history row at the X scale value x (null when none
  // lies there or no picture was made yet), and the course of the bin at the Y scale value y
  // over the history, oldest first (empty when none lies there).
  virtual INXRealBufferRef GetBufferAtX(double x) = 0;
  virtual INXRealBufferRef GetBufferAtY(double y) = 0;
  // The relative marker groups follow the rows when the history scrolls by `rows`.
  virtual void ShiftMarkers(int rows);
  // The overlay steps of a paint: labels, zones and ellipses behind the rows; cursors, then
  // the links' measurements over them (the links' selection areas are not drawn here).
  virtual void DrawBackgroundItems(TRBCanvas& canvas, const TRect& viewRect, bool printing);
  virtual void DrawCursors(TRBCanvas& canvas, const TRect& viewRect);
  // The background fill within `fill` (the canvas's clip), then the elements.
  void DrawUnderRows(TRBCanvas& canvas, const QRegion& fill);

  // Value lookups (GUI thread; the axes are read first, then the rows under FBufferSection).
  // The value under the control pixel (x, y): -100000 outside the data or before the first
  // picture; `def` past the newest row (FMouseAfterLastBuffer set, inRange false).
  double GetValueAtPixel(const TNXWaterfallBuffers& buffers, double def, int x, int y,
                         bool& inRange);
  // The value at a point in scale units: -100000 outside the data, `def` past the newest row.
  double GetValueAtScalePoint(const TNXWaterfallBuffers& buffers, double def, double x, double y);
  TNXBasicWaterfallDataView* GetBasicDataView() const;

  ICriticalSection& GetBufferSection() const { return *FBufferSection; }
  bool GetForcedFullRedraw() const { return FForcedFullRedraw.load(); }
  void SetForcedFullRedraw(bool value) { FForcedFullRedraw.store(value); }

  // Framework overrides.
  bool GetIsVertical() const override { return FVerticalFlag.load(std::memory_order_relaxed); }
  void InvalidateFullRedraw() override;
  double GetZoomedXMin() const override;
  double GetZoomedXMax() const override;
  double GetZoomedYMin() const override;
  double GetZoomedYMax() const override;
  void ZoomBy(double xValue, double yValue, bool saveHistory) override;
  void ZoomTo(double xMin, double xMax, double yMin, double yMax, bool saveHistory) override;
  void ZoomToData(double xMin, double xMax, double yMin, double yMax, bool saveHistory) override;
  void ZoomAxesTo(double xMin, double xMax, double yMin, double yMax, bool scale) override;
  void UnzoomAxes() override;
  std::shared_ptr<INXAxisZoomList> TakeZoomSnapshot() override;
  void ApplyZoomSnapshot(const INXAxisZoomList& snapshot, TNXZoomOperation operation) override;
  // Holds the display while printing; restores Hold also when printing fails.
  void Print() override;
  void RefreshView() override;
  void PaintDisplay(QPainter& painter, const TRect& rect, const QRegion& region) override;
  void PaintToCanvasRgn(TVLBasicBitmap& bitmap, TRBCanvas& canvas, const TRect& rect,
                        const QRegion& region, bool printing) override;
  // The overlay on the display's canvas, then the cursors' output pins are fed.
  void PaintOverlay(const QRegion& region, bool printing) override;
  // The overlay's drawing steps alone: no pin is fed.
  void DrawOverlay(TRBCanvas& canvas, const QRegion& region, bool printing) override;
  int GetAxisItemIndex(const INXZoomableAxis* axis) const override;
  INXZoomableAxis* GetXAxis() const override;
  INXZoomableAxis* GetYAxis() const override;
  TNXHighlightInfo* GetHighlightInfo() override { return &FHighlightInfo; }
  TNXDisplayHighlighting* GetHighlighting() override { return &FHighlighting; }
  // Binds the items' pending axis indexes and the links' pending cursor indexes.
  void Loaded() override;
  // Hold, or a zoom press held in the plot; any thread.
  bool IsHeld() const;
  // GUI thread: whether a paint may draw anything over the rows (items, cursors, markers, the
  // mouse's readout, selection or toolbar, the focus frame). Without it the screen gets the
  // rows scaled straight into it.
  virtual bool DrawsOverRows();

 protected:
  bool DoGetCanZoomOut() const override;
  void DoMouseLeave() override;
  // Keeps the row store's hold flag equal to Hold, in Hold's write section.
  void HoldChanged(bool value) override { FHeld.store(value); }
  // A left press held in the plot while mouse zoom and hold-while-zooming are on; the mouse
  // handling sets it.
  void SetZoomPressHeld(bool value) { FZoomPressHeld.store(value); }
  // GUI thread: carries out what other threads recorded (invalidations, level readout, bin
  // count, cached frequency).
  virtual void ApplyDeferredWork();
  // True on the GUI thread (the caller acts at once); elsewhere sets `flag` for the next tick
  // or paint and answers false.
  bool OnGuiThreadOr(std::atomic<bool>& flag);

  std::shared_ptr<ICriticalSection> FBufferSection;
  std::atomic<bool> FBuffersAdded{false};
  std::atomic<bool> FBuffersChanged{false};
  std::atomic<bool> FForcedFullRedraw{false};
  std::atomic<bool> FHeld{false};  // Hold, for readers outside the lock; set by HoldChanged only
  std::atomic<bool> FZoomPressHeld{false};
  // Recorded off the GUI thread.
  std::atomic<bool> FInvalidatePending{false};
  // Frees the overlay collections, links first; a derived waterfall frees its cursors
  // between the links and the rest.
  void DestroyCursorLinks();
  void DestroyOverlays();

 private:
  TNXWaterfallXAxis FXAxis{*this};
  TNXWaterfallYAxis FYAxis{*this};
  TNXHighlightInfo FHighlightInfo;
  TNXDisplayHighlighting FHighlighting{*this, GetSharedLock()};
  std::unique_ptr<TNXWaterfallCursorLinks> FCursorLinks;
  std::unique_ptr<TNXWaterfallMarkerGroups> FMarkerGroups;
  std::unique_ptr<TNXDataDisplayZones> FZones;
  std::unique_ptr<TNXDataDisplayEllipticZones> FEllipses;
  std::unique_ptr<TNXWaterfallTextLabels> FLabels;
  // Marker groups, the dragged-marker preview and the mouse selections (both left out when
  // printing), cursors and links, clipped to the data view; raises what a step raises.
  void DrawOverlaySteps(TRBCanvas& canvas, const QRegion& region, bool printing);
  // Set for the time of an on-screen paint: rows nothing is drawn over go to the screen.
  bool FRowsToScreen = false;
  // After the on-screen paint: the rows' scale into the screen behind `painter` with the rest of
  // the picture around it (true), or into the picture, which the caller then copies (false).
  bool ScaleRowsToScreen(QPainter& painter, TVLBasicBitmap& bitmap);
  bool FVertical = false;
  std::atomic<bool> FVerticalFlag{false};
};

// The waterfall component: its input pin, level view, data view and row store.
class TNXWaterfall : public TNXBasicWaterfall {
 public:
  explicit TNXWaterfall(TLockComponent* owner);
  ~TNXWaterfall() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published.
  TNXFJComboRealIntMatrixSinkPin* GetInputPin() { return &FInputPin; }
  TNXWaterfallDisplayLevelView* GetLevels() { return FLevels.get(); }
  // The legend of the waterfall's items, stacked against the right edge.
  TNXWaterfallLegendView* GetLegend() { return FLegend.get(); }
  void SetLegend(const TNXWaterfallLegendView& value) { FLegend->Assign(value); }
  void SetLevels(const TNXWaterfallDisplayLevelView& value) { FLevels->Assign(value); }
  TNXWaterfallDataView* GetDataViewObject() const { return FDataView.get(); }
  // Published; stored only when it holds items.
  TNXWaterfallCursors* GetWaterfallCursors() const { return FCursors.get(); }
  // The data interface (any thread).
  TNXWaterfallData* GetData() const { return FData.get(); }
  // The rate of the last start operation or write, 0 before either; any thread. A write drops
  // the bin axis' cached ranges and repaints (at the next tick when off the GUI thread).
  double GetRawSampleRate() const { return FSampleRate.load(); }
  void SetRawSampleRate(double value);

  // Rows (see the header comment for threads).
  void AddInputBuffer(const INXRealBufferRef& buffer);
  // Replaces row `index` of the history followed by the pending new rows; false beyond them.
  bool ReplaceInputBuffer(std::uint32_t index, const INXRealBufferRef& buffer);
  // ReplaceInputBuffer; raises ERangeError "Index out of range = %u" when it answers false.
  void SetBufferChecked(std::uint32_t index, const INXRealBufferRef& buffer);
  void Clear();
  TNXRealBufferArray GetHoldBuffers() const;
  TNXRealBufferArray GetAllBuffers();
  // The colour-scale bottom and top: the level axis' Min/Max, or the history's extremes with
  // autoscale (the level axis' values while the history is empty).
  double GetLevelMin() const;
  double GetLevelMax() const;
  // Under FBufferSection: the running extremes (0 and 0 for an empty history).
  double GetCurrentMin() const;
  double GetCurrentMax() const;
  TNXWaterfallBuffers& Buffers() { return *FBuffers; }
  // The level view's pixel mapping, fetched once per render.
  virtual TNXWaterfallColorFunc GetColorFunction();

  // Operations of the row store.
  void ProcessInputBuffers() override;
  bool ApplyPendingBuffers() override;
  void AddHoldBuffer(const INXRealBufferRef& row);
  void ReplaceHoldBuffer(int index, const INXRealBufferRef& row);

  // Virtual operations of the waterfall.
  double GetSampleRate() const override;
  double GetMinFrequency() const override { return 0; }
  double GetMaxFrequency() const override;
  double GetCachedMaxFrequency() { return FMaxFreq.GetValue(); }
  void DirectDraw(TVLBasicBitmap& bitmap) override { FDataView->DirectDraw(bitmap); }
  INXRealBufferRef GetBufferAtX(double x) override;
  INXRealBufferRef GetBufferAtY(double y) override;
  void UpdateCursorOutputs() override;
  int GetRowSize() const override;
  int GetRowCount() const override;
  int GetNewRowCount() const override;
  void ResetNewRowCount() override;
  int TakeDroppedRowCount() override;
  void LevelsScrolled(bool forceInvalidate) override;
  bool GetFrequencyDomain() const override { return FFrequencyDomain.load(); }
  bool GetIntensityDomain() const override { return FIntensityDomain.load(); }

  // Framework overrides.
  TNXDisplayView* GetDataView() const override { return FDataView.get(); }
  TLockCollection* GetCursors() override { return FCursors.get(); }
  void CreateCursors() override;
  void Loaded() override;
  void AxisDirectionChanged() override;
  void UpdateHighlighting() override;
  void InvalidateRecalc() override;
  std::string ExpandLabelTemplate(TPoint mousePoint, double x, double y,
                                  const std::string& labelTemplate,
                                  const std::string& defaultTemplate) override;
  // The MouseHitPoint label's template, or "%X : %Y : %Z", at the mouse.
  void BuildHitPointText(std::string& text) override;
  // The value under the mouse when the last readout text was made.
  double GetToolTipZValue() const { return FToolTipZValue; }
  // The readout box at the hit point, in the level colour of the value when UseChannelColor.
  void DrawMouseHitPoint(TRBCanvas& canvas) override;
  // Opens the properties dialog with its right edge 20 pixels inside the control's, 20 below
  // its top.
  void ShowProperties(int page, int itemIndex) override;
  void DoAxisButtonClick(int itemIndex) override { ShowProperties(6, itemIndex); }
  void DoColorChannelClick(int itemIndex) override { ShowProperties(7, itemIndex); }
  // Disconnects InputPin first when the owner goes.
  void SetOwnerComponent(TLockComponent* value);

 protected:
  void ApplyDeferredWork() override;

 private:
  // The pin handler (producer thread).
  bool DoInputPinOperation(TFJPin& pin, const TGUID& streamType, const TFJOperationRef& operation,
                           TFJNotifyState state);
  void QueueEntry(TNXWaterfallInputEntry entry);
  // A row of the values of `value` received on the pin: written into a spare row of the store
  // when `value` is a real buffer and one is spare, else sharing `value`'s block.
  INXRealBufferRef RowOf(const INXDataRef& value);
  // Queues a row this waterfall made itself and no one else holds (no copy needed).
  void QueueOwnRow(INXRealBufferRef row);
  // Under the write lock and FBufferSection: the clear itself.
  void ClearRows();
  void SetBinCount(int count);

  TNXFJComboRealIntMatrixSinkPin FInputPin;
  std::unique_ptr<TNXWaterfallData> FData;
  std::unique_ptr<TNXWaterfallCursors> FCursors;
  std::unique_ptr<TNXWaterfallDataView> FDataView;
  std::unique_ptr<TNXWaterfallDisplayLevelView> FLevels;
  std::unique_ptr<TNXWaterfallLegendView> FLegend;
  TNXDisplayCachedValue FMaxFreq{[this] { return GetMaxFrequency(); }};
  std::unique_ptr<TNXWaterfallBuffers> FBuffers;
  std::atomic<double> FSampleRate{0};
  double FToolTipZValue = 0;
  std::atomic<bool> FFrequencyDomain{false};
  std::atomic<bool> FIntensityDomain{false};
  // Recorded off the GUI thread for the next tick or paint.
  std::atomic<bool> FLevelsScrollPending{false};
  std::atomic<bool> FMaxFreqStale{false};
  std::atomic<bool> FBinRangesStale{false};
  std::atomic<int> FPendingBinCount{-1};
};

// Makes the properties dialog of a waterfall for a page and item (an empty factory, the one
// until the dialog's unit installs its own, opens nothing). GUI thread.
class QDialog;
using TNXWaterfallPropertiesFactory =
    std::function<std::unique_ptr<QDialog>(TNXWaterfall& waterfall, int page, int itemIndex)>;
// Installs `factory` and answers the previous one.
TNXWaterfallPropertiesFactory SetWaterfallPropertiesFactory(TNXWaterfallPropertiesFactory factory);

// Registers the waterfall classes for the forms (once).
void NXRegisterWaterfall();
