// The stored image property: formats, files, streams and copies.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "DisplayTestSupport.h"
#include "RBGDIPlusProperties.h"

using namespace display_test;

namespace {

// Builds a 4 x 3 opaque picture filled with one colour and a single blue pixel at (1, 1), so pixel
// checks after a round trip can tell whether the picture survived.
std::shared_ptr<const QImage> Picture() {
  QImage image(4, 3, QImage::Format_ARGB32);
  image.fill(qRgba(200, 100, 50, 255));
  image.setPixel(1, 1, qRgba(0, 0, 255, 255));
  return std::make_shared<const QImage>(image);
}

QByteArray FormatOf(const QString& path) {
  QImageReader reader(path);
  // The format is read from the bytes, not the name, so the check sees what SaveToFile really
  // wrote rather than what the extension promises.
  reader.setDecideFormatFromContent(true);
  return reader.format();
}

}  // namespace

TEST(GPImage, StartsEmpty) {
  TRBGPImage image;
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.GetHeight(), 0);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  // An empty image writes nothing at all to the stream, so the buffer stays at zero bytes.
  image.SaveToStream(buffer);
  EXPECT_TRUE(buffer.data().isEmpty());
}

TEST(GPImage, SavesInTheFormatOfTheExtension) {
  QTemporaryDir folder;
  TRBGPImage image;
  image.SetGPImage(Picture());
  struct TCase {
    const char* Name;
    QByteArray Format;
  };
  // A name without an extension is saved as BMP, the extension match ignores case ("b.JPG"), and
  // both "jpg" and "jpeg" give JPEG.
  const TCase cases[] = {
      {"plain", "bmp"}, {"a.jpg", "jpeg"}, {"b.JPG", "jpeg"}, {"c.png", "png"}, {"d.jpeg", "jpeg"}};
  for (const TCase& test : cases) {
    const QString path = folder.filePath(test.Name);
    image.SaveToFile(path.toStdString());
    EXPECT_EQ(FormatOf(path), test.Format) << test.Name;
  }
  // TIFF and unknown extensions throw EGPImageError with the message below, and the test expects
  // no file to be left behind by the failed save.
  for (const char* name : {"e.tif", "f.xyz"}) {
    try {
      image.SaveToFile(folder.filePath(name).toStdString());
      ADD_FAILURE() << name;
    } catch (const EGPImageError& error) {
      EXPECT_STREQ(error.what(), "Unknown image format");
    }
    EXPECT_FALSE(QFile::exists(folder.filePath(name)));
  }
}

TEST(GPImage, LoadsFilesAndStreamsAndKeepsTheImageOnErrors) {
  QTemporaryDir folder;
  TRBGPImage image;
  int changes = 0;
  // The constructor callback runs on every change of the image, so the count shows which loads
  // changed it.
  TRBGPImage watched([&] { ++changes; });
  const QString path = folder.filePath("p.png");
  ASSERT_TRUE(Picture()->save(path));
  watched.LoadFromFile(path.toStdString());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(watched.GetWidth(), 4);

  // With the temporary folder as the working directory, the relative name is looked up there, and
  // the expected message shows that EFOpenError reports the absolute path.
  QDir::setCurrent(folder.path());
  try {
    watched.LoadFromFile("missing.png");
    ADD_FAILURE();
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.what(), "Cannot open file \"" +
                                QDir(folder.path()).absoluteFilePath("missing.png").toStdString() +
                                "\".");
  }
  QFile junk(folder.filePath("junk.png"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  // A file that is not a picture and bytes that cannot be decoded both throw, yet the earlier 4 x
  // 3 image stays and no change is signalled, so the count is still 1.
  EXPECT_THROW(watched.LoadFromFile(junk.fileName().toStdString()), EGPImageError);
  EXPECT_EQ(watched.GetWidth(), 4);
  EXPECT_THROW(watched.SetData(TBytes{1, 2, 3}), EGPImageError);
  EXPECT_EQ(watched.GetHeight(), 3);
  EXPECT_EQ(changes, 1);

  QBuffer stream;
  stream.open(QIODevice::WriteOnly);
  // The explicit "bmp" picks the stream format; the buffer is then reopened for reading, so the
  // load starts from its first byte.
  watched.SaveToStream(stream, "bmp");
  stream.close();
  stream.open(QIODevice::ReadOnly);
  image.LoadFromStream(stream);
  // qRgb gives full alpha, so this checks that the blue pixel came back opaque through the BMP
  // round trip.
  EXPECT_EQ(image.GetGPImage()->pixel(1, 1), qRgb(0, 0, 255));
  // Moves the working directory out of the folder before QTemporaryDir removes it.
  QDir::setCurrent(QDir::tempPath());
}

TEST(GPImage, AssignCopiesImagesAndBitmaps) {
  TRBGPImage source, target;
  target.SetGPImage(Picture());
  // Assigning from an empty source empties the target instead of keeping its old picture.
  target.Assign(source);
  EXPECT_TRUE(target.IsEmpty()) << "an empty source empties";
  source.SetGPImage(Picture());
  target.Assign(source);
  ASSERT_FALSE(target.IsEmpty());
  // The copy is a separate image object, yet its pixels equal the source's.
  EXPECT_NE(target.GetGPImage(), source.GetGPImage());
  EXPECT_EQ(*target.GetGPImage(), *source.GetGPImage());

  TBitmap bitmap;
  bitmap.SetSize(3, 2);
  bitmap.Canvas().Brush().SetColor(clRed);
  bitmap.Canvas().FillRect(Rect(0, 0, 3, 2));
  // Assigning a bitmap filled red: the test expects the bitmap to be 32-bit and the copy to be
  // ARGB32 with opaque red at the far corner (2, 1).
  target.Assign(bitmap);
  EXPECT_EQ(bitmap.GetPixelFormat(), TPixelFormat::pf32bit);
  EXPECT_EQ(target.GetGPImage()->format(), QImage::Format_ARGB32);
  EXPECT_EQ(target.GetGPImage()->pixel(2, 1), qRgba(255, 0, 0, 255));
  target.Clear();
  EXPECT_TRUE(target.IsEmpty());
}

TEST(GPImage, ListsOneNamePerImageWriter) {
  std::vector<std::string> formats;
  TRBGPImage::GetFormats(formats);
  for (const char* expected : {"png", "jpeg", "bmp"})
    EXPECT_NE(std::find(formats.begin(), formats.end(), expected), formats.end()) << expected;
  // No listed name holds a '/', so the list gives plain format names rather than type/subtype
  // pairs.
  for (const std::string& name : formats) EXPECT_EQ(name.find('/'), std::string::npos);
}
