/*
 * Implements the image property on Qt's image reader and writer. The image is an immutable shared
 * QImage that is replaced as a whole under the owner's write lock, so a reader keeps the picture
 * it got even after a later replace. Loading reads into a new image first and calls Replace only
 * on success, and Replace runs Changed after the lock is released. Saving takes a reference under
 * the lock and writes it outside the lock. Format names are matched against the writers' MIME
 * types, and the form's Data round-trips through PNG bytes in memory.
 */
#include "RBGDIPlusProperties.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cstring>

namespace {

// The Qt writer format whose MIME type is "image/<format>", compared without case.
QByteArray WriterFormat(const std::string& format) {
  // Example: "JPEG" becomes "image/jpeg", which is compared with each writer MIME type in lower
  // case; the first Qt format listed for the matching type is returned.
  const QByteArray wanted = "image/" + QByteArray::fromStdString(format).toLower();
  for (const QByteArray& mime : QImageWriter::supportedMimeTypes()) {
    if (mime.toLower() != wanted) continue;
    const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mime);
    if (!formats.isEmpty()) return formats.first();
  }
  // Raised for an unknown name, and also when a matching MIME type lists no format.
  throw EGPImageError("Unknown image format");
}

QImage ReadImage(QImageReader& reader, const std::string& source) {
  // A null image is the reader's only sign of failure here; the reader's error text is added to
  // the message.
  QImage image = reader.read();
  if (image.isNull())
    throw EGPImageError("Cannot read the image " + source + ": " +
                        reader.errorString().toStdString());
  return image;
}

}  // namespace

const TClassInfo& TRBGPImage::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBGPImage>("TRBGPImage", TLockPersistent::StaticClassInfo())
          .Property("Data", &TRBGPImage::GetData, &TRBGPImage::SetData)
          .Stored(&TRBGPImage::HasData)
          .Build();
  return info;
}

TRBGPImage::TImageRef TRBGPImage::GetGPImage() const {
  return Locked(*FLock, FImage);
}

int TRBGPImage::GetWidth() const {
  const TImageRef image = GetGPImage();
  return image ? image->width() : 0;
}

int TRBGPImage::GetHeight() const {
  const TImageRef image = GetGPImage();
  return image ? image->height() : 0;
}

void TRBGPImage::Replace(TImageRef image) {
  {
    TWriteSection section(*FLock);
    // When write access is not granted, the new image is dropped and Changed is not called.
    if (!section) return;
    FImage = std::move(image);
  }
  Changed();
}

void TRBGPImage::Clear() {
  Replace(nullptr);
}

void TRBGPImage::LoadFromFile(const std::string& fileName) {
  const QFileInfo info(QString::fromStdString(fileName));
  const std::string path = info.absoluteFilePath().toStdString();
  // The existence check comes first, so a missing file gets EFOpenError with the absolute path
  // instead of a reader error.
  if (!info.exists()) throw EFOpenError("Cannot open file \"" + path + "\".");
  QImageReader reader(info.absoluteFilePath());
  Replace(std::make_shared<const QImage>(ReadImage(reader, "\"" + path + "\"")));
}

void TRBGPImage::LoadFromStream(QIODevice& stream) {
  QImageReader reader(&stream);
  Replace(std::make_shared<const QImage>(ReadImage(reader, "from the stream")));
}

void TRBGPImage::SaveToStream(QIODevice& stream, const std::string& format) const {
  const TImageRef image = GetGPImage();
  // Without an image nothing is written and the format is not even checked, so an unknown format
  // raises only when there is an image.
  if (!image) return;
  QImageWriter writer(&stream, WriterFormat(format));
  if (!writer.write(*image)) throw EWriteError("Stream write error");
}

void TRBGPImage::SaveToFile(const std::string& fileName) const {
  // Example: "plot.JPG" has the suffix "JPG", which is matched without case to "jpeg"; "plot.PNG"
  // stays "PNG", which WriterFormat lowercases; "plot" gives "bmp".
  const QString suffix = QFileInfo(QString::fromStdString(fileName)).suffix();
  std::string format = suffix.toStdString();
  if (suffix.isEmpty()) format = "bmp";
  if (suffix.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0) format = "jpeg";
  SaveToFile(fileName, format);
}

void TRBGPImage::SaveToFile(const std::string& fileName, const std::string& format) const {
  const TImageRef image = GetGPImage();
  if (!image) return;
  const QByteArray writerFormat = WriterFormat(format);
  const QString path = QString::fromStdString(fileName);
  // fail throws, so each failed check ends the save; an uncommitted QSaveFile discards its
  // temporary file when it goes out of scope.
  auto fail = [&](const QString& reason) {
    throw EFCreateError("Cannot create file \"" + QFileInfo(path).absoluteFilePath().toStdString() +
                        "\". " + reason.toStdString());
  };
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves any existing file untouched.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  QImageWriter writer(&file, writerFormat);
  if (!writer.write(*image)) fail(writer.errorString());
  if (!file.commit()) fail(file.errorString());
}

void TRBGPImage::GetFormats(std::vector<std::string>& formats) {
  for (const QByteArray& mime : QImageWriter::supportedMimeTypes())
    if (mime.startsWith("image/")) formats.push_back(mime.mid(6).toStdString());
}

void TRBGPImage::FromBitmap(TBitmap* bitmap) {
  if (!bitmap) return;
  bitmap->SetPixelFormat(TPixelFormat::pf32bit);
  const QImage& source = bitmap->Image();
  QImage image(source.width(), source.height(), QImage::Format_ARGB32);
  // Rows are copied one by one because the two images' strides are not taken to be equal. Each row
  // copies width*4 bytes (400 for a 100-pixel row), and the fourth byte of each source pixel
  // becomes the alpha.
  for (int row = 0; row < source.height(); ++row)
    std::memcpy(image.scanLine(row), source.constScanLine(row), std::size_t(source.width()) * 4);
  Replace(std::make_shared<const QImage>(std::move(image)));
}

void TRBGPImage::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TRBGPImage*>(&source);
  // A source of any other kind goes to the base Assign.
  if (!other) return TLockPersistent::Assign(source);
  const TImageRef image = other->GetGPImage();
  // copy() gives the new image pixel data of its own, so the two properties never share pixels.
  Replace(image ? std::make_shared<const QImage>(image->copy()) : nullptr);
}

TBytes TRBGPImage::GetData() const {
  const TImageRef image = GetGPImage();
  if (!image) return {};
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  // PNG keeps the alpha channel and loses no pixels. An empty property returns empty bytes, and
  // HasData keeps it out of forms anyway.
  image->save(&buffer, "PNG");
  const QByteArray& bytes = buffer.data();
  return TBytes(bytes.begin(), bytes.end());
}

void TRBGPImage::SetData(TBytes value) {
  // Empty or unreadable bytes make LoadFromStream raise EGPImageError, and the previous image
  // stays.
  QByteArray bytes(reinterpret_cast<const char*>(value.data()), qsizetype(value.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  LoadFromStream(buffer);
}
