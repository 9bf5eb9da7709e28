// The legend: a view (against the right edge by default) that lists a display's items in titled
// groups (marker groups, cursors, cursor links, zones, ellipses, labels, then the user's custom
// groups). Each row shows the item's symbol and name; the row under the mouse highlights its
// item in the plot, and a click on it opens the display's properties on the group's page with
// the item selected, unless the group's OnItemClick handles it (custom groups never open them).
// Rows that do not fit scroll by 10 pixels with the wheel or the two scroll buttons shown while
// the mouse is over the legend; a held button repeats after 400 ms, then every 50 ms.
//
// Geometry: the row height R is the height of "Xg" in the legend font plus 1 (at least 6); every
// size is measured with the fonts' metrics, so hit tests need no painter.
//
// Ownership: the display owns the legend; the legend owns its groups (built-in ones for its
// lifetime, custom ones with their collection item) and lists them in FGroupsList.
//
// Threading: GUI thread only (painting, mouse, the repeat timer); setters take the display's
// lock.
#pragma once

#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NXDataDisplay.h"
#include "NXDataDisplayItems.h"
#include "NXDisplayAxis.h"
#include "NXDisplayToolBar.h"

class TNXLegendView;
class TNXWaterfall;

// (the group, the row, handled)
using TNXChartItemClickEvent =
    std::function<void(TPersistent* sender, int channelIndex, bool& handled)>;

// The legend's buttons: the view button settings with the scroll buttons' own colours.
class TNXLegendViewButtonSettings : public TNXBasicViewButtonSettings {
 public:
  using TNXBasicViewButtonSettings::TNXBasicViewButtonSettings;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TColor GetGlyphColor() const;
  void SetGlyphColor(TColor value) { Setter(FGlyphColor, value); }
  TColor GetBorderColor() const;
  void SetBorderColor(TColor value) { Setter(FBorderColor, value); }
  TColor GetButtonColor() const;
  void SetButtonColor(TColor value) { Setter(FButtonColor, value); }
  TColor GetDisabledColor() const;
  void SetDisabledColor(TColor value) { Setter(FDisabledColor, value); }

 private:
  TColor FGlyphColor = TColor(0x00FFFF);
  TColor FBorderColor = TColor(0x008000);
  TColor FButtonColor = TColor(0x000000);
  TColor FDisabledColor = TColor(0x008000);
};

// One titled group of rows. The item operations answer for the row at an index.
class TNXBasicLegendGroup : public TLockPersistent {
 public:
  TNXBasicLegendGroup(TNXLegendView& owner, std::string defaultLabel);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Bold by default; an empty text shows the default label.
  TNXDisplayLabel* GetCaption() { return &FCaption; }
  void SetCaption(const TNXDisplayLabel& value) { FCaption.Assign(value); }
  bool GetVisible() const;
  void SetVisible(bool value);
  TCursor GetCursor() const;
  void SetCursor(TCursor value) { Setter(FCursor, value); }
  const TNXChartItemClickEvent& GetOnItemClick() const { return FOnItemClick; }
  void SetOnItemClick(TNXChartItemClickEvent value) { FOnItemClick = std::move(value); }

  virtual int GetItemCount() = 0;
  virtual std::string GetItemText(int index) = 0;
  virtual bool GetItemVisible(int index) = 0;
  virtual void SetItemHighlighted(int index, bool value) = 0;
  virtual bool GetItemHighlighted(int index) = 0;
  virtual bool GetItemDragged(int index) = 0;
  virtual bool DrawItemSymbol(int index, TRBCanvas& canvas, int x, int y) = 0;
  virtual TColor GetItemLegendColor(int index) = 0;
  virtual const TPen* GetItemLegendPen(int index) = 0;      // null: none
  virtual const TBrush* GetItemLegendBrush(int index) = 0;  // null: none
  virtual bool GetOpensProperties() { return true; }

  // The text the caption shows.
  std::string CaptionText() const;
  // 0 when hidden or empty; else the widest of the caption (+ 23) and the visible rows (+ 30).
  int GetDefaultSize();
  // The height the group takes; `firstDone`: a non-empty group came before (adds a gap).
  int GetHeight(bool& firstDone);
  void Draw(TRBCanvas& canvas, bool printing, int& yPos, int& lastYPos);
  // Finds the row under (x, y) unless `handled` (an earlier group took the hit); moves yPos as
  // drawing does. Answers whether this group took the hit.
  bool ButtonHitTest(int x, int y, int& yPos, bool handled);
  bool IsShown();

  int FHighlightedItemIndex = -1;
  int FMuseDownItemIndex = -1;

 protected:
  TNXLegendView& FOwner;

 private:
  TNXDisplayLabel FCaption;
  bool FVisible = true;
  TCursor FCursor = crHandPoint;
  TNXChartItemClickEvent FOnItemClick;
  std::string FDefaultLabel;
};

// A group over one of the display's item collections.
class TNXLegendGroup : public TNXBasicLegendGroup {
 public:
  TNXLegendGroup(TNXLegendView& owner, std::string defaultLabel, TLockCollection* collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetItemCount() override;
  std::string GetItemText(int index) override;
  bool GetItemVisible(int index) override;
  void SetItemHighlighted(int index, bool value) override;
  bool GetItemHighlighted(int index) override;
  bool GetItemDragged(int index) override;
  bool DrawItemSymbol(int index, TRBCanvas& canvas, int x, int y) override;
  TColor GetItemLegendColor(int index) override;
  const TPen* GetItemLegendPen(int index) override;
  const TBrush* GetItemLegendBrush(int index) override;

 protected:
  void SetCollection(TLockCollection* collection) { FLegendCollection = collection; }

 private:
  TNXDisplayCollectionItem* Item(int index) const;

  TLockCollection* FLegendCollection;
};

// A group of the user's free items: it never opens the properties.
class TNXCustomLegendGroup : public TNXLegendGroup {
 public:
  using TNXLegendGroup::TNXLegendGroup;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  bool GetOpensProperties() override { return false; }
};

// A free item of a custom group: drawn with its own pen and brush (solid red).
class TNXCustomLegendItem : public TNXDisplayCollectionItem {
 public:
  explicit TNXCustomLegendItem(TLockCollection& collection);
  ~TNXCustomLegendItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayPen* GetPen() { return &FPen; }
  void SetPen(const TPen& value) { FPen.Assign(value); }
  TNXDisplayBrush* GetBrush() { return &FBrush; }
  void SetBrush(const TBrush& value) { FBrush.Assign(value); }

  TColor GetLegendColor() const override { return FPen.GetColor(); }
  bool GetHasLegendPen() const override { return true; }
  const TPen* GetLegendPen() const override { return &FPen; }
  bool GetHasLegendBrush() const override { return true; }
  const TBrush* GetLegendBrush() const override { return &FBrush; }

 private:
  TNXDisplayPen FPen{TPenStyle::psSolid, TColor(0x0000FF)};
  TNXDisplayBrush FBrush{TBrushStyle::bsSolid, TColor(0x0000FF)};
};

class TNXLegendGroupCollection;

// One custom group: its caption and settings, and its items.
class TNXLegendGroupCollectionItem : public TLockCollectionItem {
 public:
  explicit TNXLegendGroupCollectionItem(TLockCollection& collection);
  ~TNXLegendGroupCollectionItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXCustomLegendGroup* GetLegendGroup() { return FLegendGroup.get(); }
  void SetLegendGroup(const TNXCustomLegendGroup& value) { FLegendGroup->Assign(value); }
  TTypedCollection<TNXCustomLegendItem>* GetItems() { return FItems.get(); }
  void SetItems(const TTypedCollection<TNXCustomLegendItem>& value) { FItems->Assign(value); }
  std::string GetDisplayName() const override;

 private:
  TNXLegendView& Legend() const { return FLegend; }

  // Taken at construction: the collection may be partly destroyed when the item goes.
  TNXLegendView& FLegend;
  std::unique_ptr<TTypedCollection<TNXCustomLegendItem>> FItems;
  std::unique_ptr<TNXCustomLegendGroup> FLegendGroup;
};

class TNXLegendGroupCollection : public TTypedCollection<TNXLegendGroupCollectionItem> {
 public:
  TNXLegendGroupCollection(TNXLegendView& legend, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TNXLegendView& GetLegend() const { return FLegend; }

 private:
  TNXLegendView& FLegend;
};

class TNXLegendView : public TNXOptionalView {
 public:
  static constexpr int kScrollStep = 10;
  static constexpr int kFirstRepeatMs = 400;
  static constexpr int kRepeatMs = 50;

  TNXLegendView(TNXDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  ~TNXLegendView() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Arial 8, white.
  TNXDisplayFont* GetFont() { return &FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  TNXLegendViewButtonSettings* GetButtons() { return &FButtons; }
  void SetButtons(const TNXLegendViewButtonSettings& value) { FButtons.Assign(value); }

  void AddGroup(TNXBasicLegendGroup* group) { FGroupsList.push_back(group); }
  void RemoveGroup(TNXBasicLegendGroup* group);
  const std::vector<TNXBasicLegendGroup*>& Groups() const { return FGroupsList; }
  int GetScrollPos() const { return FScrollPos; }
  // 0 none, 1 the up button, 2 the down button under the mouse.
  int GetHighlightButtonID() const { return FHighlightButtonID; }
  QTimer& RepeatTimer() { return FRepeatTimer; }
  TNXDisplayButtonImages& ButtonImages() { return FButtonImages; }

  // Row geometry of the legend font.
  int RowHeight() const;
  int TextHeight() const;
  // The sum of the groups' heights.
  int GetContentHeight();

  TSize GetDefaultSize() override;
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, bool vertical, bool printing) override;
  void InvalidateView() override;
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside) override;
  void HostMouseLeave() override;
  void MouseLeave() override;
  void MouseEnter() override;
  void MouseWheelDown(TShiftState shift, TPoint mousePos) override;
  void MouseWheelUp(TShiftState shift, TPoint mousePos) override;

  // The hit test of every mouse event (only while Buttons.Enabled).
  void LegendHitTest(int x, int y, bool& handled);
  void RepeatScroll();
  void UpdateButtonImages();

 protected:
  void ButtonsChanged();

 private:
  // Content extends below the display's bottom.
  bool HasMoreBelow();
  TRect UpButtonRect() const;
  TRect DownButtonRect() const;
  void DrawButtons(TRBCanvas& canvas, int lastYPos);
  void Scroll(int delta);

  TNXDataDisplay& FDataDisplay() const { return static_cast<TNXDataDisplay&>(GetDisplay()); }

  TNXDisplayFont FFont;
  TNXLegendViewButtonSettings FButtons;
  int FScrollPos = 0;
  TNXDisplayButtonImages FButtonImages;
  std::vector<TNXBasicLegendGroup*> FGroupsList;
  int FHighlightButtonID = 0;
  QTimer FRepeatTimer;
};

// The legend of a data display: six groups over its item collections, and custom groups. The
// display's own legend class lists the groups (FGroupsList) in the order of its properties
// pages.
class TNXDataDisplayLegendView : public TNXLegendView {
 public:
  TNXDataDisplayLegendView(TNXDataDisplay& display, TLockCollection* markerGroups,
                           TLockCollection* cursors, TLockCollection* cursorLinks,
                           TLockCollection* zones, TLockCollection* ellipses,
                           TLockCollection* labels);
  ~TNXDataDisplayLegendView() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXLegendGroup* GetMarkerGroups() { return &FMarkerGroups; }
  TNXLegendGroup* GetCursors() { return &FCursors; }
  TNXLegendGroup* GetCursorLinks() { return &FCursorLinks; }
  TNXLegendGroup* GetZones() { return &FZones; }
  TNXLegendGroup* GetEllipses() { return &FEllipses; }
  TNXLegendGroup* GetLabels() { return &FLabels; }
  void SetMarkerGroups(const TNXLegendGroup& value) { FMarkerGroups.Assign(value); }
  void SetCursors(const TNXLegendGroup& value) { FCursors.Assign(value); }
  void SetCursorLinks(const TNXLegendGroup& value) { FCursorLinks.Assign(value); }
  void SetZones(const TNXLegendGroup& value) { FZones.Assign(value); }
  void SetEllipses(const TNXLegendGroup& value) { FEllipses.Assign(value); }
  void SetLabels(const TNXLegendGroup& value) { FLabels.Assign(value); }
  TNXLegendGroupCollection* GetCustomGroups() { return FCustomGroups.get(); }
  void SetCustomGroups(const TNXLegendGroupCollection& value) { FCustomGroups->Assign(value); }

 protected:
  TNXLegendGroup FMarkerGroups;
  TNXLegendGroup FCursors;
  TNXLegendGroup FCursorLinks;
  TNXLegendGroup FZones;
  TNXLegendGroup FEllipses;
  TNXLegendGroup FLabels;

 private:
  std::unique_ptr<TNXLegendGroupCollection> FCustomGroups;
};

// The waterfall's legend: the six groups over the waterfall's collections, listed in the order
// of the first six pages of its properties (marker groups, cursors, cursor links, zones,
// ellipses, labels), so a click on a row opens the page at its group's position.
class TNXWaterfallLegendView : public TNXDataDisplayLegendView {
 public:
  explicit TNXWaterfallLegendView(TNXWaterfall& owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};
