// A data display with real X and Y axes for the axis tests and benchmarks: the test sets the
// axes' data ranges; the display zooms through its axes as the waterfall does, and may be
// turned (vertical). The plot view comes after the axes in the view list, so the layout stacks
// the axes first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NXDataDisplayHelpers.h"
#include "NXDisplayAxis.h"
#include "TestDataDisplay.h"

namespace display_test {

// An X axis over 0..DataMaxValue; a left press in it starts a pan drag.
class TTestXAxis : public TNXDisplayXAxis {
 public:
  using TNXDisplayXAxis::TNXDisplayXAxis;
  // Drops the axis's cached range so the next read uses the new maximum.
  void SetDataMax(double value) {
    FDataMax = value;
    InvalidateMinMaxCache(true);
  }
  double GetDataMax() const override { return FDataMax; }
  // Counts calls before passing them on, so tests can see whether a change repainted the axis.
  void InvalidateView() override {
    ++Invalidations;
    TNXDisplayXAxis::InvalidateView();
  }
  int Invalidations = 0;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override {
    // Calls the generic axis handler directly rather than the X axis's own, then StartAxisDrag, so
    // a left press inside the axis starts a pan.
    TNXDisplayAxis::MouseDown(button, shift, x, y, inside, handled);
    StartAxisDrag(button, x, y, inside, handled);
  }

 private:
  double FDataMax = 100;
};

// A Y axis over DataMin..DataMax, zoomed like the X axis, drawn like it.
class TTestYAxis : public TNXDisplayYAxis {
 public:
  using TNXDisplayYAxis::TNXDisplayYAxis;
  // Both ends change together, then the cached range is dropped so the next read uses the new
  // ones.
  void SetDataRange(double min, double max) {
    FDataMin = min;
    FDataMax = max;
    InvalidateMinMaxCache(true);
  }
  double GetDataMin() const override { return FDataMin; }
  double GetDataMax() const override { return FDataMax; }
  double GetZoomedDataMin() const override {
    // The zoom is kept in scale-tick units and converted back to data, then held inside the data
    // range: with data -100..100, a zoom end that maps to -150 gives -100.
    return FZoomed ? std::max(DataMin(), ScaleTickToData(FZoomMin)) : DataMin();
  }
  double GetZoomedDataMax() const override {
    return FZoomed ? std::min(DataMax(), ScaleTickToData(FZoomMax)) : DataMax();
  }
  double GetScaleRange(bool log) const override {
    // The linear case is the zoomed width, e.g. -100..100 gives 200; the log case takes the
    // difference of SignedLog10 of the two zoomed ends.
    return log ? SignedLog10(ZMax()) - SignedLog10(ZMin()) : ZMax() - ZMin();
  }
  void Draw(TNXDisplayDrawPart, TRBCanvas& canvas, bool, bool printing) override {
    // The orientation comes from GetIsVerticalAxis, so a turned display draws this axis the other
    // way.
    DrawAxis(canvas, GetIsVerticalAxis(), printing);
  }
  std::string GetAxisLabelText() const override { return "Level"; }
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override {
    TNXDisplayAxis::MouseDown(button, shift, x, y, inside, handled);
    StartAxisDrag(button, x, y, inside, handled);
  }

 private:
  double FDataMin = -100, FDataMax = 100;
};

// Creates the axes before the plot, so the plot follows them in the view list and the layout
// places the axes first.
class TAxisTestDisplay : public TNXDataDisplay {
 public:
  explicit TAxisTestDisplay(TLockComponent* owner) : TNXDataDisplay(owner) {
    // The title is hidden, so it takes no room from the axes or the plot.
    GetTitle()->SetVisible(false);
    FXAxis = std::make_unique<TTestXAxis>(*this);
    FYAxis = std::make_unique<TTestYAxis>(*this);
    FPlot = std::make_unique<TStubPlot>(*this);
    FPlot->Color = clBlack;
  }
  ~TAxisTestDisplay() override {
    // Releases the plot and then the axes, the reverse of their creation.
    FPlot.reset();
    FYAxis.reset();
    FXAxis.reset();
  }

  static const TClassInfo& StaticClassInfo() {
    using T = TAxisTestDisplay;
    // Registers the two axes as object properties reached through their getters.
    static const TClassInfo info =
        TClassBuilder<T>("TAxisTestDisplay", TNXDataDisplay::StaticClassInfo())
            .Object("XAxis", &T::GetTestXAxis)
            .Object("YAxis", &T::GetTestYAxis)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TTestXAxis* GetTestXAxis() { return FXAxis.get(); }
  TTestYAxis* GetTestYAxis() { return FYAxis.get(); }
  TTestXAxis& X() { return *FXAxis; }
  TTestYAxis& Y() { return *FYAxis; }
  TStubPlot& Plot() { return *FPlot; }

  using TNXDataDisplay::MouseDown;
  using TNXDataDisplay::MouseMove;
  using TNXDataDisplay::MouseUp;

  bool Vertical = false;
  TSize RenderedPlotSize;
  int ZoomChangedEvents = 0;
  // DoAxisButtonClick records each clicked item index here in order; GetAxisItemIndex gives 0 for
  // X, 1 for Y and -1 for any other axis.
  std::vector<int> AxisButtonClicks;

  void DoAxisButtonClick(int itemIndex) override { AxisButtonClicks.push_back(itemIndex); }
  int GetAxisItemIndex(const INXZoomableAxis* axis) const override {
    return axis == FXAxis.get() ? 0 : axis == FYAxis.get() ? 1 : -1;
  }

  bool GetIsVertical() const override { return Vertical; }
  TNXDisplayView* GetDataView() const override { return FPlot.get(); }
  INXZoomableAxis* GetXAxis() const override { return FXAxis.get(); }
  INXZoomableAxis* GetYAxis() const override { return FYAxis.get(); }
  // These return 0 once an axis has been released, as happens in the destructor.
  double GetZoomedXMin() const override { return FXAxis ? FXAxis->ZMin() : 0; }
  double GetZoomedXMax() const override { return FXAxis ? FXAxis->ZMax() : 0; }
  double GetZoomedYMin() const override { return FYAxis ? FYAxis->ZMin() : 0; }
  double GetZoomedYMax() const override { return FYAxis ? FYAxis->ZMax() : 0; }

  void DoZoomChanged(const TNXRealRanges& ranges, TNXZoomOperation operation) override {
    ++ZoomChangedEvents;
    TNXDataDisplay::DoZoomChanged(ranges, operation);
  }

  // The zoom operations of a two-axis display: each axis zooms in its own units.
  void ZoomBy(double xValue, double yValue, bool saveHistory) override {
    // The whole zoom runs under the display's write lock; Y is zoomed before X, and no
    // zoom-changed event is sent.
    TWriteSection section(GetLock());
    if (saveHistory) SaveZoomUndo(false);
    FYAxis->IntZoom(yValue, TNXZoomOperation::zoZoom);
    FXAxis->IntZoom(xValue, TNXZoomOperation::zoZoom);
    InvalidateRefresh();
  }
  void ZoomTo(double xMin, double xMax, double yMin, double yMax, bool saveHistory) override {
    // ZoomTo takes limits in scale units and ZoomToData in data units; both go through ZoomBoth,
    // which reports the change.
    ZoomBoth(xMin, xMax, yMin, yMax, saveHistory, true);
  }
  void ZoomToData(double xMin, double xMax, double yMin, double yMax, bool saveHistory) override {
    ZoomBoth(xMin, xMax, yMin, yMax, saveHistory, false);
  }
  void ZoomAxesTo(double xMin, double xMax, double yMin, double yMax, bool scale) override {
    // scale picks whether the limits are scale ticks or data values; neither axis records history
    // here.
    if (scale) {
      FXAxis->ZoomTo(xMin, xMax, false);
      FYAxis->ZoomTo(yMin, yMax, false);
    } else {
      FXAxis->ZoomToData(xMin, xMax, false);
      FYAxis->ZoomToData(yMin, yMax, false);
    }
    InvalidateRefresh();
  }
  void UnzoomAxes() override {
    FXAxis->Unzoom();
    FYAxis->Unzoom();
    InvalidateRefresh();
  }
  std::shared_ptr<INXAxisZoomList> TakeZoomSnapshot() override {
    auto list = std::make_shared<TNXAxisZoomList>();
    // The snapshot holds X first and then Y.
    list->Add(*FXAxis);
    list->Add(*FYAxis);
    return list;
  }
  void ApplyZoomSnapshot(const INXAxisZoomList& snapshot, TNXZoomOperation operation) override {
    for (int i = 0; i < snapshot.Count(); ++i) {
      const TNXAxisZoomListItem& item = snapshot.Get(i);
      // Items are matched to the axes by pointer; items for any other axis are skipped.
      TNXDisplayAxis* axis = item.Axis == FXAxis.get() ? static_cast<TNXDisplayAxis*>(FXAxis.get())
                             : item.Axis == FYAxis.get() ? FYAxis.get()
                                                         : nullptr;
      if (!axis) continue;
      // Zoomed items are restored in scale-tick units with the given operation; unzoomed items
      // unzoom their axis.
      if (item.Zoomed)
        axis->ZoomToScaleTick(item.Min, item.Max, operation, true);
      else
        axis->Unzoom();
    }
    InvalidateRefresh();
  }

  bool ApplyPendingBuffers() override { return false; }
  void PaintToCanvasRgn(TVLBasicBitmap&, TRBCanvas& canvas, const TRect&, const QRegion& region,
                        bool printing) override {
    // Read before UpdateLayout, so it holds the plot size from the layout that stood when this
    // paint began.
    RenderedPlotSize = {GetPlotWidth(), GetPlotHeight()};
    UpdateLayout();
    DrawBackground(canvas, region);
    DrawViews(canvas, region, printing);
    canvas.ResetClipRect();
  }
  std::string ExpandLabelTemplate(TPoint, double, double, const std::string& labelTemplate,
                                  const std::string&) override {
    // Returns the template unexpanded, so label tests see the raw text.
    return labelTemplate;
  }
  void BuildHitPointText(std::string& text) override { text.clear(); }
  TNXHighlightInfo* GetHighlightInfo() override { return nullptr; }
  TNXDisplayHighlighting* GetHighlighting() override { return nullptr; }
  TLockCollection* GetCursors() override { return nullptr; }
  void UpdateHighlighting() override {}

 private:
  void ZoomBoth(double xMin, double xMax, double yMin, double yMax, bool saveHistory, bool scale) {
    // The old ranges are read before the axes move, so DoZoomChanged gets the before-ranges along
    // with the new zoom.
    TWriteSection section(GetLock());
    if (saveHistory) SaveZoomUndo(false);
    const TNXRealRanges old = CurrentRanges();
    ZoomAxesTo(xMin, xMax, yMin, yMax, scale);
    DoZoomChanged(old, TNXZoomOperation::zoZoom);
  }

  std::unique_ptr<TTestXAxis> FXAxis;
  std::unique_ptr<TTestYAxis> FYAxis;
  std::unique_ptr<TStubPlot> FPlot;
};

}  // namespace display_test
