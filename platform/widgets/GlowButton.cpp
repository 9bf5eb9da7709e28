/*
 * A checkable button that paints itself: a rounded box filled with a warm glow while it is checked
 * or hovered, centred mnemonic text, and the style's push-button focus mark. The enter and leave
 * events keep FHovered current and repaint, and isLit combines that flag with the checked state.
 */
#include "GlowButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "FocusFrame.h"

GlowButton::GlowButton(QWidget* parent) : QAbstractButton(parent) {
  // QAbstractButton toggles a checkable button before it emits clicked.
  setCheckable(true);
  // Keeps sibling buttons independent, so checking one never unchecks another.
  setAutoExclusive(false);
}

QSize GlowButton::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
  // Text size plus 8 pixels on each side and 5 above and below.
  return {text.width() + 16, text.height() + 10};
}

void GlowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Shrunk by one pixel so the outline's right and bottom edges stay inside the widget.
  const QRect box = rect().adjusted(0, 0, -1, -1);
  const QColor face = palette().color(QPalette::Button);
  const QColor glow(255, 214, 120);
  // Checked: the glow darkened by a tenth. Only hovered: the plain glow. Otherwise: the palette's
  // button face.
  const QColor fill = isLit() ? (isChecked() ? glow.darker(110) : glow) : face;
  painter.setPen(palette().color(QPalette::Shadow));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, 3, 3);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
  // Where the style puts a push button's focus mark.
  QStyleOptionButton button;
  button.initFrom(this);
  // The fill is passed as the background, so the style draws the mark against the colour actually
  // under it.
  DrawFocusFrame(painter, *this,
                 style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this), fill);
}

void GlowButton::enterEvent(QEnterEvent* event) {
  FHovered = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GlowButton::leaveEvent(QEvent* event) {
  FHovered = false;
  update();
  QAbstractButton::leaveEvent(event);
}
