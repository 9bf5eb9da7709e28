// The data display's renders beside its window: printing to one page, the plot-sized bitmap,
// the layer draw and the pixel-buffer composition.
#include <QFile>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "TestAxisDisplay.h"

using namespace display_test;

namespace {

// A PDF printer of one 8 x 11 inch page at 600 dpi without margins: 4800 x 6600 pixels.
void SetUpPdfPrinter(const QString& fileName) {
  // The shared printer returned by CurrentPrinter is configured, so Print in the tests writes this
  // PDF file.
  QPrinter& printer = CurrentPrinter();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(fileName);
  printer.setResolution(600);
  printer.setPageSize(QPageSize(QSizeF(8, 11), QPageSize::Inch));
  printer.setFullPage(true);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

// Returns -1 when the file cannot be opened, otherwise the number of page objects it finds.
int CountPdfPages(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray data = file.readAll();
  int pages = 0;
  for (qsizetype at = data.indexOf("/Type /Page"); at >= 0;
       at = data.indexOf("/Type /Page", at + 1))
    if (data.mid(at + 11, 1) != "s") ++pages;
  return pages;
}

struct TShownAxisDisplay {
  // The display sits at 20,10 in a shown host; processing events lets the show take effect before
  // any test paints.
  TShownAxisDisplay() {
    host.resize(500, 350);
    display.SetParent(&host);
    display.setGeometry(20, 10, 400, 300);
    host.show();
    QCoreApplication::processEvents();
  }
  QWidget host;
  TAxisTestDisplay display{nullptr};
};

}  // namespace

TEST(DisplayPrinting, APageIsLaidOutAtScreenResolutionAndTheNextPaintAtClientSize) {
  QTemporaryDir dir;
  const QString fileName = dir.filePath("page.pdf");
  SetUpPdfPrinter(fileName);
  // 8 and 11 inches at 600 dpi give 4800 and 6600 pixels.
  ASSERT_EQ(CurrentPrinter().width(), 4800);
  ASSERT_EQ(CurrentPrinter().height(), 6600);

  TShownAxisDisplay shown;
  TAxisTestDisplay& display = shown.display;
  display.repaint();
  display.Print();
  // The page is laid out at 96 pixels per inch: 8 x 96 = 768 and 11 x 96 = 1056.
  EXPECT_EQ(display.RenderedPlotSize.cx, 768);
  EXPECT_EQ(display.RenderedPlotSize.cy, 1056);
  EXPECT_FALSE(display.IsPrinting());
  EXPECT_EQ(CountPdfPages(fileName), 1);
  // The printer's document name is expected to be "Unknown" after the print.
  EXPECT_EQ(CurrentPrinter().docName(), "Unknown");

  display.repaint();
  // The page layout does not stay: the next paint is back at the display's 400 x 300.
  EXPECT_EQ(display.RenderedPlotSize.cx, 400) << "the next paint is at the client size";
  EXPECT_EQ(display.GetBackgroundBitmap().GetWidth(), 400);
  EXPECT_EQ(display.GetBackgroundBitmap().GetHeight(), 300);
}

TEST(DisplayPrinting, APrinterThatWillNotStartRaisesAndChangesNothing) {
  QTemporaryDir dir;
  // The output folder does not exist, so the PDF printer cannot start.
  SetUpPdfPrinter(dir.filePath("missing/folder/page.pdf"));
  TShownAxisDisplay shown;
  shown.display.repaint();
  const int width = shown.display.GetBackgroundBitmap().GetWidth();
  EXPECT_THROW(shown.display.Print(), EPrintError);
  EXPECT_FALSE(shown.display.IsPrinting());
  // The background bitmap keeps the width it had before the failed print.
  EXPECT_EQ(shown.display.GetBackgroundBitmap().GetWidth(), width);
}

TEST(DisplayRenders, CopyToBitmapIsPlotSized) {
  TAxisTestDisplay display(nullptr);
  display.resize(300, 200);
  TBitmap bitmap;
  // The bitmap takes the size of the display, 300 x 200 here.
  display.CopyToBitmap(bitmap);
  EXPECT_EQ(bitmap.GetWidth(), 300);
  EXPECT_EQ(bitmap.GetHeight(), 200);
  // The X axis' base line crosses the picture's lower part in white.
  const TRect v = display.Plot().GetDrawRect();
  // The X axis' base line is expected 5 pixels below the top of that axis' draw rectangle.
  const int baseY = display.X().GetDrawRect().Top + 5;
  EXPECT_EQ(bitmap.Image().pixel(v.Left + 10, baseY) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST(DisplayRenders, LayerDrawAtTheControlsPositionOnlyWhenVisible) {
  TAxisTestDisplay display(nullptr);
  display.setGeometry(30, 20, 200, 150);
  QImage image = WhiteImage(300, 250);
  TCanvas canvas;
  canvas.SetHandle(&image);
  TRBCanvasImpl surface(canvas);

  display.SetVisible(false);
  // EndPainting after each draw finishes the paint before the image is read.
  display.DoLayerDraw(surface, 200, 150);
  canvas.EndPainting();
  EXPECT_TRUE(Painted(image).empty()) << "a hidden display draws nothing";

  display.SetVisible(true);
  display.DoLayerDraw(surface, 200, 150);
  canvas.EndPainting();
  const TPixelSet painted = Painted(image);
  // The drawn area starts at the display's position 30,20 and ends at 229,169, covering exactly
  // its 200 x 150 pixels.
  EXPECT_TRUE(painted.count({30, 20}));
  EXPECT_TRUE(painted.count({229, 169}));
  EXPECT_FALSE(painted.count({29, 20}));
  EXPECT_FALSE(painted.count({230, 169}));
  // The layer draw leaves the alpha inversion in the display's operation set.
  EXPECT_TRUE(display.GetOperations().Contains(TRBDrawLayerOperation::dlmInvertAlpha));
}

TEST(DisplayRenders, PixelBufferCompositionClipsAtEveryEdge) {
  // Opaque green: a colour the render (navy, white, red) does not use.
  constexpr std::uint32_t kGreen = 0xFF00FF00u;
  constexpr int kWidth = 50, kHeight = 40;
  TAxisTestDisplay display(nullptr);
  display.SetColor(clNavy);
  struct TCase {
    int X, Y;
    // The covered rectangle, right and bottom exclusive; empty when nothing is covered.
    int Left, Top, Right, Bottom;
  };
  // A render of 30 x 20 covers 31 x 21 pixels.
  const std::vector<TCase> cases = {
      {-10, -5, 0, 0, 21, 16},                         // negative offsets skip picture pixels
      {40, 30, 40, 30, 50, 40},                        // cut at the buffer's right and bottom
      {5, 5, 5, 5, 36, 26},     {-31, 0, 0, 0, 0, 0},  // left of the buffer
      {50, 0, 0, 0, 0, 0},                             // right of it
  };
  for (const TCase& c : cases) {
    // The buffer starts all green, so any pixel that is no longer green was written by the render.
    std::vector<std::uint32_t> buffer(kWidth * kHeight, kGreen);
    display.DrawToPixelBuffer(c.X, c.Y, 30, 20, buffer.data(), kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool covered = x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
        const std::uint32_t pixel = buffer[size_t(y * kWidth + x)];
        // Every pixel must be changed exactly when it lies in the covered rectangle; ASSERT stops
        // at the first pixel that disagrees.
        ASSERT_EQ(pixel != kGreen, covered) << c.X << "," << c.Y << " at " << x << "," << y;
      }
  }
  std::vector<std::uint32_t> buffer(kWidth * kHeight, kGreen);
  display.SetVisible(false);
  // A hidden display writes no pixel into the buffer.
  display.DrawToPixelBuffer(0, 0, 30, 20, buffer.data(), kWidth, kHeight);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kGreen), kWidth * kHeight);
}
