// The button bars drawn inside a display: the display's main toolbar and an axis's own bar, their
// buttons, and the glyph lists the buttons are drawn from. The settings objects the bars and the
// other display parts publish are in NXDisplaySettings.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "Collection.h"
#include "NXBasicDataDisplay.h"
#include "NXDisplaySettings.h"
#include "NXDisplayTypes.h"
#include "NXRealBuffer.h"
#include "RBControl.h"
#include "RBGDIPlusProperties.h"

// ---------------------------------------------------------------------------------------------
// Toolbar glyphs

inline constexpr int kNXToolBarGlyphCount = 19;
inline constexpr const char* kNXScopeButtonsStripName = "NX_SCOPE_BUTTONS1G";

// The glyph strip: 19 glyphs of 16 x 16 side by side (304 x 16, ARGB32, opaque). Colour roles:
// white the symbol, silver its shading, black the face, grey the one-pixel frame, blue the
// secondary marks (cross-bars of glyphs 16 and 17); red corners and any other colour are
// transparent once recoloured. Built on first use; safe to call from any thread.
const QImage& NXScopeButtonsStrip();

// The four recoloured glyph lists of a bar, one per look of a button. GUI thread only.
class TNXDisplayButtonImages {
 public:
  TNXDisplayButtonImages();

  TRBImageList& GetButtonsUp() { return FButtonsUp; }
  TRBImageList& GetButtonsDisabled() { return FButtonsDisabled; }
  TRBImageList& GetButtonsDown() { return FButtonsDown; }
  TRBImageList& GetButtonsMouse() { return FButtonsMouse; }

  // Clears the four lists and loads the strip into each, black as transparent.
  void ReassignColors();
  // Recolours `images` in place: white -> glyph, grey -> border (blue too with
  // `secondaryArea`), silver -> the channel average of glyph and button (rounded down),
  // black and the transparent parts -> button; every other pixel becomes transparent (alpha 0),
  // so no role colour is ever lost to a transparent key. The display colour is accepted for the
  // callers' sake; transparency needs no key colour here.
  void AssignColors(TColor displayColor, TRBImageList& images, TColor glyphColor,
                    TColor borderColor, TColor buttonColor, bool secondaryArea);

 private:
  TRBImageList FButtonsUp{16, 16};
  TRBImageList FButtonsDisabled{16, 16};
  TRBImageList FButtonsDown{16, 16};
  TRBImageList FButtonsMouse{16, 16};
};

// ---------------------------------------------------------------------------------------------
// Toolbar buttons

using TNXToolBarButtonNotifyEvent = std::function<void(TPersistent* sender)>;
using TNXToolBarButtonMouseEvent =
    std::function<void(TPersistent* sender, TMouseButton button, TShiftState shift, int x, int y)>;

// The size every button of a bar is drawn at (16 x 16; each side clamped to 1..1000).
class TNXToolBarButtonSize : public TLockPersistent {
 public:
  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetWidth() const;
  void SetWidth(int value);
  int GetHeight() const;
  void SetHeight(int value);

 private:
  int FWidth = 16;
  int FHeight = 16;
};

// A button's own pictures, one per look; empty ones fall back to the glyph lists. Loading a
// picture into any of them notifies the button.
class TNXDisplayToolBarButtonImage : public TLockPersistent {
 public:
  TNXDisplayToolBarButtonImage(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TRBGPImage* GetEnabled() { return &FEnabled; }
  void SetEnabled(const TRBGPImage& value) { FEnabled.Assign(value); }
  TRBGPImage* GetDisabled() { return &FDisabled; }
  void SetDisabled(const TRBGPImage& value) { FDisabled.Assign(value); }
  TRBGPImage* GetHighlighted() { return &FHighlighted; }
  void SetHighlighted(const TRBGPImage& value) { FHighlighted.Assign(value); }
  TRBGPImage* GetClicked() { return &FClicked; }
  void SetClicked(const TRBGPImage& value) { FClicked.Assign(value); }

 private:
  TRBGPImage FEnabled, FDisabled, FHighlighted, FClicked;
};

// One button of a bar. Shown when Visible and CodeVisible, active when Enabled and CodeEnabled
// (the Code states are the program's, never stored). Setters lock and notify the owner; drawing
// and the mouse run on the GUI thread.
class TNXBasicDisplayToolBarButton : public TLockPersistent {
 public:
  static constexpr int kDefaultImageIndex = 18;

  TNXBasicDisplayToolBarButton(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  void SetVisible(bool value) { Setter(FVisible, value); }
  bool GetEnabled() const;
  void SetEnabled(bool value) { Setter(FEnabled, value); }
  TNXDisplayToolBarButtonImage* GetImage() { return &FImage; }
  void SetImage(const TNXDisplayToolBarButtonImage& value) { FImage.Assign(value); }
  bool GetCodeVisible() const;
  void SetCodeVisible(bool value) { Setter(FCodeVisible, value); }
  bool GetCodeEnabled() const;
  void SetCodeEnabled(bool value) { Setter(FCodeEnabled, value); }
  // Drawn pressed (while under the mouse) until a left-button release.
  bool GetClicked() const;
  void SetClicked(bool value) { Setter(FClicked, value); }
  bool GetEffectiveVisible() const;
  bool GetEffectiveEnabled() const;

  void SetOnMouseEnter(TNXToolBarButtonNotifyEvent value);
  void SetOnMouseLeave(TNXToolBarButtonNotifyEvent value);
  void SetOnMouseDown(TNXToolBarButtonMouseEvent value);
  void SetOnMouseUp(TNXToolBarButtonMouseEvent value);
  void SetOnClick(TNXToolBarButtonClickEvent value);

  virtual int GetImageIndex() const { return kDefaultImageIndex; }

  // Draws the button at (x, y) in `size` and answers whether it is shown. `highlighted` is set
  // when the button is active and `mouse` lies in it (left and top edges inside).
  bool DrawButton(TRBCanvas& canvas, TPoint mouse, TNXDisplayButtonImages& images, int x, int y,
                  TSize size, bool& highlighted);
  // Nothing when not active; otherwise marks the button pressed, runs OnClick and, unless the
  // handler set Handled, the built-in action.
  void PerformClick();
  void DoMouseEnter();
  void DoMouseLeave();
  void DoMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  // A left button clears the pressed state first.
  void DoMouseUp(TMouseButton button, TShiftState shift, int x, int y);

 protected:
  virtual void DoInternalClick() {}

 private:
  template <class E>
  void SetEvent(E& field, E value);

  bool FVisible = true;
  bool FEnabled = true;
  TNXDisplayToolBarButtonImage FImage;
  bool FClicked = false;
  bool FCodeVisible = true;
  bool FCodeEnabled = true;
  TNXToolBarButtonNotifyEvent FOnMouseEnter, FOnMouseLeave;
  TNXToolBarButtonMouseEvent FOnMouseDown, FOnMouseUp;
  TNXToolBarButtonClickEvent FOnClick;
};

// A built-in button: a fixed glyph and an action run by a click that no OnClick handled.
class TNXDisplayToolBarButton : public TNXBasicDisplayToolBarButton {
 public:
  TNXDisplayToolBarButton(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange,
                          int imageIndex, std::function<void()> onIntClick);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int GetImageIndex() const override;
  void SetImageIndex(int value) { Setter(FImageIndex, value); }

 protected:
  void DoInternalClick() override;

 private:
  int FImageIndex;
  std::function<void()> FOnIntClick;
};

// ---------------------------------------------------------------------------------------------
// Button bars

// The common base of the button bars drawn inside a display (its main toolbar, an axis's bar).
// A display hands its mouse to its bars before its other components, and draws its main bar
// only when it is visible and either does not auto-hide or the mouse is over the display.
//
// Layout: with N shown buttons and R rows, P = ceil(N / R) buttons form a row; the k-th shown
// button sits at (left + (k mod P) (w + 1), top + (k div P) (h + 1)). Hidden buttons take no
// place, disabled ones do. While the mouse is over the bar its rectangle stays frozen.
// GUI thread only; the settings share the owner's lock.
class TNXBasicDisplayToolBar : public TNXDisplayComponent {
 public:
  TNXBasicDisplayToolBar(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock,
                         TChangeProc onChange = {});
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetVisible() const;
  void SetVisible(bool value);
  bool GetAutoHide() const;
  void SetAutoHide(bool value);
  TColor GetGlyphColor() const;
  void SetGlyphColor(TColor value) { SetColor(FGlyphColor, value); }
  TColor GetBorderColor() const;
  void SetBorderColor(TColor value) { SetColor(FBorderColor, value); }
  TColor GetButtonColor() const;
  void SetButtonColor(TColor value) { SetColor(FButtonColor, value); }
  TColor GetMouseOverBorderColor() const;
  void SetMouseOverBorderColor(TColor value) { SetColor(FMouseOverBorderColor, value); }
  TColor GetMouseOverButtonColor() const;
  void SetMouseOverButtonColor(TColor value) { SetColor(FMouseOverButtonColor, value); }
  TColor GetMouseDownBorderColor() const;
  void SetMouseDownBorderColor(TColor value) { SetColor(FMouseDownBorderColor, value); }
  TColor GetMouseDownButtonColor() const;
  void SetMouseDownButtonColor(TColor value) { SetColor(FMouseDownButtonColor, value); }
  TColor GetDisabledColor() const;
  void SetDisabledColor(TColor value) { SetColor(FDisabledColor, value); }
  TCursor GetCursor() const;
  void SetCursor(TCursor value) { Setter(FCursor, value); }

  // The last drawing had an active button under the mouse.
  bool HasHighlighted() const { return FHasHighlighted; }
  TNXDisplayButtonImages& GetButtonImages() { return FButtonImages; }
  // A copy: a button's change refills the list.
  std::vector<TNXBasicDisplayToolBarButton*> GetButtonList() const { return FButtonList; }
  // Reloads the glyph strip and recolours the four lists from the bar's colours.
  void UpdateColors();
  // Releases every pressed button (for when a dialog swallows the mouse release).
  void Hide();
  int GetVisibleButtonCount() const;
  void InvalidateBar();

  virtual TSize GetButtonSize() const = 0;
  virtual int GetToolBarLeft() const = 0;
  virtual int GetToolBarTop() const = 0;
  virtual int GetCountRows() const { return 2; }
  // The bar's corner for `shown` buttons; by default (GetToolBarLeft, GetToolBarTop).
  virtual TPoint GetToolBarCorner(int /*shown*/) const {
    return {GetToolBarLeft(), GetToolBarTop()};
  }
  // Refreshes the buttons' code states, then draws every shown button.
  virtual void Draw(TRBCanvas& canvas);

  bool IsVisible() const override { return GetVisible(); }
  TRect GetDrawRect() const override;
  void MouseMove(TShiftState shift, int x, int y, bool& handled) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y, bool inside,
                 bool& handled) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y, bool inside) override;
  void MouseEnter() override;
  void MouseLeave() override;

 protected:
  // Buttons per row for `shown` buttons; 0 when none is shown.
  int RowLength(int shown) const;
  // The shown buttons with their rectangles, in list order.
  std::vector<std::pair<TNXBasicDisplayToolBarButton*, TRect>> Layout() const;
  // Sets the buttons' code-controlled states from the owner; before each drawing.
  virtual void UpdateButtonStates() {}
  bool ViewLocked() const { return FViewLocked; }
  const TRect& ViewRect() const { return FViewRect; }
  void InvalidateRect(const TRect& rect);

  std::vector<TNXBasicDisplayToolBarButton*> FButtonList;

 private:
  void SetColor(TColor& field, TColor value);

  bool FVisible = true;
  bool FAutoHide = true;
  TNXDisplayButtonImages FButtonImages;
  TNXBasicDisplayToolBarButton* FCurrentButton = nullptr;
  bool FHasHighlighted = false;
  TColor FGlyphColor = clYellow;
  TColor FBorderColor = clGreen;
  TColor FButtonColor = clBlack;
  TColor FMouseOverBorderColor = clLime;
  TColor FMouseOverButtonColor = clGreen;
  TColor FMouseDownBorderColor = clYellow;
  TColor FMouseDownButtonColor = clOlive;
  TColor FDisabledColor = clGreen;
  TCursor FCursor = crHandPoint;
  TRect FViewRect;
  bool FViewLocked = false;
};

// A user-defined button of the main toolbar: glyph 18 unless given images, acting only through
// its OnClick. The item publishes the properties of the button it carries.
class TNXCustomDisplayToolBarButton : public TLockCollectionItem {
 public:
  explicit TNXCustomDisplayToolBarButton(TLockCollection& collection);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXBasicDisplayToolBarButton& Button() { return FButton; }

  bool GetVisible() const { return FButton.GetVisible(); }
  void SetVisible(bool value) { FButton.SetVisible(value); }
  bool GetEnabled() const { return FButton.GetEnabled(); }
  void SetEnabled(bool value) { FButton.SetEnabled(value); }
  TNXDisplayToolBarButtonImage* GetImage() { return FButton.GetImage(); }
  void SetOnMouseEnter(TNXToolBarButtonNotifyEvent value) {
    FButton.SetOnMouseEnter(std::move(value));
  }
  void SetOnMouseLeave(TNXToolBarButtonNotifyEvent value) {
    FButton.SetOnMouseLeave(std::move(value));
  }
  void SetOnMouseDown(TNXToolBarButtonMouseEvent value) {
    FButton.SetOnMouseDown(std::move(value));
  }
  void SetOnMouseUp(TNXToolBarButtonMouseEvent value) { FButton.SetOnMouseUp(std::move(value)); }
  void SetOnClick(TNXToolBarButtonClickEvent value) { FButton.SetOnClick(std::move(value)); }

 private:
  TNXBasicDisplayToolBarButton FButton;
};

class TNXCustomDisplayToolBarButtons : public TTypedCollection<TNXCustomDisplayToolBarButton> {
 public:
  using TTypedCollection::TTypedCollection;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// The main toolbar's buttons: fourteen built-ins sharing the bar's lock.
class TNXDisplayToolBarButtons : public TLockPersistent {
 public:
  // `actions` are the built-in actions in button order (Run .. XYZoomOn).
  TNXDisplayToolBarButtons(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange,
                           const std::array<std::function<void()>, 14>& actions);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXToolBarButtonSize* GetSize() { return &FSize; }
  void SetSize(const TNXToolBarButtonSize& value) { FSize.Assign(value); }
  TNXCustomDisplayToolBarButtons* GetCustom() { return &FCustom; }
  void SetCustom(const TNXCustomDisplayToolBarButtons& value) { FCustom.Assign(value); }
#define NX_TOOLBAR_BUTTON(Name)                          \
  TNXDisplayToolBarButton* Get##Name() {                 \
    return &F##Name;                                     \
  }                                                      \
  void Set##Name(const TNXDisplayToolBarButton& value) { \
    F##Name.Assign(value);                               \
  }
  NX_TOOLBAR_BUTTON(Run)
  NX_TOOLBAR_BUTTON(Hold)
  NX_TOOLBAR_BUTTON(ZoomMode)
  NX_TOOLBAR_BUTTON(PanMode)
  NX_TOOLBAR_BUTTON(Copy)
  NX_TOOLBAR_BUTTON(Print)
  NX_TOOLBAR_BUTTON(Save)
  NX_TOOLBAR_BUTTON(Setup)
  NX_TOOLBAR_BUTTON(ZoomIn)
  NX_TOOLBAR_BUTTON(ZoomOut)
  NX_TOOLBAR_BUTTON(ZoomOff)
  NX_TOOLBAR_BUTTON(ZoomPrevious)
  NX_TOOLBAR_BUTTON(ZoomNext)
  NX_TOOLBAR_BUTTON(XYZoomOn)
#undef NX_TOOLBAR_BUTTON

  // The custom buttons in collection order, then the built-ins in list order.
  std::vector<TNXBasicDisplayToolBarButton*> Items();
  TSize SizeValue() const {
    return {FSize.GetWidth(), FSize.GetHeight()};
  }

 private:
  TNXToolBarButtonSize FSize;
  TNXCustomDisplayToolBarButtons FCustom;
  TNXDisplayToolBarButton FRun, FHold, FZoomMode, FPanMode, FCopy, FPrint, FSave, FSetup, FZoomIn,
      FZoomOut, FZoomOff, FZoomPrevious, FZoomNext, FXYZoomOn;
};

// The display's main toolbar, top right by default. Its code states follow the display: Run
// while held, Hold otherwise; ZoomMode while panning, PanMode otherwise; the zoom buttons
// while the display can zoom that way.
class TNXDisplayToolBar : public TNXBasicDisplayToolBar {
 public:
  TNXDisplayToolBar(TNXBasicDataDisplay& display, std::shared_ptr<IChangeNotifyLock> lock);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXToolBarPosition* GetPosition() { return &FPosition; }
  void SetPosition(const TNXToolBarPosition& value) { FPosition.Assign(value); }
  TNXDisplayToolBarButtons* GetButtons() { return &FButtons; }
  void SetButtons(const TNXDisplayToolBarButtons& value) { FButtons.Assign(value); }
  int GetCountRows() const override;
  // Clamped to 1..100.
  void SetCountRows(int value);

  TSize GetButtonSize() const override;
  int GetToolBarLeft() const override;
  int GetToolBarTop() const override;
  TPoint GetToolBarCorner(int shown) const override;

 protected:
  void UpdateButtonStates() override;

 private:
  // The reference area of the position: the plot area or the data view.
  TRect HostRect() const;
  void PopulateButtonList();
  void HoldClick();
  // Print and Save hold the display while their dialog is open and restore Hold on every
  // path; their errors go to the dialogs' ShowError.
  void PrintClick();
  void SaveClick();

  int FCountRows = 2;
  TNXToolBarPosition FPosition;
  TNXDisplayToolBarButtons FButtons;
};

class TNXDisplayAxis;

// An axis bar's buttons: ZoomIn, ZoomOut, ZoomOff and ZoomOneDir, sharing the bar's lock.
class TNXAxisToolBarButtons : public TLockPersistent {
 public:
  // `actions` in button order.
  TNXAxisToolBarButtons(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange,
                        const std::array<std::function<void()>, 4>& actions);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXToolBarButtonSize* GetSize() { return &FSize; }
  void SetSize(const TNXToolBarButtonSize& value) { FSize.Assign(value); }
  TNXDisplayToolBarButton* GetZoomIn() { return &FZoomIn; }
  void SetZoomIn(const TNXDisplayToolBarButton& value) { FZoomIn.Assign(value); }
  TNXDisplayToolBarButton* GetZoomOut() { return &FZoomOut; }
  void SetZoomOut(const TNXDisplayToolBarButton& value) { FZoomOut.Assign(value); }
  TNXDisplayToolBarButton* GetZoomOff() { return &FZoomOff; }
  void SetZoomOff(const TNXDisplayToolBarButton& value) { FZoomOff.Assign(value); }
  TNXDisplayToolBarButton* GetZoomOneDir() { return &FZoomOneDir; }
  void SetZoomOneDir(const TNXDisplayToolBarButton& value) { FZoomOneDir.Assign(value); }

  std::vector<TNXBasicDisplayToolBarButton*> Items() {
    return {&FZoomIn, &FZoomOut, &FZoomOff, &FZoomOneDir};
  }
  TSize SizeValue() const { return {FSize.GetWidth(), FSize.GetHeight()}; }

 private:
  TNXToolBarButtonSize FSize;
  TNXDisplayToolBarButton FZoomIn, FZoomOut, FZoomOff, FZoomOneDir;
};

// An axis's own bar: a column on a vertical axis, a row on a horizontal one, at the axis's
// outer edge and the data view's start. Its buttons zoom that axis alone (with an undo step),
// and ZoomOneDir sets the display's zoom mode to the axis's direction.
class TNXAxisToolBar : public TNXBasicDisplayToolBar {
 public:
  explicit TNXAxisToolBar(TNXDisplayAxis& axis);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXAxisToolBarButtons* GetButtons() { return &FButtons; }
  void SetButtons(const TNXAxisToolBarButtons& value) { FButtons.Assign(value); }

  TSize GetButtonSize() const override { return FButtons.SizeValue(); }
  int GetToolBarLeft() const override;
  int GetToolBarTop() const override;
  int GetCountRows() const override;
  // Visible, and the axis is.
  bool IsVisible() const override;

 protected:
  void UpdateButtonStates() override;

 private:
  TNXDisplayAxis& FAxis;
  TNXAxisToolBarButtons FButtons;
};
