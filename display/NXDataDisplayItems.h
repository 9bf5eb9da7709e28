// The bases of the items a data display draws over its plot (cursors, cursor links, markers,
// labels, zones, channels), and the highlight settings and record they read.
//
//   class                                   adds
//   TNXDisplayCollectionItem                Tag; what the legend and highlighting ask of an item
//   TNXDisplaySelectableCollectionItem      mouse events (OnMouseDown, then OnClick for left)
//   TNXOptionalDisplayCollectionItem        Visible
//   TNXOptionalAxesDisplayCollectionItem    one X and one Y axis, value-to-pixel, "AxisIndex_"
//   TNXOptionalAxesCursorDisplayCollectionItem  MouseCursor
//
//   TNXDisplayItemHighlighting              per item kind: legend / mouse highlighting, colour
//   TNXDisplayHighlighting                  the display's `Highlighting` (one per kind)
//   TNXHighlightInfo                        what is highlighted, dragged, pressed right now
//
// Ownership: collections own their items. The item's display is the nearest component up the
// owner chain that is a data display (none: the item skips every call to it). Every other
// reference is non-owning and the side that dies removes it: an item leaves its axes' lists,
// and its destructor clears every field of the display's TNXHighlightInfo that names it.
//
// Threading: GUI thread only. Setters take the item's write lock (the collection's lock).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "NXDataDisplay.h"
#include "NXDisplayAxis.h"
#include "RBControl.h"

class TNXDisplayCollectionItem;
class TNXDisplaySelectableCollectionItem;

// The data display that owns `collection` (followed through owning items and views), or null.
TNXDataDisplay* NXFindItemDisplay(const TLockCollection& collection);

// Value-to-pixel of an overlay item along its X axis: linear over (E - 1) pixels, E the rect's
// width (height when `vertical`), from its Left (Top when `vertical`), `min` first unless
// `reversed` puts `max` there; `log` uses the signed logarithm and `factor` (the X transform
// factor, negated by the caller). Ties round to even; the result saturates at the int range.
int NXXValueToPixel(double value, bool log, bool reversed, bool vertical, const TRect& rect,
                    double min, double max, double factor, double range);
// The same along the Y axis: over E pixels (the height, the width when `vertical`), from the
// top down unless `reversed`.
int NXYValueToPixel(double value, bool log, bool reversed, bool vertical, const TRect& rect,
                    double min, double max, double factor, double range);
// Their inverses: the value a pixel stands for, which maps back to that same pixel, so that a
// drag that ends where it began moves nothing. A view without extent (or a zero log factor)
// answers `min`.
double NXXPixelToValue(int pixel, bool log, bool reversed, bool vertical, const TRect& rect,
                       double min, double max, double factor, double range);
double NXYPixelToValue(int pixel, bool log, bool reversed, bool vertical, const TRect& rect,
                       double min, double max, double factor, double range);
// Rounds to the nearest integer, ties to even, saturating at the int range (NaN gives 0).
int NXRoundSaturated(double value);

// ---------------------------------------------------------------------------------------------
// Highlight settings

// On/off and colour of one kind of highlighting (red by default).
class TNXDisplayOptionalHighlighting : public TLockPersistent {
 public:
  TNXDisplayOptionalHighlighting(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const;
  void SetEnabled(bool value) { Setter(FEnabled, value); }
  TColor GetColor() const;
  void SetColor(TColor value) { Setter(FColor, value); }

 private:
  bool FEnabled = true;
  TColor FColor = TColor(255);
};

// The highlighted data point under the mouse: its tool-tip label and whether it takes the
// channel's colour. Every change runs the display's UpdateHighlighting.
class TNXChannelMouseHitPoint : public TNXDisplayOptionalHighlighting {
 public:
  TNXChannelMouseHitPoint(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXOptionalLabel* GetPointLabel() { return &FPointLabel; }
  void SetPointLabel(const TNXOptionalLabel& value) { FPointLabel.Assign(value); }
  bool GetUseChannelColor() const;
  void SetUseChannelColor(bool value) { Setter(FUseChannelColor, value); }

 private:
  TNXOptionalLabel FPointLabel;
  bool FUseChannelColor = true;
};

// Highlighting of one item kind. The stored names keep their historic spelling.
class TNXDisplayItemHighlighting : public TLockPersistent {
 public:
  // Every change runs the display's UpdateHighlighting.
  TNXDisplayItemHighlighting(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The legend shows the highlighted item's entry highlighted; IsHighlighted needs it.
  bool GetHiglightLegendButton() const;
  void SetHiglightLegendButton(bool value) { Setter(FHiglightLegendButton, value); }
  // Pointing at an item in the legend highlights it.
  bool GetHiglightFromLegend() const;
  void SetHiglightFromLegend(bool value) { Setter(FHiglightFromLegend, value); }
  // The mouse highlights items of the kind.
  bool GetHiglightFromMouse() const;
  void SetHiglightFromMouse(bool value) { Setter(FHiglightFromMouse, value); }
  TColor GetColor() const;
  void SetColor(TColor value) { Setter(FColor, value); }
  // The display tests the kind under the mouse only while this holds (legend button or mouse).
  bool GetMouseHighlighting() const;

 private:
  bool FHiglightLegendButton = true;
  bool FHiglightFromLegend = true;
  bool FHiglightFromMouse = true;
  TColor FColor = TColor(0x00FF00);
};

// The display's `Highlighting`. Setting a member copies into it and runs UpdateHighlighting.
class TNXDisplayHighlighting : public TLockPersistent {
 public:
  TNXDisplayHighlighting(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayItemHighlighting* GetMarkers() { return &FMarkers; }
  void SetMarkers(const TNXDisplayItemHighlighting& value) { AssignMember(FMarkers, value); }
  TNXDisplayItemHighlighting* GetCursors() { return &FCursors; }
  void SetCursors(const TNXDisplayItemHighlighting& value) { AssignMember(FCursors, value); }
  TNXDisplayItemHighlighting* GetLabels() { return &FLabels; }
  void SetLabels(const TNXDisplayItemHighlighting& value) { AssignMember(FLabels, value); }
  TNXDisplayItemHighlighting* GetCursorLinks() { return &FCursorLinks; }
  void SetCursorLinks(const TNXDisplayItemHighlighting& value) {
    AssignMember(FCursorLinks, value);
  }
  TNXChannelMouseHitPoint* GetMouseHitPoint() { return &FMouseHitPoint; }
  void SetMouseHitPoint(const TNXChannelMouseHitPoint& value) {
    AssignMember(FMouseHitPoint, value);
  }
  TNXDisplayItemHighlighting* GetZones() { return &FZones; }
  void SetZones(const TNXDisplayItemHighlighting& value) { AssignMember(FZones, value); }
  TNXDisplayItemHighlighting* GetEllipses() { return &FEllipses; }
  void SetEllipses(const TNXDisplayItemHighlighting& value) { AssignMember(FEllipses, value); }

  // Copies all members, then runs UpdateHighlighting once more.
  void Assign(const TPersistent& source) override;

 private:
  void AssignMember(TPersistent& member, const TPersistent& value);

  TNXBasicDataDisplay& FDisplay;
  TNXDisplayItemHighlighting FMarkers;
  TNXDisplayItemHighlighting FCursors;
  TNXDisplayItemHighlighting FLabels;
  TNXDisplayItemHighlighting FCursorLinks;
  TNXChannelMouseHitPoint FMouseHitPoint;
  TNXDisplayItemHighlighting FZones;
  TNXDisplayItemHighlighting FEllipses;
};

// The item kinds the legend can highlight; each has one slot in TNXHighlightInfo.
enum class TNXHighlightKind { hkZone, hkCursor, hkCursorLink, hkTextLabel, hkMarkerGroup };

// What is highlighted, dragged or pressed at the moment. Non-owning pointers, owned by the
// display; an item clears every slot naming it when it is destroyed (Forget).
class TNXHighlightInfo {
 public:
  // The item the mouse highlights (cursor, link, marker group, zone, label); null clears it.
  TNXDisplayCollectionItem* GetHighlightedItem() const { return FHighlightedItem; }
  void SetHighlightedItem(TNXDisplayCollectionItem* item) { FHighlightedItem = item; }
  // The marker under the mouse inside the highlighted group; null clears it.
  TNXDisplayCollectionItem* GetHighlightedMarker() const { return FHighlightedMarker; }
  void SetHighlightedMarker(TNXDisplayCollectionItem* marker) { FHighlightedMarker = marker; }

  // The item of `kind` highlighted from outside (the legend); null clears it.
  TNXDisplayCollectionItem* GetLegendHighlight(TNXHighlightKind kind) const {
    return FLegendHighlights[Slot(kind)];
  }
  void SetLegendHighlight(TNXHighlightKind kind, TNXDisplayCollectionItem* item) {
    FLegendHighlights[Slot(kind)] = item;
  }

  // The highlighted or dragged cursor moves along X (V), along Y (H).
  bool GetVMoveCursor() const { return FVMoveCursor; }
  bool GetHMoveCursor() const { return FHMoveCursor; }
  void SetCursorMove(bool vMove, bool hMove) {
    FVMoveCursor = vMove;
    FHMoveCursor = hMove;
  }
  // The same for a cursor link.
  bool GetVMoveCursorLink() const { return FVMoveCursorLink; }
  bool GetHMoveCursorLink() const { return FHMoveCursorLink; }
  void SetCursorLinkMove(bool vMove, bool hMove) {
    FVMoveCursorLink = vMove;
    FHMoveCursorLink = hMove;
  }

  // The cursor, link and marker the mouse drags (null: none).
  TNXDisplayCollectionItem* GetDraggedCursor() const { return FDraggedCursor; }
  void BeginCursorDrag(TNXDisplayCollectionItem* cursor) { FDraggedCursor = cursor; }
  void EndCursorDrag() { FDraggedCursor = nullptr; }
  TNXDisplayCollectionItem* GetDraggedLink() const { return FDraggedLink; }
  void BeginLinkDrag(TNXDisplayCollectionItem* link) { FDraggedLink = link; }
  void EndLinkDrag() { FDraggedLink = nullptr; }
  TNXDisplayCollectionItem* GetDraggedMarker() const { return FDraggedMarker; }
  void BeginMarkerDrag(TNXDisplayCollectionItem* marker, const TNXRealPoint& position) {
    FDraggedMarker = marker;
    FDraggedMarkerPosition = position;
  }
  void EndMarkerDrag() { FDraggedMarker = nullptr; }
  // Where the dragged marker would land, in data units.
  const TNXRealPoint& GetDraggedMarkerPosition() const { return FDraggedMarkerPosition; }
  void SetDraggedMarkerPosition(const TNXRealPoint& position) { FDraggedMarkerPosition = position; }

  // The link whose selection area got the mouse button.
  TNXDisplayCollectionItem* GetSelectionMouseDownLink() const { return FSelectionMouseDownLink; }
  void SetSelectionMouseDownLink(TNXDisplayCollectionItem* link) { FSelectionMouseDownLink = link; }
  // The item that got a mouse-down and waits for the mouse-up.
  TNXDisplaySelectableCollectionItem* GetMouseDownElement() const { return FMouseDownElement; }
  void SetMouseDownElement(TNXDisplaySelectableCollectionItem* item) { FMouseDownElement = item; }

  // `item` is highlighted by the mouse, highlighted from the legend as a `kind`, or dragged.
  bool IsNamed(const TNXDisplayCollectionItem* item, TNXHighlightKind kind) const;

  // The mouse left the display: the mouse and legend highlights go; move flags, dragged and
  // pressed items stay.
  void MouseLeave();
  // Clears every slot that names `item`.
  void Forget(const TNXDisplayCollectionItem* item);

 private:
  static constexpr std::size_t kKindCount = 5;
  static std::size_t Slot(TNXHighlightKind kind) { return static_cast<std::size_t>(kind); }

  TNXDisplayCollectionItem* FHighlightedItem = nullptr;
  TNXDisplayCollectionItem* FHighlightedMarker = nullptr;
  std::array<TNXDisplayCollectionItem*, kKindCount> FLegendHighlights{};
  bool FVMoveCursor = false;
  bool FHMoveCursor = false;
  bool FVMoveCursorLink = false;
  bool FHMoveCursorLink = false;
  TNXDisplayCollectionItem* FDraggedCursor = nullptr;
  TNXDisplayCollectionItem* FDraggedLink = nullptr;
  TNXDisplayCollectionItem* FDraggedMarker = nullptr;
  TNXRealPoint FDraggedMarkerPosition;
  TNXDisplayCollectionItem* FSelectionMouseDownLink = nullptr;
  TNXDisplaySelectableCollectionItem* FMouseDownElement = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Item bases

class TNXDisplayCollectionItem : public TRBNamedCollectionItem {
 public:
  explicit TNXDisplayCollectionItem(TLockCollection& collection);
  // Clears the display's highlight record of this item.
  ~TNXDisplayCollectionItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetTag() const;
  void SetTag(int value) { Setter(FTag, value); }

  // The owning data display; null when there is none or it is being destroyed.
  TNXDataDisplay* GetDisplay() const;

  virtual TColor GetLegendColor() const { return TColor(255); }
  virtual bool GetHasLegendPen() const { return false; }
  // The pen of the display's background-bitmap canvas (null without a display).
  virtual const TPen* GetLegendPen() const;
  virtual bool GetHasLegendBrush() const { return false; }
  // The brush of the display's background-bitmap canvas (null without a display).
  virtual const TBrush* GetLegendBrush() const;
  // False: nothing drawn, the legend draws its default symbol.
  virtual bool DrawLegendSymbol(TRBCanvas& /*canvas*/, int /*x*/, int /*y*/) { return false; }
  virtual bool IsVisible() const { return true; }
  virtual bool IsHighlighted() const { return false; }
  virtual void SetHighlighted(bool /*value*/) {}
  virtual bool IsDragged() const { return false; }

 protected:
  // Re-renders the display.
  void NameChanged() override;
  // The display's highlight settings and record; null without a display.
  TNXDisplayHighlighting* Highlighting() const;
  TNXHighlightInfo* HighlightInfo() const;

 private:
  TNXDataDisplay* FDisplay;
  int FTag = 0;
};

using TNXItemNotifyEvent = std::function<void(TNXDisplaySelectableCollectionItem* sender)>;
using TNXItemMouseEvent = std::function<void(TNXDisplaySelectableCollectionItem* sender,
                                             TMouseButton button, TShiftState shift, int x, int y)>;

// An item that takes the mouse. A handler may delete the item: the call then ends at once.
class TNXDisplaySelectableCollectionItem : public TNXDisplayCollectionItem {
 public:
  explicit TNXDisplaySelectableCollectionItem(TLockCollection& collection);
  ~TNXDisplaySelectableCollectionItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void SetOnMouseEnter(TNXItemNotifyEvent value) { FOnMouseEnter = std::move(value); }
  void SetOnMouseLeave(TNXItemNotifyEvent value) { FOnMouseLeave = std::move(value); }
  void SetOnMouseDown(TNXItemMouseEvent value) { FOnMouseDown = std::move(value); }
  void SetOnMouseUp(TNXItemMouseEvent value) { FOnMouseUp = std::move(value); }
  void SetOnClick(TNXItemNotifyEvent value) { FOnClick = std::move(value); }

  // OnMouseEnter / OnMouseLeave.
  virtual void MouseEnter();
  virtual void MouseLeave();
  // OnMouseDown, then OnClick for the left button.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  // OnMouseUp only.
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

 protected:
  // Runs `event` (a copy) with the item as sender; false when the handler deleted the item.
  template <class F, class... A>
  bool Fire(const F& event, A... args);
  // An OnMouseDown, OnMouseUp or OnClick handler is set.
  bool HasAnyMouseHandler() const { return FOnMouseDown || FOnMouseUp || FOnClick; }

  // Cleared when the item dies, so that a running event call can tell.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);

 private:
  TNXItemNotifyEvent FOnMouseEnter;
  TNXItemNotifyEvent FOnMouseLeave;
  TNXItemMouseEvent FOnMouseDown;
  TNXItemMouseEvent FOnMouseUp;
  TNXItemNotifyEvent FOnClick;
};

class TNXOptionalDisplayCollectionItem : public TNXDisplaySelectableCollectionItem {
 public:
  using TNXDisplaySelectableCollectionItem::TNXDisplaySelectableCollectionItem;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  // The published writer: SetVisible.
  void SetVisibleValue(bool value) { SetVisible(value); }
  // Runs NameChanged (a repaint) only on a change.
  virtual void SetVisible(bool value);
  bool IsVisible() const override { return GetVisible(); }

 private:
  bool FVisible = true;
};

// An item drawn against one X and one Y axis; unbound, the display's main axes.
class TNXOptionalAxesDisplayCollectionItem : public TNXOptionalDisplayCollectionItem,
                                             public INXOptionalAxesDisplayCollectionItem {
 public:
  explicit TNXOptionalAxesDisplayCollectionItem(TLockCollection& collection);
  // Leaves its axes' lists; marks the display for a new layout.
  ~TNXOptionalAxesDisplayCollectionItem() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The bound axis, or the display's main one (null when neither is a display axis).
  TNXDisplayAxis* GetXAxis() const;
  TNXDisplayAxis* GetYAxis() const;
  // Nothing when already bound; otherwise leaves the old axis's list, stores the axis and its
  // index, joins the new list and re-renders.
  void SetXAxis(TNXDisplayAxis* value);
  void SetYAxis(TNXDisplayAxis* value);
  // Binds the display's axis of that index when there is one; otherwise nothing.
  void SetXAxisIndex(int value);
  void SetYAxisIndex(int value);

  // The form value "AxisIndex_": [Y index, X index]; written only when either is not 0. An
  // index without an axis yet is kept and bound by PopulateLink.
  std::vector<int> GetAxisIndexes() const;
  void SetAxisIndexes(std::vector<int> value);
  bool IsAxisIndexesStored() const;

  // INXOptionalAxesDisplayCollectionItem
  TLockCollectionItem& GetInstance() override { return *this; }
  void RemoveAxis(TNXDisplayAxis* axis) override;
  void PopulateLink() override;

  // The pixel of a value over `rect` (the data view), see NXXValueToPixel / NXYValueToPixel,
  // and back; the log scale and the direction (`Reversed`) are the item's axes'.
  int XValueToPixel(double value, bool vertical, const TRect& rect, double min, double max,
                    double factor, double range) const;
  int YValueToPixel(double value, bool vertical, const TRect& rect, double min, double max,
                    double factor, double range) const;
  double XPixelToValue(int pixel, bool vertical, const TRect& rect, double min, double max,
                       double factor, double range) const;
  double YPixelToValue(int pixel, bool vertical, const TRect& rect, double min, double max,
                       double factor, double range) const;

 private:
  TNXDisplayAxis* FXAxis = nullptr;
  int FXAxisIndex = 0;
  TNXDisplayAxis* FYAxis = nullptr;
  int FYAxisIndex = 0;
};

class TNXOptionalAxesCursorDisplayCollectionItem : public TNXOptionalAxesDisplayCollectionItem {
 public:
  using TNXOptionalAxesDisplayCollectionItem::TNXOptionalAxesDisplayCollectionItem;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TCursor GetMouseCursor() const;
  void SetMouseCursor(TCursor value) { Setter(FMouseCursor, value); }

 private:
  TCursor FMouseCursor = crDefault;
};

// ---------------------------------------------------------------------------------------------

template <class F, class... A>
bool TNXDisplaySelectableCollectionItem::Fire(const F& event, A... args) {
  if (!event) return true;
  const F handler = event;  // the item, and so `event`, may go during the call
  const std::shared_ptr<bool> alive = FAlive;
  handler(this, args...);
  return *alive;
}
