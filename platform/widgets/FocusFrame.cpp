/*
 * Draws the style's focus rectangle for a self-painted widget, only while that widget has the
 * focus, on the caller's rect and background.
 */
#include "FocusFrame.h"

#include <QStyle>
#include <QStyleOption>

void DrawFocusFrame(QPainter& painter, const QWidget& widget, const QRect& rect,
                    const QColor& background) {
  QStyleOptionFocusRect option;
  option.initFrom(&widget);
  // Without the focus nothing is drawn, so callers may call this on every paint.
  if (!(option.state & QStyle::State_HasFocus)) return;
  option.rect = rect;
  option.backgroundColor = background;
  widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &widget);
}
