// The axis-like view bases: TNXOptionalAxis computes the major tick step that leaves room for
// the tick texts, TNXTrackingOptionalAxis walks the major and minor ticks of a range along the
// data view, draws each tick with its text, and marks the mouse position. The display axis,
// the level scale and any other scale derive from them.
//
// Threading: GUI thread only; setters take the owner's lock through the setter rule.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "NXDataDisplay.h"
#include "NXDisplaySettings.h"

enum class TNXScaleMode { smLinear, smLogarithmic, smLogDecascale };
const TEnumInfo& EnumInfo(TNXScaleMode);
// Both logarithmic modes.
inline bool IsLogScale(TNXScaleMode mode) {
  return mode != TNXScaleMode::smLinear;
}

// (sender, sample value, label: may be replaced)
using TNXCustomAxisLabelEvent =
    std::function<void(TPersistent* sender, double sampleValue, std::string& label)>;

// (sender, sample value, step: may be changed, draw: false hides the tick)
using TNXCustomStepEvent =
    std::function<void(TPersistent* sender, double sampleValue, double& step, bool& draw)>;

// An axis-like view that computes its major tick step.
class TNXOptionalAxis : public TNXOptionalView {
 public:
  using TNXOptionalView::TNXOptionalView;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  virtual TNXScaleMode GetTickScaleMode() const { return TNXScaleMode::smLinear; }
  virtual int GetAxisLength() const = 0;
  // The zoomed range width, in signed-log units when `log`.
  virtual double GetScaleRange(bool log) const = 0;
  // The size of one tick text along the axis; here the height of "Xg".
  virtual int GetTickLabelSize();
  virtual unsigned GetLabelSpacing() = 0;
  virtual TFont& GetAxisFont() = 0;

  // The step from 1, 2, 2.5, 5 x 10^e upward from the rough estimate that leaves room for a
  // text per tick; 1 for a view 0 wide or an empty range.
  double CalcAutoStep();
  // `step` doubled until the tick spacing exceeds the text size (1 with mtmOverride); the step
  // unchanged when the axis or the range is empty or the step is 0 or not a number.
  double CalcUserStep(double step, TNXMajorTicksMode mode, bool checkDecascale);
  // The cached step still fits the range width, axis length and mode.
  bool IsStepValid() const;

 protected:
  bool FValidStep = false;
  double FOldRangeWidth = 0;
  int FOldSizeWidth = 0;
  TNXScaleMode FOldScaleMode = TNXScaleMode::smLinear;
};

class TNXTrackingOptionalAxis;
// (sender, canvas, zero, half text size, minor, value, pixel)
using TNXTickProc =
    std::function<void(TNXTrackingOptionalAxis& sender, TRBCanvas& canvas, bool zero, int halfSize,
                       bool minor, double value, int pixel)>;

// An axis-like view that draws tick marks and texts along the data view and a mark at the
// mouse position.
class TNXTrackingOptionalAxis : public TNXOptionalAxis {
 public:
  TNXTrackingOptionalAxis(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock,
                          TChangeProc onChange = {});
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetTrackCursor() const;
  void SetTrackCursor(bool value) { Setter(FTrackCursor, value); }
  TColor GetTrackColor() const;
  void SetTrackColor(TColor value) { Setter(FTrackColor, value); }
  TNXMajorTicks* GetMajorTicks() { return &FMajorTicks; }
  void SetMajorTicks(const TNXMajorTicks& value) { FMajorTicks.Assign(value); }
  TNXMinorTicks* GetMinorTicks() { return &FMinorTicks; }
  void SetMinorTicks(const TNXMinorTicks& value) { FMinorTicks.Assign(value); }
  void SetOnCustomStep(TNXCustomStepEvent value);

  virtual int GetTrackMarkSize() const { return 3; }
  virtual std::string GetTickText(double value) = 0;
  virtual double GetStep() = 0;
  virtual void InvalidateStep() = 0;
  virtual bool GetIsVerticalAxis() const = 0;
  virtual TNXScaleMode GetScaleMode() const { return TNXScaleMode::smLinear; }
  virtual bool GetReversed() const { return false; }
  virtual bool GetSideReversed() const { return false; }
  virtual TNXViewAlign GetHorizontalSide() const { return TNXViewAlign::vaTop; }
  virtual TNXViewAlign GetVerticalSide() const { return TNXViewAlign::vaRight; }
  virtual TNXViewAlign GetEffectiveSide() const;

  void HostMouseEnter() override;
  void HostMouseLeave() override;

  void DrawTrackMark(TRBCanvas& canvas, int length);
  // Walk the ticks of min..max (pixels growing with the value, or shrinking for the reversed
  // walk) and call `tickProc` for each major and minor tick inside the data view. `offset` and
  // `factor` are the pixel transform; `fromEnd` measures from the data view's end.
  //
  // The reversed walk is not the mirror image of the other, which is why the two stay apart
  // instead of one walk with a flag per difference. It walks down first and only that pass
  // stops at the pixel of `max` (clamped in single precision on a linear scale); OnCustomStep
  // sees a positive step in both its passes and only a changed step is enlarged to fit the
  // texts; its loops end one axis step beyond the range whatever the handler returned; and it
  // does not hold back a second zero tick. The forward walk hands the handler a negative step
  // on its downward pass and enlarges even a kept one there, bounds its loops by the step in
  // use, and draws zero once. Tick pixels and the steps handlers see depend on each of these.
  void DrawTickLines(TNXTickProc tickProc, bool fromEnd, TRBCanvas& canvas, int labelSize,
                     bool continueWalk, double min, double max, double offset, double factor,
                     bool checkDecascale);
  void DrawTickLinesReversed(TNXTickProc tickProc, bool fromEnd, TRBCanvas& canvas, int labelSize,
                             bool continueWalk, double min, double max, double offset,
                             double factor, bool checkDecascale);
  // Draws one tick line (and text for a major tick) of this view.
  void DrawTick(TRBCanvas& canvas, bool zero, int halfSize, bool minor, double value, int pixel);
  TNXTickProc TickProc();

 protected:
  bool FMouseIsIn = false;
  int FTrackSize = 0;

  // What the tick texts of one axis drawing are made from, read once for all its ticks (each
  // read takes the display's lock). Min and Max are the range the significant digits count from.
  struct TTickTextSettings {
    double Min = 0, Max = 0;
    bool FixedPrecision = false;
    std::uint32_t Precision = 0;
    bool Scientific = false;
    TNXCustomAxisLabelEvent OnCustomLabel;
  };
  // The text of `value` by those settings, before any custom label handler. The texts of the
  // last settings are kept: the same ticks come back paint after paint.
  const std::string& FormatTickText(double value, const TTickTextSettings& settings);
  // Set while an axis drawing walks its ticks: GetTickText then reads these.
  std::optional<TTickTextSettings> FDrawingTicks;
  // Keeps `settings` in FDrawingTicks for its own lifetime.
  class TDrawingTicksScope {
   public:
    TDrawingTicksScope(TNXTrackingOptionalAxis& axis, TTickTextSettings settings);
    ~TDrawingTicksScope();
    TDrawingTicksScope(const TDrawingTicksScope&) = delete;
    TDrawingTicksScope& operator=(const TDrawingTicksScope&) = delete;

   private:
    TNXTrackingOptionalAxis& FAxis;
    std::optional<TTickTextSettings> FPrevious;
  };

 private:
  // The pixel of v: base − t × factor in single precision, rounded half to even.
  int TickPixel(TNXScaleMode mode, double value, double base, double factor,
                bool clampProduct) const;
  // What both tick walks share: half the text size, the step, the text spacing, the data view's
  // extent along the axis, the two pixel bases and the values both passes start from; and the
  // settings every tick reads (this view's side and rectangle, the mark size, the major ticks'
  // mode, the step handler), read once per walk since each read takes the display's lock.
  struct TTickWalkFrame {
    int Half = 0;
    double Step = 0;
    TNXScaleMode Mode = TNXScaleMode::smLinear;
    TNXMajorTicksMode MajorMode = TNXMajorTicksMode::mtmAuto;
    TNXCustomStepEvent OnCustomStep;
    TNXViewAlign Align = TNXViewAlign::vaTop;
    TRect Rect;
    int TrackMarkSize = 0;
    int Spacing = 0;
    double Lo = 0;  // 1 on a decade scale: the log steps are taken from w -/+ 1
    int ViewStart = 0;
    int ViewEnd = 0;
    double Base = 0;
    double RoundedBase = 0;
    double Up = 0;
    double Down = 0;
    int MinorCount = 0;
  };
  // False when the display has no data view.
  bool GetTickWalkFrame(bool fromEnd, int labelSize, double min, double max, double offset,
                        bool checkDecascale, TTickWalkFrame& frame);
  // The minor ticks from the last labelled pixel `last` towards `pixel`, moving `last` along.
  void DrawMinorTicks(const TTickWalkFrame& frame, const TNXTickProc& tickProc, TRBCanvas& canvas,
                      std::int64_t& last, int pixel);
  enum class TCustomStepAnswer { csaNoHandler, csaKept, csaChanged };
  // Calls the walk's OnCustomStep when it is assigned; says whether it was and whether it
  // changed the step.
  TCustomStepAnswer CustomStep(const TTickWalkFrame& frame, double value, double& step, bool& draw);
  // The texts FormatTickText made with FTextCacheKey (the settings' formatting part and the
  // decimal separator), by the bits of the value; emptied when the key changes or it grows past
  // kMaxCachedTexts.
  struct TTextCacheKey {
    double Min = 0, Max = 0;
    bool FixedPrecision = false;
    std::uint32_t Precision = 0;
    bool Scientific = false;
    char Separator = 0;
    bool operator==(const TTextCacheKey&) const = default;
  };
  static constexpr std::size_t kMaxCachedTexts = 256;
  TTextCacheKey FTextCacheKey;
  std::unordered_map<std::uint64_t, std::string> FTextCache;
  // The frame of the walk running now (null outside a walk): DrawTick reads its settings.
  const TTickWalkFrame* FWalkFrame = nullptr;
  class TWalkScope;

  bool FTrackCursor = true;
  TColor FTrackColor = TColor(255);
  TNXMajorTicks FMajorTicks;
  TNXMinorTicks FMinorTicks;
  TNXCustomStepEvent FOnCustomStep;
};
