// Settings objects that display parts publish as nested properties, and three helpers that are
// not stored: the lazily computed cached value, its min/max pairs, and the channel data snapshot.
//
//   ticks                      TNXMajorTicks (with its TNXTicksStart), TNXMinorTicks
//   number format, axis limit  TNXAxisFormat, TNXBasicAxisValue
//   views                      TNXDisplayViewBackground, TNXDisplayViewSize, view buttons
//   cursors, cursor links      TNXDisplayCursorMouseCursor, TNXScopeSelection
//   marker groups and markers  TNXDisplayMarkerCrosshairLine(s), TNXDisplayMarkerPosition,
//                              TNXDisplayMarkerLabelPosition
//   positions in data units    TNXDisplayPosition, the base of the marker, cursor and element
//                              positions
//   toolbar                    TNXToolBarPosition (the bars themselves are in NXDisplayToolBar.h)
//
// Each settings object shares its owner's lock and runs the owner's change procedure after a
// change (the setter pattern of Persistent.h); clamping setters clamp first. Setters of nested
// objects copy into the owned object. A value is written to the form only when it differs from
// its default for that object: the declared one, or what the constructor or the owner set
// (SetValueDefault, SetPrecisionDefault, the positions' constructor values, a crosshair line
// starting hidden). Setters and getters may run on any thread.
//
// The cached values and the snapshot have no lock: their owners use them on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "NXDisplayTypes.h"
#include "NXRealBuffer.h"
#include "Properties.h"
#include "RBControl.h"

enum class TNXMajorTicksMode { mtmAuto, mtmCustom, mtmOverride };
enum class TNXPrecisionMode { dpmGeneral, dpmScientific };
enum class TNXToolBarHostView { thvDisplay, thvDataView };

const TEnumInfo& EnumInfo(TNXMajorTicksMode);
const TEnumInfo& EnumInfo(TNXPrecisionMode);
const TEnumInfo& EnumInfo(TNXToolBarHostView);

// The click of a view's label button; setting `handled` stops the built-in action.
using TNXToolBarButtonClickEvent = std::function<void(TPersistent* sender, bool& handled)>;

// With UseControlColor a view leaves its area unpainted; otherwise it fills it with Color.
class TNXDisplayViewBackground : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TColor GetColor() const;
  void SetColor(TColor value) { Setter(FColor, value); }
  bool GetUseControlColor() const;
  void SetUseControlColor(bool value) { Setter(FUseControlColor, value); }

 private:
  TColor FColor = clBlack;
  bool FUseControlColor = true;
};

// With AutoSize a view measures its own thickness; otherwise it claims Size pixels.
class TNXDisplayViewSize : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetAutoSize() const;
  void SetAutoSize(bool value) { Setter(FAutoSize, value); }
  std::uint32_t GetSize() const;
  void SetSize(std::uint32_t value) { Setter(FSize, value); }

 private:
  bool FAutoSize = true;
  std::uint32_t FSize = 100;
};

class TNXMajorTicksParam : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXMajorTicksMode GetMode() const;
  void SetMode(TNXMajorTicksMode value) { Setter(FMode, value); }

 private:
  TNXMajorTicksMode FMode = TNXMajorTicksMode::mtmAuto;
};

// Where the ticks start when the mode is not automatic.
class TNXTicksStart : public TNXMajorTicksParam {
 public:
  using TNXMajorTicksParam::TNXMajorTicksParam;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetStartFrom() const;
  void SetStartFrom(double value) { Setter(FStartFrom, value); }

 private:
  double FStartFrom = 0;
};

// The major tick step; its StartFrom shares this object's lock and change procedure.
class TNXMajorTicks : public TNXMajorTicksParam {
 public:
  TNXMajorTicks(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetStep() const;
  // A step of 0 or less, or not a number, is stored as 1.
  void SetStep(double value);
  TNXTicksStart* GetStartFrom() { return &FStartFrom; }
  void SetStartFrom(const TNXTicksStart& value) { FStartFrom.Assign(value); }

 private:
  double FStep = 10;
  TNXTicksStart FStartFrom;
};

// Minor ticks between two major ones.
class TNXMinorTicks : public TLockPersistent {
 public:
  static constexpr int kMaxCount = 100;

  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetCount() const;
  // Clamped to 0..kMaxCount: every tick walk loops this often per major tick.
  void SetCount(int value);

 private:
  int FCount = 0;
};

// An axis limit; Value is stored only when it differs from the default the axis set.
class TNXBasicAxisValue : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetAutoScale() const;
  void SetAutoScale(bool value) { Setter(FAutoScale, value); }
  double GetValue() const;
  void SetValue(double value) { Setter(FValue, value); }
  // Sets the default and the value together, without notifying.
  void SetValueDefault(double value);

 private:
  bool IsValueStored() const;

  bool FAutoScale = true;
  double FValue = 0;
  double FValueDefault = 0;
};

// How an axis formats its tick texts.
class TNXAxisFormat : public TLockPersistent {
 public:
  static constexpr int kMaxPrecision = 18;

  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetPrecision() const;
  // Clamped to 0..kMaxPrecision.
  void SetPrecision(int value);
  // Sets the default and the precision together (clamped), without notifying.
  void SetPrecisionDefault(int value);
  TNXPrecisionMode GetPrecisionMode() const;
  void SetPrecisionMode(TNXPrecisionMode value) { Setter(FPrecisionMode, value); }
  bool GetFixedPrecision() const;
  void SetFixedPrecision(bool value) { Setter(FFixedPrecision, value); }

 private:
  bool IsPrecisionStored() const;

  int FPrecision = 3;
  int FPrecisionDefault = 3;
  TNXPrecisionMode FPrecisionMode = TNXPrecisionMode::dpmGeneral;
  bool FFixedPrecision = false;
};

// The toolbar's corner and offset (right top, 3, 3) and the view it sits in.
class TNXToolBarPosition : public TNXCoordinateOffset {
 public:
  TNXToolBarPosition(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXToolBarHostView GetHostView() const;
  void SetHostView(TNXToolBarHostView value) { Setter(FHostView, value); }

 private:
  TNXToolBarHostView FHostView = TNXToolBarHostView::thvDisplay;
};

// The mouse cursor a cursor line shows for each kind of line.
class TNXDisplayCursorMouseCursor : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TCursor GetHorizontal() const;
  void SetHorizontal(TCursor value) { Setter(FHorizontal, value); }
  TCursor GetVertical() const;
  void SetVertical(TCursor value) { Setter(FVertical, value); }
  TCursor GetBoth() const;
  void SetBoth(TCursor value) { Setter(FBoth, value); }

 private:
  TCursor FHorizontal = crDefault;
  TCursor FVertical = crDefault;
  TCursor FBoth = crDefault;
};

// The selection area of a cursor link; a change of its brush is a change of the selection.
class TNXScopeSelection : public TLockPersistent {
 public:
  TNXScopeSelection(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  void SetVisible(bool value) { Setter(FVisible, value); }
  TNXDisplayBrush* GetBrush() { return &FBrush; }
  void SetBrush(const TBrush& value) { FBrush.Assign(value); }

 private:
  bool FVisible = false;
  TNXDisplayBrush FBrush{TBrushStyle::bsSolid, clGray};
};

// A view's label button: its cursor and its colours under the mouse and while pressed.
class TNXBasicViewButtonSettings : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const;
  void SetEnabled(bool value) { Setter(FEnabled, value); }
  TCursor GetCursor() const;
  void SetCursor(TCursor value) { Setter(FCursor, value); }
  TColor GetMouseOverBorderColor() const;
  void SetMouseOverBorderColor(TColor value) { Setter(FMouseOverBorderColor, value); }
  TColor GetMouseOverColor() const;
  void SetMouseOverColor(TColor value) { Setter(FMouseOverColor, value); }
  TColor GetMouseDownBorderColor() const;
  void SetMouseDownBorderColor(TColor value) { Setter(FMouseDownBorderColor, value); }
  TColor GetMouseDownColor() const;
  void SetMouseDownColor(TColor value) { Setter(FMouseDownColor, value); }

 private:
  bool FEnabled = true;
  TCursor FCursor = crHandPoint;
  TColor FMouseOverBorderColor = clLime;
  TColor FMouseOverColor = clGreen;
  TColor FMouseDownBorderColor = clYellow;
  TColor FMouseDownColor = clOlive;
};

class TNXViewButtonSettings : public TNXBasicViewButtonSettings {
 public:
  using TNXBasicViewButtonSettings::TNXBasicViewButtonSettings;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXToolBarButtonClickEvent GetOnClick() const;
  void SetOnClick(TNXToolBarButtonClickEvent value);

 private:
  TNXToolBarButtonClickEvent FOnClick;
};

// One crosshair line of a marker group: hidden and yellow unless set otherwise; a change of its
// pen is a change of the line.
class TNXDisplayMarkerCrosshairLine : public TRBOptionalPenProperty {
 public:
  TNXDisplayMarkerCrosshairLine(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// The four crosshair lines of a marker group; their changes notify the owner.
class TNXDisplayMarkerCrosshairLines : public TLockPersistent {
 public:
  TNXDisplayMarkerCrosshairLines(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayMarkerCrosshairLine* GetLeft() { return &FLeft; }
  void SetLeft(const TNXDisplayMarkerCrosshairLine& value) { FLeft.Assign(value); }
  TNXDisplayMarkerCrosshairLine* GetTop() { return &FTop; }
  void SetTop(const TNXDisplayMarkerCrosshairLine& value) { FTop.Assign(value); }
  TNXDisplayMarkerCrosshairLine* GetRight() { return &FRight; }
  void SetRight(const TNXDisplayMarkerCrosshairLine& value) { FRight.Assign(value); }
  TNXDisplayMarkerCrosshairLine* GetBottom() { return &FBottom; }
  void SetBottom(const TNXDisplayMarkerCrosshairLine& value) { FBottom.Assign(value); }

 private:
  TNXDisplayMarkerCrosshairLine FLeft, FTop, FRight, FBottom;
};

// A point in data units, published as X and Y (stored when not 0), under the owner's lock; a
// change runs the owner's change procedure. The base of the cursor, marker and element
// positions; a derived position may adjust Y before storing it.
class TNXDisplayPosition : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetX() const;
  void SetX(double value) { Setter(FX, value); }
  double GetY() const;
  virtual void SetY(double value) { Setter(FY, value); }

 protected:
  double FX = 0;
  double FY = 0;
};

// The class info of a position that publishes nothing beyond X and Y.
template <class T>
const TClassInfo& NXPositionClassInfo(const char* name) {
  static const TClassInfo info =
      TClassBuilder<T>(name, TNXDisplayPosition::StaticClassInfo()).Build();
  return info;
}

// The position of a marker; the owner's change procedure redraws the display.
class TNXDisplayMarkerPosition : public TNXDisplayPosition {
 public:
  using TNXDisplayPosition::TNXDisplayPosition;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Where a marker group's label sits next to its marker (right top, 4, 0).
class TNXDisplayMarkerLabelPosition : public TNXCoordinateOffset {
 public:
  TNXDisplayMarkerLabelPosition(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// ---------------------------------------------------------------------------------------------
// Values computed on demand

// A value computed by its getter at most once between two Invalidate calls. OnChange (when set)
// receives, after each computation, the new value minus the old one, also when that is 0.
class TNXDisplayCachedValue {
 public:
  explicit TNXDisplayCachedValue(std::function<double()> getLimit);

  double GetValue();
  void Invalidate() { FPopulated = false; }
  // Computes the value on every read from now on.
  void ClearCache() { FCache = false; }

  std::function<void(double difference)> OnChange;

 private:
  bool FPopulated = false;
  double FValue = 0;
  std::function<double()> FGetLimit;
  bool FCache = true;
};

class TNXScaleCachedMinMaxValue {
 public:
  TNXScaleCachedMinMaxValue(std::function<double()> getMin, std::function<double()> getMax);
  TNXDisplayCachedValue& GetMin() { return FMin; }
  TNXDisplayCachedValue& GetMax() { return FMax; }
  void Invalidate();

 private:
  TNXDisplayCachedValue FMin;
  TNXDisplayCachedValue FMax;
};

class TNXLimitCachedMinMaxValue {
 public:
  TNXLimitCachedMinMaxValue(std::function<double()> getFullMin, std::function<double()> getFullMax,
                            std::function<double()> getZoomedMin,
                            std::function<double()> getZoomedMax);
  TNXScaleCachedMinMaxValue& GetFull() { return FFull; }
  TNXScaleCachedMinMaxValue& GetZoomed() { return FZoomed; }
  void Invalidate();

 private:
  TNXScaleCachedMinMaxValue FFull;
  TNXScaleCachedMinMaxValue FZoomed;
};

// A channel's X and Y data as they were when the snapshot was taken.
class INXChannelDataSnapshot {
 public:
  virtual ~INXChannelDataSnapshot() = default;
  virtual std::shared_ptr<INXRealBuffer> GetXData() const = 0;
  virtual std::shared_ptr<INXRealBuffer> GetYData() const = 0;
};

// Holds copies that share the given buffers' sample blocks until either side writes, so later
// writes to the source buffers never reach the snapshot. A null buffer stays null.
class TNXChannelDataSnapshot : public INXChannelDataSnapshot {
 public:
  TNXChannelDataSnapshot(const std::shared_ptr<INXRealBuffer>& xData,
                         const std::shared_ptr<INXRealBuffer>& yData);
  static std::shared_ptr<TNXChannelDataSnapshot> Create(
      const std::shared_ptr<INXRealBuffer>& xData, const std::shared_ptr<INXRealBuffer>& yData);

  std::shared_ptr<INXRealBuffer> GetXData() const override { return FXData; }
  std::shared_ptr<INXRealBuffer> GetYData() const override { return FYData; }

 private:
  std::shared_ptr<INXRealBuffer> FXData;
  std::shared_ptr<INXRealBuffer> FYData;
};
