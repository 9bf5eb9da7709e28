// The waterfall's axes and control: defaults moved at construction, the frequency scale and its
// title for a range of rates, zoom floors and steps, the bin axis' pan, the zoom events, Print's
// hold, Vertical, the properties dialog's place, grabs and the form round trip.
#include <QDialog>
#include <QDir>
#include <QTimer>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ClassRegistry.h"
#include "Form.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

void StartAt(TNXWaterfall& waterfall, double rate) {
  NXRegisterSignalStreamTypes();
  TNXFJRealSourcePin source(nullptr, nullptr);
  source.Connect(*waterfall.GetInputPin());
  if (rate == 0)
    source.Notify(std::make_shared<TFJStartOperation>());
  else
    source.Notify(std::make_shared<TFJStartSpectrumOperation>(rate));
}

}  // namespace

TEST(WaterfallAxes, DefaultsMovedAtConstruction) {
  TNXWaterfall waterfall(nullptr);
  EXPECT_EQ(waterfall.GetTitle()->GetText(), "Waterfall");
  EXPECT_EQ(waterfall.XAxis().GetSamples(), 512);
  EXPECT_EQ(waterfall.XAxis().GetMax()->GetValue(), 1024);
  EXPECT_EQ(waterfall.XAxis().GetFormat()->GetPrecision(), 0);
  EXPECT_EQ(waterfall.YAxis().GetMax()->GetTick()->GetValue(), 500);
  EXPECT_EQ(waterfall.YAxis().GetSamples(), 500);
  EXPECT_EQ(waterfall.GetRowCount(), 0);
  waterfall.XAxis().SetSamples(0);
  EXPECT_EQ(waterfall.XAxis().GetSamples(), 1024);
  waterfall.YAxis().SetSamples(0);
  EXPECT_EQ(waterfall.YAxis().GetSamples(), 512);
  // A single-value row spans no bin: its scale position is 0, not a division by zero.
  waterfall.YAxis().SetSamples(1);
  EXPECT_EQ(waterfall.YAxis().SampleToScale(5), 0);
}

// Title and top of the automatic frequency scale by sample rate (no start: 10000 Hz).
TEST(WaterfallAxes, FrequencyScaleFollowsTheRate) {
  struct TCase {
    double Rate;
    const char* Title;
    double Top;
  };
  for (const TCase& c : {TCase{0, "kHz", 5}, TCase{44100, "kHz", 22.05}, TCase{8000, "kHz", 4},
                         TCase{500, "Hz", 250}, TCase{2e6, "Mhz", 1}, TCase{2e9, "Hz (E-9)", 1}}) {
    SCOPED_TRACE(c.Rate);
    TNXWaterfall waterfall(nullptr);
    waterfall.YAxis().SetTicksMode(TNXDisplayAxisTicksMode::atmFrequency);
    if (c.Rate != 0) StartAt(waterfall, c.Rate);
    waterfall.YAxis().InvalidateMinMaxCache(true);
    EXPECT_EQ(waterfall.YAxis().GetAxisLabelText(), c.Title);
    EXPECT_DOUBLE_EQ(waterfall.YAxis().GetTickMax(), c.Top);
    EXPECT_DOUBLE_EQ(waterfall.GetMaxFrequency(), c.Top);
  }
  TNXWaterfall waterfall(nullptr);
  EXPECT_EQ(waterfall.YAxis().GetAxisLabelText(), "Samples");
  waterfall.YAxis().SetTicksMode(TNXDisplayAxisTicksMode::atmIntensity);
  EXPECT_EQ(waterfall.YAxis().GetAxisLabelText(), "Intensity");
  waterfall.YAxis().SetTicksMode(TNXDisplayAxisTicksMode::atmManual);
  EXPECT_EQ(waterfall.YAxis().GetTickMax(), 500);
}

// A source that starts again at another rate after rows were shown: the bin axis' scale, as
// drawn, follows the new rate.
TEST(WaterfallAxes, ARestartAtAnotherRateRescalesTheBinAxis) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  for (const auto& [rate, top] : {std::pair{8000.0, 4.0}, std::pair{16000.0, 8.0}}) {
    SCOPED_TRACE(rate);
    StartAt(waterfall, rate);
    for (int r = 0; r < 3; ++r) waterfall.AddInputBuffer(Filled(r, 16));
    Render(waterfall);
    EXPECT_DOUBLE_EQ(waterfall.YAxis().TickMax(), top);
  }
}

// A zoom never shows fewer than two rows or bins; ticks stay at least one apart.
TEST(WaterfallAxes, ZoomFloorsAndSteps) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Render(waterfall);
  waterfall.XAxis().SetSamples(4096);
  waterfall.YAxis().SetSamples(1024);
  EXPECT_EQ(waterfall.XAxis().GetFirstSample(), 0);
  EXPECT_EQ(waterfall.XAxis().GetLastSample(), 4095);
  for (TNXDisplayAxis* axis : {static_cast<TNXDisplayAxis*>(&waterfall.XAxis()),
                               static_cast<TNXDisplayAxis*>(&waterfall.YAxis())}) {
    for (int i = 0; i < 20; ++i) axis->IntZoom(0.1, TNXZoomOperation::zoZoom);
    const double shown = axis->ScaleTickToDataDelta(axis->ZMax() - axis->ZMin());
    EXPECT_NEAR(shown, 2, 1e-6);
    EXPECT_GE(axis->ScaleTickToDataDelta(axis->GetStep()), 1 - 1e-9);
  }
  EXPECT_FALSE(waterfall.XAxis().GetCanZoomIn());
  EXPECT_TRUE(waterfall.GetCanZoomOut());
}

// Dragging up over the vertical bin axis moves the bins with the mouse: lower bins come into
// view (the inherited pan goes the other way).
TEST(WaterfallAxes, BinAxisPansUpwards) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Render(waterfall);
  TNXWaterfallYAxis& y = waterfall.YAxis();
  y.IntZoom(0.5, TNXZoomOperation::zoZoom);
  y.SaveMouseZoomRange();
  const double before = y.ZMin();
  y.BeginMousePan({10, 100}, {10, 80});
  EXPECT_LT(y.ZMin(), before);
}

TEST(WaterfallControl, ZoomEvents) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  Render(waterfall);
  int events = 0;
  TNXZoomOperation last = TNXZoomOperation::zoUndo;
  waterfall.SetOnZoomChanged(
      [&](TLockComponent*, TNXZoomOperation operation, const TNXRealRanges&) {
        ++events;
        last = operation;
      });
  waterfall.ZoomBy(0.5, 0.5, true);
  EXPECT_EQ(events, 0);
  waterfall.GetZooming()->SetHoldOnZoom(false);
  waterfall.ZoomTo(10, 100, 5, 50, true);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(last, TNXZoomOperation::zoZoom);
  EXPECT_FALSE(waterfall.GetHold());
  waterfall.GetZooming()->SetHoldOnZoom(true);
  waterfall.ZoomTo(10, 50, 5, 20, true);
  EXPECT_TRUE(waterfall.GetHold());
}

// Reversed and Vertical rebuild the picture only when they change.
TEST(WaterfallControl, DirectionRebuildsOnlyOnAChange) {
  TCountingWaterfall waterfall(nullptr);
  waterfall.XAxis().SetReversed(false);
  waterfall.SetVertical(false);
  EXPECT_EQ(waterfall.Rebuilds, 0);
  waterfall.XAxis().SetReversed(true);
  waterfall.SetVertical(true);
  EXPECT_EQ(waterfall.Rebuilds, 2);
  EXPECT_TRUE(waterfall.YAxis().GetReversed());  // the bin axis turns with the display
}

// The dialog's right edge stands 20 pixels inside the control's, 20 pixels below its top.
TEST(WaterfallControl, PropertiesDialogPlacement) {
  TNXWaterfall waterfall(nullptr);
  waterfall.resize(450, 280);
  waterfall.show();
  QPoint client;
  int page = -1;
  auto previous = SetWaterfallPropertiesFactory([&](TNXWaterfall& owner, int p, int) {
    page = p;
    auto dialog = std::make_unique<QDialog>();
    dialog->resize(300, 200);
    QDialog* shown = dialog.get();
    QTimer::singleShot(0, shown, [&, shown] {
      client = owner.mapFromGlobal(shown->pos());
      shown->reject();
    });
    return dialog;
  });
  waterfall.DoAxisButtonClick(1);
  SetWaterfallPropertiesFactory(previous);
  EXPECT_EQ(page, 6);
  EXPECT_EQ(client, QPoint(130, 20));
}

// Losing its owner unlinks the input pin before anything else.
TEST(WaterfallControl, NoOwnerUnlinksTheInputPin) {
  NXRegisterSignalStreamTypes();
  TNXWaterfall waterfall(nullptr);
  TNXFJRealSourcePin source(nullptr, nullptr);
  source.Connect(*waterfall.GetInputPin());
  waterfall.SetOwnerComponent(nullptr);
  EXPECT_FALSE(waterfall.GetInputPin()->IsLinked());
}

// Print keeps the hold it found, also when the printer fails to start.
TEST(WaterfallControl, PrintRestoresHold) {
  for (bool held : {false, true}) {
    TNXWaterfall waterfall(nullptr);
    waterfall.resize(100, 80);
    waterfall.SetHold(held);
    try {
      waterfall.Print();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(waterfall.GetHold(), held);
  }
}
