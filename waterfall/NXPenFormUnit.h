// The small pen editor: mode, style, width and colour of a display pen, applied as they are
// chosen. GUI thread only.
#pragma once

#include "NXPropertyPageFormUnit.h"
#include "RBControl.h"

class QComboBox;
class QFrame;

class TNXPenForm : public TNXOkDialog {
 public:
  // Edits `pen` (not owned); the lists hold the pen mode and style names without prefix.
  // Filling the controls writes nothing to the pen.
  TNXPenForm(QWidget* owner, TNXDisplayPen& pen);

  QComboBox* PenModeComboBox = nullptr;
  QComboBox* PenStyleComboBox = nullptr;
  TNXUpDownEdit* PointSizeUpDown = nullptr;  // range 1..500
  TNXPageEdit* WidthEdit = nullptr;          // the up-down's edit
  QFrame* ColorPaintBox = nullptr;
  QPushButton* PointColorButton = nullptr;

  TNXNotifyEvent FOnChange;

  void PointColorButtonClick();
  void PenStyleComboBoxChange(int index);
  void PenModeComboBoxChange(int index);
  // Keeps only the digits of the text; the width is their value (1 when there is none or the
  // number does not fit).
  void WidthEditChange();
  // Enter gives OK the default back (swallowed), Esc too; a digit takes the default from OK;
  // other printable characters are swallowed.
  void WidthEditKeyPress(QChar& key);

 private:
  void Changed();

  TNXDisplayPen& FPen;
  bool FInUpdate = false;
};

// Shows the pen editor on `pen` modally; `onChange` runs on each change and once more when it
// closes (sender: the editor).
void EditPen(QWidget* owner, TNXDisplayPen& pen, const TNXNotifyEvent& onChange);
