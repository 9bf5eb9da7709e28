// The overlay items of the waterfall: cursors that also send what they point at on two output
// pins, and marker groups whose markers can be joined by a line and scroll with the history.
// The waterfall's other overlays (cursor links, labels, zones, ellipses) are the display's own
// collections, named here under the waterfall's type names.
//
//   what you want                                      which call
//   the row / the bin course under a cursor, as sent   TNXWaterfallCursor::UpdateOutputs
//   how far the mouse is from a group (0: a marker)    TNXWaterfallMarkerGroup::HitTest
//   move relative markers back by rows that fell off   TNXWaterfallMarkerGroups::ScrollMarkers
//   whether a press has to look for a marker TNXWaterfallMarkerGroups::HasMouseInteraction
//
// Ownership: the waterfall owns the collections; a cursor owns its two pins, a group its
// markers and line.
//
// Threading: GUI thread only. The cursor pins send on the calling thread (the paint's); their
// sinks run there. Linking a sink to a cursor pin may happen on any thread (the pin's own
// rules); the start it sends runs on the linking thread.
#pragma once

#include <functional>

#include "NXDataDisplayCursors.h"
#include "NXDisplayItems.h"
#include "NXStreamTypes.h"

class TNXBasicWaterfall;

// ---------------------------------------------------------------------------------------------
// Cursors

class TNXBasicWaterfallCursor : public TNXDisplayCursor {
 public:
  using TNXDisplayCursor::TNXDisplayCursor;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A cursor whose XOutputPin sends the row under its X position and whose YOutputPin sends the
// course of the bin under its Y position over the whole history, oldest first. A new link gets
// a start with rate 1.0 before any buffer; operations coming back from the sinks are ignored.
class TNXWaterfallCursor : public TNXBasicWaterfallCursor {
 public:
  explicit TNXWaterfallCursor(TLockCollection& collection);
  ~TNXWaterfallCursor() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXFJRealSourcePin* GetXOutputPin() { return &FXOutputPin; }
  TNXFJRealSourcePin* GetYOutputPin() { return &FYOutputPin; }

  // Sends the row (an empty buffer when none lies under the cursor) and the bin course. Call it
  // outside the waterfall's row section: the sinks run inside the call.
  void UpdateOutputs();

 private:
  TNXBasicWaterfall* Waterfall() const;

  TNXFJRealSourcePin FXOutputPin;
  TNXFJRealSourcePin FYOutputPin;
};

using TNXWaterfallCursors = TNXDisplayCursors<TNXWaterfallCursor>;
using TNXWaterfallCursorLinks = TNXDisplayCursorLinks<TNXDisplayCursorLink>;
using TNXWaterfallTextLabels = TNXDisplayTextLabels<TNXDisplayTextLabel>;
using TNXDataDisplayZones = TNXBasicDisplayZones<TNXDisplayZone>;
using TNXDataDisplayEllipticZones = TNXBasicDisplayZones<TNXDisplayEllipticZone>;

// ---------------------------------------------------------------------------------------------
// Marker groups

enum class TNXWaterfallMarkerMode { mmRelative, mmAbsolute };
const TEnumInfo& EnumInfo(TNXWaterfallMarkerMode);

// The line a group draws through its markers. A change repaints the display.
class TNXWaterfallMarkerGroupLine : public TLockPersistent {
 public:
  static constexpr int kMaxWidth = 2000;

  TNXWaterfallMarkerGroupLine(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  void SetVisible(bool value) { Setter(FVisible, value); }
  bool GetUsePointsColor() const;
  void SetUsePointsColor(bool value) { Setter(FUsePointsColor, value); }
  TColor GetColor() const;
  void SetColor(TColor value) { Setter(FColor, value); }
  // Kept within 1..2000.
  int GetWidth() const;
  void SetWidth(int value);

 private:
  bool FVisible = false;
  TColor FColor = TColor(0x0000FF);
  int FWidth = 1;
  bool FUsePointsColor = true;
};

class TNXWaterfallMarkerGroup;

using TNXWaterfallMarkers = TNXDisplayMarkers<TNXDisplayMarker>;

// A marker group of the waterfall. Positions are in the axes' scale units: X along the history,
// Y along the bins.
class TNXWaterfallMarkerGroup : public TNXDisplayMarkerGroup {
 public:
  // Distance answered when nothing of the group is near.
  static constexpr double kFar = 10000;

  explicit TNXWaterfallMarkerGroup(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXWaterfallMarkers* GetMarkers() { return &FMarkers; }
  void SetMarkers(const TNXWaterfallMarkers& value) { FMarkers.Assign(value); }
  TNXWaterfallMarkerGroupLine* GetLine() { return &FLine; }
  void SetLine(const TNXWaterfallMarkerGroupLine& value) { FLine.Assign(value); }
  TNXWaterfallMarkerMode GetMode() const;
  void SetMode(TNXWaterfallMarkerMode value) { Setter(FMode, value); }

  // The distance in pixels from the mouse (control pixels) to the group as last drawn: 0 on a
  // marker (returned in `selected`), else the nearest segment between drawn markers, whether
  // the line shows or not; kFar while the group is invisible.
  double HitTest(int x, int y, TNXDisplayMarker*& selected);
  // Relative groups: every marker's X goes back by `rows`; a marker that falls below 0 goes.
  void ScrollMarkers(int rows);
  // An OnMouseDown, OnMouseUp or OnClick handler is set.
  bool HasMouseHandlers() const { return HasAnyMouseHandler(); }

 private:
  TNXWaterfallMarkers FMarkers;
  TNXWaterfallMarkerGroupLine FLine;
  TNXWaterfallMarkerMode FMode = TNXWaterfallMarkerMode::mmRelative;
};

// (the display, the group's index, the marker's index, its position, handled)
using TNXDisplayMarkerClickEvent =
    std::function<void(TLockComponent* sender, int ownerIndex, int markerIndex,
                       TNXRealPoint clickedValue, bool& handled)>;

// The waterfall's marker groups. A new group takes the palette colour the groups use least
// (counting the new one's red), as the colour default of its pen and brush, so it is not stored.
class TNXWaterfallMarkerGroups : public TTypedCollection<TNXWaterfallMarkerGroup> {
 public:
  TNXWaterfallMarkerGroups(TNXBasicWaterfall& waterfall, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const TNXDisplayMarkerClickEvent& GetOnClick() const { return FOnClick; }
  void SetOnClick(TNXDisplayMarkerClickEvent value);

  void ClearAllMarkers();
  void ScrollMarkers(int rows);
  bool HasMouseInteraction() const;
  int GetCountChannelsOfColor(TColor color) const;
  TColor GetLeastUsedColor() const;
  // The colour reading the form would give the group at `index` (its colour default): a
  // group's colour is stored whenever it differs from it, so recolouring a group never changes
  // the colours of the others on reloading.
  TColor GetReadingColor(int index) const;

  // The marker-group palette, in the order the least-used choice walks it.
  static const std::vector<TColor>& Palette();

 protected:
  void ItemAdded(TLockCollectionItem& item) override;
  void Update(TLockCollectionItem* item) override;

 private:
  void UpdateColorDefaults();

  TNXBasicWaterfall& FWaterfall;
  TNXDisplayMarkerClickEvent FOnClick;
  bool FUpdatingDefaults = false;
};
