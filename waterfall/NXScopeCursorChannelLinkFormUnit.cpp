/*
 * Builds the editor's Point and Label tabs in code, fills the shape list from the marker-shape
 * enum, connects every control and then loads the given link. Control changes go through
 * LinkSettingsChange, which copies every setting from the controls to the link. RefreshFromLink
 * sets FInLinkUpdate while it fills the controls, so the signals its setters raise write nothing
 * back. The pen and brush dialogs edit the link's own objects and call LinkSettingsChange when
 * they report a change; the font dialog edits the label's font directly. Keystrokes and exits in
 * the size edit reach the host through OnEditEnter and OnEditExit.
 */
#include "NXScopeCursorChannelLinkFormUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "NXBrushFormUnit.h"
#include "NXPenFormUnit.h"
#include "NXScope.h"

TNXScopeCursorChannelLinkForm::TNXScopeCursorChannelLinkForm(QWidget* owner,
                                                             TNXDisplayCursorChannelLink* link)
    : QWidget(owner) {
  setObjectName(QStringLiteral("NXScopeCursorChannelLinkForm"));
  LinkGroupBox = new QGroupBox(QStringLiteral(" Channel Link "), this);
  PageControl1 = new QTabWidget(LinkGroupBox);
  auto* point = new QWidget;
  UseChannelCheckBox = new QCheckBox(QStringLiteral("&Use Channel Color"), point);
  PointSizeUpDown = new TNXUpDownEdit(point);
  // Until SetLink loads a link at the end of the constructor, the up-down sits at the bottom of
  // its 1..500 range.
  PointSizeUpDown->SetRange(1, 500);
  PointSizeUpDown->SetPosition(1);
  PointsSizeEdit = PointSizeUpDown->Edit();
  ShapeComboBox = new QComboBox(point);
  PointPenButton = new QPushButton(QStringLiteral("&Pen..."), point);
  PointBrushButton = new QPushButton(QStringLiteral("&Brush..."), point);
  auto* sizeLabel = new QLabel(QStringLiteral("&Size"), point);
  sizeLabel->setBuddy(PointsSizeEdit);
  auto* shapeLabel = new QLabel(QStringLiteral("S&hape"), point);
  shapeLabel->setBuddy(ShapeComboBox);
  auto* pointLayout = new QGridLayout(point);
  pointLayout->addWidget(UseChannelCheckBox, 0, 0, 1, 2);
  pointLayout->addWidget(sizeLabel, 1, 0);
  pointLayout->addWidget(PointSizeUpDown, 1, 1);
  pointLayout->addWidget(shapeLabel, 2, 0);
  pointLayout->addWidget(ShapeComboBox, 2, 1);
  pointLayout->addWidget(PointPenButton, 3, 0);
  pointLayout->addWidget(PointBrushButton, 3, 1);
  PageControl1->addTab(point, QStringLiteral("Point"));

  auto* label = new QWidget;
  LabelVisibleCheckBox = new QCheckBox(QStringLiteral("&Visible"), label);
  LabelEdit = new TNXPageEdit(label);
  // With a null link RefreshFromLink returns at once, so this text stays in the edit.
  LabelEdit->setText(QStringLiteral("LabelEdit"));
  auto* labelLabel = new QLabel(QStringLiteral("&Label"), label);
  labelLabel->setBuddy(LabelEdit);
  SpeedButton = new QToolButton(label);
  SpeedButton->setText(QStringLiteral("..."));
  BitBtn2 = new QPushButton(QStringLiteral("&Font..."), label);
  auto* labelLayout = new QGridLayout(label);
  labelLayout->addWidget(LabelVisibleCheckBox, 0, 0, 1, 2);
  labelLayout->addWidget(labelLabel, 1, 0, 1, 2);
  labelLayout->addWidget(LabelEdit, 2, 0);
  labelLayout->addWidget(SpeedButton, 2, 1);
  labelLayout->addWidget(BitBtn2, 3, 0);
  labelLayout->setRowStretch(4, 1);
  PageControl1->addTab(label, QStringLiteral("Label"));
  PopupMenu = new QMenu(SpeedButton);
  FocusEditWhenMenuCloses(PopupMenu, LabelEdit);
  // Each caption is paired with the text its menu entry inserts at the caret; the "%" entry
  // inserts the two characters "%%".
  const std::pair<const char*, const char*> items[] = {
      {"X Axis", "%X"}, {"Y Axis", "%Y"}, {"Default", "%D"}, {"%", "%%"}};
  for (const auto& [caption, placeholder] : items) {
    // The lambda captures this copy by value, so each action keeps its own text after the loop
    // ends.
    const QString text = QString::fromLatin1(placeholder);
    connect(PopupMenu->addAction(QString::fromLatin1(caption)), &QAction::triggered, this,
            [this, text] { InsertIntoLabel(text); });
  }
  auto* groupLayout = new QVBoxLayout(LinkGroupBox);
  groupLayout->addWidget(PageControl1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(LinkGroupBox);

  std::vector<std::string> names;
  FillEnumNames(EnumInfo(TNXDisplayMarkerShape{}), names, true, true);
  // LinkSettingsChange casts the current row to TNXDisplayMarkerShape and RefreshFromLink selects
  // int(shape), so the rows must follow the enum's values in order.
  for (const std::string& name : names) ShapeComboBox->addItem(QString::fromStdString(name));

  connect(UseChannelCheckBox, &QCheckBox::toggled, this, [this] { LinkSettingsChange(); });
  // textChanged fires on every keystroke, so the size is written while typing; a partial or empty
  // text writes 3.
  connect(PointsSizeEdit, &QLineEdit::textChanged, this, [this] { LinkSettingsChange(); });
  // The size edit shares the label edit's exit handler, which only raises OnEditExit.
  PointsSizeEdit->OnExit = [this] { LabelEditExit(); };
  PointsSizeEdit->OnKeyPress = [this](QChar& key) { PointsSizeEditKeyPress(key); };
  connect(ShapeComboBox, &QComboBox::currentIndexChanged, this, [this] { LinkSettingsChange(); });
  connect(PointPenButton, &QPushButton::clicked, this, [this] { PointPenButtonClick(); });
  connect(PointBrushButton, &QPushButton::clicked, this, [this] { PointBrushButtonClick(); });
  connect(LabelVisibleCheckBox, &QCheckBox::toggled, this, [this] { LinkSettingsChange(); });
  connect(LabelEdit, &QLineEdit::textChanged, this, [this] { LinkSettingsChange(); });
  LabelEdit->OnExit = [this] { LabelEditExit(); };
  connect(SpeedButton, &QToolButton::clicked, this, [this] { SpeedButtonClick(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  // Connections are made first, so only the FInLinkUpdate guard keeps this initial load from
  // writing the controls back to the link.
  SetLink(link);
}

void TNXScopeCursorChannelLinkForm::SetLink(TNXDisplayCursorChannelLink* link) {
  // The pointer is not owned; a null link leaves the controls as they are.
  FLink = link;
  RefreshFromLink();
}

void TNXScopeCursorChannelLinkForm::RefreshFromLink() {
  if (!FLink) return;
  FInLinkUpdate = true;
  LabelVisibleCheckBox->setChecked(FLink->GetChannelLabel()->GetVisible());
  LabelEdit->setText(QString::fromStdString(FLink->GetChannelLabel()->GetText()));
  UseChannelCheckBox->setChecked(FLink->GetUseChannelColor());
  const std::uint32_t size = FLink->GetSize();
  PointsSizeEdit->setText(QString::number(size));
  // Only the up-down position is capped: a size of 800 shows "800" in the edit and puts the
  // up-down at 500.
  PointSizeUpDown->SetPosition(int(std::min<std::uint32_t>(size, 500)));  // shows 1..500
  ShapeComboBox->setCurrentIndex(int(FLink->GetShape()));
  FInLinkUpdate = false;
}

void TNXScopeCursorChannelLinkForm::LinkSettingsChange() {
  if (FInLinkUpdate || !FLink) return;
  FLink->GetChannelLabel()->SetVisible(LabelVisibleCheckBox->isChecked());
  FLink->GetChannelLabel()->SetText(LabelEdit->text().toStdString());
  FLink->SetUseChannelColor(UseChannelCheckBox->isChecked());
  bool isNumber = false;
  // "12" gives 12, while "", "abc" or "-5" fail the conversion and write 3.
  const uint size = PointsSizeEdit->text().toUInt(&isNumber);
  FLink->SetSize(isNumber ? size : 3);
  // An empty shape list gives -1, and the shape is then left as it was.
  if (ShapeComboBox->currentIndex() >= 0)
    FLink->SetShape(TNXDisplayMarkerShape(ShapeComboBox->currentIndex()));
}

void TNXScopeCursorChannelLinkForm::PointsSizeEditKeyPress(QChar& key) {
  // Enter and Escape are tested before the general control-character branch; Enter is swallowed
  // after ending the edit, Escape ends it but still passes on.
  if (key == QChar(kKeyEnter)) {
    Notify(OnEditExit);
    key = QChar();
  } else if (key == QChar(kKeyEscape)) {
    Notify(OnEditExit);
  } else if (key.unicode() < 32) {
    return;
  } else if (key < u'0' || key > u'9') {
    key = QChar();
  } else {
    // Each accepted digit raises OnEditEnter again, not only the first.
    Notify(OnEditEnter);
  }
}

void TNXScopeCursorChannelLinkForm::LabelEditExit() {
  Notify(OnEditExit);
}

void TNXScopeCursorChannelLinkForm::PointPenButtonClick() {
  // The dialog edits the link's pen in place; its callback rewrites all control settings to the
  // link.
  if (FLink) EditPen(this, *FLink->GetPen(), [this](QObject*) { LinkSettingsChange(); });
}

void TNXScopeCursorChannelLinkForm::PointBrushButtonClick() {
  if (FLink) EditBrush(this, *FLink->GetBrush(), [this](QObject*) { LinkSettingsChange(); });
}

void TNXScopeCursorChannelLinkForm::BitBtn2Click() {
  // No callback is passed, so nothing is written or reloaded after the font changes.
  if (FLink) EditFont(this, *FLink->GetChannelLabel()->GetFont());
}

void TNXScopeCursorChannelLinkForm::SpeedButtonClick() {
  // Opens the menu just below the button's lower-left corner, converted to screen coordinates.
  PopupMenu->popup(SpeedButton->mapToGlobal(QPoint(0, SpeedButton->height())));
}

void TNXScopeCursorChannelLinkForm::InsertIntoLabel(const QString& text) {
  LabelEdit->insert(text);
}
