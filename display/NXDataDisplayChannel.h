// The plotted channel of a data display: its colour, width, style, point markers, axes and
// sample buffers, the items linked to it, and where its curve crosses a vertical line (X = v)
// or a horizontal line (Y = v).
//
//   what you want                                     which call
//   crossings of a vertical / horizontal line         GetYPointsAtValue / GetXPointsAtValue,
//                                                     or with pixels and positions
//                                                     WalkYCrossings / WalkXCrossings
//   the same on screen samples of your own            WalkVerticalCrossings /
//                                                     WalkHorizontalCrossings
//   bind an item to a channel                         TNXDisplayElementChannelLink::SetChannel
//
// TNXDisplayChannel leaves filling and drawing its buffers to a concrete channel: the four
// operations PrepareDrawData, ScaleDrawData, DrawChannel and DrawChannelPoints.
//
// Ownership: a channel owns its point settings, buffers and critical sections. Linked items
// belong to their own collections; destroying a channel deletes each of them there (the last
// linked first), and a link that dies first leaves the channel's list.
//
// A walk reads the screen values and their pixels of one channel (TNXChannelScreenSamples);
// it never reads past the shortest of the four buffers.
//
// Threading: the free walkers are stateless (any thread); the caller keeps the buffers alive
// and unchanged while a walk runs. The channel and the links are GUI thread only; a producer
// that fills a channel's buffers holds the channel's data section (GetDataSection), and a
// channel's walks read the screen buffers under its draw section (GetDrawSection).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "Locks.h"
#include "NXDataDisplayItems.h"
#include "NXIntegerBuffer.h"
#include "NXRealBuffer.h"

enum class TNXScopeChannelMode { cmLine, cmStep, cmBar, cmPoint };
enum class TNXScopePointsShape { psCircle, psSquare, psDiamond, psPlus, psCross, psStar };

const TEnumInfo& EnumInfo(TNXScopeChannelMode);
const TEnumInfo& EnumInfo(TNXScopePointsShape);

// One place where the curve crosses the line a walk looks for. Pixels are unrotated: PixelX runs
// along the X axis, PixelY along the Y axis; with Rotated the screen shows them exchanged.
struct TNXChannelCrossing {
  double PixelX = 0;
  double PixelY = 0;
  // Data index of the segment's first sample plus the fraction towards the next one.
  double Position = 0;
  double X = 0;
  double Y = 0;
  bool Rotated = false;
};

// What a crossing walk reads of a channel. The pixel buffers hold screen coordinates (x, y);
// on a rotated display the X axis runs along y, and the walk swaps them.
struct TNXChannelScreenSamples {
  std::span<const double> XValues;  // empty: the channel has no screen data
  std::span<const double> YValues;
  std::span<const std::int32_t> PixelsX;
  std::span<const std::int32_t> PixelsY;
  // Data indexes at which the curve is interrupted, ascending: the segment that ends there is
  // not drawn.
  std::span<const std::int32_t> Gaps;
  int ScreenStartIndex = 0;  // data index of the first screen sample
  int ScreenUsedWidth = 0;   // pixels the screen samples cover
  bool IsRamp = false;       // X rises steadily: a vertical walk may start near v
  TNXScopeChannelMode Mode = TNXScopeChannelMode::cmLine;
  bool Rotated = false;
  bool XLogarithmic = false;
  bool YLogarithmic = false;
  // The axis value at a pixel along each axis, read for a logarithmic axis.
  std::function<double(int pixel)> XValueAtPixel;
  std::function<double(int pixel)> YValueAtPixel;
  // The X axis's value of a data position (the position itself when unset).
  std::function<double(double position)> XValueOfPosition;
};

// Where the curve crosses X = v, in sample order. A sample equal to v is one crossing at
// fraction 0, the last sample included; a segment ending at a gap has none. Fewer than two
// samples: none.
std::vector<TNXChannelCrossing> WalkVerticalCrossings(const TNXChannelScreenSamples& samples,
                                                      double v);
// Where the curve crosses Y = v, the same walk with X and Y exchanged; it always walks every
// sample.
std::vector<TNXChannelCrossing> WalkHorizontalCrossings(const TNXChannelScreenSamples& samples,
                                                        double v);
// The sample range [first, last] a vertical walk covers: narrowed around v for a linear ramp
// whose screen samples outnumber its pixels, otherwise every sample.
void VerticalWalkRange(const TNXChannelScreenSamples& samples, double v, int& first, int& last);

// ---------------------------------------------------------------------------------------------
// Point markers of a channel

// The markers drawn on a channel's samples; a change re-renders the owner's display.
class TNXScopePoints : public TLockPersistent {
 public:
  // `onChange` runs after every change (the channel re-renders its display there).
  TNXScopePoints(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  // The published writer: SetVisible.
  void SetVisibleValue(bool value) { SetVisible(value); }
  virtual void SetVisible(bool value) { Setter(FVisible, value); }
  TNXScopePointsShape GetShape() const;
  void SetShape(TNXScopePointsShape value) { Setter(FShape, value); }
  std::uint32_t GetSize() const;
  // 0 is stored as 1.
  void SetSize(std::uint32_t value) { Setter(FSize, value == 0 ? 1u : value); }
  // Solid red.
  TNXDisplayBrush* GetBrush() { return &FBrush; }
  void SetBrush(const TBrush& value) { FBrush.Assign(value); }
  TNXDisplayPen* GetPen() { return &FPen; }
  void SetPen(const TPen& value) { FPen.Assign(value); }
  bool GetUseChannelColor() const;
  void SetUseChannelColor(bool value) { Setter(FUseChannelColor, value); }

 private:
  bool FVisible = false;
  TNXScopePointsShape FShape = TNXScopePointsShape::psCircle;
  std::uint32_t FSize = 3;
  TNXDisplayBrush FBrush{TBrushStyle::bsSolid, TColor(0xFF)};
  TNXDisplayPen FPen{TPenStyle::psSolid, TColor(0xFF)};
  bool FUseChannelColor = true;
};

// ---------------------------------------------------------------------------------------------
// The channel

class TNXDisplayElementChannelLink;

class TNXDisplayChannel : public TNXOptionalDisplayCollectionItem,
                          public INXOptionalAxesDisplayCollectionItem {
 public:
  static constexpr int kMaxWidth = 2000;

  // Empty draw buffers; bound to the display's main axes.
  explicit TNXDisplayChannel(TLockCollection& collection);
  // Deletes every linked item through its own collection, the last linked first; leaves its
  // axes; marks the display for a new layout.
  ~TNXDisplayChannel() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Published. Color is stored only when it differs from the colour default.
  // Every setter lays the display out again after a change, as the channel's change hook.
  TColor GetColor() const;
  void SetColor(TColor value) {
    Setter(FColor, value, [this] { Invalidate(); });
  }
  TColor GetColorDefault() const;
  // Sets the colour and the value it is not stored at, without notifying.
  void SetColorDefault(TColor value);
  bool IsColorStored() const { return GetColor() != GetColorDefault(); }
  int GetWidth() const;
  // Clamped to 1..kMaxWidth.
  void SetWidth(int value);
  TPenStyle GetStyle() const;
  void SetStyle(TPenStyle value);
  TNXScopePoints* GetPoints() { return &FPoints; }
  void SetPoints(const TNXScopePoints& value);
  TNXScopeChannelMode GetChannelMode() const;
  void SetChannelMode(TNXScopeChannelMode value);
  TCursor GetMouseCursor() const;
  void SetMouseCursor(TCursor value) {
    Setter(FMouseCursor, value, [this] { Invalidate(); });
  }

  // The bound axes (never null while the display has main axes); nil binds the main axis. The
  // channel is in the channel list of each axis it is bound to.
  TNXDisplayAxis* GetXAxis() const;
  TNXDisplayAxis* GetYAxis() const;
  void SetXAxis(TNXDisplayAxis* value);
  void SetYAxis(TNXDisplayAxis* value);
  // 0 while unbound; writing binds the display's axis of that index when there is one.
  int GetXAxisIndex() const;
  void SetXAxisIndex(int value);
  int GetYAxisIndex() const;
  void SetYAxisIndex(int value);
  // The form value "AxisIndex_": [Y index, X index], written when either is not 0.
  std::vector<int> GetAxisIndexes() const;
  void SetAxisIndexes(std::vector<int> value);
  bool IsAxisIndexesStored() const;

  // INXOptionalAxesDisplayCollectionItem: an axis that goes drops the channel back to the main
  // axis; PopulateLink binds the stored indexes.
  TLockCollectionItem& GetInstance() override { return *this; }
  void RemoveAxis(TNXDisplayAxis* axis) override;
  void PopulateLink() override;

  void AddLink(TNXDisplayElementChannelLink* link);
  void RemoveLink(TNXDisplayElementChannelLink* link);
  const std::vector<TNXDisplayElementChannelLink*>& GetLinks() const { return FLinkList; }
  // Lays the display out again.
  void Invalidate();

  // The operations a concrete channel supplies, in this order around InvalidateChannel:
  // take the data buffers into the draw buffers (under the data and draw sections);
  virtual void PrepareDrawData() = 0;
  // map the draw buffers to the screen buffers and pixels of `dispRect`;
  virtual void ScaleDrawData(const TRect& dispRect) = 0;
  // forget the screen buffers (a new axis or zoom); nothing here;
  virtual void InvalidateChannel() {}
  // draw the curve, and its point markers.
  virtual void DrawChannel(TRBCanvas& canvas, const TRect& dispRect, bool printing) = 0;
  virtual void DrawChannelPoints(TRBCanvas& canvas, const TRect& dispRect, bool printing) = 0;
  // Lets linked items resolve what they read from the form; nothing here.
  virtual void PopulateLinks() {}

  // A bar in the colour (unless cmPoint) and the point marker, or a dot for cmPoint.
  bool DrawLegendSymbol(TRBCanvas& canvas, int x, int y) override;

  // Where the curve crosses X = value / Y = value, in sample order (see the walkers).
  std::vector<double> GetYPointsAtValue(double xValue);
  std::vector<double> GetXPointsAtValue(double yValue);
  std::vector<TNXChannelCrossing> WalkYCrossings(double xValue);
  std::vector<TNXChannelCrossing> WalkXCrossings(double yValue);

  // The draw buffers (the data as last taken for drawing); the caller holds the draw section.
  std::shared_ptr<TNXRealBuffer> GetXDrawData() const { return FXDrawDataBuffer; }
  std::shared_ptr<TNXRealBuffer> GetYDrawData() const { return FYDrawDataBuffer; }

  ICriticalSection& GetDrawSection() const { return *FDrawCriticalSection; }
  ICriticalSection& GetDataSection() const { return *FDataCriticalSection; }

 protected:
  // Lays the display out again.
  void NameChanged() override;
  // The screen samples as a walk reads them; the caller holds the draw section.
  TNXChannelScreenSamples ScreenSamples() const;

  bool FIsRamp = false;
  std::shared_ptr<TNXIntegerBuffer> FDrawGapsBuffer;
  std::shared_ptr<TNXIntegerBuffer> FDownsampledGapsBuffer;
  std::shared_ptr<TNXRealBuffer> FXDataBuffer, FYDataBuffer;
  std::shared_ptr<TNXRealBuffer> FXDrawDataBuffer, FYDrawDataBuffer;
  std::shared_ptr<TNXRealBuffer> FXScreenDataBuffer, FYScreenDataBuffer;
  std::shared_ptr<TNXIntegerBuffer> FScaledIntDrawBufferX, FScaledIntDrawBufferY;
  std::shared_ptr<TNXRealBuffer> FScaledRealDrawBufferX;
  std::shared_ptr<TNXIntegerBuffer> FDownsampledIntDrawBufferX, FDownsampledIntDrawBufferY;
  int FScreenStartIndex = 0;
  int FScreenUsedWidth = 0;

 private:
  void BindAxis(TNXDisplayAxis*& field, int& index, TNXDisplayAxis* value, bool isX);

  TColor FColor = TColor(0xFF);
  TColor FColorDefault = TColor(0xFF);
  int FWidth = 1;
  TPenStyle FStyle = TPenStyle::psSolid;
  TNXDisplayAxis* FXAxis = nullptr;
  int FXAxisIndex = 0;
  TNXDisplayAxis* FYAxis = nullptr;
  int FYAxisIndex = 0;
  TNXScopePoints FPoints;
  TNXScopeChannelMode FChannelMode = TNXScopeChannelMode::cmLine;
  TCursor FMouseCursor = crDefault;
  std::vector<TNXDisplayElementChannelLink*> FLinkList;
  std::shared_ptr<ICriticalSection> FDrawCriticalSection = CreateCriticalSection();
  std::shared_ptr<ICriticalSection> FDataCriticalSection = CreateCriticalSection();
};

// ---------------------------------------------------------------------------------------------
// Items bound to a channel

// An item bound to one plotted channel, streamed as "ChannelIndex" (the channel's index in its
// collection, written while bound).
class TNXDisplayElementChannelLink : public TNXDisplaySelectableCollectionItem {
 public:
  using TNXDisplaySelectableCollectionItem::TNXDisplaySelectableCollectionItem;
  // Leaves the channel's list; marks the display for a new layout.
  ~TNXDisplayElementChannelLink() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXDisplayChannel* GetChannel() const { return FChannel; }
  // Nothing when already bound. Otherwise leaves the old channel (ChannelDetached), binds the
  // new one (ChannelAttached when not null) and re-renders.
  void SetChannel(TNXDisplayChannel* value);
  // The display's channel at `index` (GetChannelAt); null when it has none.
  void SetChannelIndex(int index);
  // The bound channel's collection index; -1 while unbound.
  int GetChannelIndex() const;
  bool IsChannelIndexStored() const { return FChannel != nullptr; }
  // The bound channel's Name, else the item's own display name.
  std::string GetDisplayName() const override;
  // Also takes the channel of the same index from this item's display.
  void Assign(const TPersistent& source) override;

 protected:
  virtual void ChannelDetached() {}
  virtual void ChannelAttached() {}

 private:
  friend class TNXDisplayChannel;
  TNXDisplayChannel* FChannel = nullptr;
};
