// The overlays a data display draws besides its cursors: marker groups with their point markers,
// free text labels, and polygon and elliptic zones drawn behind the data.
//
//   what you want                                     which call
//   the rectangle a drawn marker answers the mouse in MarkerHitRect / MarkerContainsPoint
//   where a marker's label text starts                MarkerLabelOrigin
//   whether a data point lies in a polygon / ellipse  PointInPolygon / PointInEllipse
//   how far the mouse is from a zone's outline        PolygonZoneDistance / EllipseZoneDistance
//
// Geometry works in 64-bit integers where sizes or pixels are added, so no size (a marker's Size
// takes any 32-bit unsigned value) and no pixel wraps.
//
// Ownership: a display owns its label and zone collections; a marker group owns nothing here
// (the groups of a concrete display add their own marker collection). Highlight and drag
// records name items without owning them; an item that dies is forgotten there (the bases).
//
// Threading: the free functions are stateless (any thread); the items are GUI thread only.
// Setters take the item's write lock (its collection's lock).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "NXDataDisplayItems.h"
#include "NXDisplaySettings.h"
#include "NXDisplayTypes.h"

// ---------------------------------------------------------------------------------------------
// Geometry shared by the items

// A rectangle whose left and top edges are inside and whose right and bottom edges are not.
struct TNXHitRect {
  std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Contains(std::int64_t x, std::int64_t y) const {
    return Left <= x && x < Right && Top <= y && y < Bottom;
  }
};

// The rectangle a marker drawn at `drawPoint` (unrotated pixels) answers the mouse in, with the
// right and bottom edges already moved out by one so that both count as inside. Half-size
// b = max(size, 3); points, pluses and crosses answer within 3 pixels whatever the size.
TNXHitRect MarkerHitRect(TPoint drawPoint, TNXDisplayMarkerShape shape, std::uint32_t size);
// Whether the mouse (control pixels) is on a marker drawn at `drawPoint`; never for a marker
// not drawn yet (drawPoint.X < 0). On a vertical display the mouse coordinates are exchanged.
bool MarkerContainsPoint(TPoint drawPoint, TNXDisplayMarkerShape shape, std::uint32_t size,
                         bool vertical, int x, int y);

// The top-left corner of a marker label of `textSize` placed by `mode` and the offset (cx, cy)
// around the screen pixel (x, y). Halves truncate toward zero.
TPoint MarkerLabelOrigin(TNXCoordinateMode mode, int cx, int cy, TSize textSize, int x, int y);

// Even-odd rule over the corners in data units; strict comparisons, so a point exactly on a
// crossing is not counted. No points: false.
bool PointInPolygon(std::span<const TNXRealPoint> points, double x, double y);
// Whether (x, y) lies in the ellipse inscribed in the box of the corners p1 and p2 (any order).
// An ellipse of zero width or height contains nothing.
bool PointInEllipse(TNXRealPoint p1, TNXRealPoint p2, double x, double y);

// The distance in pixels from the mouse to a polygon's outline (closing edge included), 10000
// when far. No points: 10000; one point: 0 within 3 pixels on both axes, else 10000.
double PolygonZoneDistance(std::span<const TPoint> pixels, int x, int y);
// The distance from the mouse to the ellipse inscribed in the box of the corner pixels (any
// order), along the ray from the centre.
double EllipseZoneDistance(TPoint p1, TPoint p2, int x, int y);

// ---------------------------------------------------------------------------------------------
// Positions in data units

// The place of a text label or an ellipse corner; a change runs the owner's change procedure.
class TNXDisplayElementPosition : public TNXDisplayPosition {
 public:
  using TNXDisplayPosition::TNXDisplayPosition;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // X and Y read together.
  TNXRealPoint GetPoint() const;
};

// ---------------------------------------------------------------------------------------------
// Marker groups and markers

// The label a marker group writes next to each marker: a template (Text), a font, a place and
// an angle in degrees (not clamped).
class TNXMarkerGroupLabel : public TNXOptionalLabel {
 public:
  TNXMarkerGroupLabel(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayMarkerLabelPosition* GetPosition() { return &FPosition; }
  void SetPosition(const TNXDisplayMarkerLabelPosition& value) { FPosition.Assign(value); }
  int GetAngle() const;
  void SetAngle(int value) { Setter(FAngle, value); }

 private:
  TNXDisplayMarkerLabelPosition FPosition;
  int FAngle = 0;
};

// A named set of point markers sharing shape, size, pen, brush, crosshair lines and label.
// Named "MarkerGroup<n>" when made. It owns no markers itself.
class TNXDisplayMarkerGroup : public TNXOptionalDisplayCollectionItem {
 public:
  explicit TNXDisplayMarkerGroup(TLockCollection& collection);
  // Marks the display for a new layout.
  ~TNXDisplayMarkerGroup() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published. Changes of the pen, brush, lines, label, Shape and Size re-render; CanDrag and
  // MouseCursor are only stored.
  TNXDisplayBrush* GetBrush() { return &FBrush; }
  void SetBrush(const TBrush& value) { FBrush.Assign(value); }
  TNXDisplayPen* GetPen() { return &FPen; }
  void SetPen(const TPen& value) { FPen.Assign(value); }
  TNXDisplayMarkerCrosshairLines* GetCrosshairLines() { return &FCrosshairLines; }
  void SetCrosshairLines(const TNXDisplayMarkerCrosshairLines& value) {
    FCrosshairLines.Assign(value);
  }
  TNXDisplayMarkerShape GetShape() const;
  void SetShape(TNXDisplayMarkerShape value);
  // The half-size of the shape in pixels; any value, 0 included.
  std::uint32_t GetSize() const;
  void SetSize(std::uint32_t value);
  // Shape and Size read together (one lock for a marker's hit test).
  void GetShapeAndSize(TNXDisplayMarkerShape& shape, std::uint32_t& size) const;
  TNXMarkerGroupLabel* GetLabels() { return &FLabels; }
  void SetLabels(const TNXMarkerGroupLabel& value) { FLabels.Assign(value); }
  bool GetCanDrag() const;
  void SetCanDrag(bool value) { Setter(FCanDrag, value); }
  TCursor GetMouseCursor() const;
  void SetMouseCursor(TCursor value) { Setter(FMouseCursor, value); }

  // Remembers the press; MouseUp acts only after a MouseDown of this group.
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  // The shape in the 7 x 7 box right of (x, y), turned on a vertical display.
  bool DrawLegendSymbol(TRBCanvas& canvas, int x, int y) override;
  // The mouse's or the legend's group, while Markers.HiglightLegendButton is on.
  bool IsHighlighted() const override;
  // True: the legend's group (when Markers.HiglightFromLegend); false: none. Repaints the view.
  void SetHighlighted(bool value) override;

 protected:
  // Lays the display out again.
  void NameChanged() override;

 private:
  void Refresh();

  TNXDisplayBrush FBrush{TBrushStyle::bsSolid, TColor(0xFF)};
  TNXDisplayPen FPen{TPenStyle::psSolid, TColor(0xFF)};
  TNXDisplayMarkerCrosshairLines FCrosshairLines;
  TNXDisplayMarkerShape FShape = TNXDisplayMarkerShape::msPlus;
  std::uint32_t FSize = 3;
  TNXMarkerGroupLabel FLabels;
  bool FCanDrag = false;
  TCursor FMouseCursor = crDefault;
  bool FMouseDown = false;
};

// A point marker of a group; the group is the owner of its collection. Named "Marker<n>".
class TNXBasicDisplayMarker : public TNXDisplaySelectableCollectionItem {
 public:
  static constexpr int kNotDrawn = -10000;

  explicit TNXBasicDisplayMarker(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayMarkerGroup* GetGroup() const { return FGroup; }
  // Where the marker was drawn last (unrotated pixels); X < 0: not drawn since made or cleared.
  TPoint GetDrawPoint() const { return FDrawPoint; }

  // Whether the mouse (control pixels) is on the marker as last drawn.
  bool HitTest(int x, int y) const;
  // Draws the marker at the unrotated pixel (x, y) of data position (positionX, positionY):
  // the highlight first (not while printing), the crosshair lines, the shape and the label.
  void Draw(TRBCanvas& canvas, const TRect& dispRect, int x, int y, double positionX,
            double positionY, bool printing);
  // The dash-dot preview, in the trail settings, of the marker where a drag would put it.
  void DrawDrag(TRBCanvas& canvas, int x, int y, double positionX, double positionY);
  // Not hit until drawn again.
  void ClearDrawData() { FDrawPoint.X = kNotDrawn; }

  // The group's label at the screen pixel (x, y): the display's expansion of the template,
  // placed by the label's position.
  virtual void DrawLabel(TRBCanvas& canvas, int x, int y, double positionX, double positionY);
  // A further reason to draw the marker highlighted.
  virtual bool GetExtraHighlight() const { return false; }
  // Its group is the legend's group, or it is the marker under the mouse.
  bool IsHighlighted() const override;

 protected:
  // Lays the display out again.
  void NameChanged() override;

 private:
  void DrawShape(TRBCanvas& canvas, int x, int y, int grow, double positionX, double positionY,
                 bool withLabel);

  TNXDisplayMarkerGroup* FGroup;
  TPoint FDrawPoint{kNotDrawn, 0};
  int FChannelIndex = 0;
};

using TNXDisplayMarkerDraggedEvent =
    std::function<void(TNXDisplaySelectableCollectionItem* sender, TNXRealPoint oldPosition,
                       TNXRealPoint newPosition)>;

class TNXDisplayMarker : public TNXBasicDisplayMarker {
 public:
  explicit TNXDisplayMarker(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Its change redraws the display's picture.
  TNXDisplayMarkerPosition* GetPosition() { return &FPosition; }
  void SetPosition(const TNXDisplayMarkerPosition& value) { FPosition.Assign(value); }
  const TNXDisplayMarkerDraggedEvent& GetOnDragged() const { return FOnDragged; }
  void SetOnDragged(TNXDisplayMarkerDraggedEvent value);

 private:
  TNXDisplayMarkerPosition FPosition;
  TNXDisplayMarkerDraggedEvent FOnDragged;
};

// The markers of one group (the collection's owner). Any change repaints the display: markers
// are drawn over the cached picture.
class TNXDisplayMarkerCollection : public TLockCollection {
 public:
  TNXDisplayMarkerCollection(TNXDisplayMarkerGroup& group, TItemFactory createItem);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

 protected:
  void ItemAdded(TLockCollectionItem& item) override;
  void Update(TLockCollectionItem* item) override;
};

template <class T>
class TNXDisplayMarkers : public TNXDisplayMarkerCollection {
 public:
  explicit TNXDisplayMarkers(TNXDisplayMarkerGroup& group)
      : TNXDisplayMarkerCollection(
            group, [](TLockCollection& collection) { return std::make_unique<T>(collection); }) {}
  T& Add() { return static_cast<T&>(TLockCollection::Add()); }
  T& GetItem(int index) const { return static_cast<T&>(TLockCollection::GetItem(index)); }
};

// ---------------------------------------------------------------------------------------------
// Text labels

// A text (its Name) centred on a position in data units. Named "Label<n>" when made.
class TNXDisplayTextLabel : public TNXOptionalAxesCursorDisplayCollectionItem {
 public:
  explicit TNXDisplayTextLabel(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayElementPosition* GetPosition() { return &FPosition; }
  void SetPosition(const TNXDisplayElementPosition& value) { FPosition.Assign(value); }
  // Arial 8, white by default; a change re-renders.
  TNXDisplayFont* GetFont() { return &FFont; }
  void SetFont(const TFont& value) { FFont.Assign(value); }
  bool GetIsDynamic() const { return FIsDynamic; }
  void SetIsDynamic(bool value) { FIsDynamic = value; }

  // The anchor in screen pixels of the data view `dispRect`.
  TPoint GetPixelPosition(const TRect& dispRect) const;
  void Draw(TRBCanvas& canvas, const TRect& dispRect, bool printing);
  // The text's box, measured on the display's canvas, without its right and bottom edges.
  bool HitTest(int x, int y, const TRect& dispRect);
  bool IsHighlighted() const override;
  void SetHighlighted(bool value) override;
  void Assign(const TPersistent& source) override;

 private:
  TNXDisplayElementPosition FPosition;
  TNXDisplayFont FFont;
  bool FIsDynamic = false;
};

// A display's labels; the collection's owner is the display.
class TNXDisplayTextLabelCollection : public TLockCollection {
 public:
  TNXDisplayTextLabelCollection(TNXDataDisplay& display, TItemFactory createItem);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The last label whose box holds the point; index untouched when none.
  bool HitTest(int x, int y, const TRect& dispRect, int& index);

 protected:
  void ItemAdded(TLockCollectionItem& item) override;
  void Update(TLockCollectionItem* item) override;
};

template <class T>
class TNXDisplayTextLabels : public TNXDisplayTextLabelCollection {
 public:
  explicit TNXDisplayTextLabels(TNXDataDisplay& display)
      : TNXDisplayTextLabelCollection(
            display, [](TLockCollection& collection) { return std::make_unique<T>(collection); }) {}
  T& Add() { return static_cast<T&>(TLockCollection::Add()); }
  T& GetItem(int index) const { return static_cast<T&>(TLockCollection::GetItem(index)); }
};

// ---------------------------------------------------------------------------------------------
// Zones

class TNXBasicDisplayZoneCollection;

// An outlined, filled area behind the data. HitTest and PointInZone belong to the zone kinds;
// on this base they raise EAbstractError.
class TNXBasicDisplayZone : public TNXOptionalAxesCursorDisplayCollectionItem {
 public:
  explicit TNXBasicDisplayZone(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Solid red; a change re-renders and lays out again.
  TNXDisplayPen* GetPen() { return &FPen; }
  void SetPen(const TPen& value);
  // Clear, grey; the same.
  TNXDisplayBrush* GetBrush() { return &FBrush; }
  void SetBrush(const TBrush& value);
  bool GetIsDynamic() const { return FIsDynamic; }
  void SetIsDynamic(bool value) { FIsDynamic = value; }

  // The distance in pixels from the mouse to the outline; 10000 is far.
  virtual double HitTest(int x, int y);
  // Whether a point in data units lies inside.
  virtual bool PointInZone(double x, double y);
  virtual void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& dispRect,
                    bool printing);

  // The mouse's or the legend's zone, while Zones.HiglightLegendButton is on (for both kinds).
  bool IsHighlighted() const override;
  void SetHighlighted(bool value) override;
  void Assign(const TPersistent& source) override;

  // The screen pixel of a point in data units through the axes' ValueToPixel, exchanged on a
  // vertical display.
  TPoint ToPixel(double x, double y) const;
  std::vector<TPoint> ToPixels(std::span<const TNXRealPoint> points) const;

 protected:
  // Re-renders, then lays out again.
  void NameChanged() override;
  // This zone is the one drawn highlighted: the legend's zone, else the mouse's.
  bool IsDrawnHighlighted() const;
  // Sets up the fill for `part` and draws the highlight outline (3 px, the collection's
  // colour, solid) and the outline through `shape`; nothing for ddpForeground.
  void DrawOutline(TNXDisplayDrawPart part, TRBCanvas& canvas, const std::function<void()>& shape);

 private:
  TNXDisplayPen FPen{TPenStyle::psSolid, TColor(0xFF)};
  TNXDisplayBrush FBrush{TBrushStyle::bsClear, TColor(0x808080)};
  bool FIsDynamic = false;
};

// A corner of a polygon zone; a change re-renders.
class TNXDisplayZonePoint : public TLockCollectionItem {
 public:
  explicit TNXDisplayZonePoint(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetX() const;
  void SetX(double value);
  double GetY() const;
  void SetY(double value);
  TNXRealPoint GetPoint() const;

 private:
  double FX = 0;
  double FY = 0;
};

class TNXDisplayZone;

class TNXDisplayZonePoints : public TTypedCollection<TNXDisplayZonePoint> {
 public:
  TNXDisplayZonePoints(TNXDisplayZone& zone, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::vector<TNXRealPoint> GetPoints() const;
  bool PointInPolygon(double x, double y) const;

 protected:
  void ItemAdded(TLockCollectionItem& item) override;
  void Update(TLockCollectionItem* item) override;
};

// A polygon over its corner points, closed from the last to the first. Named "Zone<n>".
class TNXDisplayZone : public TNXBasicDisplayZone {
 public:
  explicit TNXDisplayZone(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayZonePoints* GetPoints() { return &FPoints; }
  void SetPoints(const TNXDisplayZonePoints& value) { FPoints.Assign(value); }

  double HitTest(int x, int y) override;
  bool PointInZone(double x, double y) override;
  // Nothing, and no DrawExtra, while invisible or without points.
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& dispRect,
            bool printing) override;
  bool DrawLegendSymbol(TRBCanvas& canvas, int x, int y) override;
  // Runs at the end of every draw with the corner pixels; nothing here.
  virtual void DrawExtra(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& dispRect,
                         bool printing, std::span<const TPoint> pixels, TNXDisplayAxis* xAxis,
                         TNXDisplayAxis* yAxis);

  std::vector<TPoint> GetPixels() const;

 private:
  TNXDisplayZonePoints FPoints;
};

// The ellipse inside the box of two opposite corners. Named "Ellipse<n>".
class TNXDisplayEllipticZone : public TNXBasicDisplayZone {
 public:
  explicit TNXDisplayEllipticZone(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayElementPosition* GetPoint1() { return &FPoint1; }
  void SetPoint1(const TNXDisplayElementPosition& value) { FPoint1.Assign(value); }
  TNXDisplayElementPosition* GetPoint2() { return &FPoint2; }
  void SetPoint2(const TNXDisplayElementPosition& value) { FPoint2.Assign(value); }

  double HitTest(int x, int y) override;
  // An ellipse of zero width or height contains nothing.
  bool PointInZone(double x, double y) override;
  // The box as given (not reordered); nothing while invisible.
  void Draw(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& dispRect,
            bool printing) override;
  bool DrawLegendSymbol(TRBCanvas& canvas, int x, int y) override;
  // Runs at the end of every draw with the pixel box; nothing here.
  virtual void DrawExtra(TNXDisplayDrawPart part, TRBCanvas& canvas, const TRect& dispRect,
                         bool printing, const TRect& box, TNXDisplayAxis* xAxis,
                         TNXDisplayAxis* yAxis);

  // Left and top from Point1, right and bottom from Point2.
  TRect GetPixelBox() const;

 private:
  TNXDisplayElementPosition FPoint1;
  TNXDisplayElementPosition FPoint2;
};

// A display's zones of one kind, bound to one highlight setting (its drawing colour).
// A new zone's pen takes the palette colour the zones use least. A zone's colour is stored
// in the form whenever it differs from what reading the zones before it would choose, so
// deleting or recolouring a zone never changes the colours of the others on reloading.
class TNXBasicDisplayZoneCollection : public TLockCollection {
 public:
  TNXBasicDisplayZoneCollection(TNXDataDisplay& display, TNXDisplayItemHighlighting& highlighting,
                                TItemFactory createItem);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayItemHighlighting& GetHighlighting() const { return FHighlighting; }
  TNXBasicDisplayZone& GetZone(int index) const {
    return static_cast<TNXBasicDisplayZone&>(GetItem(index));
  }
  // The nearest zone below 3 pixels: the last at equal distance; a distance of 0 ends the walk.
  // Index is 0 when nothing is hit.
  bool HitTest(int x, int y, int& index);
  int GetCountOfPenColor(TColor color) const;
  // Over the display palette, counting every zone.
  TColor GetLeastUsedColor() const;
  // The colour reading the form would give the zone at `index`.
  TColor GetReadingColor(int index) const;
  // Re-bases every zone's stored colour on GetReadingColor.
  void UpdateColorDefaults();

 protected:
  void ItemAdded(TLockCollectionItem& item) override;
  void Update(TLockCollectionItem* item) override;

 private:
  TNXDataDisplay& FDisplay;
  TNXDisplayItemHighlighting& FHighlighting;
  bool FUpdatingDefaults = false;
};

template <class T>
class TNXBasicDisplayZones : public TNXBasicDisplayZoneCollection {
 public:
  TNXBasicDisplayZones(TNXDataDisplay& display, TNXDisplayItemHighlighting& highlighting)
      : TNXBasicDisplayZoneCollection(display, highlighting, [](TLockCollection& collection) {
          return std::make_unique<T>(collection);
        }) {}
  T& Add() { return static_cast<T&>(TLockCollection::Add()); }
  T& GetItem(int index) const { return static_cast<T&>(TLockCollection::GetItem(index)); }
};
