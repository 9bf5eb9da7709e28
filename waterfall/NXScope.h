// Cursor channel links: a cursor tied to one plotted channel, marking the points where the
// cursor's lines cross the channel's curve with a point marker (shape, size, pen, brush or the
// channel's colour) and a label.
//
//   what you want                                     which call
//   how many crossings the vertical / horizontal line TNXDisplayCursorChannelLinkData::
//   has, and their data indexes                       Get{Vertical,Horizontal}DrawSize /
//                                                     ...DrawDataIndexes
//   everything frozen at once                         GetDrawDataSnapshot
//
// The vertical line crosses where the curve passes X = the cursor's X (cursor kinds ckVertical
// and ckBoth), the horizontal one where it passes Y = the cursor's Y (ckHorizontal, ckBoth);
// each crossing has its data index (with the fraction towards the next sample), X and Y.
//
// Ownership: the link belongs to a collection owned by its cursor; it owns its label, pen, brush
// and crossing calculator. A snapshot owns its buffers.
//
// Threading: GUI thread only; each crossing search holds the channel's draw section, so a size
// and a later fill may see different data: the fills write no more than the room they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "NXDataDisplayChannel.h"
#include "NXDisplayAxis.h"

class TNXDisplayCursor;
class TNXDisplayCursorChannelLink;

// A channel's data with the crossings of a cursor's lines, as they were when it was taken.
class INXCursorChannelDataSnapshot : public INXChannelDataSnapshot {
 public:
  static constexpr const char* kGuid = "{85DF5C9D-0A52-42D9-BCB4-53A7A6BADB07}";

  virtual std::shared_ptr<INXRealBuffer> GetVerticalIntersectIndexData() const = 0;
  virtual std::shared_ptr<INXRealBuffer> GetVerticalXIntersectData() const = 0;
  virtual std::shared_ptr<INXRealBuffer> GetVerticalYIntersectData() const = 0;
  virtual std::shared_ptr<INXRealBuffer> GetHorizontalIntersectIndexData() const = 0;
  virtual std::shared_ptr<INXRealBuffer> GetHorizontalXIntersectData() const = 0;
  virtual std::shared_ptr<INXRealBuffer> GetHorizontalYIntersectData() const = 0;
};

class TNXCursorChannelDataSnapshot : public INXCursorChannelDataSnapshot {
 public:
  // Keeps copies of all eight buffers (sharing their blocks until either side writes).
  TNXCursorChannelDataSnapshot(const std::shared_ptr<INXRealBuffer>& xData,
                               const std::shared_ptr<INXRealBuffer>& yData,
                               const std::shared_ptr<INXRealBuffer>& verticalX,
                               const std::shared_ptr<INXRealBuffer>& verticalY,
                               const std::shared_ptr<INXRealBuffer>& verticalIndexes,
                               const std::shared_ptr<INXRealBuffer>& horizontalX,
                               const std::shared_ptr<INXRealBuffer>& horizontalY,
                               const std::shared_ptr<INXRealBuffer>& horizontalIndexes);

  std::shared_ptr<INXRealBuffer> GetXData() const override { return FChannelData.GetXData(); }
  std::shared_ptr<INXRealBuffer> GetYData() const override { return FChannelData.GetYData(); }
  std::shared_ptr<INXRealBuffer> GetVerticalIntersectIndexData() const override {
    return FVerticalIndexesBuffer;
  }
  std::shared_ptr<INXRealBuffer> GetVerticalXIntersectData() const override {
    return FVerticalXIntersectBuffer;
  }
  std::shared_ptr<INXRealBuffer> GetVerticalYIntersectData() const override {
    return FVerticalYIntersectBuffer;
  }
  std::shared_ptr<INXRealBuffer> GetHorizontalIntersectIndexData() const override {
    return FHorizontalIndexesBuffer;
  }
  std::shared_ptr<INXRealBuffer> GetHorizontalXIntersectData() const override {
    return FHorizontalXIntersectBuffer;
  }
  std::shared_ptr<INXRealBuffer> GetHorizontalYIntersectData() const override {
    return FHorizontalYIntersectBuffer;
  }

 private:
  TNXChannelDataSnapshot FChannelData;
  std::shared_ptr<INXRealBuffer> FVerticalXIntersectBuffer;
  std::shared_ptr<INXRealBuffer> FVerticalYIntersectBuffer;
  std::shared_ptr<INXRealBuffer> FVerticalIndexesBuffer;
  std::shared_ptr<INXRealBuffer> FHorizontalXIntersectBuffer;
  std::shared_ptr<INXRealBuffer> FHorizontalYIntersectBuffer;
  std::shared_ptr<INXRealBuffer> FHorizontalIndexesBuffer;
};

// The crossings of a link's cursor with the link's channel.
class TNXDisplayCursorChannelLinkData {
 public:
  explicit TNXDisplayCursorChannelLinkData(TNXDisplayCursorChannelLink& link)
      : FChannelLink(link) {}

  // 0 without a channel or cursor, and for a direction the cursor's kind does not draw.
  int GetVerticalDrawSize();
  int GetHorizontalDrawSize();
  // Writes the data index of each crossing into `indexes`, at most its size (the data may have
  // grown since the size was asked); answers the number written.
  int GetVerticalDrawDataIndexes(std::span<double> indexes);
  int GetHorizontalDrawDataIndexes(std::span<double> indexes);
  // Null without a channel.
  std::shared_ptr<INXCursorChannelDataSnapshot> GetDrawDataSnapshot();

 private:
  TNXDisplayCursor* Cursor() const;
  bool HasVertical() const;
  bool HasHorizontal() const;
  // The crossings of one line (none when the direction does not apply); the caller holds the
  // channel's draw section.
  std::vector<TNXChannelCrossing> Crossings(TNXDisplayChannel& channel, bool vertical) const;
  int FillIndexes(bool vertical, std::span<double> indexes);

  TNXDisplayCursorChannelLink& FChannelLink;
};

class TNXDisplayCursorChannelLink : public TNXDisplayElementChannelLink {
 public:
  explicit TNXDisplayCursorChannelLink(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published; every change refreshes the display.
  bool GetUseChannelColor() const;
  void SetUseChannelColor(bool value);
  std::uint32_t GetSize() const;
  void SetSize(std::uint32_t value);
  TNXDisplayMarkerShape GetShape() const;
  void SetShape(TNXDisplayMarkerShape value);
  TNXDisplayPen* GetPen() { return &FPen; }
  void SetPen(const TPen& value) { FPen.Assign(value); }
  TNXDisplayBrush* GetBrush() { return &FBrush; }
  void SetBrush(const TBrush& value) { FBrush.Assign(value); }
  // The label at the crossings: 8 points, regular.
  TNXDisplayLabel* GetChannelLabel() { return &FChannelLabel; }
  void SetChannelLabel(const TNXDisplayLabel& value) { FChannelLabel.Assign(value); }

  TNXDisplayCursorChannelLinkData& GetData() { return FData; }
  // The cursor that owns the link's collection; null when the owner is no cursor.
  TNXDisplayCursor* GetCursor() const;

 private:
  void Refresh();

  TNXDisplayLabel FChannelLabel;
  bool FUseChannelColor = true;
  TNXDisplayPen FPen{TPenStyle::psSolid, TColor(0x0000FF)};
  std::uint32_t FSize = 3;
  TNXDisplayMarkerShape FShape = TNXDisplayMarkerShape::msCircle;
  TNXDisplayBrush FBrush{TBrushStyle::bsClear, TColor(0x0000FF)};
  TNXDisplayCursorChannelLinkData FData{*this};
};
