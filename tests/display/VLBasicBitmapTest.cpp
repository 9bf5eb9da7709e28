// The off-screen bitmap: its pixel memory, re-creation rules and BMP image.
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <QDir>

#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "DisplayTestSupport.h"
#include "VLBasicBitmap.h"

using namespace display_test;

namespace {

// Reads four bytes at offset `at` in host byte order. The BMP header fields are little-endian, so
// these checks assume a little-endian host.
std::uint32_t U32(const QByteArray& bytes, int at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.constData() + at, 4);
  return value;
}

// Saves into an in-memory buffer and returns its bytes, so tests can compare whole images without
// writing files.
QByteArray Bmp(const TVLBasicBitmap& bitmap) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  bitmap.SaveToStream(buffer);
  return buffer.data();
}

// Pixel (x, y) of a 32-bit bitmap as a little-endian word.
std::uint32_t& Pixel(TVLBasicBitmap& bitmap, int x, int y) {
  // Row y begins y * Stride() bytes into the pixel memory, and x indexes 4-byte words, so this
  // fits 32-bit bitmaps only.
  return reinterpret_cast<std::uint32_t*>(bitmap.RawData() + y * bitmap.Stride())[x];
}

}  // namespace

// Pixel memory appears only when both width and height are non-zero: after SetWidth(5) alone, the
// handle is still 0.
TEST(BasicBitmap, MakesItsPixelsOnceBothSizesArePresent) {
  TVLBasicBitmap bitmap;
  EXPECT_EQ(bitmap.RawData(), nullptr);
  bitmap.SetWidth(5);
  EXPECT_EQ(bitmap.GetHBitmap(), 0u);
  bitmap.SetHeight(2);
  const std::uint64_t section = bitmap.GetHBitmap();
  EXPECT_NE(section, 0u);
  // 5 pixels at 3 bytes each make 15 bytes, which rounds up to 16.
  EXPECT_EQ(bitmap.Stride(), 16) << "24-bit rows round up to 4 bytes";
  bitmap.Resize(5, 2);
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(bitmap.GetHBitmap(), section) << "same size and format make nothing";
  // 8-bit is not taken: the format stays 24-bit and the pixels are not made again.
  bitmap.SetPixelFormat(TPixelFormat::pf8bit);
  EXPECT_EQ(bitmap.GetPixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(bitmap.GetHBitmap(), section);
}

// New pixels are opaque black.
TEST(BasicBitmap, ResizingKeepsTheOverlappingTopLeft) {
  // A 3×2 32-bit bitmap. Each pixel then gets 10*y + x in its low byte, e.g. (2, 1) holds
  // 0xFF00000C.
  auto bitmap = TVLBasicBitmap::CreateSizeColorAlpha(3, 2, 0, 0xFF);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) Pixel(*bitmap, x, y) = 0xFF000000u | std::uint32_t(10 * y + x);
  // Growing to 5×4 keeps the 3×2 block at the same coordinates, even though the row stride changes
  // from 12 to 20 bytes.
  bitmap->Resize(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(Pixel(*bitmap, x, y),
                0xFF000000u | (x < 3 && y < 2 ? std::uint32_t(10 * y + x) : 0u))
          << x << "," << y;
  // Shrinking to 2×1 keeps only (0,0) and (1,0), which hold 0 and 1.
  bitmap->Resize(2, 1);
  EXPECT_EQ(Pixel(*bitmap, 0, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(*bitmap, 1, 0), 0xFF000001u);
}

TEST(BasicBitmap, AnImpossibleSizeKeepsThePreviousPixels) {
  auto bitmap = TVLBasicBitmap::CreateSizeColorAlpha(2, 2, clRed, 0xFF);
  const QByteArray before = Bmp(*bitmap);
  // Each size fails: zero width, negative height, and 2^30 × 2^30 pixels. After each failure the
  // BMP must be byte for byte as before.
  for (auto [width, height] : {std::pair{0, 2}, std::pair{2, -1}, std::pair{1 << 30, 1 << 30}}) {
    EXPECT_THROW(
        {
          try {
            bitmap->Resize(width, height);
          } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), "Cannot create device-independant bitmap");
            throw;
          }
        },
        Exception);
    EXPECT_EQ(Bmp(*bitmap), before);
    // Two rows of 8 bytes, that is 2 pixels of 4 bytes each, the size of the kept 2×2 bitmap.
    std::vector<std::uint8_t> rows(2 * 8);
    bitmap->ToBuffer(rows.data(), 8);  // stays within the pixels that exist
  }
}

TEST(BasicBitmap, WritesTheBmpImageByteForByte) {
  struct TCase {
    int Width, Height;
    TPixelFormat Format;
    int FileSize, BitCount, ImageSize;
  };
  // For 5×2 at 24 bits a row is 16 bytes, so the image is 32 bytes and the file 54 + 32 = 86. For
  // 2×2 at 32 bits a row is 8 bytes, so the image is 16 and the file 70.
  const TCase cases[] = {{5, 2, TPixelFormat::pf24bit, 86, 24, 32},
                         {2, 2, TPixelFormat::pf32bit, 70, 32, 16}};
  for (const TCase& test : cases) {
    TVLBasicBitmap bitmap;
    bitmap.SetPixelFormat(test.Format);
    bitmap.Resize(test.Width, test.Height);
    const QByteArray bytes = Bmp(bitmap);
    ASSERT_EQ(bytes.size(), test.FileSize);
    EXPECT_EQ(bytes.left(2), "BM");
    // Offsets of the 14-byte file header and the 40-byte info header: 2 file size, 6 reserved, 10
    // pixel offset (54 = 14 + 40), 14 info size, 18 width, 22 height, 26 planes, 28 bit count, 30
    // compression, 34 image size, and 38 to 50 resolution and palette counts.
    EXPECT_EQ(U32(bytes, 2), std::uint32_t(test.FileSize));
    EXPECT_EQ(U32(bytes, 6), 0u);
    EXPECT_EQ(U32(bytes, 10), 54u);
    EXPECT_EQ(U32(bytes, 14), 40u);
    EXPECT_EQ(U32(bytes, 18), std::uint32_t(test.Width));
    // A negative height means rows are stored top-down, the same order as the bitmap's memory.
    EXPECT_EQ(std::int32_t(U32(bytes, 22)), -test.Height);
    EXPECT_EQ(bytes[26], 1);
    EXPECT_EQ(bytes[28], test.BitCount);
    EXPECT_EQ(U32(bytes, 30), 0u);
    EXPECT_EQ(U32(bytes, 34), std::uint32_t(test.ImageSize));
    for (int at : {38, 42, 46, 50}) EXPECT_EQ(U32(bytes, at), 0u);
  }
  // A bitmap with a width but no height has no pixels and writes only the 14-byte file header, all
  // zero after "BM".
  TVLBasicBitmap empty;
  empty.SetWidth(7);
  EXPECT_EQ(Bmp(empty), QByteArray("BM") + QByteArray(12, '\0'));
  QBuffer sized;
  sized.open(QIODevice::WriteOnly);
  // Passing true prepends a 4-byte length, zero here, before the same 14 bytes.
  empty.WriteBitmapStream(sized, true);
  EXPECT_EQ(sized.data(), QByteArray(4, '\0') + "BM" + QByteArray(12, '\0'));
}

TEST(BasicBitmap, ItsBmpReadsBackAsTheSamePicture) {
  // Both formats get the same picture and are read back through Qt's BMP reader, which must agree
  // with the bitmap's own image at every pixel.
  for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    TVLBasicBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.Resize(7, 5);
    bitmap.Canvas().Brush().SetColor(clRed);
    bitmap.Canvas().FillRect(Rect(0, 0, 7, 5));
    bitmap.Canvas().Pen().SetColor(clBlue);
    bitmap.Canvas().MoveTo(0, 0);
    bitmap.Canvas().LineTo(7, 5);
    bitmap.Canvas().SetPixel(6, 0, clLime);
    QByteArray bytes = Bmp(bitmap);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "bmp");
    const QImage read = reader.read();
    ASSERT_FALSE(read.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32),
              bitmap.Image().convertToFormat(QImage::Format_RGB32));
    // (6,0) was set to lime after the line was drawn. The line from (0,0) to (7,5) covers (0,0)
    // and (6,4), and (0,4) keeps the red fill.
    EXPECT_EQ(read.pixel(6, 0), qRgb(0, 255, 0));
    EXPECT_EQ(read.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(read.pixel(6, 4), qRgb(0, 0, 255));
    EXPECT_EQ(read.pixel(0, 4), qRgb(255, 0, 0));
  }
}

TEST(BasicBitmap, ColourFillAndRowCopies) {
  // Colour 0x0000FF with alpha 255 is stored as FF 00 00 FF: the colour's lowest byte first and
  // alpha in the fourth byte.
  auto bitmap = TVLBasicBitmap::CreateSizeColorAlpha(1, 1, 0x0000FF, 255);
  const std::uint8_t* bytes = bitmap->RawData();
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0xFF, 0, 0, 0xFF}));

  // A zero-width bitmap has no pixels, so FromBuffer and ToBuffer touch nothing and the buffer
  // keeps its 1.
  auto empty = TVLBasicBitmap::CreateSizeColorAlpha(0, 3, clRed, 255);
  std::uint8_t untouched[4] = {1, 2, 3, 4};
  empty->FromBuffer(untouched, 4);
  empty->ToBuffer(untouched, 4);
  EXPECT_EQ(untouched[0], 1);

  // 24-bit pixels: a 2-pixel row is 6 bytes in the buffer but 8 in memory, so the copies use 6
  // bytes per row and source byte 7 lands at memory offset 8.
  auto rgb = TVLBasicBitmap::CreateSize(2, 2);
  const std::uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  rgb->FromBuffer(source, 6);
  std::uint8_t copied[12] = {};
  rgb->ToBuffer(copied, 6);
  EXPECT_EQ(std::memcmp(copied, source, 12), 0);
  EXPECT_EQ(rgb->RawData()[8], 7) << "the second row starts at the stride";

  // A 32-bit source is converted into the 24-bit copy, never copied past its rows.
  auto wide = TVLBasicBitmap::CreateSizeColorAlpha(3, 2, clBlue, 255);
  auto copy = TVLBasicBitmap::CreateCopy(*wide);
  EXPECT_EQ(copy->GetPixelFormat(), TPixelFormat::pf24bit);
  // The colour word $00FF0000 sits unchanged in the pixel: read as $AARRGGBB it is red.
  EXPECT_EQ(copy->Image().pixel(2, 1), qRgb(255, 0, 0));
}

TEST(BasicBitmap, AFailedSaveLeavesTheOldFileAndNamesThePath) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("shot.bmp");
  auto bitmap = TVLBasicBitmap::CreateSizeColorAlpha(4, 3, clRed, 255);
  // The first save must write exactly the same bytes as the in-memory save.
  bitmap->SaveToFile(path.toStdString());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), Bmp(*bitmap));
  file.close();

  // Saving into a folder that does not exist raises EFCreateError, and its message contains the
  // full path.
  const QString missing = folder.filePath("no/such/folder/shot.bmp");
  try {
    bitmap->SaveToFile(missing.toStdString());
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const EFCreateError& error) {
    EXPECT_NE(std::string(error.what()).find(missing.toStdString()), std::string::npos);
  }
  // A save that fails half-way (the file size limit stops it) leaves the old file whole.
  auto larger = TVLBasicBitmap::CreateSizeColorAlpha(90, 90, clBlue, 255);
  // The current file size limit is saved and SIGXFSZ is ignored, so a write past the limit fails
  // instead of ending the process. Both are restored right after the save.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // 4096 bytes is far below the 90×90 image's pixel data, so the save stops part-way.
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  EXPECT_THROW(larger->SaveToFile(path.toStdString()), EFCreateError);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), Bmp(*bitmap));
  // No temporary or partial file is left beside shot.bmp.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"shot.bmp"});
}

TEST(BasicBitmap, TheCanvasDrawsIntoThePixelMemory) {
  // The canvas writes straight into the pixel memory that Pixel reads.
  auto bitmap = TVLBasicBitmap::CreateSize(10, 10);
  bitmap->SetPixelFormat(TPixelFormat::pf32bit);
  TCanvas& canvas = bitmap->Canvas();
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect(Rect(0, 0, 10, 10));
  // Draws the outline with the default pen, which the check below shows is black, over the white
  // fill. (9,9) lies on the border and (8,8) inside it.
  canvas.Rectangle(0, 0, 10, 10);
  bitmap->Resize(12, 12);  // ends the painting, keeps the picture
  EXPECT_EQ(Pixel(*bitmap, 9, 9), 0xFF000000u);
  EXPECT_EQ(Pixel(*bitmap, 8, 8), 0xFFFFFFFFu);
  // The same canvas object stays usable after Resize and draws into the new 12×12 pixels.
  canvas.SetPixel(11, 11, clRed);
  EXPECT_EQ(bitmap->Image().pixel(11, 11), qRgb(255, 0, 0));
}
