// The small brush editor: style and colour of a display brush, applied as they are chosen.
// GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"
#include "RBControl.h"

class QComboBox;
class QFrame;

class TNXBrushForm : public TNXOkDialog {
 public:
  // Edits `brush` (not owned); the style list holds the brush style names without prefix.
  TNXBrushForm(QWidget* owner, TNXDisplayBrush& brush);

  QComboBox* BrushStyleComboBox = nullptr;
  QFrame* ColorPaintBox = nullptr;
  QPushButton* PointColorButton = nullptr;

  TNXNotifyEvent FOnChange;

  void PointColorButtonClick();
  // The chosen style, then the colour again from the swatch (a clear brush keeps its colour).
  void BrushStyleComboBoxChange(int index);

 private:
  TNXDisplayBrush& FBrush;
};

// Fills the swatch with `color`.
void SetSwatchColor(QFrame* swatch, TColor color);
TColor SwatchColor(const QFrame* swatch);
// A lowered 39 x 19 swatch.
QFrame* NewSwatch(QWidget* parent, QSize size = QSize(39, 19));

// Shows the brush editor on `brush` modally; `onChange` runs on each change and once more when
// it closes (sender: the editor).
void EditBrush(QWidget* owner, TNXDisplayBrush& brush, const TNXNotifyEvent& onChange);
