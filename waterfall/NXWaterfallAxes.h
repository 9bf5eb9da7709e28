// The two axes of the waterfall. The history axis (TNXWaterfallXAxis, the waterfall's XAxis)
// counts rows: its Samples is the number of rows the waterfall keeps and shows. The bin axis
// (TNXWaterfallYAxis, YAxis) counts the values of one row and labels them as frequencies, as
// intensity or as sample indexes.
//
//   what you want                                   which call
//   the history bound from any thread               TNXWaterfallXAxis::GetRowBound
//   rows shown (zoomed or not)                      GetFirstSample / GetLastSample
//   bins shown                                      TNXWaterfallYAxis::GetFirstBin / GetLastBin
//   a tick value as a row or bin                    ScaleToRow / ScaleToBin
//
// Both axes keep the zoom, pan, toolbar and tick drawing of the display axis; a zoom never shows
// fewer than two rows or bins, and ticks are never closer than one row or bin.
//
// Threading: GUI thread, except GetRowBound and the bin axis' sample count, which are atomics
// that producer threads and the row store read without a lock.
#pragma once

#include <atomic>
#include <string>

#include "NXDisplayAxis.h"

class TNXBasicWaterfall;

enum class TNXDisplayAxisTicksMode {
  atmAuto,
  atmAxis,
  atmBufferSamples,
  atmFrequency,
  atmIntensity,
  atmTime,
  atmManual
};
const TEnumInfo& EnumInfo(TNXDisplayAxisTicksMode);

// The history axis; positions are row indexes, oldest first.
class TNXWaterfallXAxis : public TNXBasicDisplayXAxis {
 public:
  static constexpr int kDefaultSamples = 512;

  explicit TNXWaterfallXAxis(TNXBasicWaterfall& display);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published: Samples (0 is stored as 1024) and Reversed (a change rebuilds the picture).
  void SetSamples(int value) override;
  bool GetReversedValue() const { return TNXDisplayAxis::GetReversed(); }
  void SetReversed(bool value) override;
  // Samples as the row lists use it, at least 1; any thread, no lock.
  int GetRowBound() const { return FRowBound.load(std::memory_order_relaxed); }

  // The tick value x as a row: 0 for an empty tick range.
  double ScaleToRow(double x) const;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override;
  double GetStep() override;
  void AdjustZoomFactor(double range, double& factor) override;
  void IntZoom(double value, TNXZoomOperation operation) override;
  double GetDataMax() const override;
  double GetTickMin() const override;
  double GetTickMax() const override;
  bool GetCanZoomIn() const override;
  bool GetCanZoomOut() const override;
  double GetFirstSample() const override;
  double GetLastSample() const override;

 private:
  TNXBasicWaterfall& FWaterfall;
  std::atomic<int> FRowBound{kDefaultSamples};
};

// The bin axis; positions are value indexes of a row, the first bin at the bottom (or left).
class TNXWaterfallYAxis : public TNXBasicDisplayYAxis {
 public:
  static constexpr int kDefaultSamples = 500;

  explicit TNXWaterfallYAxis(TNXBasicWaterfall& display);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published.
  TNXDisplayAxisTicksMode GetTicksMode() const;
  void SetTicksMode(TNXDisplayAxisTicksMode value);

  // The values per row (0 is stored as 512); the waterfall sets it from its oldest row.
  void SetSamples(int value);
  int GetSamples() const { return FSamples.load(std::memory_order_relaxed); }
  // The bins the full data range spans (last minus first).
  int GetBinSpan() const;
  // The tick value x as a bin: 0 for an empty tick range.
  double ScaleToBin(double x) const;
  double GetFirstBin() const { return GetCurrentMin(); }
  double GetLastBin() const { return GetCurrentMax(); }
  bool IsFrequencyAxis() const;
  bool IsIntensityAxis() const;

  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override;
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical, bool printing) override;
  void DrawEx(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical) override;
  double GetScaleRange(bool log) const override;
  double GetStep() override;
  bool GetReversed() const override;
  TNXViewAlign GetHorizontalSide() const override { return TNXViewAlign::vaTop; }
  TNXViewAlign GetVerticalSide() const override { return TNXViewAlign::vaLeft; }
  bool GetPixelReversed() const override { return false; }
  // A single-value row (a bin span of 0) answers 0.
  double SampleToScale(double value) const override;
  void BeginMousePan(TPoint downPoint, TPoint point) override;
  void AdjustZoomFactor(double range, double& factor) override;
  void IntZoom(double value, TNXZoomOperation operation) override;
  std::string GetAxisLabelText() const override;
  double GetDataMax() const override;
  double GetZoomedDataMin() const override;
  double GetZoomedDataMax() const override;
  double GetTickMin() const override;
  double GetTickMax() const override;
  bool GetCanZoomOut() const override;

 private:
  TNXBasicWaterfall& FWaterfall;
  std::atomic<int> FSamples{kDefaultSamples};
  TNXDisplayAxisTicksMode FTicksMode = TNXDisplayAxisTicksMode::atmAuto;
};

// The unit title of a frequency scale for a sample rate: e = 3 x Trunc(log10(rate) / 3) gives
// "mHz", "Hz", "kHz", "Mhz", or "Hz (E<-e>)" for other decades.
std::string WaterfallFrequencyUnit(double sampleRate);
// The decade exponent e of the rate's engineering unit (0 for a rate that is not positive).
int WaterfallFrequencyExponent(double sampleRate);
