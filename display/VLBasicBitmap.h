// TVLBasicBitmap: an off-screen picture of 24 or 32 bits per pixel with a canvas, whose pixel
// memory is laid out as a top-down device-independent bitmap and which writes itself as a BMP.
//
// Pixel memory (RawData): row 0 at the top; the stride is Width * 4 bytes (pf32bit) or
// Width * 3 rounded up to a multiple of 4 (pf24bit); pixels are blue, green, red (and a fourth
// byte). Code that writes 32-bit pixels itself sets the fourth byte to $FF: the picture is drawn
// elsewhere as an opaque image.
//
// The pixel memory exists once both Width and Height are non-zero; setting them one after the
// other makes it once. Every change of size keeps the overlapping top-left part of the picture;
// new pixels are 0. A size that cannot be made (0 or negative once the memory exists, or too
// large) raises Exception "Cannot create device-independant bitmap" and keeps the previous
// pixels, while Width and Height report the value asked for.
//
// The canvas draws on the picture; it ends its painting before the memory is re-made. Image()
// hands out a copy.
//
// Not persistent, no lock, no change notification: one thread at a time.
#pragma once

#include <QIODevice>
#include <QImage>

#include <cstdint>
#include <string>

#include "VCLGraphics.h"

class TVLBasicBitmap {
 public:
  TVLBasicBitmap();
  ~TVLBasicBitmap();
  TVLBasicBitmap(const TVLBasicBitmap&) = delete;
  TVLBasicBitmap& operator=(const TVLBasicBitmap&) = delete;

  static std::unique_ptr<TVLBasicBitmap> CreateSize(int width, int height);
  // 32-bit; every pixel becomes color | (alpha << 24), so the colour's red byte lands in the
  // pixel's blue byte.
  static std::unique_ptr<TVLBasicBitmap> CreateSizeColorAlpha(int width, int height, TColor color,
                                                              std::uint8_t alpha);
  // A 24-bit copy of the source's rows.
  static std::unique_ptr<TVLBasicBitmap> CreateCopy(const TVLBasicBitmap& bitmap);
  // A 24-bit copy of the bitmap's picture.
  static std::unique_ptr<TVLBasicBitmap> CreateFromBitmap(const TBitmap& bitmap);

  int GetWidth() const { return FWidth; }
  void SetWidth(int value);
  int GetHeight() const { return FHeight; }
  void SetHeight(int value);
  TPixelFormat GetPixelFormat() const { return FPixelFormat; }
  // Anything but pf32bit is taken as pf24bit.
  void SetPixelFormat(TPixelFormat value);
  void Resize(int width, int height);
  void SetSize(int width, int height) { Resize(width, height); }

  TCanvas& Canvas() { return FCanvas; }
  // Null until the pixel memory exists.
  std::uint8_t* RawData();
  bool HasSection() const { return !FImage.isNull(); }
  // Bytes from one row to the next (0 without pixel memory).
  int Stride() const { return HasSection() ? int(FImage.bytesPerLine()) : 0; }
  // Changes with every re-made pixel memory; 0 without one.
  std::uint64_t GetHBitmap() const { return FSectionId; }
  // A copy of the picture.
  QImage Image() const;
  // The picture itself, without a copy; the canvas's painting ends first so that everything
  // drawn is in it.
  const QImage& Picture() {
    FCanvas.EndPainting();
    return FImage;
  }

  // Row copies of Width * 3 or Width * 4 bytes, `scanlineStep` bytes apart in the buffer.
  void FromBuffer(const std::uint8_t* source, int scanlineStep);
  void ToBuffer(std::uint8_t* target, int scanlineStep) const;
  void ToBitmap(TBitmap& bitmap) const;

  // The BMP image: a 14-byte file header, the 40-byte header the pixels were made with
  // (negative height: top-down) and the pixel memory unchanged. Without pixel memory, "BM" and
  // twelve zero bytes. Write errors raise EWriteError.
  void SaveToStream(QIODevice& stream) const { WriteBitmapStream(stream, false); }
  void WriteBitmapStream(QIODevice& stream, bool writeSize) const;
  // Writes beside the file and replaces it only once the whole image is written, so a failed
  // save leaves an existing file as it was; errors raise EFCreateError naming the path.
  void SaveToFile(const std::string& fileName) const;

 private:
  void RecreateBitmap();
  QImage::Format QtFormat() const;
  int RowLength() const;

  QImage FImage;
  std::uint64_t FSectionId = 0;
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = TPixelFormat::pf24bit;
  TCanvas FCanvas;
};
