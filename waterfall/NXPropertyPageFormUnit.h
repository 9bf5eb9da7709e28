// The frame of the paged properties dialog and the pieces its pages share.
//
//   TNXPageEdit                an edit whose key handler sees typed keys first and that reports
//                              leaving it
//   TNXUpDownEdit              a digits edit with up and down arrows
//   TNXPageListBox             a page's item list whose click runs for any line pressed
//   FocusEditWhenMenuCloses    a "..." menu that gives the focus back to its edit
//   TNXOkDialog                a dialog closed only through OK (Enter, Esc and the title-bar
//                              close all act as OK)
//   TNXPropertyPageForm        the base of every page: Add, Remove and activation hooks
//   TDQCommonPropertiesForm    the dialog: a tab per page over Add, Remove and OK
//   EditFont                   the font box on a font, through the dialogs seam
//
// Keys: while OK is the default button, Enter and Esc close the dialog wherever the focus is.
// A page takes the default from OK while the user types in one of its edits; then Enter goes to
// the edit's key handler, and Esc is swallowed and handed to that handler (pages restore the
// edited text with it). Every button has auto-default off, so Enter never presses the button
// that has the focus.
//
// Edits report program changes as well as typing (textChanged): pages ignore them while they
// fill their controls (their FInUpdate). Lists, combo boxes and check marks of lists report
// user actions only.
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

#include "VCLGraphics.h"

class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDQCommonPropertiesForm;

// A change event of the editors: the editor that changed something.
using TNXNotifyEvent = std::function<void(QObject* sender)>;

// Characters a key handler sees for the two keys that are not printable.
inline constexpr char16_t kKeyEnter = u'\r';
inline constexpr char16_t kKeyEscape = u'\x1b';

class TNXPageEdit : public QLineEdit {
 public:
  explicit TNXPageEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  // Runs for each typed character (Enter and Esc as kKeyEnter and kKeyEscape) before the edit
  // sees it; setting the key to 0 swallows it.
  std::function<void(QChar& key)> OnKeyPress;
  // Runs when the focus moves to another control (not when the window loses the focus).
  std::function<void()> OnExit;
  // Runs for every key pressed (a Qt::Key), before OnKeyPress.
  std::function<void(int key)> OnKeyDown;

  // Runs OnKeyPress with `key` as if typed; true when the handler swallowed it.
  bool PressKey(QChar key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// One digits edit with up and down arrows. The arrows step from the edit's number (or from the
// position when the text is no number) by one, clamp into Min..Max and write the result into
// the edit; typing is free (the edit's owner cleans and reads the text).
class TNXUpDownEdit : public QWidget {
 public:
  explicit TNXUpDownEdit(QWidget* parent = nullptr);

  TNXPageEdit* Edit() const { return FEdit; }
  QToolButton* UpButton() const { return FUpButton; }
  QToolButton* DownButton() const { return FDownButton; }
  int GetMin() const { return FMin; }
  int GetMax() const { return FMax; }
  void SetRange(int min, int max);
  int GetPosition() const { return FPosition; }
  // Clamps into Min..Max and writes the position into the edit.
  void SetPosition(int value);

 private:
  void Step(int delta);

  TNXPageEdit* FEdit = nullptr;
  QToolButton* FUpButton = nullptr;
  QToolButton* FDownButton = nullptr;
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
};

// A number edit keeps digits, "-", "+", "E", "e" and the runtime's decimal separator.
bool IsNumberEditChar(QChar c);
// Removes every other character from `edit`; false when it had any (the edit then reports the
// cleaned text as a new change).
bool CleanNumberEdit(QLineEdit& edit);
// The edit's text read as a number (StrToFloat), 0 when it is none.
double NumberEditValue(const QLineEdit& edit);

// The list of a page's items: at most one line is chosen, and it is always the current line,
// which the page edits. Ctrl+click and Ctrl+Space do not unselect it (a chosen line stays
// chosen until another one is), so the page never edits a line that shows as unselected.
class TNXPageListBox : public QListWidget {
 public:
  explicit TNXPageListBox(QWidget* parent = nullptr);
  ~TNXPageListBox() override;

  // Runs once for each mouse press on a line, the current one included (so that a page can show
  // its line again after editing something the line shows), and for every other change of the
  // current line: keys, a drag across the lines, code. Not while the list's signals are blocked.
  std::function<void()> OnClick;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Click();

  QMetaObject::Connection FCurrentRowChanged;
  bool FPressing = false;
};

// Gives the focus back to `edit` whenever `menu` closes, an entry chosen or not, with the caret
// where the menu left it (after any text an entry inserted). For the "..." menus that insert
// placeholders into an edit: without it the focus stays on the "..." button, where Enter and Esc
// reach neither the edit nor the dialog while the edit holds the default from OK.
void FocusEditWhenMenuCloses(QMenu* menu, QLineEdit* edit);

// A list line with a check mark, as the pages list their items.
QListWidgetItem* NewCheckLine(const std::string& text, bool checked);
// Set a line's check mark or text without reporting it as the user's change.
void SetCheckLine(QListWidget* list, int row, bool checked);
void SetLineText(QListWidget* list, int row, const std::string& text);

// The integer value of a text of digits; `fallback` for an empty text or one beyond a signed
// 32-bit integer.
int DigitsToInt(const QString& digits, int fallback);

class TNXOkDialog : public QDialog {
 public:
  // `escapeToEdit`: while OK is not the default, Esc goes to the focused edit and the dialog
  // stays open; otherwise Esc always closes with OK.
  TNXOkDialog(QWidget* owner, bool escapeToEdit);

  QPushButton* OkButton = nullptr;

  // Filters the keys of `root` and of every control inside it.
  void InstallKeyFilter(QWidget* root);
  // There is no cancel: a reject (Esc, the title-bar close) closes with OK.
  void reject() override { accept(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FEscapeToEdit;
};

class TNXPropertyPageForm : public QWidget {
 public:
  // A page of `owner` with its tab caption and the client size it was designed for (it takes
  // more when its controls need it).
  TNXPropertyPageForm(TDQCommonPropertiesForm& owner, const QString& caption, QSize designSize);

  // The page became the active tab: Add and Remove are disabled here.
  virtual void PageActivated();
  // The dialog's Add or Remove button was clicked.
  virtual void AddItem() {}
  virtual void RemoveItem() {}

  TDQCommonPropertiesForm& Owner() const { return FOwner; }
  // Sets or clears the OK button's default state.
  void SetOkDefault(bool value);
  // Disables `control`, empties edits, unselects combo boxes, and so for all its children.
  static void ClearControls(QWidget* control);
  // Enables `control` and all its children.
  static void EnableControls(QWidget* control);
  // EnableControls (or ClearControls) on each control placed directly on the page.
  void EnablePageControls(bool enabled);

  // The key handling shared by the pages' number edits (the position edits): Enter gives OK its
  // default and is consumed, Esc gives it back, other control characters pass, a printable
  // character the edit does not keep is swallowed and an accepted one takes the default.
  void DititalEditKeyPress(QChar& key);
  // Delete takes the default from OK.
  void DititalEditKeyDown(int key);
  void DititalEditExit() { SetOkDefault(true); }
  // Routes the keys and the leaving of `edit` to the handlers above and its changes to `change`.
  void ConnectNumberEdit(TNXPageEdit* edit, std::function<void()> change);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  TDQCommonPropertiesForm& FOwner;
  QSize FDesignSize;
};

class TDQCommonPropertiesForm : public TNXOkDialog {
 public:
  explicit TDQCommonPropertiesForm(QWidget* owner = nullptr);

  QTabWidget* PageControl = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* RemoveButton = nullptr;

  // Puts `page` (owned by this dialog from now on) on a new tab; the dialog grows until the
  // largest page fits inside a tab and never shrinks.
  void AddPage(TNXPropertyPageForm* page);
  TNXPropertyPageForm* ActivePage() const;
  TNXPropertyPageForm* Page(int index) const;
  int PageCount() const;

  // The user chose another tab; its page gets PageActivated.
  void PageControlChange(int index);
  void AddButtonClick();
  void RemoveButtonClick();
};

// The value names of an enumeration in ordinal order, without their lower-case prefix.
QStringList EnumNamesWithoutPrefix(const TEnumInfo& info);

// Shows the font box on `font`; when the user confirms, `font` takes the choice (one change).
void EditFont(QWidget* owner, TFont& font);
