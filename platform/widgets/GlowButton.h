// A push button with a check style: each click toggles Down, then fires clicked. Any number
// of such buttons may be up at once (there is no group). The button is drawn lit while it is
// down or while the mouse is over it, and shows the keyboard focus as a push button does.
//
// GUI thread only.
#pragma once

#include <QAbstractButton>

class GlowButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit GlowButton(QWidget* parent = nullptr);

  bool isDown() const { return isChecked(); }
  void setDown(bool value) { setChecked(value); }
  bool isLit() const { return isChecked() || FHovered; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool FHovered = false;
};
