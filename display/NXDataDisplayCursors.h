// Measuring cursors and the links that measure between two of them.
//
//   TNXDisplayCursor          a vertical line at an X value, a horizontal one at a Y value, or
//                             both; drawn, hit and dragged by the display
//   TNXDisplayCursors<T>      the display's cursor collection: names new cursors and gives each
//                             the palette colour the others use least
//   TNXScopeMeasurementLine   the line, label and style of a link's measurement
//   TNXDisplayCursorLink      joins two cursors; draws the distance between them, a selection
//                             area, and a trail while one of them is dragged
//   TNXDisplayCursorLinks<T>  the display's link collection: a new link joins the pair of
//                             cursors that the fewest links join
//
// Ownership: the collections own cursors and links. A cursor lists the links that name it and a
// link names its two cursors; both are non-owning and the dying side removes them: a dying link
// leaves its cursors' lists, a dying cursor first tells each of its links, which moves to the
// next other cursor (wrapping round) or keeps none. A display that owns these collections frees
// the links before the cursors, both before its highlight record (TNXDataDisplay::BeginDestroy
// first). On the display's Loaded, cursors bind their pending axis indexes (PopulateLink) and
// links their pending cursor indexes (ResolveCursorIndexes): the form may hold the links first.
//
// Threading: GUI thread only. Setters and cursor binding hold the item's write lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "NXDataDisplayItems.h"
#include "NXDisplaySettings.h"

enum class TNXDisplayCursorKind { ckVertical, ckHorizontal, ckBoth };
const TEnumInfo& EnumInfo(TNXDisplayCursorKind);

// (the display, the item's index, old and new position)
using TNXPositionChangeEvent = std::function<void(
    TLockComponent* sender, int index, TNXRealPoint oldPosition, TNXRealPoint newPosition)>;

class TNXDisplayCursor;
class TNXDisplayCursorLink;
class TNXDisplayCursorCollection;

// ---------------------------------------------------------------------------------------------
// Cursors

// Where a cursor stands. A change re-renders the display at its next refresh tick.
class TNXDisplayCursorPosition : public TNXDisplayPosition {
 public:
  TNXDisplayCursorPosition(TNXDisplayCursor& cursor, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The stored X limited to the full tick range of the cursor's X axis (the form stores the
  // unlimited X).
  double GetX() const;
  // Passed through the value-adjust hook of the display's main Y axis first.
  void SetY(double value) override;
  // The stored X, unlimited.
  double GetStoredX() const { return TNXDisplayPosition::GetX(); }

 private:
  TNXDisplayCursor& FCursor;
};

class TNXDisplayCursor : public TNXOptionalAxesDisplayCollectionItem {
 public:
  explicit TNXDisplayCursor(TLockCollection& collection);
  // Tells its links first, then leaves its axes.
  ~TNXDisplayCursor() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayCursorPosition* GetPosition() { return &FPosition; }
  const TNXDisplayCursorPosition* GetPosition() const { return &FPosition; }
  void SetPosition(const TNXDisplayCursorPosition& value) { FPosition.Assign(value); }
  // The setters of Color, Width, CanDrag and Kind re-render the display.
  TColor GetColor() const;
  void SetColor(TColor value);
  TColor GetColorDefault() const;
  // Sets Color and the colour it is not stored at, without notifying (the collection's choice).
  void SetColorQuiet(TColor value);
  int GetWidth() const;
  void SetWidth(int value);
  bool GetCanDrag() const;
  void SetCanDrag(bool value);
  TNXDisplayCursorMouseCursor* GetMouseCursors() { return &FMouseCursors; }
  void SetMouseCursors(const TNXDisplayCursorMouseCursor& value) { FMouseCursors.Assign(value); }
  TNXDisplayCursorKind GetKind() const;
  void SetKind(TNXDisplayCursorKind value);
  bool GetIsDynamic() const { return FIsDynamic; }
  void SetIsDynamic(bool value) { FIsDynamic = value; }
  const std::vector<TNXDisplayCursorLink*>& GetCursorLinks() const { return FCursorLinks; }

  // Stored when it differs from the colour reading would give it: the least used among the
  // cursors before it.
  bool IsColorStored() const;

  TColor GetLegendColor() const override { return GetColor(); }
  bool IsHighlighted() const override;
  void SetHighlighted(bool value) override;
  bool IsDragged() const override;
  void Assign(const TPersistent& source) override;

  // The index the cursor hands to its axes' value-adjust hook.
  virtual int GetValueAdjustIndex() const { return 0; }
  // Run after a line was drawn inside the view (preview: the drag preview line).
  virtual void VerticalLineDrawn(TRBCanvas& /*canvas*/, double /*value*/, int /*pixel*/,
                                 bool /*preview*/) {}
  virtual void HorizontalLineDrawn(TRBCanvas& /*canvas*/, double /*value*/, int /*pixel*/,
                                   bool /*preview*/) {}

  // `rect`: the data view; x, y: the mouse in control pixels.
  void Draw(TRBCanvas& canvas, const TRect& rect);
  // True when the mouse is strictly within 3 pixels of a line; sets the record's move flags.
  bool HitTest(TNXHighlightInfo& info, int x, int y, const TRect& rect);
  // Drags along the flagged directions; fires OnPositionChange on a change.
  void MoveTo(TNXHighlightInfo& info, int x, int y, const TRect& rect);
  // The X (xLine) or Y value a drag to `pixel` gives (the mouse coordinate along that axis):
  // the item's pixel-to-value through the axis' value-adjust hook. On the pixel the hit test
  // finds the line at, the cursor's own value, so that a click without a move leaves it there.
  double DragValue(bool xLine, int pixel, const TRect& rect);

  void AddLink(TNXDisplayCursorLink* link);
  void RemoveLink(TNXDisplayCursorLink* link);
  // Each listed link binds its pending cursor indexes.
  void PopulateLinks();
  // Tells every listed link that the cursor goes (the collection calls it before removing the
  // cursor, the destructor again for what is left).
  void DetachLinks();

 protected:
  void NameChanged() override;

 private:
  void DrawLine(TRBCanvas& canvas, const TRect& rect, bool xLine, TNXHighlightInfo* info);
  void DrawHighlight(TRBCanvas& canvas, const TRect& rect, bool xLine, TNXHighlightInfo& info);

  TNXDisplayCursorPosition FPosition;
  TColor FColor = TColor(255);
  TColor FColorDefault = TColor(255);
  int FWidth = 1;
  bool FCanDrag = true;
  TNXDisplayCursorMouseCursor FMouseCursors;
  TNXDisplayCursorKind FKind = TNXDisplayCursorKind::ckVertical;
  bool FIsDynamic = false;
  std::vector<TNXDisplayCursorLink*> FCursorLinks;
};

// The cursor collection of a display (the typed forms below).
class TNXDisplayCursorCollection : public TLockCollection {
 public:
  TNXDisplayCursorCollection(TPersistent* owner, std::shared_ptr<IChangeNotifyLock> lock,
                             TItemFactory createItem);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void SetOnPositionChange(TNXPositionChangeEvent value) { FOnPositionChange = std::move(value); }
  const TNXPositionChangeEvent& GetOnPositionChange() const { return FOnPositionChange; }
  TNXDisplayCursor& GetCursor(int index) const;
  int GetCountOfColor(TColor color) const;
  // The first palette colour the fewest of the first `count` cursors have (red without one).
  TColor GetLeastUsedColor(int count) const;

 protected:
  void Update(TLockCollectionItem* item) override;
  // Names the cursor and gives it the least used colour.
  void ItemAdded(TLockCollectionItem& item) override;
  void ItemRemoving(TLockCollectionItem& item) override;

 private:
  TNXPositionChangeEvent FOnPositionChange;
};

template <class T>
class TNXDisplayCursors : public TNXDisplayCursorCollection {
 public:
  TNXDisplayCursors(TPersistent* owner, std::shared_ptr<IChangeNotifyLock> lock)
      : TNXDisplayCursorCollection(owner, std::move(lock), [](TLockCollection& collection) {
          return std::make_unique<T>(collection);
        }) {}
  T& Add() { return static_cast<T&>(TLockCollection::Add()); }
  T& GetItem(int index) const { return static_cast<T&>(TLockCollection::GetItem(index)); }
};

// ---------------------------------------------------------------------------------------------
// Cursor links

class TNXDisplayCursorLink;
// (the link, the begin and end cursor values, the label: may be replaced)
using TNXCustomCursorLinkLabelEvent = std::function<void(
    TNXDisplayCursorLink* sender, double startValue, double endValue, std::string& label)>;

// The measurement of a link. A change of it shows at the display's next repaint.
class TNXScopeMeasurementLine : public TLockPersistent {
 public:
  explicit TNXScopeMeasurementLine(std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Across the view, -100 (left, bottom) .. 100 (right, top); clamped.
  double GetX() const;
  void SetX(double value);
  double GetY() const;
  void SetY(double value);
  bool GetVisible() const;
  void SetVisible(bool value) { Setter(FVisible, value); }
  TColor GetColor() const;
  void SetColor(TColor value) { Setter(FColor, value); }
  TPenStyle GetStyle() const;
  void SetStyle(TPenStyle value) { Setter(FStyle, value); }
  TPenMode GetMode() const;
  void SetMode(TPenMode value) { Setter(FMode, value); }
  // At least 1.
  unsigned GetWidth() const;
  void SetWidth(unsigned value);
  TNXOptionalLabel* GetMeasurementLabel() { return &FMeasurementLabel; }
  void SetMeasurementLabel(const TNXOptionalLabel& value) { FMeasurementLabel.Assign(value); }
  void SetOnCustomLabel(TNXCustomCursorLinkLabelEvent value) { FOnCustomLabel = std::move(value); }
  const TNXCustomCursorLinkLabelEvent& GetOnCustomLabel() const { return FOnCustomLabel; }

 private:
  double FX = 0;
  double FY = 0;
  TColor FColor = TColor(0x00FFFF);
  TPenStyle FStyle = TPenStyle::psDot;
  TPenMode FMode = TPenMode::pmCopy;
  unsigned FWidth = 1;
  TNXOptionalLabel FMeasurementLabel;
  bool FVisible = true;
  TNXCustomCursorLinkLabelEvent FOnCustomLabel;
};

class TNXDisplayCursorLink : public TNXDisplaySelectableCollectionItem {
 public:
  explicit TNXDisplayCursorLink(TLockCollection& collection);
  // Leaves its end's and begin's lists.
  ~TNXDisplayCursorLink() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayCursor* GetBeginCursor() const;
  TNXDisplayCursor* GetEndCursor() const;
  // Nothing when already bound; otherwise leaves the old cursor's list, joins the new one's.
  void SetBeginCursor(TNXDisplayCursor* value);
  void SetEndCursor(TNXDisplayCursor* value);
  // The cursor's collection index, -1 without one. Writing binds cursor v for 0 <= v < count.
  int GetBeginCursorIndex() const;
  void SetBeginCursorIndex(int value);
  int GetEndCursorIndex() const;
  void SetEndCursorIndex(int value);
  // The form value "CursorIndex_": [begin, end]; an end without a cursor is written as the
  // index read for it (-1 by default), so that nothing read is lost.
  std::vector<int> GetCursorIndexes() const;
  void SetCursorIndexes(std::vector<int> value);
  // Written when both ends have a cursor, or an end still waits for the cursor a form named; a
  // link with an end that is simply unset writes nothing.
  bool IsCursorIndexesStored() const;

  TNXScopeMeasurementLine* GetMeasurementLine() { return &FMeasurementLine; }
  void SetMeasurementLine(const TNXScopeMeasurementLine& value) { FMeasurementLine.Assign(value); }
  TNXScopeSelection* GetSelection() { return &FSelection; }
  TCursor GetMouseCursor() const;
  void SetMouseCursor(TCursor value) { Setter(FMouseCursor, value); }
  bool GetIsDynamic() const { return FIsDynamic; }
  void SetIsDynamic(bool value) { FIsDynamic = value; }

  // A cursor of the link is destroyed: that end moves to the next other cursor after it
  // (wrapping round), never to the dying one or to the other end's cursor, or keeps none.
  // While the display is loading (a form replaces the cursors) the end keeps the cursor's index
  // pending instead.
  void CursorRemoved(TNXDisplayCursor* cursor);
  // Ends without a cursor bind the pending index when a cursor has it.
  void ResolveCursorIndexes();

  TColor GetLegendColor() const override;
  bool DrawLegendSymbol(TRBCanvas& canvas, int x, int y) override;
  bool IsVisible() const override;
  bool IsHighlighted() const override;
  void SetHighlighted(bool value) override;
  bool IsDragged() const override;
  void Assign(const TPersistent& source) override;

  // The measurements for ddpFeatures, the selection for ddpBackground.
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& rect, bool printing);
  bool HitTest(TNXHighlightInfo& info, int x, int y, const TRect& rect);
  // Drags the measurement line; fires OnPositionChange on a change. A view one pixel wide
  // (high) gives nothing to move along.
  void MoveTo(TNXHighlightInfo& info, int x, int y, const TRect& rect);

 protected:
  void NameChanged() override;

 private:
  struct TGeometry;
  bool MakeGeometry(const TRect& rect, TGeometry& g) const;
  void DrawMeasurement(TRBCanvas& canvas, const TRect& rect, const TGeometry& g, bool xMeasure,
                       TNXHighlightInfo* info);
  void DrawSelection(TRBCanvas& canvas, const TRect& rect, const TGeometry& g);
  TNXDisplayCursor* CursorAt(int index) const;
  void Bind(TNXDisplayCursor*& field, int& index, TNXDisplayCursor* value);

  TNXDisplayCursor* FBeginCursor = nullptr;
  TNXDisplayCursor* FEndCursor = nullptr;
  int FBeginCursorIndex = -1;
  int FEndCursorIndex = -1;
  int FPairIndex = 0;
  TNXScopeMeasurementLine FMeasurementLine;
  TNXScopeSelection FSelection;
  bool FIsDynamic = false;
  TCursor FMouseCursor = crDefault;
};

// The link collection of a display (the typed forms below).
class TNXDisplayCursorLinkCollection : public TLockCollection {
 public:
  TNXDisplayCursorLinkCollection(TPersistent* owner, std::shared_ptr<IChangeNotifyLock> lock,
                                 TItemFactory createItem);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  void SetOnPositionChange(TNXPositionChangeEvent value) { FOnPositionChange = std::move(value); }
  const TNXPositionChangeEvent& GetOnPositionChange() const { return FOnPositionChange; }
  TNXDisplayCursorLink& GetLink(int index) const;
  // Links joining the two cursors, in either direction.
  int GetCountOfLinks(const TNXDisplayCursor* a, const TNXDisplayCursor* b) const;
  // The first pair (i < j) of the display's cursors with the fewest links; null, null with
  // fewer than two cursors.
  void GetLeastLinkedCursors(TNXDisplayCursor*& begin, TNXDisplayCursor*& end) const;
  // ResolveCursorIndexes of every link (the display's Loaded).
  void ResolveCursorIndexes();

 protected:
  void Update(TLockCollectionItem* item) override;
  // Names the link and joins it to the least linked pair.
  void ItemAdded(TLockCollectionItem& item) override;

 private:
  TNXPositionChangeEvent FOnPositionChange;
};

template <class T>
class TNXDisplayCursorLinks : public TNXDisplayCursorLinkCollection {
 public:
  TNXDisplayCursorLinks(TPersistent* owner, std::shared_ptr<IChangeNotifyLock> lock)
      : TNXDisplayCursorLinkCollection(owner, std::move(lock), [](TLockCollection& collection) {
          return std::make_unique<T>(collection);
        }) {}
  T& Add() { return static_cast<T&>(TLockCollection::Add()); }
  T& GetItem(int index) const { return static_cast<T&>(TLockCollection::GetItem(index)); }
};
