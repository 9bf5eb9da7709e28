/*
 * Connects display cursors to channels: for each link it finds where the cursor's lines cross the
 * channel's data and reports those crossings as a count, a list of positions or a snapshot of
 * buffers. TNXDisplayCursorChannelLinkData reaches the cursor and the channel through its link.
 * Every query holds the channel's draw section, so the crossings and the channel's draw data are
 * read under one lock. TNXDisplayCursorChannelLink keeps the link's marker settings under FLock,
 * and a change to them, or to its pen, brush or label font, refreshes the display.
 */
#include "NXScope.h"

#include "NXDataDisplay.h"
#include "NXDataDisplayCursors.h"

namespace {

std::shared_ptr<INXRealBuffer> BufferOf(const std::vector<double>& values) {
  // The element count is narrowed to 32 bits for the buffer.
  return TNXRealBuffer::CreateData(values.data(), std::uint32_t(values.size()));
}

// A copy sharing the buffer's block until either side writes (as channel snapshots keep them).
std::shared_ptr<INXRealBuffer> CopyOf(const std::shared_ptr<INXRealBuffer>& buffer) {
  // Only the X side of this snapshot is taken; its Y side is null.
  return TNXChannelDataSnapshot(buffer, nullptr).GetXData();
}

}  // namespace

// TNXCursorChannelDataSnapshot ----------------------------------------------------------------

TNXCursorChannelDataSnapshot::TNXCursorChannelDataSnapshot(
    const std::shared_ptr<INXRealBuffer>& xData, const std::shared_ptr<INXRealBuffer>& yData,
    const std::shared_ptr<INXRealBuffer>& verticalX,
    const std::shared_ptr<INXRealBuffer>& verticalY,
    const std::shared_ptr<INXRealBuffer>& verticalIndexes,
    const std::shared_ptr<INXRealBuffer>& horizontalX,
    const std::shared_ptr<INXRealBuffer>& horizontalY,
    const std::shared_ptr<INXRealBuffer>& horizontalIndexes)
    : FChannelData(xData, yData),
      FVerticalXIntersectBuffer(CopyOf(verticalX)),
      FVerticalYIntersectBuffer(CopyOf(verticalY)),
      FVerticalIndexesBuffer(CopyOf(verticalIndexes)),
      FHorizontalXIntersectBuffer(CopyOf(horizontalX)),
      FHorizontalYIntersectBuffer(CopyOf(horizontalY)),
      FHorizontalIndexesBuffer(CopyOf(horizontalIndexes)) {}

// TNXDisplayCursorChannelLinkData -------------------------------------------------------------

TNXDisplayCursor* TNXDisplayCursorChannelLinkData::Cursor() const {
  return FChannelLink.GetCursor();
}

bool TNXDisplayCursorChannelLinkData::HasVertical() const {
  const TNXDisplayCursor* cursor = Cursor();
  // Every kind other than horizontal has the vertical line, so a cursor that is neither purely
  // vertical nor purely horizontal answers true here and in HasHorizontal.
  return cursor && cursor->GetKind() != TNXDisplayCursorKind::ckHorizontal;
}

bool TNXDisplayCursorChannelLinkData::HasHorizontal() const {
  const TNXDisplayCursor* cursor = Cursor();
  return cursor && cursor->GetKind() != TNXDisplayCursorKind::ckVertical;
}

std::vector<TNXChannelCrossing> TNXDisplayCursorChannelLinkData::Crossings(
    TNXDisplayChannel& channel, bool vertical) const {
  const TNXDisplayCursor* cursor = Cursor();
  // No cursor, or a cursor without the asked line, gives no crossings.
  if (!cursor || !(vertical ? HasVertical() : HasHorizontal())) return {};
  if (vertical) {
    const double x = cursor->GetPosition()->GetX();
    TNXDisplayAxis* axis = channel.GetXAxis();
    // The cursor position is in axis scale, and ScaleTickToData turns it into the channel's data
    // units; without an axis it is used as it is. A vertical line at x meets the curve where the
    // curve reaches x, so the Y crossings are walked.
    return channel.WalkYCrossings(axis ? axis->ScaleTickToData(x) : x);
  }
  const double y = cursor->GetPosition()->GetY();
  TNXDisplayAxis* axis = channel.GetYAxis();
  return channel.WalkXCrossings(axis ? axis->ScaleTickToData(y) : y);
}

int TNXDisplayCursorChannelLinkData::GetVerticalDrawSize() {
  TNXDisplayChannel* channel = FChannelLink.GetChannel();
  if (!channel) return 0;
  // The guard holds the draw section until return, so the channel's data cannot change while it is
  // walked.
  TSectionGuard guard(channel->GetDrawSection());
  return int(Crossings(*channel, true).size());
}

int TNXDisplayCursorChannelLinkData::GetHorizontalDrawSize() {
  TNXDisplayChannel* channel = FChannelLink.GetChannel();
  if (!channel) return 0;
  TSectionGuard guard(channel->GetDrawSection());
  return int(Crossings(*channel, false).size());
}

int TNXDisplayCursorChannelLinkData::FillIndexes(bool vertical, std::span<double> indexes) {
  TNXDisplayChannel* channel = FChannelLink.GetChannel();
  if (!channel) return 0;
  TSectionGuard guard(channel->GetDrawSection());
  const std::vector<TNXChannelCrossing> crossings = Crossings(*channel, vertical);
  // Writes at most as many entries as the span holds: 5 crossings into a span of 3 fill 3 and
  // return 3, and an empty span returns 0.
  const std::size_t count = std::min(crossings.size(), indexes.size());
  for (std::size_t i = 0; i < count; ++i) indexes[i] = crossings[i].Position;
  return int(count);
}

int TNXDisplayCursorChannelLinkData::GetVerticalDrawDataIndexes(std::span<double> indexes) {
  return FillIndexes(true, indexes);
}

int TNXDisplayCursorChannelLinkData::GetHorizontalDrawDataIndexes(std::span<double> indexes) {
  return FillIndexes(false, indexes);
}

std::shared_ptr<INXCursorChannelDataSnapshot>
TNXDisplayCursorChannelLinkData::GetDrawDataSnapshot() {
  TNXDisplayChannel* channel = FChannelLink.GetChannel();
  if (!channel) return nullptr;
  TSectionGuard guard(channel->GetDrawSection());
  std::vector<double> values[6];  // vertical X, Y, indexes, horizontal X, Y, indexes
  for (int direction = 0; direction < 2; ++direction) {
    for (const TNXChannelCrossing& crossing : Crossings(*channel, direction == 0)) {
      values[3 * direction].push_back(crossing.X);
      // Slot 3 * direction + k: for example, a horizontal crossing's Y goes to 3 * 1 + 1 = 4.
      values[3 * direction + 1].push_back(crossing.Y);
      values[3 * direction + 2].push_back(crossing.Position);
    }
  }
  // The three lists of one direction get one entry per crossing, so they have equal lengths. They
  // are built under the same guard as the channel's draw data they are paired with.
  return std::make_shared<TNXCursorChannelDataSnapshot>(
      channel->GetXDrawData(), channel->GetYDrawData(), BufferOf(values[0]), BufferOf(values[1]),
      BufferOf(values[2]), BufferOf(values[3]), BufferOf(values[4]), BufferOf(values[5]));
}

// TNXDisplayCursorChannelLink -----------------------------------------------------------------

TNXDisplayCursorChannelLink::TNXDisplayCursorChannelLink(TLockCollection& collection)
    : TNXDisplayElementChannelLink(collection), FChannelLabel(FLock, [this] { Refresh(); }) {
  TNXDisplayFont& font = *FChannelLabel.GetFont();
  font.SetStyleDefault(TFontStyles{});
  // The label starts with no font style and a default size 2 below its current size.
  font.SetSizeDefault(font.GetSize() - 2);
  // Changes to the font, pen and brush refresh the display in the same way as property changes.
  FChannelLabel.GetFont()->OnChange = [this] { Refresh(); };
  FPen.OnChange = [this] { Refresh(); };
  FBrush.OnChange = [this] { Refresh(); };
}

const TClassInfo& TNXDisplayCursorChannelLink::StaticClassInfo() {
  using T = TNXDisplayCursorChannelLink;
  // Built once, on the first call; the defaults given are true, 3 and circle.
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayCursorChannelLink",
                       TNXDisplayElementChannelLink::StaticClassInfo())
          .Property("UseChannelColor", &T::GetUseChannelColor, &T::SetUseChannelColor, true)
          .Property("Size", &T::GetSize, &T::SetSize, std::uint32_t(3))
          .Property("Shape", &T::GetShape, &T::SetShape, TNXDisplayMarkerShape::msCircle)
          .Object("Pen", &T::GetPen)
          .Object("Brush", &T::GetBrush)
          .Object("ChannelLabel", &T::GetChannelLabel)
          .Build();
  return info;
}

void TNXDisplayCursorChannelLink::Refresh() {
  // A link that is on no display refreshes nothing.
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
}

TNXDisplayCursor* TNXDisplayCursorChannelLink::GetCursor() const {
  // Null when the collection's owner is not a cursor, and then HasVertical and HasHorizontal
  // answer false.
  return dynamic_cast<TNXDisplayCursor*>(GetCollection().GetOwner());
}

bool TNXDisplayCursorChannelLink::GetUseChannelColor() const {
  // Read under FLock, the lock the setters write under.
  return Locked(*FLock, FUseChannelColor);
}

void TNXDisplayCursorChannelLink::SetUseChannelColor(bool value) {
  // Refresh is handed to Setter as what follows the change.
  Setter(FUseChannelColor, value, [this] { Refresh(); });
}

std::uint32_t TNXDisplayCursorChannelLink::GetSize() const {
  return Locked(*FLock, FSize);
}

void TNXDisplayCursorChannelLink::SetSize(std::uint32_t value) {
  // The same pattern as the other setters: the value goes through Setter with Refresh.
  Setter(FSize, value, [this] { Refresh(); });
}

TNXDisplayMarkerShape TNXDisplayCursorChannelLink::GetShape() const {
  return Locked(*FLock, FShape);
}

void TNXDisplayCursorChannelLink::SetShape(TNXDisplayMarkerShape value) {
  // The shape goes through Setter with Refresh as well.
  Setter(FShape, value, [this] { Refresh(); });
}
