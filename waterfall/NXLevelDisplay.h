// The level colour scale of the waterfall: a level (a magnitude minus the scale's bottom) becomes
// a colour from the built-in rainbow, grey levels or the user's colour list.
//
//   what you want                                   which call
//   a colour for the view's bar or the mouse hint   ValueToColor (TColor, $00BBGGRR)
//   a colour for a waterfall pixel                  ValueToColorGBR (pixel order, $00RRGGBB)
//   grey levels instead of colours                  SetGrayScale
//   the user's own colours                          GetColors()->Add(), item SetColor
//
// Every mapping takes the level and the width of the scale (top minus bottom). It is total: the
// level is clamped into the interval between 0 and the width (either order, NaN counting as 0),
// and a width that is 0 or not finite (for the user colours, beyond the single-precision range)
// gives the colour at the bottom of the scale, except in
// DefaultValueToColor, which maps a width of 0 to the middle of the rainbow. Rounding is half
// to even throughout.
//
// Threading: GUI thread only (painting, the property setters and the dialogs). The mappings take
// no lock and allocate nothing; the setters take the display's lock through the setter pattern.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Collection.h"
#include "NXDataDisplay.h"
#include "NXDisplayAxis.h"
#include "NXDisplayToolBar.h"

class TNXBasicLevelDisplayLevelView;

// The bottom or the top of the level scale.
using TNXLevelFunc = std::function<double()>;
// The level under a plot pixel.
using TNXGetValueAtFunc = std::function<double(int x, int y)>;

// The fifteen colours new user colours are chosen from, in the order they are tried.
const std::vector<TColor>& GetLevelPalette();

// One user colour of the scale. Color is always stored; a change redraws the whole waterfall.
class TNXLevelDisplayColor : public TLockCollectionItem {
 public:
  explicit TNXLevelDisplayColor(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TColor GetColor() const;
  void SetColor(TColor value);

 private:
  TColor FColor = clBlack;
};

// The user's colours, bottom of the scale first. Any change of the list rebuilds the view's
// colour cache and redraws; a new item takes the least used palette colour.
class TNXLevelDisplayColors : public TTypedCollection<TNXLevelDisplayColor> {
 public:
  TNXLevelDisplayColors(TNXBasicLevelDisplayLevelView& owner,
                        std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXBasicLevelDisplayLevelView& GetView() const { return FView; }
  // The number of items other than `otherItem` whose Color is `color`.
  int GetCountOfColor(const TLockCollectionItem* otherItem, TColor color) const;
  // The first palette colour used by the fewest other items (red when the palette is empty).
  TColor GetLeastUsedColor(const TLockCollectionItem* newItem,
                           const std::vector<TColor>& palette) const;

 protected:
  void ItemAdded(TLockCollectionItem& item) override;
  void Update(TLockCollectionItem* item) override;

 private:
  TNXBasicLevelDisplayLevelView& FView;
};

// The look of the level axis: line colour, tick font and text precision, scale mode. A change
// lays the owner display out again.
class TNXBasicLevelAxis : public TLockPersistent {
 public:
  TNXBasicLevelAxis(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TColor GetColor() const;
  void SetColor(TColor value) { Setter(FColor, value); }
  TNXDisplayFont* GetFont() { return &FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  int GetPrecision() const;
  void SetPrecision(int value);  // kept within 0 .. 18
  bool GetFixedPrecision() const;
  void SetFixedPrecision(bool value) { Setter(FFixedPrecision, value); }
  bool GetVisible() const;
  void SetVisible(bool value) { Setter(FVisible, value); }
  TNXScaleMode GetScaleMode() const;
  void SetScaleMode(TNXScaleMode value) { Setter(FScaleMode, value); }

 protected:
  TNXBasicDataDisplay& FDisplay;

 private:
  TColor FColor = clWhite;
  TNXDisplayFont FFont;
  int FPrecision = 3;
  bool FFixedPrecision = false;
  bool FVisible = true;
  TNXScaleMode FScaleMode = TNXScaleMode::smLinear;
};

// The level axis with the range settings its owner keeps for the waterfall, and the custom tick
// label event. TickText is write-only: a label handler writes the text that replaces the label.
class TNXLevelAxis : public TNXBasicLevelAxis {
 public:
  using TNXBasicLevelAxis::TNXBasicLevelAxis;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetAutoscale() const;
  void SetAutoscale(bool value) { Setter(FAutoscale, value); }
  double GetMin() const;
  void SetMin(double value) { Setter(FMin, value); }
  double GetMax() const;
  void SetMax(double value) { Setter(FMax, value); }
  TNXCustomAxisLabelEvent GetOnCustomLabel() const;
  void SetOnCustomLabel(TNXCustomAxisLabelEvent value);
  void SetTickText(std::string value);

  // Clears the written flag before a label handler runs; true and the text when it wrote one.
  void ClearNewText();
  bool TakeNewText(std::string& text) const;

 private:
  bool FAutoscale = true;
  double FMin = 0;
  double FMax = 1000;
  TNXCustomAxisLabelEvent FOnCustomLabel;
  bool FNewText = false;
  std::string FNewTickText;
};

// The caption label of the level view: bold 10 points, white, visible.
class TNXBasicLevelDisplayLabel : public TNXBasicOptionalLabel {
 public:
  TNXBasicLevelDisplayLabel(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TNXLevelDisplayLabel : public TNXBasicLevelDisplayLabel {
 public:
  using TNXBasicLevelDisplayLabel::TNXBasicLevelDisplayLabel;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetText() const;
  void SetText(std::string value) { Setter(FText, std::move(value)); }

 private:
  std::string FText = "Levels";
};

// The colour-scale strip beside the waterfall's plot: a bar along the whole plot in the colours
// of the mapping, an axis with tick texts for the level range, a caption that works as a button
// (opening the owner's properties on its levels page), and a track line at the level under the
// mouse. It reads the scale's bottom and top and the level under a plot pixel through the
// providers given at construction. Stacked on the right by default.
class TNXBasicLevelDisplayLevelView : public TNXTrackingOptionalAxis {
 public:
  TNXBasicLevelDisplayLevelView(TNXDataDisplay& display, TNXLevelFunc minFunc, TNXLevelFunc maxFunc,
                                TNXGetValueAtFunc getValueAtFunc);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published.
  int GetBarWidth() const;
  void SetBarWidth(int value);  // lays the display out again
  bool GetGrayScale() const;
  void SetGrayScale(bool value);  // redraws the whole waterfall
  TNXLevelDisplayColors* GetColors() { return &FColors; }
  void SetColors(const TNXLevelDisplayColors& value) { FColors.Assign(value); }

  // The mappings. `value` is the level above the bottom, `maxValue` the width of the scale.
  TColor ValueToColor(double value, double maxValue);
  // Grey, the user colours (two or more) or the rainbow, as a pixel ($00RRGGBB). With exactly
  // one user colour the pixels show the rainbow, while ValueToColor scales that colour.
  virtual std::int32_t ValueToColorGBR(double value, double maxValue) const;
  // The rainbow: 1409 indexes, black - blue - cyan - green - yellow - red - half magenta.
  virtual TColor DefaultValueToColor(double value, double maxValue) const;
  TColor GrayColor(double value, double maxValue) const;
  // One user colour scaled from black; `value` in single precision as the callers pass it.
  TColor SingleColorScale(float value, double maxValue) const;
  // The cached colours at equal distances over the scale, in single precision; needs two.
  TColor InterpolateColor(float value, double maxValue) const;

  // Resolves the user colours to plain RGB in list order.
  void BuildColorCache();
  // Re-renders the whole display, then lays it out again.
  void FullRedraw();

  virtual TNXViewButtonSettings& GetButtonSettings() = 0;
  virtual TNXLevelAxis& GetLevelAxis() = 0;
  virtual std::string GetLevelLabelText() const = 0;
  TNXBasicLevelDisplayLabel& GetLevelLabelObject() { return *FLevelLabel; }

  // The owner calls it after rows were added or replaced, and when rows scroll under the mouse:
  // the track line follows the level under a still mouse.
  void MainViewScrolled(bool forceInvalidate);
  // Shows or hides the caption button under (x, y), swapping the display's cursor.
  void ButtonHitTest(int x, int y, bool forceInvalidate);
  bool GetLabelButtonShown() const { return FLabelButtonShown; }
  bool GetLabelButtonDown() const { return FLabelButtonDown; }
  double GetCurrentLevelValue() const { return FCurrentLevelValue; }

  // Layout and drawing.
  TSize GetDefaultSize() override;
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical, bool printing) override;
  void DrawEx(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical) override;
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside) override;
  void MouseLeave() override;

  // The axis-like view.
  int GetAxisLength() const override;
  double GetScaleRange(bool log) const override;
  int GetTickLabelSize() override;
  unsigned GetLabelSpacing() override;
  TFont& GetAxisFont() override { return *GetLevelAxis().GetFont(); }
  int GetTrackMarkSize() const override { return GetBarWidth(); }
  std::string GetTickText(double value) override;
  double GetStep() override;
  void InvalidateStep() override;
  bool GetIsVerticalAxis() const override;

 protected:
  // The caption's rectangle on the canvas, whose font is the label font.
  TRect CaptionRect(TRBCanvas& canvas, const std::string& text) const;
  void DrawAxis(TRBCanvas& canvas, int pass);
  void DrawTrackLine(TRBCanvas& canvas, int length);
  void DrawBar(TRBCanvas& canvas, int length);
  void DrawCaption(TRBCanvas& canvas, bool printing);
  // L: the plot's length along the bar, minus 1.
  int BarLength() const;
  // The wider of the tick texts of bottom and top on the display canvas (axis font set).
  int WiderTickText();

  TNXDataDisplay& FDataDisplay;
  std::unique_ptr<TNXBasicLevelDisplayLabel> FLevelLabel;
  TNXLevelFunc FMinFunc;
  TNXLevelFunc FMaxFunc;
  TNXGetValueAtFunc FGetValueAtFunc;

  // The tick-text settings as they stand, for the level range min..max; DrawAxis keeps them for
  // its walk of the ticks.
  TTickTextSettings TickTextSettings(double min, double max);

 private:
  int FBarWidth = 14;
  bool FGrayScale = false;
  TNXLevelDisplayColors FColors;
  std::vector<TColor> FCachedColors;
  bool FColorCacheValid = false;
  double FStep = 1;
  TPoint FOldMousePos = TRBCustomControl::kNoMousePos;
  double FCurrentLevelValue = -10000000;
  bool FLabelButtonShown = false;
  bool FLabelButtonDown = false;
  TColor FMouseOverBorderColor = clLime;
  TColor FMouseOverButtonColor = clGreen;
  TColor FMouseDownBorderColor = clYellow;
  TColor FMouseDownButtonColor = clOlive;
};

// The level view with its axis settings.
class TNXAxisDisplayLevelView : public TNXBasicLevelDisplayLevelView {
 public:
  TNXAxisDisplayLevelView(TNXDataDisplay& display, TNXLevelFunc minFunc, TNXLevelFunc maxFunc,
                          TNXGetValueAtFunc getValueAtFunc);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXLevelAxis* GetAxis() { return &FAxis; }
  void SetAxis(const TNXLevelAxis& value) { FAxis.Assign(value); }
  TNXLevelAxis& GetLevelAxis() override { return FAxis; }
  TNXScaleMode GetTickScaleMode() const override { return FAxis.GetScaleMode(); }
  // The formatted text, replaced by what a custom label handler writes to TickText.
  std::string GetTickText(double value) override;

 private:
  TNXLevelAxis FAxis;
};

// The level view with its caption label.
class TNXDisplayLevelView : public TNXAxisDisplayLevelView {
 public:
  TNXDisplayLevelView(TNXDataDisplay& display, TNXLevelFunc minFunc, TNXLevelFunc maxFunc,
                      TNXGetValueAtFunc getValueAtFunc);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXLevelDisplayLabel* GetLevelLabel() {
    return static_cast<TNXLevelDisplayLabel*>(FLevelLabel.get());
  }
  void SetLevelLabel(const TNXLevelDisplayLabel& value) { FLevelLabel->Assign(value); }
  std::string GetLevelLabelText() const override;
};

// The level view the waterfall creates: with the caption button's settings.
class TNXWaterfallDisplayLevelView : public TNXDisplayLevelView {
 public:
  TNXWaterfallDisplayLevelView(TNXDataDisplay& display, TNXLevelFunc minFunc, TNXLevelFunc maxFunc,
                               TNXGetValueAtFunc getValueAtFunc);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXViewButtonSettings* GetButton() { return &FButton; }
  void SetButton(const TNXViewButtonSettings& value) { FButton.Assign(value); }
  TNXViewButtonSettings& GetButtonSettings() override { return FButton; }

 private:
  TNXViewButtonSettings FButton;
};
