/*
 * Draws a data display's legend as a column of groups, each with an optional caption and one row
 * per visible item with a colored symbol and its text. It highlights the row under the mouse,
 * scrolls with the wheel or with up/down buttons that repeat while held, and sends a row click to
 * the group's handler or to the display's properties. Groups join the view's list through
 * AddGroup; fixed groups wrap the display's collections, and each custom group item creates its
 * own group, adds it and removes it again. GetHeight, Draw and ButtonHitTest take the same
 * vertical steps, passing yPos by reference from group to group, so measured, drawn and hit
 * positions agree. ButtonHitTest records FHighlightedItemIndex for MouseDown to read, and
 * LegendHitTest records FHighlightButtonID for DrawButtons, MouseDown and RepeatScroll.
 */
#include "NXLegendView.h"

#include <QFontMetrics>

#include <algorithm>
#include <map>
#include <tuple>

#include "NXWaterfall.h"

namespace {

// The height of "Xg" in `font`, as the canvas measures it. Remembered per font (name, height,
// style): the hit test of every mouse move asks for it per group. GUI thread only.
int XgHeight(const TFont& font) {
  // The key is name, height and style mask, so fonts that differ only in color share one entry. On
  // a miss with more than 64 entries the map is cleared and refilled, so it holds at most 65
  // heights.
  static std::map<std::tuple<std::string, int, unsigned>, int> known;
  const auto key =
      std::make_tuple(font.GetName(), font.GetHeight(), unsigned(font.GetStyle().Mask()));
  const auto found = known.find(key);
  if (found != known.end()) return found->second;
  if (known.size() > 64) known.clear();
  // Measures the height of the whole font through QFontMetrics on the converted QFont, and stores
  // it before returning.
  const int height = QFontMetrics(font.ToQFont()).height();
  known.emplace(key, height);
  return height;
}

// Not cached, unlike XgHeight; GetDefaultSize calls it once for the caption and once for each
// visible item.
int TextWidthIn(const TFont& font, const std::string& text) {
  return QFontMetrics(font.ToQFont()).horizontalAdvance(QString::fromStdString(text));
}

}  // namespace

// TNXLegendViewButtonSettings -----------------------------------------------------------------

const TClassInfo& TNXLegendViewButtonSettings::StaticClassInfo() {
  using T = TNXLegendViewButtonSettings;
  // Built once on the first call, as a function-local static, and chained to the base class's
  // info. The last argument of each Property is that property's default value.
  static const TClassInfo info =
      TClassBuilder<T>("TNXLegendViewButtonSettings", TNXBasicViewButtonSettings::StaticClassInfo())
          .Property("GlyphColor", &T::GetGlyphColor, &T::SetGlyphColor, TColor(0x00FFFF))
          .Property("BorderColor", &T::GetBorderColor, &T::SetBorderColor, TColor(0x008000))
          .Property("ButtonColor", &T::GetButtonColor, &T::SetButtonColor, TColor(0x000000))
          .Property("DisabledColor", &T::GetDisabledColor, &T::SetDisabledColor, TColor(0x008000))
          .Build();
  return info;
}

// Each getter copies its field while holding the lock shared with the owning view, so the GUI
// thread reads a consistent color while another thread sets it.
TColor TNXLegendViewButtonSettings::GetGlyphColor() const {
  return Locked(*FLock, FGlyphColor);
}

TColor TNXLegendViewButtonSettings::GetBorderColor() const {
  return Locked(*FLock, FBorderColor);
}

TColor TNXLegendViewButtonSettings::GetButtonColor() const {
  return Locked(*FLock, FButtonColor);
}

TColor TNXLegendViewButtonSettings::GetDisabledColor() const {
  return Locked(*FLock, FDisabledColor);
}

// TNXBasicLegendGroup -------------------------------------------------------------------------

TNXBasicLegendGroup::TNXBasicLegendGroup(TNXLegendView& owner, std::string defaultLabel)
    : TLockPersistent(owner.GetSharedLock(), [&owner] { owner.RecalcOwner(); }),
      FOwner(owner),
      FCaption(FLock, [&owner] { owner.RecalcOwner(); }),
      FDefaultLabel(std::move(defaultLabel)) {
  // The caption is bold unless set otherwise, and any change to its font makes the owner lay out
  // again. The lambdas hold the owner by reference, so the owner must outlive the group.
  FCaption.GetFont()->SetStyleDefault({TFontStyle::fsBold});
  FCaption.GetFont()->OnChange = [&owner] { owner.RecalcOwner(); };
}

const TClassInfo& TNXBasicLegendGroup::StaticClassInfo() {
  using T = TNXBasicLegendGroup;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicLegendGroup", TLockPersistent::StaticClassInfo())
          .Object("Caption", &T::GetCaption)
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Property("Cursor", &T::GetCursor, &T::SetCursor, crHandPoint)
          .Build();
  return info;
}

bool TNXBasicLegendGroup::GetVisible() const {
  return Locked(*FLock, FVisible);
}

void TNXBasicLegendGroup::SetVisible(bool value) {
  Setter(FVisible, value);
}

TCursor TNXBasicLegendGroup::GetCursor() const {
  return Locked(*FLock, FCursor);
}

// An empty caption falls back to the label given at construction, such as "Cursors", so the
// caption line is never blank.
std::string TNXBasicLegendGroup::CaptionText() const {
  const std::string text = FCaption.GetText();
  return text.empty() ? FDefaultLabel : text;
}

// A hidden group or a group with no items takes no width or height, draws nothing and cannot be
// hit.
bool TNXBasicLegendGroup::IsShown() {
  return GetVisible() && GetItemCount() > 0;
}

// The margins match where Draw puts the text: the caption text plus 23, and each item's text plus
// 30, since row text starts 23 px in. Example: a 60 px caption and items of 40 and 70 px give
// max(83, 70, 100) = 100.
int TNXBasicLegendGroup::GetDefaultSize() {
  if (!IsShown()) return 0;
  int width = 0;
  if (FCaption.GetVisible()) width = TextWidthIn(*FCaption.GetFont(), CaptionText()) + 23;
  const int count = GetItemCount();
  for (int i = 0; i < count; ++i)
    if (GetItemVisible(i))
      width = std::max(width, TextWidthIn(*FOwner.GetFont(), GetItemText(i)) + 30);
  return width;
}

// firstDone is shared across the groups of one measurement: every shown group after the first adds
// one row for the gap that Draw leaves after the previous group. Example: row 14, caption 13,
// three items, not first: 14 + (max(14,6) - 6) + 3*14 = 64.
int TNXBasicLegendGroup::GetHeight(bool& firstDone) {
  if (!IsShown()) return 0;
  const int row = FOwner.RowHeight();
  int height = firstDone ? row : 0;
  firstDone = true;
  // Draw raises the caption 6 px above yPos and then advances by max(height + 1, 6), so the
  // caption's net share is that amount minus 6 and is never negative.
  if (FCaption.GetVisible()) height += std::max(XgHeight(*FCaption.GetFont()) + 1, 6) - 6;
  const int count = GetItemCount();
  for (int i = 0; i < count; ++i)
    if (GetItemVisible(i)) height += row;
  return height;
}

// yPos is the middle of the current row; text is drawn d (half the text height) above it. lastYPos
// is left at the last row's middle, which the view uses to stop drawing groups and to decide
// whether the scroll buttons appear.
void TNXBasicLegendGroup::Draw(TRBCanvas& canvas, bool printing, int& yPos, int& lastYPos) {
  if (!IsShown()) return;
  const TRect view = FOwner.GetDrawRect();
  const int left = view.Left;
  const int right = view.Right;
  const int row = FOwner.RowHeight();
  const int d = FOwner.TextHeight() / 2;
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  lastYPos = yPos;
  if (FCaption.GetVisible()) {
    canvas.SetFromDisplayFont(*FCaption.GetFont());
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
    const int captionHeight = XgHeight(*FCaption.GetFont());
    yPos -= 6;
    canvas.TextOut(left + 4, yPos - captionHeight / 2, CaptionText());
    yPos += std::max(captionHeight + 1, 6);
    canvas.SetFromDisplayFont(*FOwner.GetFont());
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
  }
  const TNXLegendViewButtonSettings& buttons = *FOwner.GetButtons();
  const int count = GetItemCount();
  for (int i = 0; i < count; ++i) {
    if (!GetItemVisible(i)) continue;
    // A row is highlighted when it is hovered or when its item says it is highlighted. It shows
    // the pressed colors while the mouse is down on it or while it is dragged. Printing never
    // shows highlights.
    if (!printing && (i == FHighlightedItemIndex || GetItemHighlighted(i))) {
      const bool down = i == FMuseDownItemIndex || GetItemDragged(i);
      const TColor fill = down ? buttons.GetMouseDownColor() : buttons.GetMouseOverColor();
      const TColor border =
          down ? buttons.GetMouseDownBorderColor() : buttons.GetMouseOverBorderColor();
      // The box sits one pixel higher than the row and yPos is restored after it, so the rows that
      // follow do not move.
      yPos -= 1;
      canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
      canvas.GetBrush().SetColor(fill);
      canvas.FillRect(TRect(left + 5, yPos - d, right - 5, yPos + row - d));
      canvas.GetPen().SetColor(border);
      canvas.GetPen().SetWidth(1);
      // Each edge is drawn one pixel short of the corners, and single pixels are set just inside
      // each corner, which gives the box cut corners.
      canvas.MoveTo(left + 5, yPos - d);
      canvas.LineTo(right - 5, yPos - d);
      canvas.MoveTo(left + 4, yPos - d + 1);
      canvas.LineTo(left + 4, yPos + row - d);
      canvas.MoveTo(left + 5, yPos + row - d);
      canvas.LineTo(right - 5, yPos + row - d);
      canvas.MoveTo(right - 5, yPos - d + 1);
      canvas.LineTo(right - 5, yPos + row - d);
      canvas.SetPixel(left + 5, yPos - d + 1, border);
      canvas.SetPixel(left + 5, yPos + row - d - 1, border);
      canvas.SetPixel(right - 6, yPos - d + 1, border);
      canvas.SetPixel(right - 6, yPos + row - d - 1, border);
      lastYPos = yPos;
      yPos += 1;
    }
    // An item may draw its own symbol. Otherwise a short bar from left+6 to left+19 around yPos is
    // filled with the item's legend pen and brush, or with its legend color where it has no pen or
    // brush.
    if (!DrawItemSymbol(i, canvas, left + 6, yPos)) {
      const TColor color = GetItemLegendColor(i);
      if (const TPen* pen = GetItemLegendPen(i)) {
        canvas.SetFromDisplayPen(*pen);
      } else {
        canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
        canvas.GetPen().SetColor(color);
      }
      if (const TBrush* brush = GetItemLegendBrush(i)) {
        canvas.SetFromDisplayBrush(*brush);
      } else {
        canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
        canvas.GetBrush().SetColor(color);
      }
      canvas.Rectangle(left + 6, yPos - 1, left + 19, yPos + 2);
    }
    canvas.SetFromDisplayFont(*FOwner.GetFont());
    // A clear brush keeps the row text from painting a background box over the highlight.
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsClear);
    canvas.TextOut(left + 23, yPos - d, GetItemText(i));
    lastYPos = yPos;
    yPos += row;
  }
  // After the rows, yPos skips one row as the gap before the next group, which matches the row
  // GetHeight adds before every group but the first.
  lastYPos = yPos;
  yPos += row;
  // Undoes any dash or pen width an item's legend pen may have set, so that later drawing starts
  // from a solid 1 px pen.
  canvas.ResetDash();
  canvas.GetPen().SetWidth(1);
}

// Takes the same steps as Draw (caption share, one row per visible item, trailing gap) to find the
// row under (x, y). When `handled` is true, an earlier group or a scroll button already owns the
// mouse, so no row is hit, but the previous highlight is still repainted. Rows whose middle lies
// above the view's top, because they are scrolled out, cannot be hit.
bool TNXBasicLegendGroup::ButtonHitTest(int x, int y, int& yPos, bool handled) {
  if (!IsShown()) return false;
  const TRect view = FOwner.GetDrawRect();
  const int row = FOwner.RowHeight();
  const int d = FOwner.TextHeight() / 2;
  if (FCaption.GetVisible()) yPos += std::max(XgHeight(*FCaption.GetFont()) + 1, 6) - 6;
  TNXBasicDataDisplay& display = FOwner.GetDisplay();
  int hit = -1;
  const int count = GetItemCount();
  for (int i = 0; i < count; ++i) {
    if (!GetItemVisible(i)) continue;
    // The hit area runs from 4 px in on the left to 2 px in on the right, and each row is
    // invalidated with one pixel of margin so the box's border is repainted too.
    TRect rect(view.Left + 4, yPos - d, view.Right - 2, yPos + row - d);
    if (!handled && hit < 0 && yPos >= view.Top && rect.Contains({x, y})) {
      hit = i;
      display.InvalidateIntRect(
          TRect(rect.Left - 1, rect.Top - 1, rect.Right + 1, rect.Bottom + 1));
    } else if (i == FHighlightedItemIndex) {
      display.InvalidateIntRect(
          TRect(rect.Left - 1, rect.Top - 1, rect.Right + 1, rect.Bottom + 1));
    }
    yPos += row;
  }
  yPos += row;
  const int old = FHighlightedItemIndex;
  FHighlightedItemIndex = hit;
  if (hit >= 0) {
    // The cursor is switched once per hover spell; the view restores the control cursor when no
    // group reports a hit.
    if (!display.GetToolCursorChanged()) {
      display.SetControlCursor(GetCursor());
      display.SetToolCursorChanged(true);
    }
    if (hit != old) SetItemHighlighted(hit, true);
  } else if (old >= 0 && old < GetItemCount()) {
    SetItemHighlighted(0, false);
  }
  return hit >= 0;
}

// TNXLegendGroup ------------------------------------------------------------------------------

TNXLegendGroup::TNXLegendGroup(TNXLegendView& owner, std::string defaultLabel,
                               TLockCollection* collection)
    : TNXBasicLegendGroup(owner, std::move(defaultLabel)), FLegendCollection(collection) {}

const TClassInfo& TNXLegendGroup::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXLegendGroup>("TNXLegendGroup", TNXBasicLegendGroup::StaticClassInfo())
          .Build();
  return info;
}

// Returns null for a missing collection, an index out of range, or an item that is not a
// TNXDisplayCollectionItem. Every accessor below treats null as hidden, empty, not highlighted and
// not dragged.
TNXDisplayCollectionItem* TNXLegendGroup::Item(int index) const {
  if (!FLegendCollection || index < 0 || index >= FLegendCollection->Count()) return nullptr;
  return dynamic_cast<TNXDisplayCollectionItem*>(&FLegendCollection->GetItem(index));
}

int TNXLegendGroup::GetItemCount() {
  return FLegendCollection ? FLegendCollection->Count() : 0;
}

std::string TNXLegendGroup::GetItemText(int index) {
  TNXDisplayCollectionItem* item = Item(index);
  return item ? item->GetName() : std::string();
}

bool TNXLegendGroup::GetItemVisible(int index) {
  TNXDisplayCollectionItem* item = Item(index);
  return item && item->IsVisible();
}

void TNXLegendGroup::SetItemHighlighted(int index, bool value) {
  if (TNXDisplayCollectionItem* item = Item(index)) item->SetHighlighted(value);
}

bool TNXLegendGroup::GetItemHighlighted(int index) {
  TNXDisplayCollectionItem* item = Item(index);
  return item && item->IsHighlighted();
}

bool TNXLegendGroup::GetItemDragged(int index) {
  TNXDisplayCollectionItem* item = Item(index);
  return item && item->IsDragged();
}

bool TNXLegendGroup::DrawItemSymbol(int index, TRBCanvas& canvas, int x, int y) {
  TNXDisplayCollectionItem* item = Item(index);
  return item && item->DrawLegendSymbol(canvas, x, y);
}

TColor TNXLegendGroup::GetItemLegendColor(int index) {
  TNXDisplayCollectionItem* item = Item(index);
  // A missing item falls back to red.
  return item ? item->GetLegendColor() : clRed;
}

const TPen* TNXLegendGroup::GetItemLegendPen(int index) {
  TNXDisplayCollectionItem* item = Item(index);
  // A pen is returned only when the item says it has one. Otherwise Draw uses the plain legend
  // color, and the same holds for the brush below.
  return item && item->GetHasLegendPen() ? item->GetLegendPen() : nullptr;
}

const TBrush* TNXLegendGroup::GetItemLegendBrush(int index) {
  TNXDisplayCollectionItem* item = Item(index);
  return item && item->GetHasLegendBrush() ? item->GetLegendBrush() : nullptr;
}

const TClassInfo& TNXCustomLegendGroup::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXCustomLegendGroup>("TNXCustomLegendGroup", TNXLegendGroup::StaticClassInfo())
          .Build();
  return info;
}

// Custom groups -------------------------------------------------------------------------------

TNXCustomLegendItem::TNXCustomLegendItem(TLockCollection& collection)
    : TNXDisplayCollectionItem(collection) {
  // Pen and brush changes only repaint the display; the brush shares the pen's handler.
  FPen.OnChange = [this] {
    if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRefresh();
  };
  FBrush.OnChange = FPen.OnChange;
  // The default name uses the collection's count at construction plus one: with a count of 2 the
  // item is named "Item3".
  SetName("Item" + std::to_string(collection.Count() + 1));
  // Creating or destroying an item asks for a recalculation, so the legend's size follows its
  // rows.
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRecalc();
}

TNXCustomLegendItem::~TNXCustomLegendItem() {
  if (TNXDataDisplay* display = GetDisplay()) display->InvalidateRecalc();
}

const TClassInfo& TNXCustomLegendItem::StaticClassInfo() {
  using T = TNXCustomLegendItem;
  static const TClassInfo info =
      TClassBuilder<T>("TNXCustomLegendItem", TNXDisplayCollectionItem::StaticClassInfo())
          .Object("Pen", &T::GetPen)
          .Object("Brush", &T::GetBrush)
          .Build();
  return info;
}

TNXLegendGroupCollectionItem::TNXLegendGroupCollectionItem(TLockCollection& collection)
    : TLockCollectionItem(collection),
      FLegend(static_cast<TNXLegendGroupCollection&>(collection).GetLegend()) {
  // FItems must exist before the group is created, because the group keeps a pointer to it as its
  // row source.
  FItems = std::make_unique<TTypedCollection<TNXCustomLegendItem>>(this, FLock);
  FLegendGroup = std::make_unique<TNXCustomLegendGroup>(Legend(), "Custom", FItems.get());
  Legend().AddGroup(FLegendGroup.get());
  Legend().RecalcOwner();
}

TNXLegendGroupCollectionItem::~TNXLegendGroupCollectionItem() {
  // The group leaves the legend before its item collection is destroyed, so the legend never walks
  // a collection that no longer exists.
  Legend().RemoveGroup(FLegendGroup.get());
  FItems.reset();
  Legend().RecalcOwner();
}

const TClassInfo& TNXLegendGroupCollectionItem::StaticClassInfo() {
  using T = TNXLegendGroupCollectionItem;
  static const TClassInfo info =
      TClassBuilder<T>("TNXLegendGroupCollectionItem", TLockCollectionItem::StaticClassInfo())
          .Object("LegendGroup", &T::GetLegendGroup)
          .Collection("Items", &T::GetItems)
          .Build();
  return info;
}

// An empty caption falls back to the base class's display name.
std::string TNXLegendGroupCollectionItem::GetDisplayName() const {
  const std::string text = FLegendGroup->GetCaption()->GetText();
  return text.empty() ? TLockCollectionItem::GetDisplayName() : text;
}

TNXLegendGroupCollection::TNXLegendGroupCollection(TNXLegendView& legend,
                                                   std::shared_ptr<IChangeNotifyLock> lock)
    : TTypedCollection<TNXLegendGroupCollectionItem>(&legend, std::move(lock)), FLegend(legend) {}

const TClassInfo& TNXLegendGroupCollection::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TNXLegendGroupCollection>(
                                     "TNXLegendGroupCollection", TLockCollection::StaticClassInfo())
                                     .Build();
  return info;
}

// TNXLegendView -------------------------------------------------------------------------------

TNXLegendView::TNXLegendView(TNXDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock)
    : TNXOptionalView(display, lock), FButtons(lock, [this] { ButtonsChanged(); }) {
  // Defaults are right alignment and an 8 pt white Arial font. A font change lays out again, and
  // the repeat timer starts with the first-repeat interval.
  SetAlignDefault(TNXViewAlign::vaRight);
  FFont.SetFamilyDefault("Arial");
  FFont.SetSizeDefault(8);
  FFont.SetColorDefault(clWhite);
  FFont.OnChange = [this] { RecalcOwner(); };
  FRepeatTimer.setInterval(kFirstRepeatMs);
  QObject::connect(&FRepeatTimer, &QTimer::timeout, [this] { RepeatScroll(); });
  UpdateButtonImages();
}

TNXLegendView::~TNXLegendView() {
  // Stopping the timer keeps a pending timeout from calling RepeatScroll on a view that is being
  // destroyed.
  FRepeatTimer.stop();
}

const TClassInfo& TNXLegendView::StaticClassInfo() {
  using T = TNXLegendView;
  static const TClassInfo info =
      TClassBuilder<T>("TNXLegendView", TNXOptionalView::StaticClassInfo())
          .Object("Font", &T::GetFont)
          .Object("Buttons", &T::GetButtons)
          .Build();
  return info;
}

void TNXLegendView::RemoveGroup(TNXBasicLegendGroup* group) {
  // Removes every occurrence of the group and does nothing when it is absent.
  std::erase(FGroupsList, group);
}

int TNXLegendView::TextHeight() const {
  return XgHeight(FFont);
}

// At least 6 px: a text height of 13 gives 14, and a text height of 3 gives 6.
int TNXLegendView::RowHeight() const {
  return std::max(TextHeight() + 1, 6);
}

int TNXLegendView::GetContentHeight() {
  bool firstDone = false;
  int height = 0;
  // A single flag runs through all groups, so only shown groups after the first get a gap row.
  for (TNXBasicLegendGroup* group : FGroupsList) height += group->GetHeight(firstDone);
  return height;
}

TSize TNXLegendView::GetDefaultSize() {
  int width = 0;
  // With auto size the legend is as wide as its widest group. Otherwise the configured size is
  // used, capped at INT_MAX so the unsigned value fits in an int.
  if (GetViewSize()->GetAutoSize()) {
    for (TNXBasicLegendGroup* group : FGroupsList) width = std::max(width, group->GetDefaultSize());
  } else {
    width = int(std::min<std::uint32_t>(GetViewSize()->GetSize(), INT_MAX));
  }
  return {width, -1};
}

bool TNXLegendView::HasMoreBelow() {
  // Checks whether the content's bottom, after scrolling, lies below the display. Example: content
  // 300, top 20, scroll 0 and display 250 give 320 > 250, so there is more below.
  return GetContentHeight() + GetDrawRect().Top - FScrollPos > GetDisplay().height();
}

TRect TNXLegendView::UpButtonRect() const {
  const TRect view = GetDrawRect();
  // const_cast is used because the image list getter is not const. The size of the up images sets
  // both buttons' size.
  const TRBImageList& images = const_cast<TNXDisplayButtonImages&>(FButtonImages).GetButtonsUp();
  return TRect(view.Right - 3 - images.GetWidth(), view.Top, view.Right - 3,
               view.Top + images.GetHeight());
}

TRect TNXLegendView::DownButtonRect() const {
  const TRect view = GetDrawRect();
  const TRBImageList& images = const_cast<TNXDisplayButtonImages&>(FButtonImages).GetButtonsUp();
  // The down button sits 3 px above the view's bottom, at the same right inset as the up button.
  const int top = view.Bottom - images.GetHeight() - 3;
  return TRect(view.Right - 3 - images.GetWidth(), top, view.Right - 3, top + images.GetHeight());
}

void TNXLegendView::Draw(TNXDisplayDrawPart /*part*/, TRBCanvas& canvas, bool /*vertical*/,
                         bool printing) {
  const TRect view = GetDrawRect();
  canvas.SetFromDisplayFont(FFont);
  if (!GetBackground()->GetUseControlColor()) {
    canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
    canvas.GetBrush().SetColor(GetBackground()->GetColor());
    canvas.FillRect(view);
  }
  // The first row's middle is half a row plus 2 px below the view's top, moved up by the scroll
  // position.
  int yPos = RowHeight() / 2 + view.Top + 2 - FScrollPos;
  int lastYPos = yPos;
  const int displayHeight = GetDisplay().height();
  // The strip above view.Top - 2 is clipped out, so rows scrolled up cannot paint over whatever
  // lies above the legend.
  canvas.ExcludeClipRect(0, 0, GetDisplay().width(), view.Top - 2);
  for (TNXBasicLegendGroup* group : FGroupsList) {
    // Groups that would start below the display are skipped, since nothing of them would show.
    if (lastYPos >= displayHeight) break;
    group->Draw(canvas, printing, yPos, lastYPos);
  }
  canvas.ResetClipRect();
  if (!printing) DrawButtons(canvas, lastYPos);
}

void TNXLegendView::DrawButtons(TRBCanvas& canvas, int lastYPos) {
  const int displayHeight = GetDisplay().height();
  // The buttons appear only while the mouse is over the view and the content is scrolled or runs
  // past the display's bottom.
  if (!MouseIsInView() || (FScrollPos <= 0 && lastYPos <= displayHeight)) return;
  const bool repeating = FRepeatTimer.isActive();
  // Picks the image set: disabled; pressed while the timer repeats on the hovered button; hover;
  // otherwise normal. The last argument of Draw selects the image: 1 for up, 0 for down.
  auto pick = [&](bool disabled, int id) -> TRBImageList& {
    if (disabled) return FButtonImages.GetButtonsDisabled();
    if (FHighlightButtonID == id) {
      return repeating ? FButtonImages.GetButtonsDown() : FButtonImages.GetButtonsMouse();
    }
    return FButtonImages.GetButtonsUp();
  };
  const TRect up = UpButtonRect();
  pick(FScrollPos == 0, 1).Draw(canvas, up.Left, up.Top, 1);
  const TRect down = DownButtonRect();
  const bool nothingBelow = GetContentHeight() + GetDrawRect().Top - FScrollPos <= displayHeight;
  pick(nothingBelow, 2).Draw(canvas, down.Left, down.Top, 0);
}

void TNXLegendView::InvalidateView() {
  const TRect view = GetDrawRect();
  // Repaints from 2 px above the view's top, matching the clip in Draw, down to the display's
  // bottom.
  GetDisplay().InvalidateIntRect(TRect(view.Left, view.Top - 2, view.Right, GetDisplay().height()));
}

void TNXLegendView::LegendHitTest(int x, int y, bool& handled) {
  // When Buttons is disabled the view ignores the mouse entirely: no button and no row is
  // highlighted.
  if (!FButtons.GetEnabled()) return;
  const int oldButton = FHighlightButtonID;
  FHighlightButtonID = 0;
  // The buttons exist only while content lies below or above; the content height (a walk over
  // every row) is needed only when the mouse is on a button.
  const TRect rects[2] = {UpButtonRect(), DownButtonRect()};
  for (int id = 1; id <= 2; ++id)
    if (!handled && !FHighlightButtonID && rects[id - 1].Contains({x, y})) FHighlightButtonID = id;
  if (FHighlightButtonID) {
    const bool moreBelow = HasMoreBelow();
    // A button that would be disabled is never highlighted: up needs a scroll position above 0,
    // down needs content below.
    if (!moreBelow && FScrollPos <= 0) FHighlightButtonID = 0;
    if (FHighlightButtonID == 2 && !moreBelow) FHighlightButtonID = 0;
    if (FHighlightButtonID == 1 && FScrollPos == 0) FHighlightButtonID = 0;
  }
  if (FHighlightButtonID != oldButton) {
    // Both the button losing the highlight and the one gaining it are repainted; an id of 0 means
    // no button.
    for (int id : {oldButton, FHighlightButtonID})
      if (id) GetDisplay().InvalidateIntRect(id == 1 ? UpButtonRect() : DownButtonRect());
  }
  // While a button is hovered, the rows get an x of -100, left of their rectangles. They still
  // run, so an earlier row highlight is cleared and repainted.
  const int rowX = FHighlightButtonID ? -100 : x;
  int yPos = RowHeight() / 2 + GetDrawRect().Top + 1 - FScrollPos;
  bool taken = handled;
  bool anyHit = false;
  for (TNXBasicLegendGroup* group : FGroupsList) {
    if (group->ButtonHitTest(rowX, y, yPos, taken)) {
      taken = true;
      anyHit = true;
    }
  }
  TNXBasicDataDisplay& display = GetDisplay();
  // No row hit means the cursor goes back to the display's own cursor, but only if a row had
  // changed it.
  if (!anyHit && display.GetToolCursorChanged()) {
    display.SetControlCursor(FDataDisplay().GetCursor());
    display.SetToolCursorChanged(false);
  }
}

void TNXLegendView::MouseMove(TShiftState shift, int x, int y, bool& handled) {
  TNXOptionalView::MouseMove(shift, x, y, handled);
  // The rows are tested with a fresh flag, whatever the base class did with `handled`.
  bool rowsHandled = false;
  LegendHitTest(x, y, rowsHandled);
}

void TNXLegendView::Scroll(int delta) {
  // Clamped only at 0. Scrolling down is limited by the callers: the down button exists only when
  // there is more below, and the wheel and the repeat check HasMoreBelow.
  FScrollPos = std::max(0, FScrollPos + delta);
  InvalidateView();
}

void TNXLegendView::MouseDown(TMouseButton button, TShiftState /*shift*/, int x, int y,
                              bool /*inside*/, bool& handled) {
  if (button != TMouseButton::mbLeft || !FButtons.GetEnabled()) return;
  bool hitHandled = false;
  // The hit test runs again so the button and row state match this click's position.
  LegendHitTest(x, y, hitHandled);
  if (FHighlightButtonID == 1 || FHighlightButtonID == 2) {
    // One step happens at once, and the timer then repeats it until MouseUp, starting with the
    // longer first interval.
    if (FHighlightButtonID == 1 && FScrollPos > 0) Scroll(-kScrollStep);
    if (FHighlightButtonID == 2) Scroll(kScrollStep);
    FRepeatTimer.setInterval(kFirstRepeatMs);
    FRepeatTimer.start();
    handled = true;
    return;
  }
  // The dialog a click opens may delete items and custom groups: walk a copy of the list and
  // check each group and row against the current state before using them.
  const std::vector<TNXBasicLegendGroup*> groups = FGroupsList;
  for (std::size_t page = 0; page < groups.size(); ++page) {
    TNXBasicLegendGroup* group = groups[page];
    if (std::find(FGroupsList.begin(), FGroupsList.end(), group) == FGroupsList.end()) continue;
    // The row recorded by the last hit test is the one clicked; groups with no hovered row are
    // passed over.
    const int row = group->FHighlightedItemIndex;
    if (row < 0 || row >= group->GetItemCount()) continue;
    group->FMuseDownItemIndex = row;
    handled = true;
    bool clickHandled = false;
    if (group->GetOnItemClick()) group->GetOnItemClick()(group, row, clickHandled);
    // The properties open only if the click handler left the click unhandled and the group allows
    // it. They receive the group's current position in the list and the row.
    if (!clickHandled && group->GetOpensProperties()) {
      const int position =
          int(std::find(FGroupsList.begin(), FGroupsList.end(), group) - FGroupsList.begin());
      FDataDisplay().ShowProperties(position, row);
    }
    if (std::find(FGroupsList.begin(), FGroupsList.end(), group) != FGroupsList.end()) {
      group->FMuseDownItemIndex = -1;
      // The dialog may have removed rows, so a hover index past the end is dropped.
      if (group->FHighlightedItemIndex >= group->GetItemCount()) group->FHighlightedItemIndex = -1;
    }
  }
}

void TNXLegendView::MouseUp(TMouseButton button, TShiftState /*shift*/, int /*x*/, int /*y*/,
                            bool /*inside*/) {
  if (button != TMouseButton::mbLeft) return;
  // Stopping the repeat and repainting takes the pressed look off the button.
  if (FRepeatTimer.isActive()) {
    FRepeatTimer.stop();
    InvalidateView();
  }
  for (TNXBasicLegendGroup* group : FGroupsList) group->FMuseDownItemIndex = -1;
}

void TNXLegendView::RepeatScroll() {
  // Every timeout after the first uses kRepeatMs. At either end the view stops moving, but the
  // timer keeps running until MouseUp.
  FRepeatTimer.setInterval(kRepeatMs);
  if (FHighlightButtonID == 1 && FScrollPos > 0) {
    Scroll(-kScrollStep);
  } else if (FHighlightButtonID == 2 && HasMoreBelow()) {
    Scroll(kScrollStep);
  }
}

void TNXLegendView::MouseWheelDown(TShiftState /*shift*/, TPoint mousePos) {
  if (!HasMoreBelow()) return;
  Scroll(kScrollStep);
  bool handled = false;
  // The rows moved under a mouse that did not, so the hover is tested again at the same point.
  LegendHitTest(mousePos.X, mousePos.Y, handled);
}

void TNXLegendView::MouseWheelUp(TShiftState /*shift*/, TPoint mousePos) {
  if (FScrollPos <= 0) return;
  Scroll(-kScrollStep);
  bool handled = false;
  LegendHitTest(mousePos.X, mousePos.Y, handled);
}

void TNXLegendView::HostMouseLeave() {
  TNXOptionalView::HostMouseLeave();
  // Clears every group's hovered row and puts back the display's cursor if a row had changed it.
  for (TNXBasicLegendGroup* group : FGroupsList) {
    if (group->FHighlightedItemIndex < 0) continue;
    group->FHighlightedItemIndex = -1;
    TNXBasicDataDisplay& display = GetDisplay();
    if (display.GetToolCursorChanged()) {
      display.SetControlCursor(FDataDisplay().GetCursor());
      display.SetToolCursorChanged(false);
    }
  }
  InvalidateView();
}

void TNXLegendView::MouseLeave() {
  InvalidateView();
}

void TNXLegendView::MouseEnter() {
  InvalidateView();
}

void TNXLegendView::ButtonsChanged() {
  UpdateButtonImages();
}

// Rebuilds the four button image sets from the button colors against the display's color, then
// repaints. The disabled set uses the disabled color for both glyph and border. This runs at
// construction and after any change to the button settings.
void TNXLegendView::UpdateButtonImages() {
  const TColor displayColor = GetDisplay().GetColor();
  const TColor glyph = FButtons.GetGlyphColor();
  FButtonImages.ReassignColors();
  FButtonImages.AssignColors(displayColor, FButtonImages.GetButtonsMouse(), glyph,
                             FButtons.GetMouseOverBorderColor(), FButtons.GetMouseOverColor(),
                             true);
  FButtonImages.AssignColors(displayColor, FButtonImages.GetButtonsDown(), glyph,
                             FButtons.GetMouseDownBorderColor(), FButtons.GetMouseDownColor(),
                             true);
  FButtonImages.AssignColors(displayColor, FButtonImages.GetButtonsUp(), glyph,
                             FButtons.GetBorderColor(), FButtons.GetButtonColor(), true);
  FButtonImages.AssignColors(displayColor, FButtonImages.GetButtonsDisabled(),
                             FButtons.GetDisabledColor(), FButtons.GetDisabledColor(),
                             FButtons.GetButtonColor(), false);
  InvalidateDisplay();
}

// TNXDataDisplayLegendView --------------------------------------------------------------------

TNXDataDisplayLegendView::TNXDataDisplayLegendView(
    TNXDataDisplay& display, TLockCollection* markerGroups, TLockCollection* cursors,
    TLockCollection* cursorLinks, TLockCollection* zones, TLockCollection* ellipses,
    TLockCollection* labels)
    : TNXLegendView(display, display.GetSharedLock()),
      FMarkerGroups(*this, "Marker Groups", markerGroups),
      FCursors(*this, "Cursors", cursors),
      FCursorLinks(*this, "Cursor Links", cursorLinks),
      FZones(*this, "Zones", zones),
      FEllipses(*this, "Ellipses", ellipses),
      FLabels(*this, "Labels", labels),
      FCustomGroups(std::make_unique<TNXLegendGroupCollection>(*this, display.GetSharedLock())) {}

TNXDataDisplayLegendView::~TNXDataDisplayLegendView() {
  // Custom groups are destroyed here, while the view and its fixed groups still exist, because
  // each custom group item removes its group from the view and asks it to lay out again.
  FCustomGroups.reset();
}

const TClassInfo& TNXDataDisplayLegendView::StaticClassInfo() {
  using T = TNXDataDisplayLegendView;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDataDisplayLegendView", TNXLegendView::StaticClassInfo())
          .Object("MarkerGroups", &T::GetMarkerGroups)
          .Object("Cursors", &T::GetCursors)
          .Object("CursorLinks", &T::GetCursorLinks)
          .Object("Zones", &T::GetZones)
          .Object("Ellipses", &T::GetEllipses)
          .Object("Labels", &T::GetLabels)
          .Collection("CustomGroups", &T::GetCustomGroups)
          .Build();
  return info;
}

// TNXWaterfallLegendView ----------------------------------------------------------------------

TNXWaterfallLegendView::TNXWaterfallLegendView(TNXWaterfall& owner)
    : TNXDataDisplayLegendView(
          owner, owner.GetMarkerGroups(), static_cast<TNXDataDisplay&>(owner).GetCursors(),
          owner.GetCursorLinks(), owner.GetZones(), owner.GetEllipses(), owner.GetLabels()) {
  // The six fixed groups are registered here, not in the base class; the cast above selects
  // TNXDataDisplay's GetCursors.
  for (TNXLegendGroup* group :
       {&FMarkerGroups, &FCursors, &FCursorLinks, &FZones, &FEllipses, &FLabels})
    AddGroup(group);
}

const TClassInfo& TNXWaterfallLegendView::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXWaterfallLegendView>("TNXWaterfallLegendView",
                                            TNXDataDisplayLegendView::StaticClassInfo())
          .Build();
  return info;
}
