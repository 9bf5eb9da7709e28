/*
 * Recolours a strip of 16-pixel toolbar glyphs, draws buttons in a grid and routes mouse input to
 * them, for the display's main toolbar and for the axis toolbars. Buttons keep user flags
 * (Visible, Enabled) and code flags (CodeVisible, CodeEnabled), and a button is shown or active
 * only when both of its pair are true. Each paint calls UpdateButtonStates, then Layout, then
 * DrawButton for each visible button. Mouse moves, presses and releases hit-test against the same
 * Layout result and call the buttons' Do... methods and PerformClick. MouseEnter fixes the bar's
 * rectangle until MouseLeave, so the bar does not move under the mouse.
 */
#include "NXDisplayToolBar.h"

#include <QPainter>

#include <algorithm>

#include "ClassRegistry.h"
#include "NXDataDisplay.h"
#include "NXDisplayAxis.h"
#include "NXDisplayDialogs.h"

// ---------------------------------------------------------------------------------------------
// Toolbar glyphs

TNXDisplayButtonImages::TNXDisplayButtonImages() = default;

// Reloads all four image lists from the strip each time, so AssignColors always starts from the
// strip's key colours and not from pixels an earlier colouring already replaced.
void TNXDisplayButtonImages::ReassignColors() {
  const QImage& strip = NXScopeButtonsStrip();
  for (TRBImageList* list : {&FButtonsUp, &FButtonsDisabled, &FButtonsDown, &FButtonsMouse}) {
    list->Clear();
    // Glyph g is the 16x16 cell at x = g * 16. Each cell is added with clBlack as its mask colour.
    for (int g = 0; g < kNXToolBarGlyphCount; ++g)
      list->AddMasked(strip.copy(g * 16, 0, 16, 16), clBlack);
  }
}

// The display colour parameter is not used.
void TNXDisplayButtonImages::AssignColors(TColor /*displayColor*/, TRBImageList& images,
                                          TColor glyphColor, TColor borderColor, TColor buttonColor,
                                          bool secondaryArea) {
  // Full alpha is OR-ed in so every replacement pixel is opaque.
  constexpr QRgb opaque = 0xFF000000u;
  const QRgb g = ColorToPixel(glyphColor) | opaque;
  const QRgb b = ColorToPixel(borderColor) | opaque;
  const QRgb c = ColorToPixel(buttonColor) | opaque;
  // The shade is the channel-wise mean of glyph and button colours. For example, a glyph red of
  // 200 and a button red of 100 give a red of 150. qRgb already sets full alpha.
  const QRgb s =
      qRgb((qRed(g) + qRed(c)) / 2, (qGreen(g) + qGreen(c)) / 2, (qBlue(g) + qBlue(c)) / 2);
  QImage work(images.GetWidth(), images.GetHeight(), QImage::Format_ARGB32);
  for (int i = 0; i < images.GetCount(); ++i) {
    // The image is painted over black, so parts the image leaves transparent read as 0 below and
    // take the button colour.
    work.fill(Qt::black);
    {
      QPainter painter(&work);
      painter.drawImage(0, 0, images.Image(i));
    }
    for (int row = 0; row < work.height(); ++row) {
      auto* pixels = reinterpret_cast<QRgb*>(work.scanLine(row));
      for (int column = 0; column < work.width(); ++column) {
        // Alpha is masked off: only the RGB value selects the replacement.
        const QRgb v = pixels[column] & 0xFFFFFFu;
        // Key 0xFFFFFF becomes the glyph colour and 0x808080 the border colour. 0x0000FF also
        // becomes the border colour, but only when secondaryArea is set; otherwise it falls
        // through to transparent. 0xC0C0C0 becomes the shade, 0 becomes the button colour, and
        // every other value becomes fully transparent 0.
        if (v == 0xFFFFFFu)
          pixels[column] = g;
        else if (v == 0x808080u || (secondaryArea && v == 0x0000FFu))
          pixels[column] = b;
        else if (v == 0xC0C0C0u)
          pixels[column] = s;
        else if (v == 0)
          pixels[column] = c;
        else
          pixels[column] = 0;
      }
    }
    images.Replace(i, work);
  }
}

// ---------------------------------------------------------------------------------------------
// Toolbar buttons

const TClassInfo& TNXToolBarButtonSize::StaticClassInfo() {
  using T = TNXToolBarButtonSize;
  // Built once, on first call. The defaults given here are what decides whether a value is written
  // to the form.
  static const TClassInfo info =
      TClassBuilder<T>("TNXToolBarButtonSize", TLockPersistent::StaticClassInfo())
          .Property("Width", &T::GetWidth, &T::SetWidth, 16)
          .Property("Height", &T::GetHeight, &T::SetHeight, 16)
          .Build();
  return info;
}

int TNXToolBarButtonSize::GetWidth() const {
  // Copies the field under the shared lock, so a read from another thread never sees a
  // half-written value.
  return Locked(*FLock, FWidth);
}

void TNXToolBarButtonSize::SetWidth(int value) {
  // Out-of-range sizes are pulled into 1..1000: 0 becomes 1 and 5000 becomes 1000. Setter then
  // notifies only if the clamped value differs.
  Setter(FWidth, std::clamp(value, 1, 1000));
}

int TNXToolBarButtonSize::GetHeight() const {
  return Locked(*FLock, FHeight);
}

void TNXToolBarButtonSize::SetHeight(int value) {
  Setter(FHeight, std::clamp(value, 1, 1000));
}

// The four state images share this object's lock. Their changes run this object's Changed, so the
// change climbs to the button and the bar.
TNXDisplayToolBarButtonImage::TNXDisplayToolBarButtonImage(std::shared_ptr<IChangeNotifyLock> lock,
                                                           TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)),
      FEnabled(FLock, [this] { Changed(); }),
      FDisabled(FLock, [this] { Changed(); }),
      FHighlighted(FLock, [this] { Changed(); }),
      FClicked(FLock, [this] { Changed(); }) {}

const TClassInfo& TNXDisplayToolBarButtonImage::StaticClassInfo() {
  using T = TNXDisplayToolBarButtonImage;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayToolBarButtonImage", TLockPersistent::StaticClassInfo())
          .Object("Enabled", &T::GetEnabled)
          .Object("Disabled", &T::GetDisabled)
          .Object("Highlighted", &T::GetHighlighted)
          .Object("Clicked", &T::GetClicked)
          .Build();
  return info;
}

// The image set shares the button's lock and reports its changes through the button's Changed.
TNXBasicDisplayToolBarButton::TNXBasicDisplayToolBarButton(std::shared_ptr<IChangeNotifyLock> lock,
                                                           TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)), FImage(FLock, [this] { Changed(); }) {}

const TClassInfo& TNXBasicDisplayToolBarButton::StaticClassInfo() {
  using T = TNXBasicDisplayToolBarButton;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicDisplayToolBarButton", TLockPersistent::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, true)
          .Object("Image", &T::GetImage)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnClick", &T::SetOnClick)
          .Build();
  return info;
}

bool TNXBasicDisplayToolBarButton::GetVisible() const {
  return Locked(*FLock, FVisible);
}

bool TNXBasicDisplayToolBarButton::GetEnabled() const {
  return Locked(*FLock, FEnabled);
}

bool TNXBasicDisplayToolBarButton::GetCodeVisible() const {
  return Locked(*FLock, FCodeVisible);
}

bool TNXBasicDisplayToolBarButton::GetCodeEnabled() const {
  return Locked(*FLock, FCodeEnabled);
}

bool TNXBasicDisplayToolBarButton::GetClicked() const {
  return Locked(*FLock, FClicked);
}

// Both flags are read in one read section, so the pair is consistent even while another thread
// sets them.
bool TNXBasicDisplayToolBarButton::GetEffectiveVisible() const {
  TReadSection section(*FLock);
  return FVisible && FCodeVisible;
}

bool TNXBasicDisplayToolBarButton::GetEffectiveEnabled() const {
  TReadSection section(*FLock);
  return FEnabled && FCodeEnabled;
}

// Stores an event handler under the write lock, and only when the section tests true. Unlike
// Setter, no change procedure is run here.
template <class E>
void TNXBasicDisplayToolBarButton::SetEvent(E& field, E value) {
  TWriteSection section(*FLock);
  if (section) field = std::move(value);
}

void TNXBasicDisplayToolBarButton::SetOnMouseEnter(TNXToolBarButtonNotifyEvent value) {
  SetEvent(FOnMouseEnter, std::move(value));
}

void TNXBasicDisplayToolBarButton::SetOnMouseLeave(TNXToolBarButtonNotifyEvent value) {
  SetEvent(FOnMouseLeave, std::move(value));
}

void TNXBasicDisplayToolBarButton::SetOnMouseDown(TNXToolBarButtonMouseEvent value) {
  SetEvent(FOnMouseDown, std::move(value));
}

void TNXBasicDisplayToolBarButton::SetOnMouseUp(TNXToolBarButtonMouseEvent value) {
  SetEvent(FOnMouseUp, std::move(value));
}

void TNXBasicDisplayToolBarButton::SetOnClick(TNXToolBarButtonClickEvent value) {
  SetEvent(FOnClick, std::move(value));
}

// Returns false only when the button is hidden. highlighted is only ever set to true here, so the
// caller must reset it before the call.
bool TNXBasicDisplayToolBarButton::DrawButton(TRBCanvas& canvas, TPoint mouse,
                                              TNXDisplayButtonImages& images, int x, int y,
                                              TSize size, bool& highlighted) {
  bool shown, active, clicked;
  {
    // One read of the state: a bar draws every button on each paint.
    TReadSection section(*FLock);
    shown = FVisible && FCodeVisible;
    active = FEnabled && FCodeEnabled;
    clicked = FClicked;
  }
  // A hidden button draws nothing, and Layout gives it no slot either.
  if (!shown) return false;
  const bool underMouse = Bounds(x, y, size.cx, size.cy).Contains(mouse);
  TRBGPImage* image;
  TRBImageList* list;
  // Order matters: a disabled button always looks disabled, even under the mouse. A clicked button
  // looks pressed only while the mouse is over it, so dragging off a held button shows its up
  // look.
  if (!active) {
    image = FImage.GetDisabled();
    list = &images.GetButtonsDisabled();
  } else if (underMouse && clicked) {
    image = FImage.GetClicked();
    list = &images.GetButtonsDown();
  } else if (underMouse) {
    image = FImage.GetHighlighted();
    list = &images.GetButtonsMouse();
  } else {
    image = FImage.GetEnabled();
    list = &images.GetButtonsUp();
  }
  // A user picture for the chosen state wins over the built-in glyph. Without one, the glyph at
  // GetImageIndex is drawn from the list for that state. An index outside the list draws nothing
  // but still counts as shown.
  if (const TRBGPImage::TImageRef picture = image->GetGPImage())
    canvas.GetGraphics()->DrawImage(*picture, QRectF(x, y, size.cx, size.cy));
  else if (const int index = GetImageIndex(); index >= 0 && index < list->GetCount())
    list->Draw(canvas, x, y, size.cx, size.cy, index);
  // Disabled buttons never report a highlight, so MouseLeave skips the repaint for them.
  if (active && underMouse) highlighted = true;
  return true;
}

// The clicked flag is set before the handler runs, so the button paints pressed until DoMouseUp
// clears it. The handler is copied under the lock and called outside it, so it can call this
// button's setters. If the handler sets handled, the built-in action in DoInternalClick is
// skipped.
void TNXBasicDisplayToolBarButton::PerformClick() {
  if (!GetEffectiveEnabled()) return;
  SetClicked(true);
  bool handled = false;
  if (const TNXToolBarButtonClickEvent onClick = Locked(*FLock, FOnClick)) onClick(this, handled);
  if (!handled) DoInternalClick();
}

void TNXBasicDisplayToolBarButton::DoMouseEnter() {
  if (const auto handler = Locked(*FLock, FOnMouseEnter)) handler(this);
}

void TNXBasicDisplayToolBarButton::DoMouseLeave() {
  if (const auto handler = Locked(*FLock, FOnMouseLeave)) handler(this);
}

void TNXBasicDisplayToolBarButton::DoMouseDown(TMouseButton button, TShiftState shift, int x,
                                               int y) {
  if (const auto handler = Locked(*FLock, FOnMouseDown)) handler(this, button, shift, x, y);
}

// Only a left-button release clears the pressed look, matching PerformClick, which only the left
// button triggers.
void TNXBasicDisplayToolBarButton::DoMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft) SetClicked(false);
  if (const auto handler = Locked(*FLock, FOnMouseUp)) handler(this, button, shift, x, y);
}

// The image index selects the glyph in the bar's image lists. onIntClick is the built-in action
// PerformClick falls back to.
TNXDisplayToolBarButton::TNXDisplayToolBarButton(std::shared_ptr<IChangeNotifyLock> lock,
                                                 TChangeProc onChange, int imageIndex,
                                                 std::function<void()> onIntClick)
    : TNXBasicDisplayToolBarButton(std::move(lock), std::move(onChange)),
      FImageIndex(imageIndex),
      FOnIntClick(std::move(onIntClick)) {}

const TClassInfo& TNXDisplayToolBarButton::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXDisplayToolBarButton>("TNXDisplayToolBarButton",
                                             TNXBasicDisplayToolBarButton::StaticClassInfo())
          .Build();
  return info;
}

int TNXDisplayToolBarButton::GetImageIndex() const {
  return Locked(*FLock, FImageIndex);
}

// An empty action makes the click do nothing beyond the user handler.
void TNXDisplayToolBarButton::DoInternalClick() {
  if (FOnIntClick) FOnIntClick();
}

// ---------------------------------------------------------------------------------------------
// Button bars

TNXBasicDisplayToolBar::TNXBasicDisplayToolBar(TNXBasicDataDisplay& display,
                                               std::shared_ptr<IChangeNotifyLock> lock,
                                               TChangeProc onChange)
    : TNXDisplayComponent(display, std::move(lock), std::move(onChange)) {
  // The recoloured glyph lists must exist before the first paint, because Draw reads them without
  // building them.
  UpdateColors();
}

const TClassInfo& TNXBasicDisplayToolBar::StaticClassInfo() {
  using T = TNXBasicDisplayToolBar;
  static const TClassInfo info =
      TClassBuilder<T>("TNXBasicDisplayToolBar", TNXDisplayComponent::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Property("AutoHide", &T::GetAutoHide, &T::SetAutoHide, true)
          .Property("GlyphColor", &T::GetGlyphColor, &T::SetGlyphColor, clYellow)
          .Property("BorderColor", &T::GetBorderColor, &T::SetBorderColor, clGreen)
          .Property("ButtonColor", &T::GetButtonColor, &T::SetButtonColor, clBlack)
          .Property("MouseOverBorderColor", &T::GetMouseOverBorderColor,
                    &T::SetMouseOverBorderColor, clLime)
          .Property("MouseOverButtonColor", &T::GetMouseOverButtonColor,
                    &T::SetMouseOverButtonColor, clGreen)
          .Property("MouseDownBorderColor", &T::GetMouseDownBorderColor,
                    &T::SetMouseDownBorderColor, clYellow)
          .Property("MouseDownButtonColor", &T::GetMouseDownButtonColor,
                    &T::SetMouseDownButtonColor, clOlive)
          .Property("DisabledColor", &T::GetDisabledColor, &T::SetDisabledColor, clGreen)
          .Property("Cursor", &T::GetCursor, &T::SetCursor, crHandPoint)
          .Build();
  return info;
}

bool TNXBasicDisplayToolBar::GetVisible() const {
  return Locked(*FLock, FVisible);
}

void TNXBasicDisplayToolBar::SetVisible(bool value) {
  // A repaint is requested only when Setter reports a real change.
  if (Setter(FVisible, value)) GetDisplay().InvalidateRefresh();
}

bool TNXBasicDisplayToolBar::GetAutoHide() const {
  return Locked(*FLock, FAutoHide);
}

void TNXBasicDisplayToolBar::SetAutoHide(bool value) {
  if (Setter(FAutoHide, value)) GetDisplay().InvalidateRefresh();
}

TColor TNXBasicDisplayToolBar::GetGlyphColor() const {
  return Locked(*FLock, FGlyphColor);
}

TColor TNXBasicDisplayToolBar::GetBorderColor() const {
  return Locked(*FLock, FBorderColor);
}

TColor TNXBasicDisplayToolBar::GetButtonColor() const {
  return Locked(*FLock, FButtonColor);
}

TColor TNXBasicDisplayToolBar::GetMouseOverBorderColor() const {
  return Locked(*FLock, FMouseOverBorderColor);
}

TColor TNXBasicDisplayToolBar::GetMouseOverButtonColor() const {
  return Locked(*FLock, FMouseOverButtonColor);
}

TColor TNXBasicDisplayToolBar::GetMouseDownBorderColor() const {
  return Locked(*FLock, FMouseDownBorderColor);
}

TColor TNXBasicDisplayToolBar::GetMouseDownButtonColor() const {
  return Locked(*FLock, FMouseDownButtonColor);
}

TColor TNXBasicDisplayToolBar::GetDisabledColor() const {
  return Locked(*FLock, FDisabledColor);
}

TCursor TNXBasicDisplayToolBar::GetCursor() const {
  return Locked(*FLock, FCursor);
}

// Shared by the colour setters. An unchanged value costs neither a recolouring nor a repaint.
void TNXBasicDisplayToolBar::SetColor(TColor& field, TColor value) {
  if (!Setter(field, value)) return;
  UpdateColors();
  GetDisplay().InvalidateRefresh();
}

// Rebuilds all four glyph lists from the current colours. The disabled list uses DisabledColor for
// both glyph and border and passes secondaryArea as false, so its 0x0000FF key pixels end up
// transparent.
void TNXBasicDisplayToolBar::UpdateColors() {
  const TColor display = GetDisplay().GetColor();
  const TColor glyph = GetGlyphColor();
  FButtonImages.ReassignColors();
  FButtonImages.AssignColors(display, FButtonImages.GetButtonsMouse(), glyph,
                             GetMouseOverBorderColor(), GetMouseOverButtonColor(), true);
  FButtonImages.AssignColors(display, FButtonImages.GetButtonsDown(), glyph,
                             GetMouseDownBorderColor(), GetMouseDownButtonColor(), true);
  FButtonImages.AssignColors(display, FButtonImages.GetButtonsUp(), glyph, GetBorderColor(),
                             GetButtonColor(), true);
  FButtonImages.AssignColors(display, FButtonImages.GetButtonsDisabled(), GetDisabledColor(),
                             GetDisabledColor(), GetButtonColor(), false);
}

void TNXBasicDisplayToolBar::Hide() {
  // Over a copy: each change notifies the owner, which may refill the list.
  for (TNXBasicDisplayToolBarButton* button : GetButtonList()) button->SetClicked(false);
}

// Counts buttons whose user and code flags both say visible. Layout, GetDrawRect and the corner
// all depend on this number.
int TNXBasicDisplayToolBar::GetVisibleButtonCount() const {
  return int(std::count_if(FButtonList.begin(), FButtonList.end(),
                           [](const auto* button) { return button->GetEffectiveVisible(); }));
}

// Spreads the shown buttons over the configured rows, rounding up: 12 buttons on 2 rows give 6 per
// row, 13 give 7, and 0 give 0. A row count below 1 is treated as 1.
int TNXBasicDisplayToolBar::RowLength(int shown) const {
  const int rows = std::max(1, GetCountRows());
  return (shown + rows - 1) / rows;
}

std::vector<std::pair<TNXBasicDisplayToolBarButton*, TRect>> TNXBasicDisplayToolBar::Layout()
    const {
  // Pairs each visible button with its rectangle in a row-major grid with a 1-pixel gap. For
  // example, with 6 per row and 16x16 buttons, the eighth visible button (k = 7) is in column 1
  // and row 1, at corner + (17, 17).
  std::vector<std::pair<TNXBasicDisplayToolBarButton*, TRect>> layout;
  const int shown = GetVisibleButtonCount();
  const int perRow = RowLength(shown);
  // No visible button means an empty layout, which also avoids the modulo by zero below.
  if (perRow == 0) return layout;
  const TSize size = GetButtonSize();
  const auto [left, top] = GetToolBarCorner(shown);
  int k = 0;
  for (TNXBasicDisplayToolBarButton* button : FButtonList) {
    if (!button->GetEffectiveVisible()) continue;
    layout.push_back({button, Bounds(left + (k % perRow) * (size.cx + 1),
                                     top + (k / perRow) * (size.cy + 1), size.cx, size.cy)});
    ++k;
  }
  return layout;
}

TRect TNXBasicDisplayToolBar::GetDrawRect() const {
  // While the mouse is inside, the rectangle taken at MouseEnter is returned, even if buttons
  // appeared or vanished since.
  if (FViewLocked) return FViewRect;
  const int shown = GetVisibleButtonCount();
  const int perRow = RowLength(shown);
  if (perRow == 0) return {};
  const TSize size = GetButtonSize();
  // Rows actually used: 13 buttons at 7 per row give 2 rows, so a 119x34 rectangle for 16x16
  // buttons.
  const int rows = (shown + perRow - 1) / perRow;
  const auto [left, top] = GetToolBarCorner(shown);
  return Bounds(left, top, perRow * (size.cx + 1), rows * (size.cy + 1));
}

void TNXBasicDisplayToolBar::InvalidateRect(const TRect& rect) {
  // Requests a Qt repaint of just this area. An empty rectangle is skipped.
  if (!rect.IsEmpty()) GetDisplay().update(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()));
}

void TNXBasicDisplayToolBar::InvalidateBar() {
  InvalidateRect(GetDrawRect());
}

void TNXBasicDisplayToolBar::Draw(TRBCanvas& canvas) {
  // Code states go first: they decide which buttons are visible and so the layout drawn below.
  UpdateButtonStates();
  const TPoint mouse = GetDisplay().GetIntegerMouseCursorPos();
  // Reset before the loop so the flag reflects only this paint. MouseLeave reads it to decide
  // whether the highlight must be erased.
  FHasHighlighted = false;
  const TColor color = GetDisplay().GetColor();
  canvas.GetBrush().SetColor(color);
  canvas.GetBrush().SetStyle(TRBBrushStyle::lbsSolid);
  canvas.GetPen().SetColor(color);
  canvas.GetPen().SetStyle(TRBPenStyle::lpsSolid);
  const TSize size = GetButtonSize();
  // Layout is recomputed here, so hit-testing and painting use the same grid as long as nothing
  // changes between them.
  for (const auto& [button, rect] : Layout()) {
    bool highlighted = false;
    button->DrawButton(canvas, mouse, FButtonImages, rect.Left, rect.Top, size, highlighted);
    if (highlighted) FHasHighlighted = true;
  }
}

void TNXBasicDisplayToolBar::MouseMove(TShiftState shift, int x, int y, bool& handled) {
  // The base class is still called, but its verdict is discarded. Only a hit on one of this bar's
  // buttons below may claim the move.
  const bool entryHandled = handled;
  TNXDisplayComponent::MouseMove(shift, x, y, handled);
  handled = entryHandled;
  if (!GetVisible() || !GetDrawRect().Contains({x, y})) return;
  TNXBasicDisplayToolBarButton* hovered = nullptr;
  for (const auto& [button, rect] : Layout()) {
    if (!rect.Contains({x, y})) continue;
    // Any button hit claims the move, but only an enabled one becomes the hovered button. A
    // disabled button under the mouse therefore makes the previous one receive DoMouseLeave.
    handled = true;
    if (button->GetEffectiveEnabled()) hovered = button;
    break;
  }
  // Enter and leave events fire only on an actual change of hovered button, not on every move
  // within one button.
  if (hovered != FCurrentButton) {
    if (FCurrentButton) FCurrentButton->DoMouseLeave();
    FCurrentButton = hovered;
    if (hovered) hovered->DoMouseEnter();
  }
  // The tool cursor is applied once per stay in the bar. MouseLeave clears the flag and restores
  // the display's cursor.
  if (!GetDisplay().GetToolCursorChanged()) {
    GetDisplay().SetControlCursor(GetCursor());
    GetDisplay().SetToolCursorChanged(true);
  }
  // The whole bar: the button the mouse left needs its up look back as well.
  InvalidateBar();
}

void TNXBasicDisplayToolBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y,
                                       bool inside, bool& handled) {
  // If the base class already handled the press, the bar ignores it entirely.
  TNXDisplayComponent::MouseDown(button, shift, x, y, inside, handled);
  if (handled) return;
  // The bar walks every enabled button. The one hit receives the press with coordinates relative
  // to its own corner; a left press also clicks it. Every other button still pressed is released,
  // so at most the hit button stays pressed. Disabled buttons are skipped, so a pressed button
  // that became disabled keeps its clicked flag here.
  for (const auto& [item, rect] : Layout()) {
    if (!item->GetEffectiveEnabled()) continue;
    if (rect.Contains({x, y})) {
      handled = true;
      item->DoMouseDown(button, shift, x - rect.Left, y - rect.Top);
      if (button == TMouseButton::mbLeft) item->PerformClick();
      InvalidateRect(rect);
    } else if (item->GetClicked()) {
      item->DoMouseUp(button, shift, x - rect.Left, y - rect.Top);
      InvalidateRect(rect);
    }
  }
}

void TNXBasicDisplayToolBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y,
                                     bool inside) {
  // Releases every pressed button wherever the mouse is, so a drag off the bar still ends the
  // pressed look. DoMouseUp clears the flag only for the left button.
  TNXDisplayComponent::MouseUp(button, shift, x, y, inside);
  for (const auto& [item, rect] : Layout()) {
    if (!item->GetClicked()) continue;
    item->DoMouseUp(button, shift, x - rect.Left, y - rect.Top);
    InvalidateRect(rect);
  }
}

void TNXBasicDisplayToolBar::MouseEnter() {
  // Freezes the bar's rectangle and corner while the mouse is inside. Without this, a button
  // changing visibility, such as Run and Hold swapping, would shift the bar away from the mouse.
  FViewRect = GetDrawRect();
  FViewLocked = true;
  if (GetVisible()) InvalidateBar();
}

void TNXBasicDisplayToolBar::MouseLeave() {
  // The hovered button gets its leave event even when the bar is hidden.
  if (FCurrentButton) FCurrentButton->DoMouseLeave();
  FCurrentButton = nullptr;
  if (!GetVisible()) return;
  // This is the frozen rectangle, read before unlocking. Both it and the unfrozen position are
  // repainted, so a stale highlight is erased from wherever it was drawn.
  const TRect locked = GetDrawRect();
  FViewLocked = false;
  if (FHasHighlighted) {
    InvalidateRect(locked);
    InvalidateBar();
  }
  if (GetDisplay().GetToolCursorChanged()) {
    // Reapplies the display's own cursor over the toolbar's.
    GetDisplay().SetControlCursor(GetDisplay().GetControlCursor());
    GetDisplay().SetToolCursorChanged(false);
  }
}

// ---------------------------------------------------------------------------------------------
// The main toolbar

namespace {

// Glyphs of the built-ins in button order (Run .. XYZoomOn).
constexpr std::array<int, 14> kMainGlyphs = {2, 3, 14, 15, 9, 7, 8, 10, 4, 5, 6, 11, 12, 13};

}  // namespace

// The item's button shares the collection item's lock and reports its changes through the item.
TNXCustomDisplayToolBarButton::TNXCustomDisplayToolBarButton(TLockCollection& collection)
    : TLockCollectionItem(collection), FButton(FLock, [this] { Changed(); }) {}

const TClassInfo& TNXCustomDisplayToolBarButton::StaticClassInfo() {
  using T = TNXCustomDisplayToolBarButton;
  static const TClassInfo info =
      TClassBuilder<T>("TNXCustomDisplayToolBarButton", TLockCollectionItem::StaticClassInfo())
          .Property("Visible", &T::GetVisible, &T::SetVisible, true)
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, true)
          .Object("Image", &T::GetImage)
          .Event("OnMouseEnter", &T::SetOnMouseEnter)
          .Event("OnMouseLeave", &T::SetOnMouseLeave)
          .Event("OnMouseDown", &T::SetOnMouseDown)
          .Event("OnMouseUp", &T::SetOnMouseUp)
          .Event("OnClick", &T::SetOnClick)
          .Build();
  return info;
}

const TClassInfo& TNXCustomDisplayToolBarButtons::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXCustomDisplayToolBarButtons>("TNXCustomDisplayToolBarButtons",
                                                    TLockCollection::StaticClassInfo())
          .Build();
  return info;
}

// actions must be in the order Run .. XYZoomOn. Index i pairs actions[i] with kMainGlyphs[i], so
// reordering either array mismatches glyph and action.
TNXDisplayToolBarButtons::TNXDisplayToolBarButtons(
    std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange,
    const std::array<std::function<void()>, 14>& actions)
    : TLockPersistent(std::move(lock), std::move(onChange)),
      FSize(FLock, [this] { Changed(); }),
      FCustom(this, FLock, [this] { Changed(); }),
#define NX_MAKE(Name, i) \
  F##Name(               \
      FLock, [this] { Changed(); }, kMainGlyphs[i], actions[i])
      NX_MAKE(Run, 0),
      NX_MAKE(Hold, 1),
      NX_MAKE(ZoomMode, 2),
      NX_MAKE(PanMode, 3),
      NX_MAKE(Copy, 4),
      NX_MAKE(Print, 5),
      NX_MAKE(Save, 6),
      NX_MAKE(Setup, 7),
      NX_MAKE(ZoomIn, 8),
      NX_MAKE(ZoomOut, 9),
      NX_MAKE(ZoomOff, 10),
      NX_MAKE(ZoomPrevious, 11),
      NX_MAKE(ZoomNext, 12),
      NX_MAKE(XYZoomOn, 13)
#undef NX_MAKE
{
  // Run and ZoomMode start hidden. UpdateButtonStates then shows exactly one button of each pair:
  // Run while held and Hold otherwise, ZoomMode in pan mode and PanMode otherwise.
  FRun.SetCodeVisible(false);
  FZoomMode.SetCodeVisible(false);
}

const TClassInfo& TNXDisplayToolBarButtons::StaticClassInfo() {
  using T = TNXDisplayToolBarButtons;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayToolBarButtons", TLockPersistent::StaticClassInfo())
          .Object("Size", &T::GetSize)
          .Collection("Custom", &T::GetCustom)
          .Object("Run", &T::GetRun)
          .Object("Hold", &T::GetHold)
          .Object("ZoomMode", &T::GetZoomMode)
          .Object("PanMode", &T::GetPanMode)
          .Object("Copy", &T::GetCopy)
          .Object("Print", &T::GetPrint)
          .Object("Save", &T::GetSave)
          .Object("Setup", &T::GetSetup)
          .Object("ZoomIn", &T::GetZoomIn)
          .Object("ZoomOut", &T::GetZoomOut)
          .Object("ZoomOff", &T::GetZoomOff)
          .Object("ZoomPrevious", &T::GetZoomPrevious)
          .Object("ZoomNext", &T::GetZoomNext)
          .Object("XYZoomOn", &T::GetXYZoomOn)
          .Build();
  return info;
}

// Builds a new list on each call: custom buttons first, then the 14 built-ins. This order is the
// order of slots in the bar's grid.
std::vector<TNXBasicDisplayToolBarButton*> TNXDisplayToolBarButtons::Items() {
  std::vector<TNXBasicDisplayToolBarButton*> items;
  for (int i = 0; i < FCustom.Count(); ++i) items.push_back(&FCustom.GetItem(i).Button());
  const std::initializer_list<TNXBasicDisplayToolBarButton*> builtIns = {
      &FRun,   &FHold,   &FZoomMode, &FPanMode, &FCopy,         &FPrint,    &FSave,
      &FSetup, &FZoomIn, &FZoomOut,  &FZoomOff, &FZoomPrevious, &FZoomNext, &FXYZoomOn};
  items.insert(items.end(), builtIns);
  return items;
}

TNXDisplayToolBar::TNXDisplayToolBar(TNXBasicDataDisplay& display,
                                     std::shared_ptr<IChangeNotifyLock> lock)
    : TNXBasicDisplayToolBar(display, lock, [this] { GetDisplay().InvalidateRefresh(); }),
      FPosition(lock, [this] { GetDisplay().InvalidateRefresh(); }),
      FButtons(lock,
               [this] {
                 // The custom collection may have gained or lost items, so the bar's list is
                 // rebuilt before the repaint.
                 PopulateButtonList();
                 GetDisplay().InvalidateRefresh();
               },
               {[this] { GetDisplay().SetHold(false); }, [this] { HoldClick(); },
                [this] { GetDisplay().SetNavigateMode(TNXDisplayNavigateMode::nmZoom); },
                [this] { GetDisplay().SetNavigateMode(TNXDisplayNavigateMode::nmPan); },
                [this] { GetDisplay().CopyToClipboard(); }, [this] { PrintClick(); },
                [this] { SaveClick(); }, [this] { GetDisplay().ShowSetup(); },
                [this] { GetDisplay().ZoomBy(0.5); }, [this] { GetDisplay().ZoomBy(2); },
                [this] { GetDisplay().ZoomOff(); }, [this] { GetDisplay().UndoZoom(); },
                [this] { GetDisplay().RedoZoom(); },
                [this] { GetDisplay().GetZooming()->SetMode(TNXDisplayZoomMode::zmBoth); }}) {
  // The list must be filled before the first Layout, or the bar would show no buttons.
  PopulateButtonList();
}

const TClassInfo& TNXDisplayToolBar::StaticClassInfo() {
  using T = TNXDisplayToolBar;
  static const TClassInfo info =
      TClassBuilder<T>("TNXDisplayToolBar", TNXBasicDisplayToolBar::StaticClassInfo())
          .Object("Position", &T::GetPosition)
          .Object("Buttons", &T::GetButtons)
          .Property("CountRows", &T::GetCountRows, &T::SetCountRows, 2)
          .Build();
  return info;
}

int TNXDisplayToolBar::GetCountRows() const {
  return Locked(*FLock, FCountRows);
}

void TNXDisplayToolBar::SetCountRows(int value) {
  // The row count is kept in 1..100. A repaint is requested only when the clamped value changed.
  if (Setter(FCountRows, std::clamp(value, 1, 100))) GetDisplay().InvalidateRefresh();
}

void TNXDisplayToolBar::PopulateButtonList() {
  std::vector<TNXBasicDisplayToolBarButton*> items = FButtons.Items();
  // Replaced only when the button pointers differ, so an unrelated change keeps the existing list.
  if (items != FButtonList) FButtonList = std::move(items);
}

TSize TNXDisplayToolBar::GetButtonSize() const {
  return FButtons.SizeValue();
}

// With the data view as host and a data view present, the bar sits in that view's rectangle.
// Otherwise it sits in the whole plot area from (0, 0).
TRect TNXDisplayToolBar::HostRect() const {
  if (FPosition.GetHostView() == TNXToolBarHostView::thvDataView) {
    if (const TNXDisplayView* view = GetDisplay().GetDataView()) return view->GetDrawRect();
  }
  return Bounds(0, 0, GetDisplay().GetPlotWidth(), GetDisplay().GetPlotHeight());
}

int TNXDisplayToolBar::GetToolBarLeft() const {
  return GetToolBarCorner(GetVisibleButtonCount()).X;
}

int TNXDisplayToolBar::GetToolBarTop() const {
  return GetToolBarCorner(GetVisibleButtonCount()).Y;
}

// Places the bar's top-left corner in the host area from the position's corner mode and its
// offsets (cx, cy). For example, with right-top mode, cx = 3, an area 400 wide at left 0, and 7
// buttons per row at 16 px (width 119), X = 400 - 3 - 119 + 1 = 279. Centred modes give (400 -
// 119) / 2 - 3 + 1 = 138.
TPoint TNXDisplayToolBar::GetToolBarCorner(int shown) const {
  // While the mouse is inside, the frozen rectangle wins over the computed place.
  if (ViewLocked()) return ViewRect().TopLeft();
  const TRect area = HostRect();
  const TSize size = GetButtonSize();
  const int perRow = RowLength(shown);
  const int width = perRow * (size.cx + 1);
  // The bar is ceil(N / P) rows high: with fewer buttons than a full grid the last row is
  // short, and CountRows can exceed the rows actually used.
  const int rows = perRow == 0 ? 0 : (shown + perRow - 1) / perRow;
  const int height = rows * (size.cy + 1);
  const int cx = FPosition.GetCX();
  const int cy = FPosition.GetCY();
  const TNXCoordinateMode mode = FPosition.GetCoordinateMode();
  TPoint corner;
  // The first switch chooses X from the left, right or centre part of the mode; the second chooses
  // Y the same way from top, bottom or centre.
  switch (mode) {
    case TNXCoordinateMode::cmLeftTop:
    case TNXCoordinateMode::cmLeftBottom:
    case TNXCoordinateMode::cmLeftCenter:
      corner.X = area.Left + cx;
      break;
    case TNXCoordinateMode::cmRightTop:
    case TNXCoordinateMode::cmRightBottom:
    case TNXCoordinateMode::cmRightCenter:
      corner.X = area.Left + area.Width() - cx - width + 1;
      break;
    default:
      corner.X = area.Left + (area.Width() - width) / 2 - cx + 1;
  }
  switch (mode) {
    case TNXCoordinateMode::cmLeftTop:
    case TNXCoordinateMode::cmRightTop:
    case TNXCoordinateMode::cmTopCenter:
      corner.Y = area.Top + cy;
      break;
    case TNXCoordinateMode::cmLeftBottom:
    case TNXCoordinateMode::cmRightBottom:
    case TNXCoordinateMode::cmBottomCenter:
      corner.Y = area.Top + area.Height() - cy - height + 1;
      break;
    default:
      corner.Y = area.Top + (area.Height() - height) / 2 - cy + 1;
  }
  return corner;
}

namespace {

// Sets a button's code states, writing only what differs: the bar refreshes them on every
// paint and they rarely change, so a read is enough most of the time.
void SetCodeState(TNXBasicDisplayToolBarButton& button, bool visible, bool enabled) {
  if (button.GetCodeVisible() != visible) button.SetCodeVisible(visible);
  if (button.GetCodeEnabled() != enabled) button.SetCodeEnabled(enabled);
}

}  // namespace

void TNXDisplayToolBar::UpdateButtonStates() {
  TNXBasicDataDisplay& display = GetDisplay();
  // Display state is read once per paint and drives each pair of mutually exclusive buttons below.
  const bool hold = display.GetHold();
  const bool pan = display.GetNavigateMode() == TNXDisplayNavigateMode::nmPan;
  SetCodeState(*FButtons.GetRun(), hold, true);
  SetCodeState(*FButtons.GetHold(), !hold, true);
  SetCodeState(*FButtons.GetZoomMode(), pan, true);
  SetCodeState(*FButtons.GetPanMode(), !pan, true);
  SetCodeState(*FButtons.GetZoomIn(), true, display.GetCanZoomIn());
  SetCodeState(*FButtons.GetZoomOut(), true, display.GetCanZoomOut());
  SetCodeState(*FButtons.GetZoomOff(), true, display.GetAnyAxisZoomed());
  SetCodeState(*FButtons.GetZoomPrevious(), true, display.GetCanUndoZoom());
  SetCodeState(*FButtons.GetZoomNext(), true, display.GetCanRedoZoom());
  // XYZoomOn is offered only while the zoom mode is not already zmBoth.
  SetCodeState(*FButtons.GetXYZoomOn(), true,
               display.GetZooming()->GetMode() != TNXDisplayZoomMode::zmBoth);
}

void TNXDisplayToolBar::HoldClick() {
  // Run's visibility follows the hold state on the next paint, so Run takes Hold's slot.
  GetDisplay().SetHold(true);
  // The Run button takes Hold's place under the mouse: it looks pressed until the release.
  FButtons.GetRun()->SetClicked(true);
  FButtons.GetHold()->SetClicked(true);
}

namespace {

// Holds the display while a dialog is open and restores the state it had, on every path.
class THoldWhileOpen {
 public:
  // Remembers the hold state before forcing hold, so the destructor restores it even when the
  // dialog code throws.
  explicit THoldWhileOpen(TNXBasicDataDisplay& display)
      : FDisplay(display), FHold(display.GetHold()) {
    FDisplay.SetHold(true);
  }
  ~THoldWhileOpen() { FDisplay.SetHold(FHold); }
  // Copying is deleted: a second object would restore the hold state a second time.
  THoldWhileOpen(const THoldWhileOpen&) = delete;
  THoldWhileOpen& operator=(const THoldWhileOpen&) = delete;

 private:
  TNXBasicDataDisplay& FDisplay;
  bool FHold;
};

// Returns the extension including its dot, in upper case: "pic.jpg" gives ".JPG". Returns empty
// when there is no dot, or when the last dot is before the last '/', as in "a.b/file". Only '/'
// counts as a separator.
std::string UpperExtension(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::size_t dot = fileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = fileName.substr(dot);
  for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

void TNXDisplayToolBar::PrintClick() {
  // Printing needs the full data display. For any other display this returns early, without the
  // Hide below.
  auto* display = dynamic_cast<TNXDataDisplay*>(&GetDisplay());
  if (!display) return;
  {
    THoldWhileOpen hold(*display);
    // Print errors are shown to the user and do not propagate. The hold object's scope ends before
    // Hide, so the hold state is already restored when the buttons are released.
    try {
      if (DisplayDialogs().ExecPrintDialog(display, CurrentPrinter())) display->Print();
    } catch (const std::exception& error) {
      DisplayDialogs().ShowError(display, error.what());
    }
  }
  // The dialog took the mouse release.
  Hide();
}

void TNXDisplayToolBar::SaveClick() {
  TNXBasicDataDisplay& display = GetDisplay();
  {
    THoldWhileOpen hold(display);
    try {
      // A cancelled dialog yields no name and saves nothing.
      const std::optional<std::string> name = DisplayDialogs().ExecSaveDialog(
          &display, "Bitmap (*.bmp)|*.bmp|JPEG File Interchange Format (*.jpg)|*.jpg", "bmp");
      if (name) {
        const std::string extension = UpperExtension(*name);
        // Only .JPG and .JPEG, in any case, save as JPEG. Any other extension, or none, saves a
        // bitmap.
        if (extension == ".JPG" || extension == ".JPEG")
          display.SaveToJpeg(*name);
        else
          display.SaveToBitmap(*name);
      }
    } catch (const std::exception& error) {
      DisplayDialogs().ShowError(&display, error.what());
    }
  }
  // As with printing, the dialog took the release, so all buttons are cleared here.
  Hide();
}

// ---------------------------------------------------------------------------------------------
// Axis toolbars

TNXAxisToolBarButtons::TNXAxisToolBarButtons(std::shared_ptr<IChangeNotifyLock> lock,
                                             TChangeProc onChange,
                                             const std::array<std::function<void()>, 4>& actions)
    : TLockPersistent(std::move(lock), std::move(onChange)),
      FSize(FLock, [this] { Changed(); }),
      FZoomIn(
          FLock, [this] { Changed(); }, 4, actions[0]),
      FZoomOut(
          FLock, [this] { Changed(); }, 5, actions[1]),
      FZoomOff(
          FLock, [this] { Changed(); }, 6, actions[2]),
      FZoomOneDir(
          FLock, [this] { Changed(); }, 16, actions[3]) {}

// The axis toolbar publishes only its size and its four fixed buttons, with no custom collection.
const TClassInfo& TNXAxisToolBarButtons::StaticClassInfo() {
  using T = TNXAxisToolBarButtons;
  static const TClassInfo info =
      TClassBuilder<T>("TNXAxisToolBarButtons", TLockPersistent::StaticClassInfo())
          .Object("Size", &T::GetSize)
          .Object("ZoomIn", &T::GetZoomIn)
          .Object("ZoomOut", &T::GetZoomOut)
          .Object("ZoomOff", &T::GetZoomOff)
          .Object("ZoomOneDir", &T::GetZoomOneDir)
          .Build();
  return info;
}

// The bar shares the axis's lock, so its settings and the axis's are changed and read under one
// lock.
TNXAxisToolBar::TNXAxisToolBar(TNXDisplayAxis& axis)
    : TNXBasicDisplayToolBar(axis.GetDisplay(), axis.GetSharedLock(),
                             [this] { GetDisplay().InvalidateRefresh(); }),
      FAxis(axis),
      FButtons(axis.GetSharedLock(), [this] { GetDisplay().InvalidateRefresh(); },
               {[this] { FAxis.ZoomInWithUndo(); }, [this] { FAxis.ZoomOutWithUndo(); },
                [this] { FAxis.ZoomOffWithUndo(); },
                [this] {
                  // The one-direction zoom follows the axis kind: zmYAxis for a Y axis and zmXAxis
                  // otherwise.
                  GetDisplay().GetZooming()->SetMode(FAxis.GetIsYAxis()
                                                         ? TNXDisplayZoomMode::zmYAxis
                                                         : TNXDisplayZoomMode::zmXAxis);
                }}) {
  // The axis bar's button set is fixed, so the list is filled once and never repopulated.
  FButtonList = FButtons.Items();
}

const TClassInfo& TNXAxisToolBar::StaticClassInfo() {
  using T = TNXAxisToolBar;
  static const TClassInfo info =
      TClassBuilder<T>("TNXAxisToolBar", TNXBasicDisplayToolBar::StaticClassInfo())
          .Object("Buttons", &T::GetButtons)
          .Build();
  return info;
}

// The bar sits 3 pixels inside the edge of a left- or right-aligned axis. Any other alignment uses
// the data view's left edge, or 0 without a data view.
int TNXAxisToolBar::GetToolBarLeft() const {
  if (ViewLocked()) return ViewRect().Left;
  const TRect axis = FAxis.GetDrawRect();
  switch (FAxis.GetViewAlign()) {
    case TNXViewAlign::vaLeft:
      return axis.Left + 3;
    case TNXViewAlign::vaRight:
      return axis.Right - GetButtonSize().cx - 3;
    default: {
      const TNXDisplayView* view = GetDisplay().GetDataView();
      return view ? view->GetDrawRect().Left : 0;
    }
  }
}

// Same rule as GetToolBarLeft on the vertical: 3 pixels inside a top or bottom axis, otherwise the
// data view's top.
int TNXAxisToolBar::GetToolBarTop() const {
  if (ViewLocked()) return ViewRect().Top;
  const TRect axis = FAxis.GetDrawRect();
  switch (FAxis.GetViewAlign()) {
    case TNXViewAlign::vaTop:
      return axis.Top + 3;
    case TNXViewAlign::vaBottom:
      return axis.Bottom - GetButtonSize().cy - 3;
    default: {
      const TNXDisplayView* view = GetDisplay().GetDataView();
      return view ? view->GetDrawRect().Top : 0;
    }
  }
}

// Four rows on a vertical axis put the four buttons in one column (RowLength(4) = 1). One row on a
// horizontal axis lays them out side by side.
int TNXAxisToolBar::GetCountRows() const {
  return FAxis.GetIsVerticalAxis() ? 4 : 1;
}

bool TNXAxisToolBar::IsVisible() const {
  return GetVisible() && FAxis.IsVisible();
}

// Unlike the main bar, these code states are written on each paint without comparing first.
void TNXAxisToolBar::UpdateButtonStates() {
  const bool vertical = FAxis.GetIsVerticalAxis();
  const TNXDisplayZoomMode own =
      FAxis.GetIsYAxis() ? TNXDisplayZoomMode::zmYAxis : TNXDisplayZoomMode::zmXAxis;
  FButtons.GetZoomIn()->SetCodeEnabled(FAxis.GetCanZoomIn());
  FButtons.GetZoomOut()->SetCodeEnabled(FAxis.GetCanZoomOut());
  FButtons.GetZoomOff()->SetCodeEnabled(FAxis.GetZoomed());
  // The one-direction glyph index depends on whether the axis is vertical, and this button is
  // disabled while the zoom mode is already this axis's own mode.
  FButtons.GetZoomOneDir()->SetImageIndex(vertical ? 17 : 16);
  FButtons.GetZoomOneDir()->SetCodeEnabled(GetDisplay().GetZooming()->GetMode() != own);
}

namespace {

// Unit initialisation: forms fill these classes by name.
[[maybe_unused]] const bool kDisplayToolBarsRegistered =
    (RegisterClasses(
         {&TNXToolBarButtonSize::StaticClassInfo(),
          &TNXDisplayToolBarButtonImage::StaticClassInfo(),
          &TNXBasicDisplayToolBarButton::StaticClassInfo(),
          &TNXDisplayToolBarButton::StaticClassInfo(), &TNXBasicDisplayToolBar::StaticClassInfo(),
          &TNXDisplayToolBarButtons::StaticClassInfo(), &TNXDisplayToolBar::StaticClassInfo(),
          &TNXAxisToolBarButtons::StaticClassInfo(),
          &TNXCustomDisplayToolBarButton::StaticClassInfo(),
          &TNXCustomDisplayToolBarButtons::StaticClassInfo(), &TNXAxisToolBar::StaticClassInfo()}),
     true);

}  // namespace
