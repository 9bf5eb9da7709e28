// The scales along the sides of a data display's plot (on the axis-like view bases of
// NXDisplayAxisTicks.h, which compute the tick step and walk the ticks): the display axis with its
// three ranges (data, tick, real), its value/pixel conversions, zoom and pan, and the zoom pin
// through which axes of two displays follow each other; then the X and Y axes the displays create.
//
//   what you want                                   which call
//   the major step for the current zoom             TNXDisplayAxis::GetStep
//   a value's pixel / a pixel's value               ScaleToPixel, ValueToPixel / PixelToScale
//   zoom with history / without / by the wheel      ZoomInWithUndo.. / ZoomTo(.., false) /
//                                                   ZoomAtPixel
//   pan during a drag                               SaveMouseZoomRange, then BeginMousePan
//   keep two axes in step                           GetZoomPin()->Connect(other's pin)
//
// Coordinates: zooming, panning, pixels and tick texts work in tick units; the data range is
// the data's own (sample indexes); by default both coincide.
//
// Threading: GUI thread only (layout, painting, mouse, zoom). Setters take the display's lock
// (shared by every part of a display) through the setter rule; the zoom operations hold its
// write section, which is re-entrant, for their whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FJStatePin.h"
#include "NXDataDisplay.h"
#include "NXDisplayAxisTicks.h"

enum class TNXMaxAxisMode { mamValue, mamOffset };
const TEnumInfo& EnumInfo(TNXMaxAxisMode);

// The zoom state stream that linked zoom pins exchange.
struct IFJAxisState {
  static constexpr TGUID IID = FJGuid("{E9DBD9D7-EF1F-4229-B042-EF8CCFE3E383}");
  using Parent = void;
  static constexpr std::string_view Name = "IFJAxisState";
};
// Registers IFJAxisState with the pin framework; runs once however often it is called.
void NXRegisterAxisStateStream();

// ---------------------------------------------------------------------------------------------
// Settings objects of the axes

// One optional limit. A change of Value or Enabled lays the display out again; a change of
// Value then runs the value-change procedure given at construction.
class TNXDisplayOptionalValue : public TLockPersistent {
 public:
  TNXDisplayOptionalValue(TNXBasicDataDisplay* display, std::shared_ptr<IChangeNotifyLock> lock,
                          std::function<void()> onValueChange, bool positiveOnly);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetValue() const;
  // With positive-only values a negative value is stored as 0.
  void SetValue(double value);
  bool GetEnabled() const;
  void SetEnabled(bool value);
  // Set the value (the enabled flag) and its default together, without notifying.
  void SetValueDefault(double value);
  void SetEnabledDefault(bool value);
  // Writes the value without notifying (the range's Low/High fix-up).
  void SetValueQuiet(double value);

 private:
  bool IsValueStored() const;
  bool IsEnabledStored() const;

  TNXBasicDataDisplay* FDisplay;
  double FValue = 0;
  double FValueDefault = 0;
  bool FEnabled = false;
  bool FEnabledDefault = false;
  bool FPositiveOnly;
  std::function<void()> FOnValueChange;
};

// Two optional limits, Low -1000 and High 1000, both disabled. Raising Low above High raises
// High to it, lowering High below Low lowers Low to it, both without notifying.
class TNXDisplayValueRange : public TLockPersistent {
 public:
  TNXDisplayValueRange(TNXBasicDataDisplay* display, std::shared_ptr<IChangeNotifyLock> lock,
                       bool positiveOnly);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayOptionalValue* GetHigh() { return &FHigh; }
  void SetHigh(const TNXDisplayOptionalValue& value) { FHigh.Assign(value); }
  TNXDisplayOptionalValue* GetLow() { return &FLow; }
  void SetLow(const TNXDisplayOptionalValue& value) { FLow.Assign(value); }

 private:
  TNXDisplayOptionalValue FHigh;
  TNXDisplayOptionalValue FLow;
};

class TNXBasicRangedAxisValue : public TNXBasicAxisValue {
 public:
  TNXBasicRangedAxisValue(TNXBasicDataDisplay* display, std::shared_ptr<IChangeNotifyLock> lock,
                          TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayValueRange* GetRange() { return &FRange; }
  void SetRange(const TNXDisplayValueRange& value) { FRange.Assign(value); }
  double GetDataValue() const;
  void SetDataValue(double value);
  // Sets the data value and its default together, without notifying.
  void SetDataValueDefault(double value);

 private:
  bool IsDataValueStored() const;

  TNXDisplayValueRange FRange;
  double FDataValue = 0;
  double FDataValueDefault = 0;
};

// An axis' minimum; Tick is the limit in tick units.
class TNXAxisValue : public TNXBasicRangedAxisValue {
 public:
  TNXAxisValue(TNXBasicDataDisplay* display, std::shared_ptr<IChangeNotifyLock> lock,
               TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXBasicAxisValue* GetTick() { return &FTick; }
  void SetTick(const TNXBasicAxisValue& value);

 private:
  TNXBasicAxisValue FTick;
};

// An axis' maximum; with mamOffset a descendant takes it as the minimum plus Value.
class TNXMaxAxisValue : public TNXAxisValue {
 public:
  using TNXAxisValue::TNXAxisValue;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXMaxAxisMode GetMode() const;
  void SetMode(TNXMaxAxisMode value);

 private:
  TNXMaxAxisMode FMode = TNXMaxAxisMode::mamValue;
};

// An axis' zoom settings; Range bounds the zoomed width (Low 0.0000001 enabled, High 100000000
// disabled).
class TNXDisplayAxisZoom : public TNXBasicDisplayZoom {
 public:
  TNXDisplayAxisZoom(TNXBasicDataDisplay* display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetMousePan() const;
  void SetMousePan(bool value);
  TNXDisplayValueRange* GetRange() { return &FRange; }
  void SetRange(const TNXDisplayValueRange& value) { FRange.Assign(value); }

 private:
  bool FMousePan = true;
  TNXDisplayValueRange FRange;
};

// A label whose font defaults to 10 points.
class TNXDisplayLabel : public TNXOptionalLabel {
 public:
  TNXDisplayLabel(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// An axis title: bold 10 points; Text is stored only when it differs from its default.
class TNXDisplayTitleLabel : public TNXDisplayLabel {
 public:
  TNXDisplayTitleLabel(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetLabelText() const { return GetText(); }
  void SetLabelText(std::string value) { SetText(std::move(value)); }
  void SetTextDefault(std::string value);

 private:
  bool IsTextStored() const;
  std::string FTextDefault;
};

// ---------------------------------------------------------------------------------------------
// The display axis

class TNXDisplayAxis;
class TNXDisplayChannel;

// An overlay item bound to axes (a cursor, a zone). The axis lists the items bound to it
// without owning them: an item leaves the list when it is destroyed or rebound, and an axis
// that goes first tells every listed item through RemoveAxis.
class INXOptionalAxesDisplayCollectionItem {
 public:
  virtual ~INXOptionalAxesDisplayCollectionItem() = default;
  virtual TLockCollectionItem& GetInstance() = 0;
  // The axis goes away: the item forgets it (and leaves its list).
  virtual void RemoveAxis(TNXDisplayAxis* axis) = 0;
  // Binds the axis indexes read from the form once the axes exist.
  virtual void PopulateLink() = 0;
};

// The operation linked zoom pins exchange: which axis changed and how.
class TFJSuppliedZoomOperation : public TFJSuppliedOperation {
 public:
  TFJSuppliedZoomOperation(TNXDisplayAxis* axis, TNXZoomOperation operation)
      : TFJSuppliedOperation(1), Axis(axis), Operation(operation) {}
  TNXDisplayAxis* Axis;
  TNXZoomOperation Operation;
};

// The zoom-state pin of an axis, owned by the axis' display. A change sent reaches every linked
// zoom pin, whose axis takes over the sender's zoomed tick range without sending it on. A new
// link hands the linking pin's zoom over to the other end (not while its display loads).
class TNXZoomPin : public TFJStatePin {
 public:
  explicit TNXZoomPin(TNXDisplayAxis& axis);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void SendChange(TNXZoomOperation operation);

 private:
  void DispatchData(const TFJOperationRef& operation);
  TFJNotifyResult StateDispatch(IFJPinHandler& other, const TGUID& type,
                                const TFJOperationRef& operation, TFJNotifyState state);

  TNXDisplayAxis& FAxis;
};

class TNXDisplayAxis : public TNXTrackingOptionalAxis, public INXZoomableAxis {
 public:
  TNXDisplayAxis(TNXDataDisplay& display, TNXAxisKind kind);
  ~TNXDisplayAxis() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDataDisplay& GetDataDisplay() const { return FDataDisplay; }

  // Published.
  TNXAxisValue* GetMin() { return &FMin; }
  void SetMin(const TNXAxisValue& value);
  TNXMaxAxisValue* GetMax() { return &FMax; }
  void SetMax(const TNXMaxAxisValue& value);
  TNXAxisFormat* GetFormat() { return &FFormat; }
  void SetFormat(const TNXAxisFormat& value) { FFormat.Assign(value); }
  TColor GetColor() const;
  void SetColor(TColor value) { Setter(FColor, value); }
  TNXDisplayFont* GetFont() { return &FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  TNXViewButtonSettings* GetButton() { return &FButton; }
  void SetButton(const TNXViewButtonSettings& value) { FButton.Assign(value); }
  TNXDisplayAxisZoom* GetZooming() { return &FZooming; }
  TNXAxisToolBar* GetToolBar() { return FToolBar.get(); }
  void SetToolBar(const TNXAxisToolBar& value) { FToolBar->Assign(value); }
  void SetZooming(const TNXDisplayAxisZoom& value) { FZooming.Assign(value); }
  TNXDisplayTitleLabel* GetAxisLabel() { return &FAxisLabel; }
  void SetAxisLabel(const TNXDisplayTitleLabel& value) { FAxisLabel.Assign(value); }
  void SetOnCustomLabel(TNXCustomAxisLabelEvent value);
  TNXZoomPin* GetZoomPin() { return &FZoomPin; }

  // INXZoomableAxis
  double GetZoomMin() const override { return FZoomMin; }
  double GetZoomMax() const override { return FZoomMax; }
  bool GetZoomed() const override { return FZoomed; }
  void ZoomAtPixel(TPoint point, double factor) override;
  bool GetValueAt(int x, int y, double& axisPos) const override;

  // Base operations answered by the display axis.
  TFont& GetAxisFont() override { return FFont; }
  int GetTickLabelSize() override;
  unsigned GetLabelSpacing() override;
  // The formatted text, replaced by what OnCustomLabel makes of it.
  std::string GetTickText(double value) override;
  double GetStep() override;
  void InvalidateStep() override;
  bool GetReversed() const override { return FReversed; }
  bool GetSideReversed() const override { return FReversed; }
  TSize GetDefaultSize() override;

  virtual bool GetIsYAxis() const { return false; }
  virtual bool GetPixelReversed() const { return GetSideReversed(); }
  virtual double ValueAtPixel(int pixel, double min, double max, const TRect& rect) const;
  virtual void AdjustCursorValue(int /*index*/, double& /*value*/) {}
  virtual double SampleToScale(double value) const { return value; }
  virtual int ValueToPixel(double value);
  virtual void BeginMousePan(TPoint downPoint, TPoint point);
  virtual void PanBy(double delta);
  virtual void SetReversed(bool value);
  virtual void GetPixelTransform(double& offset, double& factor, double min, double max) const;
  virtual bool GetTransformReversed() const { return GetReversed(); }
  virtual void DrawTicks(TRBCanvas& canvas, bool drawLine);
  virtual void DrawTickMarks(const TNXTickProc& /*procH*/, const TNXTickProc& /*procV*/,
                             bool /*fromEnd*/, TRBCanvas& /*canvas*/, bool /*continueWalk*/,
                             bool /*checkDecascale*/) {}
  // DrawTickMarks over the zoomed range with the proc of the axis's direction: `ascending`
  // walks with pixels growing with the value (DrawTickLines), otherwise the reversed walk.
  void WalkTickMarks(bool ascending, const TNXTickProc& procH, const TNXTickProc& procV,
                     bool fromEnd, TRBCanvas& canvas, bool continueWalk, bool checkDecascale);
  virtual void AdjustZoomFactor(double /*range*/, double& /*factor*/) {}
  virtual void ZoomToDataRange(double min, double max, TNXZoomOperation operation, bool sendPin);
  virtual bool GetClampZoom() const { return true; }
  virtual void ResetZoom();
  virtual void Unzoom();
  virtual void ZoomByFactor(double value) { IntZoom(value, TNXZoomOperation::zoZoom); }
  void ZoomTo(double min, double max) { ZoomTo(min, max, true); }
  virtual void ZoomTo(double min, double max, bool saveHistory);
  virtual std::string GetAxisLabelText() const { return {}; }
  virtual void FullTickMinChanged(double /*delta*/) {}
  virtual void FullTickMaxChanged(double /*delta*/) {}
  virtual double GetDataMin() const;
  virtual double GetDataMax() const = 0;
  virtual double GetZoomedDataMin() const = 0;
  virtual double GetZoomedDataMax() const = 0;
  virtual double GetTickMin() const;
  virtual double GetTickMax() const;
  virtual double GetRealScaleMin() const;
  virtual double GetRealScaleMax() const;
  virtual double GetZoomedTickMin() const;
  virtual double GetZoomedTickMax() const;
  virtual double GetZoomedRealScaleMin() const;
  virtual double GetZoomedRealScaleMax() const;
  virtual bool GetCanZoomIn() const;
  virtual bool GetCanZoomOut() const;
  virtual void ApplyZoomLimits();
  // With `includeData` all four data values are recomputed on the next read, else only the
  // zoomed pair; the tick and real caches always.
  virtual void InvalidateMinMaxCache(bool includeData);
  virtual void IntZoom(double value, TNXZoomOperation operation);
  // Takes the sample count from the channels plotted against the axis; nothing here.
  virtual void PopulateMaxSample() {}

  // Only the axis's bar: when visible and not printing, unless auto-hidden while the mouse is
  // over neither the axis nor the bar.
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical, bool printing) override;

  // Tick-unit pixel of the data view (linear or signed-log), and back. These, the data view's
  // start and length, and GetValueAt lay the display out first when its layout was made for
  // another size or orientation.
  int ScaleToPixel(double value);
  double PixelToScale(int position) const;
  // ValueAtPixel at the data view's current mouse position (its Y on a vertical axis).
  double ValueAtMousePoint(double min, double max, const TRect& rect) const;
  double DataToScaleTick(double value) const;
  double ScaleTickToData(double value) const;
  double DataToScaleTickDelta(double value) const;
  double ScaleTickToDataDelta(double value) const;
  double GetCurrentMin() const { return FDataTotal.Zoomed().Min(); }
  double GetCurrentMax() const { return FDataTotal.Zoomed().Max(); }
  double GetZoomedTickRange() const { return ZMax() - ZMin(); }
  int GetDataViewStart() const;
  int GetDataViewLength() const;

  // The display channels plotted against this axis (not owned). A channel joins and leaves the
  // list as it binds axes; an axis that goes first hands every listed channel back to its
  // display's main axis (RemoveAxis). Both change the data range: it is read again.
  void AddChannelLink(TNXDisplayChannel* channel);
  // Removes one occurrence.
  void RemoveChannelLink(TNXDisplayChannel* channel);
  const std::vector<TNXDisplayChannel*>& GetAssociatedChannels() const {
    return FAssociatedChannels;
  }
  // The overlay items bound to this axis (not owned).
  void AddAssociatedElement(INXOptionalAxesDisplayCollectionItem* item);
  // Removes one occurrence.
  void RemoveAssociatedElement(INXOptionalAxesDisplayCollectionItem* item);
  const std::vector<INXOptionalAxesDisplayCollectionItem*>& GetAssociatedElements() const {
    return FAssociatedElements;
  }
  // PopulateLink of every associated channel, then of every associated item (copies of the
  // lists are walked).
  void PopulateLinks();

  // Zoom (tick units).
  void ZoomToData(double min, double max, bool saveHistory = true);
  void ZoomBy(double value, bool saveHistory = true);
  void ZoomToScaleTick(double min, double max, TNXZoomOperation operation, bool sendPin);
  void DoZoomTo(double min, double max, bool saveHistory, bool sendPin);
  void ZoomInWithUndo();
  void ZoomOutWithUndo();
  void ZoomOffWithUndo();
  void SaveMouseZoomRange();
  void GetZoomRange(double& min, double& max) const;

  // Mouse: the title label's button, wheel zoom and pan drags.
  // Shows the title label as a button while the mouse is over it (and Button is enabled),
  // with the button's cursor; repaints the label when that changes or when forced.
  void ButtonHitTest(int x, int y, bool forceInvalidate);
  bool GetLabelButtonShown() const { return FLabelButtonShown; }
  // A left press on the label button runs Button.OnClick; unhandled, it opens the axis' page of
  // the display's properties (DoAxisButtonClick).
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override;
  void MouseLeave() override;
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside) override;
  void MouseWheelDown(TShiftState shift, TPoint mousePos) override;
  void MouseWheelUp(TShiftState shift, TPoint mousePos) override;
  // Starts a pan drag with a left press in the axis, unless that press opened the dialog.
  void StartAxisDrag(TMouseButton button, int x, int y, bool inside, bool& handled);

  // The zoomed tick range (computed on the first read after an invalidation).
  double ZMin() const { return FScaleTick.Zoomed().Min(); }
  double ZMax() const { return FScaleTick.Zoomed().Max(); }
  double TickMin() const { return FScaleTick.Full().Min(); }
  double TickMax() const { return FScaleTick.Full().Max(); }
  double DataMin() const { return FDataTotal.Full().Min(); }
  double DataMax() const { return FDataTotal.Full().Max(); }
  double RealMin() const { return FScaleTotalReal.Full().Min(); }
  double RealMax() const { return FScaleTotalReal.Full().Max(); }

 protected:
  void LimitsChanged();
  // The scale mode or direction changed: the value/pixel map is made again.
  void InvalidatePixelMap() { FPixelMap.Valid = false; }
  // The display's current zoomed ranges, as the old ranges of a zoom change.
  TNXRealRanges OldRanges() const;
  // Background, track mark, base line and ticks, then the title.
  void DrawAxis(TRBCanvas& canvas, bool vertical, bool printing);
  // The axis's bar, not while printing, when visible and not hidden by auto-hide: shown while
  // the mouse is over the axis or the bar.
  void DrawToolBar(TRBCanvas& canvas, bool printing);
  void DrawAxisLabelHorizontal(TRBCanvas& canvas, TFont& font, bool printing);
  void DrawAxisLabelVertical(TRBCanvas& canvas, TFont& font, bool printing);
  // The tick-text settings as they stand.
  TTickTextSettings TickTextSettings() const;

  double FZoomMin = 0, FZoomMax = 0;
  bool FZoomed = false;
  double FMouseZoomMin = 0, FMouseZoomMax = 0;
  bool FLeftMouseButtonDown = false;
  double FStep = 0;

 private:
  // A min/max pair computed lazily by its getters.
  class TCachedPair {
   public:
    TCachedPair(std::function<double()> getMin, std::function<double()> getMax)
        : FGetMin(std::move(getMin)), FGetMax(std::move(getMax)) {}
    double Min() const;
    double Max() const;
    void Invalidate() { FHaveMin = FHaveMax = false; }
    std::function<void(double)> OnMinChange, OnMaxChange;

   private:
    std::function<double()> FGetMin, FGetMax;
    mutable double FMin = 0, FMax = 0;
    mutable bool FHaveMin = false, FHaveMax = false;
  };
  struct TRangeCache {
    TCachedPair FullPair, ZoomedPair;
    const TCachedPair& Full() const { return FullPair; }
    const TCachedPair& Zoomed() const { return ZoomedPair; }
  };

  TNXDataDisplay& FDataDisplay;
  TNXZoomPin FZoomPin;
  TNXAxisValue FMin;
  TNXMaxAxisValue FMax;
  bool FReversed = false;
  TNXAxisFormat FFormat;
  TNXDisplayAxisZoom FZooming;
  // Made last in the constructor: the bar reads the axis's settings.
  std::unique_ptr<TNXAxisToolBar> FToolBar;
  TColor FColor = clWhite;
  TNXDisplayFont FFont;
  TNXDisplayTitleLabel FAxisLabel;
  TNXViewButtonSettings FButton;
  TRangeCache FDataTotal;
  TRangeCache FScaleTotalReal;
  TRangeCache FScaleTick;
  TNXCustomAxisLabelEvent FOnCustomLabel;
  std::vector<TNXDisplayChannel*> FAssociatedChannels;
  std::vector<INXOptionalAxesDisplayCollectionItem*> FAssociatedElements;
  // What ScaleToPixel needs, kept until the zoom, the limits, the scale mode, the direction or
  // the layout change.
  struct TPixelMap {
    bool Valid = false;
    std::uint64_t Layout = 0;
    bool Vertical = false;
    double A = 0, B = 0, R = 1, N = 0, Factor = 0;
    int S = 0;
    bool FromLow = true, Log = false;
  };
  mutable TPixelMap FPixelMap;
  const TPixelMap& PixelMap();
  // The display's data view, laid out again first when its layout is stale.
  TNXDisplayView* LaidOutDataView() const;

  bool FLabelButtonShown = false;
  bool FLabelButtonDown = false;
  bool FDialogShown = false;

  // The title label's rectangle for the button (and hit test), with the label font set.
  TRect LabelButtonRect(TRBCanvas& canvas, const std::string& text);
  void DrawLabelButton(TRBCanvas& canvas, const TRect& q);
};

// ---------------------------------------------------------------------------------------------
// X and Y axes

// The sample axis along the data (bottom by default; turns with a vertical display).
class TNXBasicDisplayXAxis : public TNXDisplayAxis {
 public:
  explicit TNXBasicDisplayXAxis(TNXDataDisplay& display);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  virtual double GetFirstSample() const { return 0; }
  virtual double GetLastSample() const;
  virtual double GetFirstDrawSample() const { return GetFirstSample(); }
  virtual double GetLastDrawSample() const { return GetLastSample(); }
  int GetSamples() const;
  // 0 is stored as 1024.
  virtual void SetSamples(int value);

  void SetIntAlign(TNXViewAlign value) override;
  TNXViewAlign GetViewAlign() const override;
  bool GetIsVerticalAxis() const override;
  int GetAxisLength() const override;
  double GetScaleRange(bool log) const override;
  bool GetPixelReversed() const override;
  bool GetTransformReversed() const override { return !GetReversed(); }
  double GetZoomedDataMin() const override;
  double GetZoomedDataMax() const override;
  int GetStartMargin() override;
  int GetEndMargin() override;
  int ValueToPixel(double value) override;
  std::string GetAxisLabelText() const override;
  void DrawTicks(TRBCanvas& canvas, bool drawLine) override;
  void DrawTickMarks(const TNXTickProc& procH, const TNXTickProc& procV, bool fromEnd,
                     TRBCanvas& canvas, bool continueWalk, bool checkDecascale) override;
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical, bool printing) override;
  void DrawEx(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical) override;
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override;
  // Samples := the largest draw-data size among the visible channels of this axis (0, stored
  // as 1024, when there is none).
  void PopulateMaxSample() override;

 private:
  int FSamples = 0;
  TPoint FOldMousePos{-1, -1};
};

// The value axis across the data (left by default). Its data range is left to descendants.
class TNXBasicDisplayYAxis : public TNXDisplayAxis {
 public:
  explicit TNXBasicDisplayYAxis(TNXDataDisplay& display);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void SetIntAlign(TNXViewAlign value) override;
  TNXViewAlign GetViewAlign() const override;
  bool GetIsVerticalAxis() const override;
  bool GetIsYAxis() const override { return true; }
  int GetAxisLength() const override;
  bool GetPixelReversed() const override;
  int GetStartMargin() override;
  int GetEndMargin() override;
  void DrawTicks(TRBCanvas& canvas, bool drawLine) override;
  void DrawTickMarks(const TNXTickProc& procH, const TNXTickProc& procV, bool fromEnd,
                     TRBCanvas& canvas, bool continueWalk, bool checkDecascale) override;
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override;

 private:
  TPoint FOldMousePos{-1, -1};
};

class TNXDisplayXAxis : public TNXBasicDisplayXAxis {
 public:
  using TNXBasicDisplayXAxis::TNXBasicDisplayXAxis;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TNXScaleMode GetScaleMode() const override;
  void SetScaleMode(TNXScaleMode value);

 private:
  TNXScaleMode FScaleMode = TNXScaleMode::smLinear;
};

class TNXDisplayYAxis : public TNXBasicDisplayYAxis {
 public:
  using TNXBasicDisplayYAxis::TNXBasicDisplayYAxis;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TNXScaleMode GetScaleMode() const override;
  void SetScaleMode(TNXScaleMode value);
  TNXViewAlign GetHorizontalSide() const override { return TNXViewAlign::vaBottom; }
  TNXViewAlign GetVerticalSide() const override { return TNXViewAlign::vaLeft; }

 private:
  TNXScaleMode FScaleMode = TNXScaleMode::smLinear;
};
