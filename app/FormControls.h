// The standard controls of the main window's form, under the class names the form stores.
//
//   class              Qt widget inside   form events (fired as)
//   TPanel             QFrame             -
//   TLabel             QLabel             -
//   TCheckBox          QCheckBox          OnClick (toggled)
//   TRadioButton       QRadioButton       OnClick (toggled on: the radio that became checked)
//   TComboBox          QComboBox          OnChange (activated: a pick by the user)
//   TButton            QPushButton        OnClick (clicked)
//   TAdvFileNameEdit   FileNameEdit       OnChange (any change of the file name)
//   TAdvRangeSlider    RangeSlider        OnChange (any change of a position)
//   TAdvGlowButton     GlowButton         OnClick (clicked, after Down toggled)
//
// Each is a display control (TRBCustomControl: Left, Top, Width, Height, TabOrder, Align,
// Visible) whose Qt widget fills it. Its host in the form is its QWidget parent. No event fires
// while the form is loading. Text controls use the form's font (Liberation Sans 11 px for
// "MS Sans Serif" -11) unless their own Font is set (ParentFont then False).
// Radio buttons with the same host are exclusive: checking one unchecks the others.
//
// GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <string>
#include <vector>

#include "FileNameEdit.h"
#include "GlowButton.h"
#include "RBControl.h"
#include "RangeSlider.h"

enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
const TEnumInfo& EnumInfo(TBevelCut);
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
const TEnumInfo& EnumInfo(TAlignment);
enum class TComboBoxStyle { csDropDown, csSimple, csDropDownList };
const TEnumInfo& EnumInfo(TComboBoxStyle);

// The common part: caption, colour, enabling and font, pushed into the Qt widget.
class TFormControl : public TRBCustomControl {
 public:
  explicit TFormControl(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::string& GetCaption() const { return FCaption; }
  void SetCaption(std::string value);
  TColor GetColor() const { return FColor; }
  void SetColor(TColor value);
  bool GetEnabled() const { return isEnabled(); }
  void SetEnabled(bool value) { setEnabled(value); }
  TFont* GetFont() { return &FFont; }
  bool GetParentFont() const { return FParentFont; }
  void SetParentFont(bool value);
  // The font the control draws with: its own, or its host's while ParentFont.
  QFont EffectiveFont() const;
  // The width the control's text needs in its font (0: no text of its own).
  virtual int TextWidthHint() const;
  // Pushes caption, colour and font into the Qt widget (and into the hosted controls).
  void Refresh();

  void Loaded() override;

 protected:
  // The widget that shows the control; it fills the control.
  void SetInner(QWidget* inner);
  QWidget* Inner() const { return FInner; }
  virtual void ApplyCaption() {}
  virtual void ApplyColor() {}
  // Fires `event` unless the form is loading.
  void Fire(const TNotifyEvent& event);
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::string FCaption;
  TColor FColor = clBtnFace;
  TFont FFont;
  bool FParentFont = true;
  QWidget* FInner = nullptr;
};

class TPanel : public TFormControl {
 public:
  explicit TPanel(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TBevelCut GetBevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut value);

 protected:
  void ApplyColor() override;

 private:
  QFrame FFrame{this};
  TBevelCut FBevelOuter = TBevelCut::bvRaised;
};

class TLabel : public TFormControl {
 public:
  explicit TLabel(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);
  // With AutoSize the label takes the size of its text.
  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);
  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool value);
  int TextWidthHint() const override;
  QLabel& Widget() { return FLabel; }

 protected:
  void ApplyCaption() override;
  void ApplyColor() override;

 private:
  void FitText();

  QLabel FLabel{this};
  TAlignment FAlignment = TAlignment::taLeftJustify;
  bool FAutoSize = true;
  bool FTransparent = false;
};

class TCheckBox : public TFormControl {
 public:
  explicit TCheckBox(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  bool GetChecked() const { return FBox.isChecked(); }
  void SetChecked(bool value) { FBox.setChecked(value); }
  int TextWidthHint() const override { return FBox.sizeHint().width(); }
  QCheckBox& Widget() { return FBox; }

 protected:
  void ApplyCaption() override { FBox.setText(QString::fromStdString(GetCaption())); }

 private:
  QCheckBox FBox{this};
};

class TRadioButton : public TFormControl {
 public:
  explicit TRadioButton(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  bool GetChecked() const { return FButton.isChecked(); }
  void SetChecked(bool value);
  int TextWidthHint() const override { return FButton.sizeHint().width(); }
  void SetParentComponent(TLockComponent* parent) override;
  QRadioButton& Widget() { return FButton; }

 protected:
  void ApplyCaption() override { FButton.setText(QString::fromStdString(GetCaption())); }

 private:
  QRadioButton FButton{this};
};

class TComboBox : public TFormControl {
 public:
  explicit TComboBox(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TComboBoxStyle GetStyle() const { return FStyle; }
  void SetStyle(TComboBoxStyle value);
  TNotifyEvent OnChange;
  void SetOnChange(TNotifyEvent value) { OnChange = std::move(value); }

  void ClearItems() { FBox.clear(); }
  void AddItem(const std::string& text) { FBox.addItem(QString::fromStdString(text)); }
  void InsertItem(int index, const std::string& text) {
    FBox.insertItem(index, QString::fromStdString(text));
  }
  std::vector<std::string> Items() const;
  int GetItemIndex() const { return FBox.currentIndex(); }
  void SetItemIndex(int index) { FBox.setCurrentIndex(index); }
  std::string GetText() const { return FBox.currentText().toStdString(); }
  QComboBox& Widget() { return FBox; }

 private:
  QComboBox FBox{this};
  TComboBoxStyle FStyle = TComboBoxStyle::csDropDown;
};

class TButton : public TFormControl {
 public:
  explicit TButton(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // The caption with the button's margins and frame; not the style's minimum button width.
  int TextWidthHint() const override;
  QPushButton& Widget() { return FButton; }

 protected:
  void ApplyCaption() override { FButton.setText(QString::fromStdString(GetCaption())); }

 private:
  QPushButton FButton{this};
};

class TAdvFileNameEdit : public TFormControl {
 public:
  explicit TAdvFileNameEdit(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  std::string GetFileName() const { return FEdit.fileName().toStdString(); }
  void SetFileName(const std::string& value) { FEdit.setFileName(QString::fromStdString(value)); }
  TNotifyEvent OnChange;
  void SetOnChange(TNotifyEvent value) { OnChange = std::move(value); }
  FileNameEdit& Widget() { return FEdit; }

 private:
  FileNameEdit FEdit{this};
};

class TAdvRangeSlider : public TFormControl {
 public:
  explicit TAdvRangeSlider(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  int GetMin() const { return FSlider.minimum(); }
  void SetMin(int value) { FSlider.setMinimum(value); }
  int GetMax() const { return FSlider.maximum(); }
  void SetMax(int value) { FSlider.setMaximum(value); }
  int GetPositionLeft() const { return FSlider.positionLeft(); }
  void SetPositionLeft(int value) { FSlider.setPositionLeft(value); }
  int GetPositionRight() const { return FSlider.positionRight(); }
  void SetPositionRight(int value) { FSlider.setPositionRight(value); }
  TNotifyEvent OnChange;
  void SetOnChange(TNotifyEvent value) { OnChange = std::move(value); }
  RangeSlider& Widget() { return FSlider; }

 private:
  RangeSlider FSlider{this};
};

class TAdvGlowButton : public TFormControl {
 public:
  explicit TAdvGlowButton(TLockComponent* owner);
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  bool GetDown() const { return FButton.isDown(); }
  void SetDown(bool value) { FButton.setDown(value); }
  int TextWidthHint() const override { return FButton.sizeHint().width(); }
  GlowButton& Widget() { return FButton; }

 protected:
  void ApplyCaption() override { FButton.setText(QString::fromStdString(GetCaption())); }

 private:
  GlowButton FButton{this};
};

// Registers the control classes above with the class registry (once; safe to call again).
void RegisterFormControls();
