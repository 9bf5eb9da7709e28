// The device list dialog under the offscreen platform: filtering, preselection, confirming by
// OK or double click, OK only with a selection, and the device objects' dialog hook.
#include "RBDeviceListFormUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "FakeWaveBackend.h"
#include "KVAudioIn.h"

namespace {

// Fixture for the dialog tests. gtest builds a new fixture object for each test, so every test
// starts with its own TRBDeviceListForm in FForm, while the QApplication is made once for the
// whole suite.
class DeviceListFormTest : public ::testing::Test {
 protected:
  // Widgets cannot be built before a QApplication exists. QApplication keeps references to argc
  // and argv for its whole life, so they are statics here rather than locals that would go out of
  // scope.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);  // freed at exit
  }

  // Reads the texts of the rows the list box currently displays, top to bottom. RBListBoxItems, in
  // contrast, returns every stored item whether it is shown or not, which the first test relies
  // on.
  QStringList Shown() const {
    QStringList shown;
    for (int row = 0; row < FForm.ListBox->count(); ++row)
      shown << FForm.ListBox->item(row)->text();
    return shown;
  }
  // Runs `inside` once the modal dialog is showing.
  static void WhileShown(std::function<void()> inside) { QTimer::singleShot(0, std::move(inside)); }

  // Built fresh for each test, so items added in one test never reach another.
  TRBDeviceListForm FForm;
};

// The list box stays empty until AddItems runs, even though "None" and "Default" are already
// stored. The added names follow those two, and the filter keeps only the rows whose text contains
// it.
TEST_F(DeviceListFormTest, ShowsNothingUntilTheItemsChangeThenFilters) {
  EXPECT_EQ(FForm.windowTitle(), "Devices");
  EXPECT_EQ(FForm.RBListBoxItems(), (QStringList{"None", "Default"}));
  EXPECT_TRUE(Shown().isEmpty());
  FForm.AddItems({"USB Audio Device", "Line In", "Micro USB"});
  EXPECT_EQ(Shown(), (QStringList{"None", "Default", "USB Audio Device", "Line In", "Micro USB"}));

  // All three spellings give the same two rows, so matching ignores case and finds the text
  // anywhere in a name. "Line In", "None" and "Default" drop out, and the clear button stays
  // enabled while the edit holds text.
  for (const QString filter : {"usb", "USB", "uSb"}) {
    FForm.FilterEdit->setText(filter);
    EXPECT_EQ(Shown(), (QStringList{"USB Audio Device", "Micro USB"})) << filter.toStdString();
    EXPECT_TRUE(FForm.ClearButton->isEnabled());
  }
  // Clicking the clear button empties the edit, disables the button again and shows every stored
  // item once more.
  FForm.ClearButton->click();
  EXPECT_TRUE(FForm.FilterEdit->text().isEmpty());
  EXPECT_FALSE(FForm.ClearButton->isEnabled());
  EXPECT_EQ(Shown(), FForm.RBListBoxItems());

  // The list box starts empty with both flags false and stays empty after the filter is set and
  // cleared. With the second flag true it holds exactly one row.
  std::unique_ptr<TRBDeviceListForm> empty(TRBDeviceListForm::CreateEx(nullptr, false, false));
  EXPECT_EQ(empty->ListBox->count(), 0);
  empty->FilterEdit->setText("a");
  empty->FilterEdit->clear();
  EXPECT_EQ(empty->ListBox->count(), 0);
  std::unique_ptr<TRBDeviceListForm> defaultOnly(TRBDeviceListForm::CreateEx(nullptr, false, true));
  EXPECT_EQ(defaultOnly->ListBox->count(), 1);
}

// Execute sets the window title and preselects the row whose name matches ignoring case, or "None"
// when no row matches. It returns true when OK closes the dialog and false when Cancel does.
TEST_F(DeviceListFormTest, ExecutePreselectsTheNameInAnyCaseAndOkConfirmsIt) {
  FForm.AddItems({"USB Audio Device"});
  struct TCase {
    QString Name;
    QString Selected;
  };
  // Worked cases: "default" selects "Default", and "usb audio DEVICE" selects "USB Audio Device".
  // "Gone" matches no row, so the selection falls back to "None".
  for (const TCase& test : {TCase{"default", "Default"},
                            TCase{"usb audio DEVICE", "USB Audio Device"}, TCase{"Gone", "None"}}) {
    QString seen;
    // The timer fires inside Execute's modal loop, so seen holds the selection the dialog opened
    // with, before OK is clicked.
    WhileShown([&] {
      seen = FForm.GetSelection();
      FForm.OKButton->click();
    });
    EXPECT_TRUE(FForm.Execute("Select", test.Name));
    EXPECT_EQ(seen, test.Selected);
    EXPECT_EQ(FForm.GetSelection(), test.Selected);
  }
  // The title passed to the last Execute call stays on the window after the dialog closes.
  EXPECT_EQ(FForm.windowTitle(), "Select");
  // Cancel closes the dialog without confirming, so Execute returns false.
  WhileShown([&] { FForm.CancelButton->click(); });
  EXPECT_FALSE(FForm.Execute("Default"));
}

// OK is enabled only while a row is current. A double click confirms the current row just as OK
// would.
TEST_F(DeviceListFormTest, ADoubleClickConfirmsAndOkNeedsASelection) {
  FForm.AddItems({"USB Audio Device", "Micro USB"});
  bool okWithoutMatch = true;
  WhileShown([&] {
    FForm.FilterEdit->setText("nothing matches");
    okWithoutMatch = FForm.OKButton->isEnabled();
    FForm.OKButton->click();  // disabled: no effect
    // After "micro" only "Micro USB" is shown, yet OK stays disabled because no row has been made
    // current.
    FForm.FilterEdit->setText("micro");
    EXPECT_FALSE(FForm.OKButton->isEnabled());
    QListWidgetItem* item = FForm.ListBox->item(0);
    FForm.ListBox->setCurrentItem(item);
    // Once the row is current, the double-click signal closes the dialog and accepts that row, so
    // Execute returns true.
    emit FForm.ListBox->itemDoubleClicked(item);
  });
  EXPECT_TRUE(FForm.Execute("Default"));
  EXPECT_FALSE(okWithoutMatch);
  EXPECT_EQ(FForm.GetSelection(), "Micro USB");
}

// ShowDeviceSelctDialog opens whatever dialog the global hook provides. With no hook set, it
// returns false.
TEST_F(DeviceListFormTest, TheDeviceObjectsOpenItThroughTheHook) {
  auto backend = std::make_shared<TFakeWaveBackend>();
  backend->AddDevice(EWaveDirection::Capture, {.Name = "Line In"});
  backend->AddDevice(EWaveDirection::Capture, {.Name = "USB Audio Device"});
  // The fake backend stays installed for this scope, so TKVAudioIn sees exactly the two capture
  // devices added above.
  TScopedWaveBackend install(backend);
  TKVAudioIn audioIn(nullptr);
  audioIn.SetEnabled(false);
  TKVAudioCaptureDevice& device = *audioIn.GetDevice();

  // Clearing the hook leaves the device with no dialog to open, so it reports false.
  SetDeviceSelectDialog(nullptr);
  EXPECT_FALSE(device.ShowDeviceSelctDialog());

  RBInstallDeviceListDialog();
  QStringList offered;
  WhileShown([&] {
    auto* form = qobject_cast<TRBDeviceListForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    offered = form->RBListBoxItems();
    EXPECT_EQ(form->GetSelection(), "Default");
    // Row 3 is "USB Audio Device": the rows are None, Default, Line In and USB Audio Device, as
    // checked below.
    form->ListBox->setCurrentRow(3);
    form->OKButton->click();
  });
  EXPECT_TRUE(device.ShowDeviceSelctDialog());
  EXPECT_EQ(offered, (QStringList{"None", "Default", "Line In", "USB Audio Device"}));
  EXPECT_EQ(device.GetDeviceName(), "USB Audio Device");

  // Closing the dialog without OK returns false and leaves the device name chosen before
  // unchanged.
  WhileShown([&] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(device.ShowDeviceSelctDialog());
  EXPECT_EQ(device.GetDeviceName(), "USB Audio Device");
  // Clears the global hook so tests that run later start without one.
  SetDeviceSelectDialog(nullptr);
}

}  // namespace
