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

// The colour-scale strip beside the waterfall's plot: the colour mapping, and the settings it
// is drawn with. It reads the scale's bottom and top and the level under a plot pixel through the
// providers given at construction. Stacked on the right by default.
class TNXBasicLevelDisplayLevelView : public TNXOptionalView {
 public:
  TNXBasicLevelDisplayLevelView(TNXBasicDataDisplay& display, TNXLevelFunc minFunc,
                                TNXLevelFunc maxFunc, TNXGetValueAtFunc getValueAtFunc);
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

 protected:
  TNXLevelFunc FMinFunc;
  TNXLevelFunc FMaxFunc;
  TNXGetValueAtFunc FGetValueAtFunc;

 private:
  int FBarWidth = 14;
  bool FGrayScale = false;
  TNXLevelDisplayColors FColors;
  std::vector<TColor> FCachedColors;
  bool FColorCacheValid = false;
};
