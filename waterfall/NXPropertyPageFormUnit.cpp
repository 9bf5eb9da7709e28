/*
 * Supplies the frame of a paged settings dialog and the small controls its pages share.
 * TNXOkDialog filters Enter and Esc for itself and for every control passed through
 * InstallKeyFilter. Whether OK is the default button decides if such a key closes the dialog or
 * goes to the focused edit. TNXPageEdit hands typed keys to its owner's callbacks before the line
 * edit sees them, which is how pages move the default on and off OK. TDQCommonPropertiesForm hosts
 * TNXPropertyPageForm pages on tabs and forwards tab changes and its Add and Remove buttons to the
 * active page, while helpers update list lines without signals, clean number edits and step an
 * up-down edit.
 */
#include "NXPropertyPageFormUnit.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "Locale.h"
#include "NXDisplayDialogs.h"
#include "NXDisplayTypes.h"
#include "NXNumberFormat.h"

// TNXPageEdit ---------------------------------------------------------------------------------

bool TNXPageEdit::PressKey(QChar key) {
  // With no handler the key stays as given, so it counts as not swallowed and the edit processes
  // it.
  if (OnKeyPress) OnKeyPress(key);
  return key.isNull();
}

void TNXPageEdit::keyPressEvent(QKeyEvent* event) {
  // OnKeyDown sees every key, including ones with no character such as Delete or the arrows.
  if (OnKeyDown) OnKeyDown(event->key());
  QChar key;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    key = QChar(kKeyEnter);
  else if (event->key() == Qt::Key_Escape)
    key = QChar(kKeyEscape);
  else if (event->text().size() == 1 && event->text()[0].isPrint())
    key = event->text()[0];
  // A swallowed key is accepted here and never reaches the line edit, so it changes no text.
  if (!key.isNull() && PressKey(key)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TNXPageEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  const Qt::FocusReason reason = event->reason();
  // Losing the focus to another window or to a popup (a combo box's list, a menu) is not leaving
  // the control, so OnExit does not run then.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  if (OnExit) OnExit();
}

// Number edits --------------------------------------------------------------------------------

bool IsNumberEditChar(QChar c) {
  // Only the characters are checked, not their order, so "1-e" passes and is left to StrToFloat.
  return (c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'E' || c == u'e' ||
         c == QChar::fromLatin1(GetDecimalSeparator());
}

bool CleanNumberEdit(QLineEdit& edit) {
  const QString text = edit.text();
  QString kept;
  for (QChar c : text)
    if (IsNumberEditChar(c)) kept += c;
  // Equal text means nothing was removed, and the caller may read the value now.
  if (kept == text) return true;
  // setText emits textChanged again with the cleaned text, so a caller returns on false and
  // handles that second call instead; for example "12x3" becomes "123".
  edit.setText(kept);
  return false;
}

double NumberEditValue(const QLineEdit& edit) {
  // Any text StrToFloat rejects, the empty one included, reads as 0.
  return StrToFloat(edit.text().toStdString()).value_or(0);
}

// TNXPageListBox ------------------------------------------------------------------------------

TNXPageListBox::TNXPageListBox(QWidget* parent) : QListWidget(parent) {
  // A press reports its line itself, once, after the current line has followed it.
  FCurrentRowChanged = connect(this, &QListWidget::currentRowChanged, this, [this] {
    // During a press, the mouse handler reports the click itself after the row changed, so one
    // press is not reported twice.
    if (!FPressing) Click();
  });
}

TNXPageListBox::~TNXPageListBox() {
  // The list's base may still report changes while it goes; this part is gone by then.
  disconnect(FCurrentRowChanged);
}

void TNXPageListBox::mousePressEvent(QMouseEvent* event) {
  FPressing = true;
  QListWidget::mousePressEvent(event);
  FPressing = false;
  const QModelIndex line = indexAt(event->position().toPoint());
  if (line.isValid() && line.row() == currentRow()) Click();
}

void TNXPageListBox::Click() {
  // SetCheckLine and SetLineText block the list's signals, and this check keeps OnClick silent for
  // them too.
  if (OnClick && !signalsBlocked()) OnClick();
}

QItemSelectionModel::SelectionFlags TNXPageListBox::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
  const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
  // Every command carrying Deselect, Toggle included, is dropped, so a click can choose a line but
  // never unselect the chosen one.
  return command.testFlag(QItemSelectionModel::Deselect) ? QItemSelectionModel::NoUpdate : command;
}

// Placeholder menus ---------------------------------------------------------------------------

void FocusEditWhenMenuCloses(QMenu* menu, QLineEdit* edit) {
  // Before the menu hides, so that the window's focus goes back to the edit and not to the
  // control that had it; the reason keeps the edit from selecting its whole text, and an entry's
  // insertion, which runs after the hiding, leaves the caret behind what it inserted.
  QObject::connect(menu, &QMenu::aboutToHide, edit,
                   [edit] { edit->setFocus(Qt::OtherFocusReason); });
}

// List lines ----------------------------------------------------------------------------------

QListWidgetItem* NewCheckLine(const std::string& text, bool checked) {
  // The item has no list yet; the list it is inserted into takes it over.
  auto* line = new QListWidgetItem(QString::fromStdString(text));
  line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
  line->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  return line;
}

void SetCheckLine(QListWidget* list, int row, bool checked) {
  // Blocks the list's signals for this scope only, so the check change is not reported as the
  // user's. A row out of range gives a null item and nothing happens.
  const QSignalBlocker detached(list);
  if (QListWidgetItem* line = list->item(row))
    line->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void SetLineText(QListWidget* list, int row, const std::string& text) {
  const QSignalBlocker detached(list);
  if (QListWidgetItem* line = list->item(row)) line->setText(QString::fromStdString(text));
}

// TNXUpDownEdit -------------------------------------------------------------------------------

TNXUpDownEdit::TNXUpDownEdit(QWidget* parent) : QWidget(parent) {
  FEdit = new TNXPageEdit(this);
  FUpButton = new QToolButton(this);
  FUpButton->setArrowType(Qt::UpArrow);
  // Auto-repeat makes a held arrow click, and so step, again and again.
  FUpButton->setAutoRepeat(true);
  FDownButton = new QToolButton(this);
  FDownButton->setArrowType(Qt::DownArrow);
  FDownButton->setAutoRepeat(true);
  auto* arrows = new QVBoxLayout;
  arrows->setContentsMargins(0, 0, 0, 0);
  arrows->setSpacing(0);
  arrows->addWidget(FUpButton);
  arrows->addWidget(FDownButton);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FEdit);
  layout->addLayout(arrows);
  connect(FUpButton, &QToolButton::clicked, this, [this] { Step(1); });
  connect(FDownButton, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TNXUpDownEdit::SetRange(int min, int max) {
  FMin = min;
  // A max below min collapses the range to min, e.g. SetRange(5, 2) gives 5..5.
  FMax = std::max(min, max);
  // Only the stored position is clamped here; the edit's text is rewritten only by SetPosition.
  FPosition = std::clamp(FPosition, FMin, FMax);
}

void TNXUpDownEdit::SetPosition(int value) {
  FPosition = std::clamp(value, FMin, FMax);
  FEdit->setText(QString::number(FPosition));
}

void TNXUpDownEdit::Step(int delta) {
  // A number typed in the edit is stepped from; text that is no number falls back to the stored
  // position. Example: range 1..500, text "600", up: 600 clamps to 500, and 501 clamps back to
  // 500.
  const int current = std::clamp(DigitsToInt(FEdit->text(), FPosition), FMin, FMax);
  // Widened so that stepping at the ends of int cannot overflow.
  SetPosition(int(std::clamp<long long>(static_cast<long long>(current) + delta, FMin, FMax)));
}

int DigitsToInt(const QString& digits, int fallback) {
  bool ok = false;
  // toInt fails on an empty text or one outside int, and that gives the fallback.
  const int value = digits.toInt(&ok, 10);
  return ok ? value : fallback;
}

// TNXOkDialog ---------------------------------------------------------------------------------

TNXOkDialog::TNXOkDialog(QWidget* owner, bool escapeToEdit)
    : QDialog(owner, Qt::Tool), FEscapeToEdit(escapeToEdit) {
  OkButton = new QPushButton(QStringLiteral("OK"), this);
  // With auto-default off, OK does not become the default just by taking the focus; its default
  // state is set only explicitly, as SetOkDefault does.
  OkButton->setAutoDefault(false);
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  // The dialog filters its own keys too, for when no child has the focus.
  installEventFilter(this);
}

// Only controls that exist at the call are covered; controls created later need another call, as
// AddPage makes.
void TNXOkDialog::InstallKeyFilter(QWidget* root) {
  root->installEventFilter(this);
  for (QWidget* child : root->findChildren<QWidget*>()) {
    // Popups (the "..." menus, a combo box's list) handle their own Enter and Esc: those keys
    // choose or close the popup, not the dialog.
    if (child->window() != root->window()) continue;
    child->installEventFilter(this);
    // A focused push button therefore never takes Enter, which reaches the filter and the edits
    // instead.
    if (auto* button = qobject_cast<QPushButton*>(child)) button->setAutoDefault(false);
  }
}

bool TNXOkDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool escape = key->key() == Qt::Key_Escape;
  // Enter or Esc with Shift, Ctrl or Alt passes untouched; the keypad modifier alone is allowed,
  // so the keypad Enter counts.
  if ((!enter && !escape) || (key->modifiers() & ~Qt::KeypadModifier)) return false;
  if (OkButton->isDefault()) {
    accept();
    return true;
  }
  // OK is not the default here, which means an edit is being typed in, so Enter belongs to that
  // edit.
  if (enter) return false;  // to the focused control's own handler
  if (!FEscapeToEdit) {
    accept();
    return true;
  }
  // A focused TNXPageEdit gets Esc as kKeyEscape through its key handler. For any other watched
  // object Esc is only swallowed, and the dialog stays open.
  if (auto* edit = dynamic_cast<TNXPageEdit*>(watched)) edit->PressKey(QChar(kKeyEscape));
  return true;
}

// TNXPropertyPageForm -------------------------------------------------------------------------

TNXPropertyPageForm::TNXPropertyPageForm(TDQCommonPropertiesForm& owner, const QString& caption,
                                         QSize designSize)
    : QWidget(&owner), FOwner(owner), FDesignSize(designSize) {
  // The caption becomes the tab text in AddPage.
  setWindowTitle(caption);
}

void TNXPropertyPageForm::PageActivated() {
  // Pages with items override this and enable the buttons they support.
  FOwner.AddButton->setEnabled(false);
  FOwner.RemoveButton->setEnabled(false);
}

void TNXPropertyPageForm::SetOkDefault(bool value) {
  // The dialog's key filter reads this state: true makes Enter and Esc close the dialog.
  FOwner.OkButton->setDefault(value);
}

void TNXPropertyPageForm::ClearControls(QWidget* control) {
  control->setEnabled(false);
  // Clearing an edit emits textChanged like any program change.
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->clear();
  // Index -1 shows the combo box blank.
  if (auto* combo = qobject_cast<QComboBox*>(control)) combo->setCurrentIndex(-1);
  // Only direct children are taken at each level and the recursion reaches the deeper ones, so
  // each widget is visited once.
  for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    ClearControls(child);
}

void TNXPropertyPageForm::EnableControls(QWidget* control) {
  control->setEnabled(true);
  for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EnableControls(child);
}

void TNXPropertyPageForm::EnablePageControls(bool enabled) {
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (enabled)
      EnableControls(child);
    else
      ClearControls(child);
  }
}

void TNXPropertyPageForm::DititalEditKeyPress(QChar& key) {
  if (key == QChar(kKeyEnter)) {
    SetOkDefault(true);
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    SetOkDefault(true);
  } else if (key.unicode() < 32) {
    return;
  } else if (!IsNumberEditChar(key)) {
    // Example: 'x' is swallowed, while '5', '-' or 'e' pass and take OK's default, so the next
    // Enter stays with the edit.
    key = QChar();
  } else {
    SetOkDefault(false);
  }
}

void TNXPropertyPageForm::DititalEditKeyDown(int key) {
  // Delete has no character and so reaches only this handler; it edits the text just as a typed
  // character does.
  if (key == Qt::Key_Delete) SetOkDefault(false);
}

void TNXPropertyPageForm::ConnectNumberEdit(TNXPageEdit* edit, std::function<void()> change) {
  // textChanged fires for program changes too, so change also runs when the page fills the edit.
  connect(edit, &QLineEdit::textChanged, this, [change = std::move(change)] { change(); });
  edit->OnKeyPress = [this](QChar& key) { DititalEditKeyPress(key); };
  edit->OnKeyDown = [this](int key) { DititalEditKeyDown(key); };
  // Leaving the edit gives OK its default back.
  edit->OnExit = [this] { DititalEditExit(); };
}

QSize TNXPropertyPageForm::sizeHint() const {
  // The design size is only a floor: a page whose layout needs more reports more.
  return QWidget::sizeHint().expandedTo(FDesignSize);
}

QSize TNXPropertyPageForm::minimumSizeHint() const {
  return QWidget::minimumSizeHint().expandedTo(FDesignSize);
}

// TDQCommonPropertiesForm ---------------------------------------------------------------------

TDQCommonPropertiesForm::TDQCommonPropertiesForm(QWidget* owner) : TNXOkDialog(owner, true) {
  setWindowTitle(QStringLiteral("Settings"));
  TFont font;
  font.SetName("MS Sans Serif");
  font.SetSize(8);
  setFont(font.ToQFont());
  PageControl = new QTabWidget(this);
  AddButton = new QPushButton(QStringLiteral("Add"), this);
  RemoveButton = new QPushButton(QStringLiteral("Remove"), this);
  auto* panel = new QWidget(this);
  panel->setFixedHeight(41);
  auto* buttons = new QHBoxLayout(panel);
  buttons->addWidget(AddButton);
  buttons->addWidget(RemoveButton);
  buttons->addStretch();
  buttons->addWidget(OkButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Stretch factor 1 gives the tabs all the height beyond the fixed-height button panel.
  layout->addWidget(PageControl, 1);
  layout->addWidget(panel);
  // This covers the tabs and the buttons; pages get their filter when they are added.
  InstallKeyFilter(this);
  connect(PageControl, &QTabWidget::currentChanged, this,
          [this](int index) { PageControlChange(index); });
  connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
  resize(495, 310);
}

void TDQCommonPropertiesForm::AddPage(TNXPropertyPageForm* page) {
  // The tab shows the page while it is the current one; pages of other tabs stay hidden, out
  // of the focus chain and of the shortcuts.
  PageControl->addTab(page, page->windowTitle());
  // The page's controls did not exist when the constructor installed the filter, so they are
  // covered only from here on.
  InstallKeyFilter(page);
  // The frame around a tab is what the layout needs beyond the largest page; the cached size
  // hints are dropped first so that the new page counts.
  PageControl->updateGeometry();
  layout()->invalidate();
  // expandedTo keeps the current size wherever it is larger, so the dialog only grows.
  resize(size().expandedTo(layout()->totalMinimumSize()));
}

TNXPropertyPageForm* TDQCommonPropertiesForm::ActivePage() const {
  // Null when there is no tab or when the tab's widget is not a page.
  return dynamic_cast<TNXPropertyPageForm*>(PageControl->currentWidget());
}

TNXPropertyPageForm* TDQCommonPropertiesForm::Page(int index) const {
  return dynamic_cast<TNXPropertyPageForm*>(PageControl->widget(index));
}

int TDQCommonPropertiesForm::PageCount() const {
  return PageControl->count();
}

void TDQCommonPropertiesForm::PageControlChange(int index) {
  // When the last tab goes, currentChanged reports -1, Page gives null and nothing runs.
  if (TNXPropertyPageForm* page = Page(index)) page->PageActivated();
}

void TDQCommonPropertiesForm::AddButtonClick() {
  if (TNXPropertyPageForm* page = ActivePage()) page->AddItem();
}

void TDQCommonPropertiesForm::RemoveButtonClick() {
  if (TNXPropertyPageForm* page = ActivePage()) page->RemoveItem();
}

// EditFont ------------------------------------------------------------------------------------

void EditFont(QWidget* owner, TFont& font) {
  TFont chosen;
  // The box works on a copy, so a cancelled box leaves font untouched and a confirmed one assigns
  // it once.
  chosen.Assign(font);
  if (DisplayDialogs().ExecFontDialog(owner, chosen)) font.Assign(chosen);
}

QStringList EnumNamesWithoutPrefix(const TEnumInfo& info) {
  std::vector<std::string> names;
  FillEnumNames(info, names, true, false);
  QStringList list;
  // The order of FillEnumNames is kept; the pen form takes a name's position in this list as its
  // enum value.
  for (const std::string& name : names) list << QString::fromStdString(name);
  return list;
}
