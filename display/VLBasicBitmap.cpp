/*
 * Keeps one QImage as the pixel memory of an off-screen bitmap. RecreateBitmap re-makes it
 * whenever the width, height or pixel format changes, copies the overlapping old pixels in and
 * points the canvas at it. The factory functions build a bitmap, let the setters create its
 * memory, then fill it or copy rows into it. Row buffers, TBitmap conversion and BMP stream
 * writing all read that same QImage, and SaveToFile sends the stream through a QSaveFile so the
 * target is replaced only on commit.
 */
#include "VLBasicBitmap.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace {

constexpr char kSectionError[] = "Cannot create device-independant bitmap";
// Sizes of the BMP file header and the info header; their sum, 54, is the pixel data offset
// written into every header.
constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

// Pre-increment makes the first id 1, so 0 stays free to mean no pixel memory; the atomic keeps
// ids distinct across threads.
std::uint64_t NextSectionId() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

// Least significant byte first, the byte order of BMP header fields.
void PutU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = std::uint8_t(value);
  at[1] = std::uint8_t(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

void WriteAll(QIODevice& stream, const void* data, qint64 size) {
  if (stream.write(static_cast<const char*>(data), size) != size)
    throw EWriteError("Stream write error");
}

}  // namespace

TVLBasicBitmap::TVLBasicBitmap() = default;

// Ends painting before the members are destroyed, so the canvas lets go of the picture while it
// still exists.
TVLBasicBitmap::~TVLBasicBitmap() {
  FCanvas.EndPainting();
}

std::unique_ptr<TVLBasicBitmap> TVLBasicBitmap::CreateSize(int width, int height) {
  auto bitmap = std::make_unique<TVLBasicBitmap>();
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  return bitmap;
}

std::unique_ptr<TVLBasicBitmap> TVLBasicBitmap::CreateSizeColorAlpha(int width, int height,
                                                                     TColor color,
                                                                     std::uint8_t alpha) {
  auto bitmap = std::make_unique<TVLBasicBitmap>();
  // The format is set before the size so the memory is made once, directly as 32-bit, and the fill
  // below can write whole 32-bit words.
  bitmap->SetPixelFormat(TPixelFormat::pf32bit);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  // With a zero width or height no memory exists, and the bitmap comes back empty instead of
  // filled.
  if (bitmap->HasSection()) {
    const std::uint32_t pixel = std::uint32_t(color) | (std::uint32_t(alpha) << 24);
    QImage& image = bitmap->FImage;
    for (int row = 0; row < image.height(); ++row)
      std::fill_n(reinterpret_cast<std::uint32_t*>(image.scanLine(row)), image.width(), pixel);
  }
  return bitmap;
}

std::unique_ptr<TVLBasicBitmap> TVLBasicBitmap::CreateCopy(const TVLBasicBitmap& source) {
  auto bitmap = std::make_unique<TVLBasicBitmap>();
  bitmap->SetWidth(source.GetWidth());
  bitmap->SetHeight(source.GetHeight());
  if (!bitmap->HasSection() || !source.HasSection()) return bitmap;
  // The new bitmap is 24-bit, so a 24-bit source matches its pixel layout and its rows go straight
  // in at the new stride.
  if (source.FPixelFormat == TPixelFormat::pf24bit) {
    source.ToBuffer(bitmap->RawData(), bitmap->Stride());
  } else {
    // A 32-bit row is longer than a 24-bit one: convert the pixels instead of copying bytes.
    const QImage converted = source.FImage.convertToFormat(QImage::Format_BGR888);
    // Clamped to both sizes; a 10 by 5 source gives 5 rows of 30 bytes.
    const int rows = std::min(converted.height(), bitmap->FImage.height());
    const int bytes = std::min(converted.width(), bitmap->FImage.width()) * 3;
    for (int row = 0; row < rows; ++row)
      std::memcpy(bitmap->FImage.scanLine(row), converted.constScanLine(row), std::size_t(bytes));
  }
  return bitmap;
}

std::unique_ptr<TVLBasicBitmap> TVLBasicBitmap::CreateFromBitmap(const TBitmap& source) {
  auto bitmap = std::make_unique<TVLBasicBitmap>();
  bitmap->SetWidth(source.GetWidth());
  bitmap->SetHeight(source.GetHeight());
  if (bitmap->HasSection()) {
    // Ends any painting of the fresh canvas before its picture is written through scanLine.
    bitmap->FCanvas.EndPainting();
    const QImage converted = source.Image().convertToFormat(QImage::Format_BGR888);
    // Each row is copied as width * 3 bytes, leaving out the row padding of either image.
    for (int row = 0; row < converted.height(); ++row)
      std::memcpy(bitmap->FImage.scanLine(row), converted.constScanLine(row),
                  std::size_t(converted.width()) * 3);
  }
  return bitmap;
}

void TVLBasicBitmap::SetWidth(int value) {
  if (value == FWidth) return;
  FWidth = value;
  RecreateBitmap();
}

void TVLBasicBitmap::SetHeight(int value) {
  if (value == FHeight) return;
  FHeight = value;
  RecreateBitmap();
}

void TVLBasicBitmap::SetPixelFormat(TPixelFormat value) {
  // Normalised first, so asking for any other format while already 24-bit changes nothing and
  // re-makes no memory.
  if (value != TPixelFormat::pf32bit) value = TPixelFormat::pf24bit;
  if (value == FPixelFormat) return;
  FPixelFormat = value;
  RecreateBitmap();
}

// Both sides are set before a single re-make, so changing both makes the memory once, with no
// intermediate size.
void TVLBasicBitmap::Resize(int width, int height) {
  if (width == FWidth && height == FHeight) return;
  FWidth = width;
  FHeight = height;
  RecreateBitmap();
}

QImage::Format TVLBasicBitmap::QtFormat() const {
  return FPixelFormat == TPixelFormat::pf32bit ? QImage::Format_RGB32 : QImage::Format_BGR888;
}

int TVLBasicBitmap::RowLength() const {
  // Pixel bytes of a row without padding: width 10 at 24 bits gives 30, while the stride is 32.
  return FImage.width() * (FImage.format() == QImage::Format_RGB32 ? 4 : 3);
}

void TVLBasicBitmap::RecreateBitmap() {
  // Nothing is made until both sizes are non-zero for the first time, which lets SetWidth followed
  // by SetHeight create the memory once.
  if (!HasSection() && (FWidth == 0 || FHeight == 0)) return;
  // Width and height already hold the requested values here, and throwing leaves FImage, and so
  // the old pixels, untouched.
  if (FWidth <= 0 || FHeight <= 0) throw Exception(kSectionError);
  QImage image(FWidth, FHeight, QtFormat());
  if (image.isNull()) throw Exception(kSectionError);
  image.fill(0);
  if (HasSection()) {
    // After a format change the old picture is converted first, so the copied bytes have the new
    // pixel size; 100 by 50 at 24 bits resized to 80 by 60 copies 50 rows of 240 bytes.
    const QImage old =
        FImage.format() == image.format() ? FImage : FImage.convertToFormat(image.format());
    const int rows = std::min(old.height(), image.height());
    const int bytes = std::min(old.width(), image.width()) * (image.depth() / 8);
    for (int row = 0; row < rows; ++row)
      std::memcpy(image.scanLine(row), old.constScanLine(row), std::size_t(bytes));
  }
  // Painting ends before the assignment frees the old pixels the canvas may still be drawing on.
  FCanvas.EndPainting();
  FImage = std::move(image);
  // A new id lets a caller holding GetHBitmap tell that the memory was re-made.
  FSectionId = NextSectionId();
  // The canvas keeps its clipping and font across re-made pixel memory, as it keeps its device.
  FCanvas.SetHandle(&FImage);
}

std::uint8_t* TVLBasicBitmap::RawData() {
  return HasSection() ? FImage.bits() : nullptr;
}

QImage TVLBasicBitmap::Image() const {
  return FImage.copy();
}

// Copies RowLength bytes per row, so scanlineStep may be the caller's own stride, padded or not.
void TVLBasicBitmap::FromBuffer(const std::uint8_t* source, int scanlineStep) {
  if (!HasSection()) return;
  const int length = RowLength();
  for (int row = 0; row < FImage.height(); ++row, source += scanlineStep)
    std::memcpy(FImage.scanLine(row), source, std::size_t(length));
}

void TVLBasicBitmap::ToBuffer(std::uint8_t* target, int scanlineStep) const {
  if (!HasSection()) return;
  const int length = RowLength();
  for (int row = 0; row < FImage.height(); ++row, target += scanlineStep)
    std::memcpy(target, FImage.constScanLine(row), std::size_t(length));
}

void TVLBasicBitmap::ToBitmap(TBitmap& bitmap) const {
  bitmap.SetSize(FWidth, FHeight);
  if (HasSection()) bitmap.SetImage(FImage);
}

void TVLBasicBitmap::WriteBitmapStream(QIODevice& stream, bool writeSize) const {
  // Zero-initialised, so compression and the other unset info fields stay 0.
  std::array<std::uint8_t, kFileHeaderSize + kInfoHeaderSize> header{};
  header[0] = 'B';
  header[1] = 'M';
  if (!HasSection()) {
    if (writeSize) WriteAll(stream, header.data() + 2, 4);  // zero
    WriteAll(stream, header.data(), kFileHeaderSize);
    return;
  }
  // Includes row padding: 10 by 2 at 24 bits is 64 bytes, which makes fileSize 118.
  const std::uint32_t imageSize = std::uint32_t(FImage.sizeInBytes());
  const std::uint32_t fileSize = kFileHeaderSize + kInfoHeaderSize + imageSize;
  PutU32(&header[2], fileSize);
  PutU32(&header[10], kFileHeaderSize + kInfoHeaderSize);
  std::uint8_t* info = &header[kFileHeaderSize];
  PutU32(info + 0, kInfoHeaderSize);
  PutU32(info + 4, std::uint32_t(FImage.width()));
  PutU32(info + 8, std::uint32_t(-FImage.height()));  // top-down rows
  PutU16(info + 12, 1);
  PutU16(info + 14, std::uint16_t(FImage.depth() == 32 ? 32 : 24));
  PutU32(info + 20, imageSize);
  if (writeSize) {
    std::array<std::uint8_t, 4> size{};
    PutU32(size.data(), fileSize);
    WriteAll(stream, size.data(), 4);
  }
  WriteAll(stream, header.data(), header.size());
  WriteAll(stream, FImage.constBits(), imageSize);
}

void TVLBasicBitmap::SaveToFile(const std::string& fileName) const {
  const QString path = QString::fromStdString(fileName);
  const std::string shownPath = QFileInfo(path).absoluteFilePath().toStdString();
  auto fail = [&](const QString& reason) {
    throw EFCreateError("Cannot create file \"" + shownPath + "\". " + reason.toStdString());
  };
  QSaveFile file(path);
  // Each failure throws through fail, which adds the device's own error text after the absolute
  // path.
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  try {
    SaveToStream(file);
  } catch (const EWriteError&) {
    fail(file.errorString());
  }
  if (!file.commit()) fail(file.errorString());
}
