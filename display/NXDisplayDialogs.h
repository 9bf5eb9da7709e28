// The dialogs a display's toolbar opens, behind a seam so tests and hosts can replace them.
// SetDisplayDialogs installs an implementation for the whole program; nullptr restores the
// standard Qt dialogs (a print dialog on CurrentPrinter(), a save dialog, a message box, a colour
// dialog, a font box with a colour button). GUI thread only.
#pragma once

#include <QPrinter>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "VCLGraphics.h"

class INXDisplayDialogs {
 public:
  virtual ~INXDisplayDialogs() = default;
  // True when the user confirmed printing on `printer`.
  virtual bool ExecPrintDialog(QWidget* owner, QPrinter& printer) = 0;
  // The chosen file name; `filter` lists the types as "Description|patterns|Description|
  // patterns" (patterns separated by ';'). A name typed without an extension gets the shown
  // type's (its first pattern's, "*.jpg" giving "jpg"), or `defaultExt` (without dot) when that
  // pattern is no plain extension; a typed extension is kept. Nothing when cancelled.
  virtual std::optional<std::string> ExecSaveDialog(QWidget* owner, const std::string& filter,
                                                    const std::string& defaultExt) = 0;
  virtual void ShowError(QWidget* owner, const std::string& message) = 0;
  // True (with `color` set to the choice) when the user confirmed a colour. The standard
  // colour dialog unless overridden.
  virtual bool ExecColorDialog(QWidget* owner, TColor& color);
  // True (with `font` set to the choice: name, size, style and colour) when the user confirmed
  // a font; only scalable fonts are offered. The standard font box unless overridden.
  virtual bool ExecFontDialog(QWidget* owner, TFont& font);
};

// A "Description|patterns|..." filter as Qt's name filters, one per type: "Description
// (patterns)", the patterns separated by spaces; a description that already ends with its
// patterns in parentheses is kept as it is.
QStringList ToQtNameFilters(const std::string& filter);

void SetDisplayDialogs(std::shared_ptr<INXDisplayDialogs> dialogs);
// The installed dialogs, or the standard ones.
INXDisplayDialogs& DisplayDialogs();
