/*
 * Implements the form's standard controls, each a TFormControl that wraps one Qt widget. SetInner
 * makes that widget fill the control, and resizeEvent keeps it filling it. Property setters store
 * the value and push it into the widget. Refresh works out the effective font, reapplies caption
 * and colour through the virtual ApplyCaption and ApplyColor hooks, then repeats for each hosted
 * control; Loaded runs it once reading has finished. Signals of the inner widgets reach form
 * events through Fire, which drops them while the form is loading, and RegisterFormControls hands
 * the nine class descriptions to the registry once.
 */
#include "FormControls.h"

#include <QButtonGroup>
#include <QStyle>

#include <mutex>

#include "ClassRegistry.h"

// The names are listed in the order of the enumerators they stand for.
const TEnumInfo& EnumInfo(TBevelCut) {
  static const TEnumInfo info("TBevelCut", {"bvNone", "bvLowered", "bvRaised", "bvSpace"});
  return info;
}

const TEnumInfo& EnumInfo(TAlignment) {
  static const TEnumInfo info("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  return info;
}

const TEnumInfo& EnumInfo(TComboBoxStyle) {
  static const TEnumInfo info("TComboBoxStyle", {"csDropDown", "csSimple", "csDropDownList"});
  return info;
}

// ---------------------------------------------------------------------------------------------
// TFormControl

TFormControl::TFormControl(TLockComponent* owner) : TRBCustomControl(owner) {
  // A change to the control's own font turns ParentFont off and pushes the new font out, so
  // setting a Font sub-property in the form makes the control stop following its host. Refresh
  // only calls setFont on Qt widgets and never touches FFont, so this handler does not fire again.
  FFont.OnChange = [this] {
    FParentFont = false;
    Refresh();
  };
}

const TClassInfo& TFormControl::StaticClassInfo() {
  using T = TFormControl;
  // A function-local static: the description is built on the first call and shared after that.
  // Each derived class's StaticClassInfo passes it as its base.
  static const TClassInfo info =
      TClassBuilder<T>("TFormControl", TRBCustomControl::StaticClassInfo())
          .Property("Caption", &T::GetCaption, &T::SetCaption, std::string())
          .Property("Color", &T::GetColor, &T::SetColor, clBtnFace)
          .Property("Enabled", &T::GetEnabled, &T::SetEnabled, true)
          .Object("Font", &T::GetFont)
          .Property("ParentFont", &T::GetParentFont, &T::SetParentFont, true)
          .Build();
  return info;
}

void TFormControl::SetCaption(std::string value) {
  FCaption = std::move(value);
  ApplyCaption();
}

void TFormControl::SetColor(TColor value) {
  FColor = value;
  ApplyColor();
}

void TFormControl::SetParentFont(bool value) {
  FParentFont = value;
  // Refresh swaps the font at once and passes it down to the hosted controls.
  Refresh();
}

// While ParentFont is on, this walks up through TFormControl parents until it reaches one with
// ParentFont off, or one whose parent is not a TFormControl, which then uses its own FFont.
// Example: a label in a panel in the form, all with ParentFont on, draws with the form's FFont.
QFont TFormControl::EffectiveFont() const {
  if (!FParentFont) return FFont.ToQFont();
  if (auto* host = dynamic_cast<const TFormControl*>(parentWidget())) return host->EffectiveFont();
  return FFont.ToQFont();
}

// Zero means the control has no text of its own; WidenTextControls then shrinks it from the left
// instead of moving it.
int TFormControl::TextWidthHint() const {
  return 0;
}

void TFormControl::Refresh() {
  // The font is set before ApplyCaption so that a label's FitText measures its sizeHint in the new
  // font.
  const QFont font = EffectiveFont();
  setFont(font);
  if (FInner) FInner->setFont(font);
  ApplyCaption();
  ApplyColor();
  // Only direct children that are TFormControls are visited. A TFormControl inside another kind of
  // widget is not reached.
  for (QObject* child : children())
    if (auto* control = dynamic_cast<TFormControl*>(child)) control->Refresh();
}

void TFormControl::Loaded() {
  TRBCustomControl::Loaded();
  // During loading FitText and Fire do nothing, so this Refresh, after the base has finished
  // loading, is what first applies the loaded caption, colour and font and resizes AutoSize
  // labels.
  Refresh();
}

// Called from the derived constructors, where the inner member widget is already constructed;
// inner must not be null. It is sized here because resizeEvent only covers later size changes.
void TFormControl::SetInner(QWidget* inner) {
  FInner = inner;
  FInner->setGeometry(rect());
}

void TFormControl::Fire(const TNotifyEvent& event) {
  // An unbound event is skipped. While the form is loading nothing fires, even when bound, so
  // properties set by the form description call no handler.
  if (event && !IsLoading()) event(this);
}

void TFormControl::resizeEvent(QResizeEvent* event) {
  if (FInner) FInner->setGeometry(rect());
  TRBCustomControl::resizeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The controls

TPanel::TPanel(TLockComponent* owner) : TFormControl(owner) {
  // Called with the default value so that the frame's shape and shadow match FBevelOuter from the
  // start; auto-fill makes the Window colour set by ApplyColor paint.
  SetInner(&FFrame);
  FFrame.setAutoFillBackground(true);
  SetBevelOuter(FBevelOuter);
}

const TClassInfo& TPanel::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TPanel>("TPanel", TFormControl::StaticClassInfo())
                                     .Property("BevelOuter", &TPanel::GetBevelOuter,
                                               &TPanel::SetBevelOuter, TBevelCut::bvRaised)
                                     .Build();
  return info;
}

void TPanel::SetBevelOuter(TBevelCut value) {
  FBevelOuter = value;
  // bvNone gives no frame, bvLowered a sunken panel, and bvRaised and bvSpace both give a raised
  // panel.
  FFrame.setFrameShape(value == TBevelCut::bvNone ? QFrame::NoFrame : QFrame::Panel);
  FFrame.setFrameShadow(value == TBevelCut::bvLowered ? QFrame::Sunken : QFrame::Raised);
}

void TPanel::ApplyColor() {
  QPalette colours = FFrame.palette();
  // The colour goes into the Window role, which the frame paints because auto-fill is on.
  colours.setColor(QPalette::Window, ColorToQColor(GetColor()));
  FFrame.setPalette(colours);
}

TLabel::TLabel(TLockComponent* owner) : TFormControl(owner) {
  SetInner(&FLabel);
  FLabel.setAutoFillBackground(true);
}

const TClassInfo& TLabel::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TLabel>("TLabel", TFormControl::StaticClassInfo())
          .Property("Alignment", &TLabel::GetAlignment, &TLabel::SetAlignment,
                    TAlignment::taLeftJustify)
          .Property("AutoSize", &TLabel::GetAutoSize, &TLabel::SetAutoSize, true)
          .Property("Transparent", &TLabel::GetTransparent, &TLabel::SetTransparent, false)
          .Build();
  return info;
}

void TLabel::SetAlignment(TAlignment value) {
  FAlignment = value;
  // The vertical alignment is always top; only the horizontal part follows the property.
  const Qt::Alignment horizontal = value == TAlignment::taCenter         ? Qt::AlignHCenter
                                   : value == TAlignment::taRightJustify ? Qt::AlignRight
                                                                         : Qt::AlignLeft;
  FLabel.setAlignment(horizontal | Qt::AlignTop);
}

void TLabel::SetAutoSize(bool value) {
  FAutoSize = value;
  FitText();
}

void TLabel::SetTransparent(bool value) {
  FTransparent = value;
  // Transparent means no background fill, so the host shows through behind the text.
  FLabel.setAutoFillBackground(!value);
}

int TLabel::TextWidthHint() const {
  return FLabel.sizeHint().width();
}

void TLabel::ApplyCaption() {
  FLabel.setText(QString::fromStdString(GetCaption()));
  // The label is refitted after every text change so that AutoSize follows the caption.
  FitText();
}

void TLabel::ApplyColor() {
  QPalette colours = FLabel.palette();
  colours.setColor(QPalette::Window, ColorToQColor(GetColor()));
  // The background comes from Color and the text colour from the font's colour.
  colours.setColor(QPalette::WindowText, ColorToQColor(GetFont()->GetColor()));
  FLabel.setPalette(colours);
}

void TLabel::FitText() {
  // The label takes both the width and the height of its size hint. While loading it keeps the
  // size from the form until Loaded's Refresh refits it.
  if (FAutoSize && !IsLoading()) resize(FLabel.sizeHint());
}

TCheckBox::TCheckBox(TLockComponent* owner) : TFormControl(owner) {
  SetInner(&FBox);
  // toggled is emitted for programmatic changes as well as clicks, so SetChecked after loading
  // also fires OnClick.
  QObject::connect(&FBox, &QCheckBox::toggled, this, [this] { Fire(OnClick); });
}

const TClassInfo& TCheckBox::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TCheckBox>("TCheckBox", TFormControl::StaticClassInfo())
          .Property("Checked", &TCheckBox::GetChecked, &TCheckBox::SetChecked, false)
          .Build();
  return info;
}

namespace {

// The exclusive group of the radio buttons of one host, made on first use.
QButtonGroup& RadioGroupOf(QWidget& host) {
  static const char* kName = "RadioButtonGroup";
  // The group is looked up by object name among direct children only, so each host gets at most
  // one group from here. Being a child of the host, it is deleted with it.
  if (auto* group = host.findChild<QButtonGroup*>(kName, Qt::FindDirectChildrenOnly)) return *group;
  auto* group = new QButtonGroup(&host);  // owned by the host
  group->setObjectName(kName);
  group->setExclusive(true);
  return *group;
}

}  // namespace

TRadioButton::TRadioButton(TLockComponent* owner) : TFormControl(owner) {
  SetInner(&FButton);
  FButton.setAutoExclusive(false);  // exclusive through the host's group instead
  // Checking one button unchecks its group partner, which emits toggled(false); only the button
  // that became checked fires OnClick.
  QObject::connect(&FButton, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) Fire(OnClick);
  });
}

const TClassInfo& TRadioButton::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRadioButton>("TRadioButton", TFormControl::StaticClassInfo())
          .Property("Checked", &TRadioButton::GetChecked, &TRadioButton::SetChecked, false)
          .Build();
  return info;
}

void TRadioButton::SetChecked(bool value) {
  // Checking, or unchecking a button that has no group, goes straight to Qt.
  if (value || !FButton.group()) return FButton.setChecked(value);
  // An exclusive group keeps its checked button: leave it for a moment to uncheck.
  QButtonGroup* group = FButton.group();
  group->setExclusive(false);
  FButton.setChecked(false);
  // Afterwards no button of the group is checked until one is checked again.
  group->setExclusive(true);
}

void TRadioButton::SetParentComponent(TLockComponent* parent) {
  // The button leaves the old host's group first, so after a move it is no longer exclusive with
  // its former siblings.
  if (QButtonGroup* old = FButton.group()) old->removeButton(&FButton);
  TFormControl::SetParentComponent(parent);
  // A null parent, or one that is not a QWidget, leaves the button in no group and so not
  // exclusive.
  if (auto* host = dynamic_cast<QWidget*>(parent)) RadioGroupOf(*host).addButton(&FButton);
}

TComboBox::TComboBox(TLockComponent* owner) : TFormControl(owner) {
  SetInner(&FBox);
  // Called with the default value so that the box's editability matches FStyle.
  SetStyle(FStyle);
  // activated is emitted only for picks by the user, so SetItemIndex and item changes made in code
  // fire no OnChange.
  QObject::connect(&FBox, &QComboBox::activated, this, [this] { Fire(OnChange); });
}

const TClassInfo& TComboBox::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TComboBox>("TComboBox", TFormControl::StaticClassInfo())
          .Property("Style", &TComboBox::GetStyle, &TComboBox::SetStyle, TComboBoxStyle::csDropDown)
          .Event("OnChange", &TComboBox::SetOnChange)
          .Build();
  return info;
}

void TComboBox::SetStyle(TComboBoxStyle value) {
  FStyle = value;
  // csDropDown and csSimple both give an editable box; only csDropDownList is a fixed list.
  FBox.setEditable(value != TComboBoxStyle::csDropDownList);
}

std::vector<std::string> TComboBox::Items() const {
  std::vector<std::string> items;
  for (int index = 0; index < FBox.count(); ++index)
    items.push_back(FBox.itemText(index).toStdString());
  return items;
}

TButton::TButton(TLockComponent* owner) : TFormControl(owner) {
  SetInner(&FButton);
  QObject::connect(&FButton, &QPushButton::clicked, this, [this] { Fire(OnClick); });
}

// Both margins count on each side. Example: text advance 40, button margin 6 and frame width 2
// give 40 + 2 × 8 = 56.
int TButton::TextWidthHint() const {
  const QStyle& style = *FButton.style();
  const int margins = style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, &FButton) +
                      style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &FButton);
  return FButton.fontMetrics().horizontalAdvance(FButton.text()) + 2 * margins;
}

const TClassInfo& TButton::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TButton>("TButton", TFormControl::StaticClassInfo()).Build();
  return info;
}

TAdvFileNameEdit::TAdvFileNameEdit(TLockComponent* owner) : TFormControl(owner) {
  SetInner(&FEdit);
  // Every file name change is forwarded, not only those made by the user.
  QObject::connect(&FEdit, &FileNameEdit::fileNameChanged, this, [this] { Fire(OnChange); });
}

const TClassInfo& TAdvFileNameEdit::StaticClassInfo() {
  using T = TAdvFileNameEdit;
  static const TClassInfo info =
      TClassBuilder<T>("TAdvFileNameEdit", TFormControl::StaticClassInfo())
          .Property("FileName", &T::GetFileName, &T::SetFileName, std::string())
          .Event("OnChange", &T::SetOnChange)
          .Build();
  return info;
}

TAdvRangeSlider::TAdvRangeSlider(TLockComponent* owner) : TFormControl(owner) {
  SetInner(&FSlider);
  QObject::connect(&FSlider, &RangeSlider::positionsChanged, this, [this] { Fire(OnChange); });
}

const TClassInfo& TAdvRangeSlider::StaticClassInfo() {
  using T = TAdvRangeSlider;
  static const TClassInfo info =
      TClassBuilder<T>("TAdvRangeSlider", TFormControl::StaticClassInfo())
          .Property("Min", &T::GetMin, &T::SetMin, 0)
          .Property("Max", &T::GetMax, &T::SetMax, 100)
          .Property("PositionLeft", &T::GetPositionLeft, &T::SetPositionLeft, 0)
          .Property("PositionRight", &T::GetPositionRight, &T::SetPositionRight, 100)
          .Event("OnChange", &T::SetOnChange)
          .Build();
  return info;
}

TAdvGlowButton::TAdvGlowButton(TLockComponent* owner) : TFormControl(owner) {
  SetInner(&FButton);
  QObject::connect(&FButton, &GlowButton::clicked, this, [this] { Fire(OnClick); });
}

const TClassInfo& TAdvGlowButton::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TAdvGlowButton>("TAdvGlowButton", TFormControl::StaticClassInfo())
          .Property("Down", &TAdvGlowButton::GetDown, &TAdvGlowButton::SetDown, false)
          .Build();
  return info;
}

void RegisterFormControls() {
  static std::once_flag once;
  // call_once makes repeated or concurrent calls register the classes only once; each
  // StaticClassInfo is first built inside this call.
  std::call_once(once, [] {
    RegisterClasses({&TPanel::StaticClassInfo(), &TLabel::StaticClassInfo(),
                     &TCheckBox::StaticClassInfo(), &TRadioButton::StaticClassInfo(),
                     &TComboBox::StaticClassInfo(), &TButton::StaticClassInfo(),
                     &TAdvFileNameEdit::StaticClassInfo(), &TAdvRangeSlider::StaticClassInfo(),
                     &TAdvGlowButton::StaticClassInfo()});
  });
}
