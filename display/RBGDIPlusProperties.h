// TRBGPImage: a stored image property (a button's own picture, for instance). It holds one
// image or none, is written to forms as "Data" (PNG bytes, only when there is an image), and
// loads from and saves to files and streams in every format Qt's image writer offers.
//
//   format names  "png", "jpeg", "bmp", ...: the part after "image/" of a writer MIME type;
//                 anything else raises EGPImageError "Unknown image format"
//   SaveToFile    the format from the extension: none gives "bmp", "jpg" gives "jpeg"; the file
//                 is replaced only once the whole image is written
//   LoadFromFile  a missing file raises EFOpenError "Cannot open file "<absolute path>"."
// Errors leave the previous image in place. Every change of the image runs Changed().
//
// Threading: the image is read and replaced under the owner's lock; loading and saving run on
// the calling thread.
#pragma once

#include <QIODevice>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "Persistent.h"
#include "VCLGraphics.h"

// An image could not be read, or no writer exists for a format.
class EGPImageError : public Exception {
 public:
  using Exception::Exception;
};

class TRBGPImage : public TLockPersistent {
 public:
  using TImageRef = std::shared_ptr<const QImage>;

  using TLockPersistent::TLockPersistent;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TImageRef GetGPImage() const;
  void SetGPImage(TImageRef value) { Setter(FImage, std::move(value)); }
  int GetWidth() const;
  int GetHeight() const;
  bool IsEmpty() const { return GetGPImage() == nullptr; }
  void Clear();

  void LoadFromFile(const std::string& fileName);
  void LoadFromStream(QIODevice& stream);
  // Nothing without an image.
  void SaveToStream(QIODevice& stream) const { SaveToStream(stream, "png"); }
  void SaveToStream(QIODevice& stream, const std::string& format) const;
  void SaveToFile(const std::string& fileName) const;
  void SaveToFile(const std::string& fileName, const std::string& format) const;
  // The short names of the image writers, in the order Qt lists them.
  static void GetFormats(std::vector<std::string>& formats);

  // The bitmap becomes 32-bit (the caller's bitmap is changed); its fourth bytes become alpha.
  void FromBitmap(TBitmap* bitmap);
  void Assign(TBitmap& bitmap) { FromBitmap(&bitmap); }
  // An image source gives an independent copy of its image (none when it is empty).
  void Assign(const TPersistent& source) override;

  // The form's "Data": PNG bytes; reading them replaces the image.
  TBytes GetData() const;
  void SetData(TBytes value);

 private:
  bool HasData() const { return !IsEmpty(); }
  void Replace(TImageRef image);

  TImageRef FImage;
};
