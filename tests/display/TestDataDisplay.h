// A small data display for the tests and benchmarks: fake axes, stub views (bars along the
// edges), a stub plot and a stub toolbar, with a queue that producer threads fill under the
// display's input lock. It counts its renders.
#pragma once

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "NXDataDisplay.h"

namespace display_test {

// An axis over a full range 0..100 that maps pixels 0..Pixels linearly onto its zoomed range.
class TFakeAxis : public INXZoomableAxis {
 public:
  // The full range applies while unzoomed; Pixels is the width that maps onto the current range.
  double FullMin = 0, FullMax = 100;
  int Pixels = 100;

  double GetZoomMin() const override { return FMin; }
  double GetZoomMax() const override { return FMax; }
  bool GetZoomed() const override { return FZoomed; }
  // Factor 1 changes nothing. Otherwise each end's distance from the value under the point is
  // scaled: unzoomed 0..100 with 100 pixels, x = 25 and factor 0.5 gives 12.5..62.5.
  void ZoomAtPixel(TPoint point, double factor) override {
    if (factor == 1) return;
    double centre = 0;
    GetValueAt(point.X, point.Y, centre);
    SetZoom(centre - (centre - Min()) * factor, centre + (Max() - centre) * factor);
  }
  bool GetValueAt(int x, int /*y*/, double& value) const override {
    // y is ignored and the result is always valid; an x beyond Pixels extrapolates past the range.
    value = Min() + (Max() - Min()) * x / Pixels;
    return true;
  }

  double Min() const { return FZoomed ? FMin : FullMin; }
  double Max() const { return FZoomed ? FMax : FullMax; }
  // No order check is made, so min may exceed max.
  void SetZoom(double min, double max) {
    FMin = min;
    FMax = max;
    FZoomed = true;
  }
  void Unzoom() { FZoomed = false; }

 private:
  // Only read while zoomed; Min and Max fall back to the full range otherwise.
  double FMin = 0, FMax = 0;
  bool FZoomed = false;
};

// A bar along an edge that claims a fixed size and fills its rectangle; it may throw instead.
class TStubView : public TNXCustomSizeDisplayView {
 public:
  TStubView(TNXBasicDataDisplay& display, TNXViewAlign align, int size, TColor color)
      : TNXCustomSizeDisplayView(display, display.GetSharedLock()), Size(size), Color(color) {
    SetAlign(align);
  }
  // Claims Size both ways; which of the two counts depends on the edge it is aligned to.
  TSize GetDefaultSize() override { return {Size, Size}; }
  int GetStartMargin() override { return StartMargin; }
  int GetEndMargin() override { return EndMargin; }
  void Draw(TNXDisplayDrawPart, TRBCanvas& canvas, bool, bool) override {
    // When Throw is set, drawing fails before anything is painted, so tests can check how the
    // display handles a failing view.
    if (Throw) throw std::runtime_error("view failed");
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetBrush().SetColor(Color);
    canvas.FillRect(GetDrawRect());
  }
  // Log keeps the order of enter and leave calls.
  void MouseEnter() override { Log.push_back("enter"); }
  void MouseLeave() override { Log.push_back("leave"); }

  int Size;
  TColor Color;
  int StartMargin = 0, EndMargin = 0;
  bool Throw = false;
  std::vector<std::string> Log;
};

// The plot: takes what the bars leave and fills it.
class TStubPlot : public TNXDisplayView {
 public:
  explicit TStubPlot(TNXBasicDataDisplay& display)
      : TNXDisplayView(display, display.GetSharedLock()) {}
  // Claims no size of its own; the plot alignment gives it what the other views leave.
  TSize GetDefaultSize() override { return {0, 0}; }
  TNXViewAlign GetViewAlign() const override { return kPlotViewAlign; }
  void Draw(TNXDisplayDrawPart, TRBCanvas& canvas, bool, bool) override {
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetBrush().SetColor(Color);
    canvas.FillRect(GetDrawRect());
  }
  TColor Color = clNavy;
};

// A toolbar that fills a 20 x 10 box at the top right.
class TStubToolBar : public TNXBasicDisplayToolBar {
 public:
  explicit TStubToolBar(TNXBasicDataDisplay& display)
      : TNXBasicDisplayToolBar(display, display.GetSharedLock()) {
    // Auto-hide is turned off, so the toolbar is always drawn and hit-tested.
    SetAutoHide(false);
  }
  TSize GetButtonSize() const override { return {16, 16}; }
  int GetToolBarLeft() const override { return GetDrawRect().Left; }
  int GetToolBarTop() const override { return GetDrawRect().Top; }
  // The plain hit test: the stub has no buttons, yet takes the mouse over its rectangle.
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override {
    TNXDisplayComponent::MouseMove(shift, x, y, handled);
  }
  TRect GetDrawRect() const override {
    // 3 pixels in from the plot's top and right edges: a plot 200 wide gives Left 177, Top 3,
    // Right 197, Bottom 13.
    const int right = GetDisplay().GetPlotWidth() - 3;
    return {right - 20, 3, right, 13};
  }
  void Draw(TRBCanvas& canvas) override {
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetBrush().SetColor(kColor);
    canvas.FillRect(GetDrawRect());
  }
  static constexpr TColor kColor = clFuchsia;
};

class TTestDataDisplay : public TNXDataDisplay {
 public:
  explicit TTestDataDisplay(TLockComponent* owner) : TNXDataDisplay(owner) {
    // The member axes are registered with the display here and removed in the destructor body,
    // while they still exist, so the base display keeps no pointer to them once they are
    // destroyed.
    AddAxis(XAxis, TNXAxisKind::akX);
    AddAxis(YAxis, TNXAxisKind::akY);
  }
  ~TTestDataDisplay() override {
    RemoveAxis(XAxis);
    RemoveAxis(YAxis);
  }

  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TTestDataDisplay>("TTestDataDisplay", TNXDataDisplay::StaticClassInfo())
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  using TNXDataDisplay::DoMouseWheelDown;
  using TNXDataDisplay::DoMouseWheelUp;
  using TNXDataDisplay::KeyPress;
  using TNXDataDisplay::MouseDown;
  using TNXDataDisplay::MouseMove;
  using TNXDataDisplay::MouseUp;
  using TNXDataDisplay::ZoomBy;

  // Any thread: queues one item under the input lock.
  void Queue(int item) {
    // Only Queue and ApplyPendingBuffers touch the pending list, and both hold FInputLock; the
    // flag is raised after the push and with release order, so a reader that sees it also sees the
    // item.
    std::lock_guard<std::mutex> guard(FInputLock);
    FPending.push_back(item);
    FHasPending.store(true, std::memory_order_release);
  }
  const std::vector<int>& Applied() const { return FApplied; }

  bool ApplyPendingBuffers() override {
    // Every call is counted, including the ones that find nothing to apply.
    ++ApplyCalls;
    // The quick check skips the mutex when nothing is queued; items queued after the check are
    // still taken by the locked copy.
    if (!FHasPending.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> guard(FInputLock);
    FApplied.insert(FApplied.end(), FPending.begin(), FPending.end());
    FPending.clear();
    // Clearing the flag under the mutex cannot lose an item, since Queue raises it again under the
    // same mutex.
    FHasPending.store(false, std::memory_order_relaxed);
    return true;
  }

  void PaintToCanvasRgn(TVLBasicBitmap&, TRBCanvas& canvas, const TRect&, const QRegion& region,
                        bool printing) override {
    // Each paint is counted. The clip is reset after the views and selections, so the toolbar and
    // focus frame are drawn outside the paint region's clip.
    ++Renders;
    UpdateLayout();
    DrawBackground(canvas, region);
    DrawViews(canvas, region, printing);
    DrawMouseSelections(canvas, region, printing);
    canvas.ResetClipRect();
    DrawToolBar(canvas, printing);
    DrawFocusFrame(canvas);
  }

  // Zoom: the axes zoom about their centres; no zoom-changed event, as with ZoomBy of a display.
  void ZoomBy(double xValue, double yValue, bool saveHistory) override {
    // Each axis zooms about its centre: unzoomed 0..100 with factor 0.5 has centre 50 and
    // half-width 25, giving 25..75. Only a recalculation is requested, with no zoom-changed event.
    if (saveHistory) SaveZoomUndo(false);
    for (auto [axis, factor] : {std::pair{&XAxis, xValue}, std::pair{&YAxis, yValue}}) {
      const double centre = (axis->Min() + axis->Max()) / 2;
      const double half = (axis->Max() - axis->Min()) / 2 * factor;
      axis->SetZoom(centre - half, centre + half);
    }
    InvalidateRecalc();
  }
  void ZoomTo(double xMin, double xMax, double yMin, double yMax, bool saveHistory) override {
    if (saveHistory) SaveZoomUndo(false);
    // The ranges are taken before the axes move, so the event reports the old ranges.
    const TNXRealRanges old = CurrentRanges();
    ZoomAxesTo(xMin, xMax, yMin, yMax, true);
    DoZoomChanged(old, TNXZoomOperation::zoZoom);
  }
  void ZoomToData(double xMin, double xMax, double yMin, double yMax, bool saveHistory) override {
    // The fake axes have no separate data units, so data limits are used as they stand.
    ZoomTo(xMin, xMax, yMin, yMax, saveHistory);
  }
  // The scale flag is ignored; both axes take the limits directly.
  void ZoomAxesTo(double xMin, double xMax, double yMin, double yMax, bool) override {
    XAxis.SetZoom(xMin, xMax);
    YAxis.SetZoom(yMin, yMax);
  }
  void UnzoomAxes() override {
    XAxis.Unzoom();
    YAxis.Unzoom();
  }
  std::shared_ptr<INXAxisZoomList> TakeZoomSnapshot() override {
    auto list = std::make_shared<TNXAxisZoomList>();
    list->Add(XAxis);
    list->Add(YAxis);
    return list;
  }
  // The operation is ignored; items are matched to the axes by pointer, and items for any other
  // axis are skipped.
  void ApplyZoomSnapshot(const INXAxisZoomList& snapshot, TNXZoomOperation) override {
    for (int i = 0; i < snapshot.Count(); ++i) {
      const TNXAxisZoomListItem& item = snapshot.Get(i);
      TFakeAxis* axis = item.Axis == &XAxis ? &XAxis : item.Axis == &YAxis ? &YAxis : nullptr;
      if (!axis) continue;
      if (item.Zoomed)
        axis->SetZoom(item.Min, item.Max);
      else
        axis->Unzoom();
    }
    InvalidateRefresh();
  }
  double GetZoomedXMin() const override { return XAxis.Min(); }
  double GetZoomedXMax() const override { return XAxis.Max(); }
  double GetZoomedYMin() const override { return YAxis.Min(); }
  double GetZoomedYMax() const override { return YAxis.Max(); }
  // The getters are const but the interface returns a non-const pointer, so constness is cast
  // away.
  INXZoomableAxis* GetXAxis() const override { return const_cast<TFakeAxis*>(&XAxis); }
  INXZoomableAxis* GetYAxis() const override { return const_cast<TFakeAxis*>(&YAxis); }

  // Plot and ToolBar stay null until a test assigns them.
  TNXDisplayView* GetDataView() const override { return Plot; }
  TNXBasicDisplayToolBar* GetToolBar() const override { return ToolBar; }
  std::string ExpandLabelTemplate(TPoint, double, double, const std::string& labelTemplate,
                                  const std::string&) override {
    return labelTemplate;
  }
  // Fills the hit text from HitText, so tests choose the hover text.
  void BuildHitPointText(std::string& text) override { text = HitText; }
  TNXHighlightInfo* GetHighlightInfo() override { return nullptr; }
  TNXDisplayHighlighting* GetHighlighting() override { return nullptr; }
  TLockCollection* GetCursors() override { return nullptr; }
  void UpdateHighlighting() override {}

  TFakeAxis XAxis, YAxis;
  TNXDisplayView* Plot = nullptr;
  TNXBasicDisplayToolBar* ToolBar = nullptr;
  std::string HitText = "x";
  int Renders = 0;
  int ApplyCalls = 0;

 private:
  // FApplied is touched only by ApplyPendingBuffers and Applied, outside this lock.
  std::mutex FInputLock;
  std::vector<int> FPending;
  std::atomic<bool> FHasPending{false};
  std::vector<int> FApplied;
};

}  // namespace display_test
