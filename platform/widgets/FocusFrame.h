// The keyboard focus mark of the self-drawn controls, drawn by the style as it draws the mark
// of its own controls (PE_FrameFocusRect: only after the focus came by keyboard in some styles).
//
// GUI thread only.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QWidget>

// Draws the focus mark on `rect` of `widget` while it has the focus; `background` is the colour
// under the mark.
void DrawFocusFrame(QPainter& painter, const QWidget& widget, const QRect& rect,
                    const QColor& background);
