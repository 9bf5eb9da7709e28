// The file-name edit: the browse button reaches the settable dialog with the file filters,
// a pick and typing both fire the change signal, a cancelled dialog changes nothing, and
// disabling the edit covers its button.
#include <QSignalSpy>
#include <QTest>

#include "FileNameEdit.h"
#include "WidgetsTestSupport.h"

namespace {

TEST(FileNameEdit, BrowseOffersWaveAndAviFilesAndAPickReplacesTheName) {
  FileNameEdit edit;
  edit.resize(305, 21);
  edit.setFileName(QStringLiteral("/tmp/old.wav"));
  QString seenFilter, seenName;
  QString answer = QStringLiteral("/tmp/new.avi");
  edit.setOpenDialog([&](QWidget*, const QString& name, const QString& filter) {
    seenName = name;
    seenFilter = filter;
    return answer;
  });
  QSignalSpy changes(&edit, &FileNameEdit::fileNameChanged);
  edit.browseButton().click();
  EXPECT_EQ(seenFilter, QStringLiteral("Wave and AVI files (*.wav *.avi);;All files (*)"));
  EXPECT_EQ(seenName, QStringLiteral("/tmp/old.wav"));
  EXPECT_EQ(edit.fileName(), QStringLiteral("/tmp/new.avi"));
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("/tmp/new.avi"));

  answer.clear();  // cancelled
  edit.browseButton().click();
  EXPECT_EQ(edit.fileName(), QStringLiteral("/tmp/new.avi"));
  EXPECT_EQ(changes.count(), 1);
}

TEST(FileNameEdit, TypingFiresTheChangeSignalPerKey) {
  FileNameEdit edit;
  QSignalSpy changes(&edit, &FileNameEdit::fileNameChanged);
  QTest::keyClicks(&edit.edit(), QStringLiteral("a.wav"));
  EXPECT_EQ(edit.fileName(), QStringLiteral("a.wav"));
  EXPECT_EQ(changes.count(), 5);
}

TEST(FileNameEdit, DisablingCoversTheBrowseButton) {
  FileNameEdit edit;
  int opened = 0;
  edit.setOpenDialog([&](QWidget*, const QString&, const QString&) {
    ++opened;
    return QString();
  });
  edit.setEnabled(false);
  EXPECT_FALSE(edit.browseButton().isEnabled());
  EXPECT_FALSE(edit.edit().isEnabled());
  QTest::mouseClick(&edit.browseButton(), Qt::LeftButton);
  EXPECT_EQ(opened, 0);
  edit.setEnabled(true);
  EXPECT_TRUE(edit.browseButton().isEnabled());
}

}  // namespace
