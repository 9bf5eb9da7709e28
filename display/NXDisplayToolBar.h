// Settings objects that display parts publish as nested properties, and three helpers that are
// not stored: the lazily computed cached value, its min/max pairs, and the channel data snapshot.
//
//   ticks                      TNXMajorTicks (with its TNXTicksStart), TNXMinorTicks
//   number format, axis limit  TNXAxisFormat, TNXBasicAxisValue
//   views                      TNXDisplayViewBackground, TNXDisplayViewSize, view buttons
//   cursors, cursor links      TNXDisplayCursorMouseCursor, TNXScopeSelection
//   marker groups and markers  TNXDisplayMarkerCrosshairLine(s), TNXDisplayMarkerPosition,
//                              TNXDisplayMarkerLabelPosition
//   toolbar                    TNXToolBarPosition, and the bars' base TNXBasicDisplayToolBar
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

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "Collection.h"
#include "NXBasicDataDisplay.h"
#include "NXDisplayTypes.h"
#include "NXRealBuffer.h"
#include "RBControl.h"
#include "RBGDIPlusProperties.h"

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

// The position of a marker; the owner's change procedure redraws the display.
class TNXDisplayMarkerPosition : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetX() const;
  void SetX(double value) { Setter(FX, value); }
  double GetY() const;
  void SetY(double value) { Setter(FY, value); }

 private:
  double FX = 0;
  double FY = 0;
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

// ---------------------------------------------------------------------------------------------
// Toolbar glyphs

inline constexpr int kNXToolBarGlyphCount = 19;
inline constexpr const char* kNXScopeButtonsStripName = "NX_SCOPE_BUTTONS1G";

// The glyph strip: 19 glyphs of 16 x 16 side by side (304 x 16, ARGB32, opaque). Colour roles:
// white the symbol, silver its shading, black the face, grey the one-pixel frame, blue the
// secondary marks (cross-bars of glyphs 16 and 17); red corners and any other colour are
// transparent once recoloured. Built on first use; safe to call from any thread.
const QImage& NXScopeButtonsStrip();

// The four recoloured glyph lists of a bar, one per look of a button. GUI thread only.
class TNXDisplayButtonImages {
 public:
  TNXDisplayButtonImages();

  TRBImageList& GetButtonsUp() { return FButtonsUp; }
  TRBImageList& GetButtonsDisabled() { return FButtonsDisabled; }
  TRBImageList& GetButtonsDown() { return FButtonsDown; }
  TRBImageList& GetButtonsMouse() { return FButtonsMouse; }

  // Clears the four lists and loads the strip into each, black as transparent.
  void ReassignColors();
  // Recolours `images` in place: white -> glyph, grey -> border (blue too with
  // `secondaryArea`), silver -> the channel average of glyph and button (rounded down),
  // black and the transparent parts -> button; every other pixel becomes transparent (alpha 0),
  // so no role colour is ever lost to a transparent key. The display colour is accepted for the
  // callers' sake; transparency needs no key colour here.
  void AssignColors(TColor displayColor, TRBImageList& images, TColor glyphColor,
                    TColor borderColor, TColor buttonColor, bool secondaryArea);

 private:
  TRBImageList FButtonsUp{16, 16};
  TRBImageList FButtonsDisabled{16, 16};
  TRBImageList FButtonsDown{16, 16};
  TRBImageList FButtonsMouse{16, 16};
};

// ---------------------------------------------------------------------------------------------
// Toolbar buttons

using TNXToolBarButtonNotifyEvent = std::function<void(TPersistent* sender)>;
using TNXToolBarButtonMouseEvent =
    std::function<void(TPersistent* sender, TMouseButton button, TShiftState shift, int x, int y)>;

// The size every button of a bar is drawn at (16 x 16; each side clamped to 1..1000).
class TNXToolBarButtonSize : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetWidth() const;
  void SetWidth(int value);
  int GetHeight() const;
  void SetHeight(int value);

 private:
  int FWidth = 16;
  int FHeight = 16;
};

// A button's own pictures, one per look; empty ones fall back to the glyph lists. Loading a
// picture into any of them notifies the button.
class TNXDisplayToolBarButtonImage : public TLockPersistent {
 public:
  TNXDisplayToolBarButtonImage(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TRBGPImage* GetEnabled() { return &FEnabled; }
  void SetEnabled(const TRBGPImage& value) { FEnabled.Assign(value); }
  TRBGPImage* GetDisabled() { return &FDisabled; }
  void SetDisabled(const TRBGPImage& value) { FDisabled.Assign(value); }
  TRBGPImage* GetHighlighted() { return &FHighlighted; }
  void SetHighlighted(const TRBGPImage& value) { FHighlighted.Assign(value); }
  TRBGPImage* GetClicked() { return &FClicked; }
  void SetClicked(const TRBGPImage& value) { FClicked.Assign(value); }

 private:
  TRBGPImage FEnabled, FDisabled, FHighlighted, FClicked;
};

// One button of a bar. Shown when Visible and CodeVisible, active when Enabled and CodeEnabled
// (the Code states are the program's, never stored). Setters lock and notify the owner; drawing
// and the mouse run on the GUI thread.
class TNXBasicDisplayToolBarButton : public TLockPersistent {
 public:
  static constexpr int kDefaultImageIndex = 18;

  TNXBasicDisplayToolBarButton(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  void SetVisible(bool value) { Setter(FVisible, value); }
  bool GetEnabled() const;
  void SetEnabled(bool value) { Setter(FEnabled, value); }
  TNXDisplayToolBarButtonImage* GetImage() { return &FImage; }
  void SetImage(const TNXDisplayToolBarButtonImage& value) { FImage.Assign(value); }
  bool GetCodeVisible() const;
  void SetCodeVisible(bool value) { Setter(FCodeVisible, value); }
  bool GetCodeEnabled() const;
  void SetCodeEnabled(bool value) { Setter(FCodeEnabled, value); }
  // Drawn pressed (while under the mouse) until a left-button release.
  bool GetClicked() const;
  void SetClicked(bool value) { Setter(FClicked, value); }
  bool GetEffectiveVisible() const;
  bool GetEffectiveEnabled() const;

  void SetOnMouseEnter(TNXToolBarButtonNotifyEvent value);
  void SetOnMouseLeave(TNXToolBarButtonNotifyEvent value);
  void SetOnMouseDown(TNXToolBarButtonMouseEvent value);
  void SetOnMouseUp(TNXToolBarButtonMouseEvent value);
  void SetOnClick(TNXToolBarButtonClickEvent value);

  virtual int GetImageIndex() const { return kDefaultImageIndex; }

  // Draws the button at (x, y) in `size` and answers whether it is shown. `highlighted` is set
  // when the button is active and `mouse` lies in it (left and top edges inside).
  bool DrawButton(TRBCanvas& canvas, TPoint mouse, TNXDisplayButtonImages& images, int x, int y,
                  TSize size, bool& highlighted);
  // Nothing when not active; otherwise marks the button pressed, runs OnClick and, unless the
  // handler set Handled, the built-in action.
  void PerformClick();
  void DoMouseEnter();
  void DoMouseLeave();
  void DoMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  // A left button clears the pressed state first.
  void DoMouseUp(TMouseButton button, TShiftState shift, int x, int y);

 protected:
  virtual void DoInternalClick() {}

 private:
  template <class E>
  void SetEvent(E& field, E value);

  bool FVisible = true;
  bool FEnabled = true;
  TNXDisplayToolBarButtonImage FImage;
  bool FClicked = false;
  bool FCodeVisible = true;
  bool FCodeEnabled = true;
  TNXToolBarButtonNotifyEvent FOnMouseEnter, FOnMouseLeave;
  TNXToolBarButtonMouseEvent FOnMouseDown, FOnMouseUp;
  TNXToolBarButtonClickEvent FOnClick;
};

// A built-in button: a fixed glyph and an action run by a click that no OnClick handled.
class TNXDisplayToolBarButton : public TNXBasicDisplayToolBarButton {
 public:
  TNXDisplayToolBarButton(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange,
                          int imageIndex, std::function<void()> onIntClick);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetImageIndex() const override;
  void SetImageIndex(int value) { Setter(FImageIndex, value); }

 protected:
  void DoInternalClick() override;

 private:
  int FImageIndex;
  std::function<void()> FOnIntClick;
};

// ---------------------------------------------------------------------------------------------
// Button bars

// The common base of the button bars drawn inside a display (its main toolbar, an axis's bar).
// A display hands its mouse to its bars before its other components, and draws its main bar
// only when it is visible and either does not auto-hide or the mouse is over the display.
//
// Layout: with N shown buttons and R rows, P = ceil(N / R) buttons form a row; the k-th shown
// button sits at (left + (k mod P) (w + 1), top + (k div P) (h + 1)). Hidden buttons take no
// place, disabled ones do. While the mouse is over the bar its rectangle stays frozen.
// GUI thread only; the settings share the owner's lock.
class TNXBasicDisplayToolBar : public TNXDisplayComponent {
 public:
  TNXBasicDisplayToolBar(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock,
                         TChangeProc onChange = {});
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  void SetVisible(bool value);
  bool GetAutoHide() const;
  void SetAutoHide(bool value);
  TColor GetGlyphColor() const;
  void SetGlyphColor(TColor value) { SetColor(FGlyphColor, value); }
  TColor GetBorderColor() const;
  void SetBorderColor(TColor value) { SetColor(FBorderColor, value); }
  TColor GetButtonColor() const;
  void SetButtonColor(TColor value) { SetColor(FButtonColor, value); }
  TColor GetMouseOverBorderColor() const;
  void SetMouseOverBorderColor(TColor value) { SetColor(FMouseOverBorderColor, value); }
  TColor GetMouseOverButtonColor() const;
  void SetMouseOverButtonColor(TColor value) { SetColor(FMouseOverButtonColor, value); }
  TColor GetMouseDownBorderColor() const;
  void SetMouseDownBorderColor(TColor value) { SetColor(FMouseDownBorderColor, value); }
  TColor GetMouseDownButtonColor() const;
  void SetMouseDownButtonColor(TColor value) { SetColor(FMouseDownButtonColor, value); }
  TColor GetDisabledColor() const;
  void SetDisabledColor(TColor value) { SetColor(FDisabledColor, value); }
  TCursor GetCursor() const;
  void SetCursor(TCursor value) { Setter(FCursor, value); }

  // The last drawing had an active button under the mouse.
  bool HasHighlighted() const { return FHasHighlighted; }
  TNXDisplayButtonImages& GetButtonImages() { return FButtonImages; }
  // A copy: a button's change refills the list.
  std::vector<TNXBasicDisplayToolBarButton*> GetButtonList() const { return FButtonList; }
  // Reloads the glyph strip and recolours the four lists from the bar's colours.
  void UpdateColors();
  // Releases every pressed button (for when a dialog swallows the mouse release).
  void Hide();
  int GetVisibleButtonCount() const;
  void InvalidateBar();

  virtual TSize GetButtonSize() const = 0;
  virtual int GetToolBarLeft() const = 0;
  virtual int GetToolBarTop() const = 0;
  virtual int GetCountRows() const { return 2; }
  // The bar's corner for `shown` buttons; by default (GetToolBarLeft, GetToolBarTop).
  virtual TPoint GetToolBarCorner(int /*shown*/) const {
    return {GetToolBarLeft(), GetToolBarTop()};
  }
  // Refreshes the buttons' code states, then draws every shown button.
  virtual void Draw(TRBCanvas& canvas);

  bool IsVisible() const override { return GetVisible(); }
  TRect GetDrawRect() const override;
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside) override;
  void MouseEnter() override;
  void MouseLeave() override;

 protected:
  // Buttons per row for `shown` buttons; 0 when none is shown.
  int RowLength(int shown) const;
  // The shown buttons with their rectangles, in list order.
  std::vector<std::pair<TNXBasicDisplayToolBarButton*, TRect>> Layout() const;
  // Sets the buttons' code-controlled states from the owner; before each drawing.
  virtual void UpdateButtonStates() {}
  bool ViewLocked() const { return FViewLocked; }
  const TRect& ViewRect() const { return FViewRect; }
  void InvalidateRect(const TRect& rect);

  std::vector<TNXBasicDisplayToolBarButton*> FButtonList;

 private:
  void SetColor(TColor& field, TColor value);

  bool FVisible = true;
  bool FAutoHide = true;
  TNXDisplayButtonImages FButtonImages;
  TNXBasicDisplayToolBarButton* FCurrentButton = nullptr;
  bool FHasHighlighted = false;
  TColor FGlyphColor = clYellow;
  TColor FBorderColor = clGreen;
  TColor FButtonColor = clBlack;
  TColor FMouseOverBorderColor = clLime;
  TColor FMouseOverButtonColor = clGreen;
  TColor FMouseDownBorderColor = clYellow;
  TColor FMouseDownButtonColor = clOlive;
  TColor FDisabledColor = clGreen;
  TCursor FCursor = crHandPoint;
  TRect FViewRect;
  bool FViewLocked = false;
};

// A user-defined button of the main toolbar: glyph 18 unless given images, acting only through
// its OnClick. The item publishes the properties of the button it carries.
class TNXCustomDisplayToolBarButton : public TLockCollectionItem {
 public:
  explicit TNXCustomDisplayToolBarButton(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXBasicDisplayToolBarButton& Button() { return FButton; }

  bool GetVisible() const { return FButton.GetVisible(); }
  void SetVisible(bool value) { FButton.SetVisible(value); }
  bool GetEnabled() const { return FButton.GetEnabled(); }
  void SetEnabled(bool value) { FButton.SetEnabled(value); }
  TNXDisplayToolBarButtonImage* GetImage() { return FButton.GetImage(); }
  void SetOnMouseEnter(TNXToolBarButtonNotifyEvent value) {
    FButton.SetOnMouseEnter(std::move(value));
  }
  void SetOnMouseLeave(TNXToolBarButtonNotifyEvent value) {
    FButton.SetOnMouseLeave(std::move(value));
  }
  void SetOnMouseDown(TNXToolBarButtonMouseEvent value) {
    FButton.SetOnMouseDown(std::move(value));
  }
  void SetOnMouseUp(TNXToolBarButtonMouseEvent value) { FButton.SetOnMouseUp(std::move(value)); }
  void SetOnClick(TNXToolBarButtonClickEvent value) { FButton.SetOnClick(std::move(value)); }

 private:
  TNXBasicDisplayToolBarButton FButton;
};

class TNXCustomDisplayToolBarButtons : public TTypedCollection<TNXCustomDisplayToolBarButton> {
 public:
  using TTypedCollection::TTypedCollection;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// The main toolbar's buttons: fourteen built-ins sharing the bar's lock.
class TNXDisplayToolBarButtons : public TLockPersistent {
 public:
  // `actions` are the built-in actions in button order (Run .. XYZoomOn).
  TNXDisplayToolBarButtons(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange,
                           const std::array<std::function<void()>, 14>& actions);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXToolBarButtonSize* GetSize() { return &FSize; }
  void SetSize(const TNXToolBarButtonSize& value) { FSize.Assign(value); }
  TNXCustomDisplayToolBarButtons* GetCustom() { return &FCustom; }
  void SetCustom(const TNXCustomDisplayToolBarButtons& value) { FCustom.Assign(value); }
#define NX_TOOLBAR_BUTTON(Name)                          \
  TNXDisplayToolBarButton* Get##Name() {                 \
    return &F##Name;                                     \
  }                                                      \
  void Set##Name(const TNXDisplayToolBarButton& value) { \
    F##Name.Assign(value);                               \
  }
  NX_TOOLBAR_BUTTON(Run)
  NX_TOOLBAR_BUTTON(Hold)
  NX_TOOLBAR_BUTTON(ZoomMode)
  NX_TOOLBAR_BUTTON(PanMode)
  NX_TOOLBAR_BUTTON(Copy)
  NX_TOOLBAR_BUTTON(Print)
  NX_TOOLBAR_BUTTON(Save)
  NX_TOOLBAR_BUTTON(Setup)
  NX_TOOLBAR_BUTTON(ZoomIn)
  NX_TOOLBAR_BUTTON(ZoomOut)
  NX_TOOLBAR_BUTTON(ZoomOff)
  NX_TOOLBAR_BUTTON(ZoomPrevious)
  NX_TOOLBAR_BUTTON(ZoomNext)
  NX_TOOLBAR_BUTTON(XYZoomOn)
#undef NX_TOOLBAR_BUTTON

  // The custom buttons in collection order, then the built-ins in list order.
  std::vector<TNXBasicDisplayToolBarButton*> Items();
  TSize SizeValue() const {
    return {FSize.GetWidth(), FSize.GetHeight()};
  }

 private:
  TNXToolBarButtonSize FSize;
  TNXCustomDisplayToolBarButtons FCustom;
  TNXDisplayToolBarButton FRun, FHold, FZoomMode, FPanMode, FCopy, FPrint, FSave, FSetup, FZoomIn,
      FZoomOut, FZoomOff, FZoomPrevious, FZoomNext, FXYZoomOn;
};

// The display's main toolbar, top right by default. Its code states follow the display: Run
// while held, Hold otherwise; ZoomMode while panning, PanMode otherwise; the zoom buttons
// while the display can zoom that way.
class TNXDisplayToolBar : public TNXBasicDisplayToolBar {
 public:
  TNXDisplayToolBar(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXToolBarPosition* GetPosition() { return &FPosition; }
  void SetPosition(const TNXToolBarPosition& value) { FPosition.Assign(value); }
  TNXDisplayToolBarButtons* GetButtons() { return &FButtons; }
  void SetButtons(const TNXDisplayToolBarButtons& value) { FButtons.Assign(value); }
  int GetCountRows() const override;
  // Clamped to 1..100.
  void SetCountRows(int value);

  TSize GetButtonSize() const override;
  int GetToolBarLeft() const override;
  int GetToolBarTop() const override;
  TPoint GetToolBarCorner(int shown) const override;

 protected:
  void UpdateButtonStates() override;

 private:
  // The reference area of the position: the plot area or the data view.
  TRect HostRect() const;
  void PopulateButtonList();
  void HoldClick();
  // Print and Save hold the display while their dialog is open and restore Hold on every
  // path; their errors go to the dialogs' ShowError.
  void PrintClick();
  void SaveClick();

  int FCountRows = 2;
  TNXToolBarPosition FPosition;
  TNXDisplayToolBarButtons FButtons;
};

class TNXDisplayAxis;

// An axis bar's buttons: ZoomIn, ZoomOut, ZoomOff and ZoomOneDir, sharing the bar's lock.
class TNXAxisToolBarButtons : public TLockPersistent {
 public:
  // `actions` in button order.
  TNXAxisToolBarButtons(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange,
                        const std::array<std::function<void()>, 4>& actions);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXToolBarButtonSize* GetSize() { return &FSize; }
  void SetSize(const TNXToolBarButtonSize& value) { FSize.Assign(value); }
  TNXDisplayToolBarButton* GetZoomIn() { return &FZoomIn; }
  void SetZoomIn(const TNXDisplayToolBarButton& value) { FZoomIn.Assign(value); }
  TNXDisplayToolBarButton* GetZoomOut() { return &FZoomOut; }
  void SetZoomOut(const TNXDisplayToolBarButton& value) { FZoomOut.Assign(value); }
  TNXDisplayToolBarButton* GetZoomOff() { return &FZoomOff; }
  void SetZoomOff(const TNXDisplayToolBarButton& value) { FZoomOff.Assign(value); }
  TNXDisplayToolBarButton* GetZoomOneDir() { return &FZoomOneDir; }
  void SetZoomOneDir(const TNXDisplayToolBarButton& value) { FZoomOneDir.Assign(value); }

  std::vector<TNXBasicDisplayToolBarButton*> Items() {
    return {&FZoomIn, &FZoomOut, &FZoomOff, &FZoomOneDir};
  }
  TSize SizeValue() const { return {FSize.GetWidth(), FSize.GetHeight()}; }

 private:
  TNXToolBarButtonSize FSize;
  TNXDisplayToolBarButton FZoomIn, FZoomOut, FZoomOff, FZoomOneDir;
};

// An axis's own bar: a column on a vertical axis, a row on a horizontal one, at the axis's
// outer edge and the data view's start. Its buttons zoom that axis alone (with an undo step),
// and ZoomOneDir sets the display's zoom mode to the axis's direction.
class TNXAxisToolBar : public TNXBasicDisplayToolBar {
 public:
  explicit TNXAxisToolBar(TNXDisplayAxis& axis);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXAxisToolBarButtons* GetButtons() { return &FButtons; }
  void SetButtons(const TNXAxisToolBarButtons& value) { FButtons.Assign(value); }

  TSize GetButtonSize() const override { return FButtons.SizeValue(); }
  int GetToolBarLeft() const override;
  int GetToolBarTop() const override;
  int GetCountRows() const override;
  // Visible, and the axis is.
  bool IsVisible() const override;

 protected:
  void UpdateButtonStates() override;

 private:
  TNXDisplayAxis& FAxis;
  TNXAxisToolBarButtons FButtons;
};
