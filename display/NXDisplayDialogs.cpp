/*
 * Supplies the standard Qt dialogs behind INXDisplayDialogs and the program-wide choice between
 * them and an installed replacement. DisplayDialogs hands out the instance passed to
 * SetDisplayDialogs when there is one, else a function-local standard instance. The save dialog
 * turns the "Description|patterns" filter into Qt name filters with ToQtNameFilters and keeps its
 * default suffix in step with the shown type through NameFilterSuffix. The font dialog is a
 * TNXFontBox: a QFontDialog without buttons, plus a colour button and OK and Cancel. The box
 * writes the choice into the caller's font only when accepted.
 */
#include "NXDisplayDialogs.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The extension of a Qt name filter's first pattern when that is a plain "*.ext", else
// `fallback`.
QString NameFilterSuffix(const QString& nameFilter, const QString& fallback) {
  // The last '(' is taken, so a description that itself holds parentheses still gives the pattern
  // list: "Images (raw) (*.png *.bmp)" yields "*.png *.bmp".
  const qsizetype open = nameFilter.lastIndexOf(QLatin1Char('('));
  if (open < 0 || !nameFilter.endsWith(QLatin1Char(')'))) return fallback;
  // The length drops both brackets: for "PNG (*.png)", open is 4 and size 11, so sliced(5, 5)
  // gives "*.png".
  const QStringList patterns = nameFilter.sliced(open + 1, nameFilter.size() - open - 2)
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (patterns.isEmpty() || !patterns.first().startsWith(QLatin1String("*."))) return fallback;
  const QString suffix = patterns.first().sliced(2);
  // A suffix that still holds a glob character, as "*.*" gives "*" or "*.tx?" gives "tx?", is no
  // plain extension, so the fallback is used.
  const bool wildcard = std::any_of(suffix.begin(), suffix.end(), [](QChar c) {
    return c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[');
  });
  // "*." leaves an empty suffix, which also falls back.
  return suffix.isEmpty() || wildcard ? fallback : suffix;
}

class TNXStandardDisplayDialogs final : public INXDisplayDialogs {
 public:
  bool ExecPrintDialog(QWidget* owner, QPrinter& printer) override {
    // The dialog edits the caller's printer, so settings confirmed by the user stay in `printer`
    // for the print job.
    QPrintDialog dialog(&printer, owner);
    return dialog.exec() == QDialog::Accepted;
  }

  std::optional<std::string> ExecSaveDialog(QWidget* owner, const std::string& filter,
                                            const std::string& defaultExt) override {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList nameFilters = ToQtNameFilters(filter);
    dialog.setNameFilters(nameFilters);
    // The dialog adds its default suffix to a name typed without one, also before it asks
    // whether to replace an existing file: so the suffix follows the type shown.
    const QString fallback = QString::fromStdString(defaultExt);
    // Captures the dialog and the fallback by reference; both live until the function returns,
    // which outlasts every call.
    const auto followType = [&dialog, &fallback](const QString& nameFilter) {
      dialog.setDefaultSuffix(NameFilterSuffix(nameFilter, fallback));
    };
    followType(nameFilters.value(0));  // the dialog opens on the first type
    // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followType);
    // Cancel, or an accept with no file, yields no name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
  }

  void ShowError(QWidget* owner, const std::string& message) override {
    // The box has an empty title and shows only the message.
    QMessageBox::critical(owner, QString(), QString::fromStdString(message));
  }
};

// A font dialog without its own buttons, with a colour button and OK and Cancel of ours: Qt's
// font dialog offers no colour.
class TNXFontBox : public QDialog {
 public:
  // FColor starts as the font's colour and is the only colour the box edits; Store writes it back.
  TNXFontBox(QWidget* owner, const TFont& font) : QDialog(owner), FColor(font.GetColor()) {
    setWindowTitle(QStringLiteral("Font"));
    FFontDialog = new QFontDialog(this);
    // Qt::Widget turns the font dialog into a child widget laid out inside this box instead of its
    // own window.
    FFontDialog->setWindowFlags(Qt::Widget);
    FFontDialog->setOptions(QFontDialog::NoButtons | QFontDialog::ScalableFonts);
    QFont initial = font.ToQFont();
    // Raised to at least 1 since QFont needs a positive point size; a font of size 0 or less opens
    // at 1.
    initial.setPointSize(std::max(1, font.GetSize()));
    FFontDialog->setCurrentFont(initial);
    // Kept so Store can tell whether the user picked another family.
    FInitialFamily = initial.family();
    auto* colorButton = new QPushButton(QStringLiteral("&Color..."), this);
    // Without auto-default the colour button does not take Enter, which stays with OK.
    colorButton->setAutoDefault(false);
    connect(colorButton, &QPushButton::clicked, this,
            [this] { DisplayDialogs().ExecColorDialog(this, FColor); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(colorButton);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FFontDialog);
    layout->addLayout(bottom);
  }

  // The chosen font into `font`; a family left as it was keeps the font's own name.
  void Store(TFont& font) const {
    const QFont chosen = FFontDialog->currentFont();
    // Comparing with the family shown at start keeps the font's own name when the user did not
    // choose another family, instead of Qt's resolved family name.
    if (chosen.family() != FInitialFamily) font.SetName(chosen.family().toStdString());
    // pointSize is -1 for a font sized in pixels; the old size is kept then.
    if (chosen.pointSize() > 0) font.SetSize(chosen.pointSize());
    // The style is rebuilt from the four flags alone, replacing whatever style the font had.
    TFontStyles style;
    if (chosen.bold()) style.Include(TFontStyle::fsBold);
    if (chosen.italic()) style.Include(TFontStyle::fsItalic);
    if (chosen.underline()) style.Include(TFontStyle::fsUnderline);
    if (chosen.strikeOut()) style.Include(TFontStyle::fsStrikeOut);
    font.SetStyle(style);
    font.SetColor(FColor);
  }

 private:
  QFontDialog* FFontDialog = nullptr;
  QString FInitialFamily;
  TColor FColor;
};

// Empty until SetDisplayDialogs installs something; the function-local static is created on first
// use, whatever the order of static initialisation.
std::shared_ptr<INXDisplayDialogs>& Installed() {
  static std::shared_ptr<INXDisplayDialogs> dialogs;
  return dialogs;
}

}  // namespace

// Fields alternate description and patterns, so i steps by 2. "Bitmap|*.bmp;*.dib|All|*.*" gives
// "Bitmap (*.bmp *.dib)" and "All (*.*)". A trailing description without a pattern field stands
// alone.
QStringList ToQtNameFilters(const std::string& filter) {
  const QStringList fields = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i < fields.size(); i += 2) {
    const QString description = fields[i].trimmed();
    QStringList patterns;
    if (i + 1 < fields.size())
      for (const QString& pattern : fields[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns << pattern.trimmed();
    // A pair with neither description nor patterns, as from "||", adds no filter.
    if (description.isEmpty() && patterns.isEmpty()) continue;
    const QString list = QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    // "Bitmap (*.bmp)|*.bmp" stays "Bitmap (*.bmp)" rather than getting the list twice; with no
    // patterns the description stands alone.
    if (patterns.isEmpty() || description.endsWith(list))
      filters << description;
    else
      filters << (description.isEmpty() ? list : description + QLatin1Char(' ') + list);
  }
  return filters;
}

void SetDisplayDialogs(std::shared_ptr<INXDisplayDialogs> dialogs) {
  Installed() = std::move(dialogs);
}

INXDisplayDialogs& DisplayDialogs() {
  static TNXStandardDisplayDialogs standard;
  // An installed implementation takes precedence; SetDisplayDialogs(nullptr) falls back to the
  // standard one.
  if (INXDisplayDialogs* installed = Installed().get()) return *installed;
  return standard;
}

bool INXDisplayDialogs::ExecColorDialog(QWidget* owner, TColor& color) {
  // QColorDialog::getColor returns an invalid colour when the user cancels, which leaves `color`
  // untouched.
  const QColor chosen = QColorDialog::getColor(ColorToQColor(color), owner);
  if (!chosen.isValid()) return false;
  color = QColorToColor(chosen);
  return true;
}

bool INXDisplayDialogs::ExecFontDialog(QWidget* owner, TFont& font) {
  TNXFontBox box(owner, font);
  // On cancel the box is discarded and `font` keeps every field it had.
  if (box.exec() != QDialog::Accepted) return false;
  box.Store(font);
  return true;
}
