// The main window on the fake devices, offscreen, with the clocks on a manual tick source (so
// nothing runs unless a test ticks it): the form and its stored values, the state after
// OnCreate, the source buttons, the wave file's controls, the frequency label, the waterfall
// settings and the error paths.
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>
#include <variant>

#include "DroppedErrors.h"
#include "Form.h"
#include "KVSpectrum.h"
#include "Locale.h"
#include "MainWindowTesting.h"
#include "MediaFixtures.h"
#include "NXClockGen.h"
#include "VeltranoApplication.h"

using namespace main_window_test;

namespace {

// A stored value as the form writes it: enumerations by name, the rest as text.
std::string ValueText(TfmMain& window, const std::string& path, const std::string& property) {
  // Resolves a dotted path such as "fmMain.Font" to an object; a missing object or property yields
  // a bracketed marker instead of throwing, so the comparison fails with a readable value and the
  // loop goes on to the next entry.
  TPersistent* object = FindObjectByPath(window, path);
  if (!object) return "<no object " + path + ">";
  const TPropertyInfo* info = object->ClassInfo().FindProperty(property);
  if (!info || !info->Get) return "<no property " + property + ">";
  const TPropValue value = info->Get(*object);
  // Enumerations hold their ordinal as an int64 that indexes the type's value names, so "alClient"
  // comes back as the name; at() throws on an ordinal past the end of the list.
  if (info->Kind == TPropertyKind::Enumeration)
    return info->Enum->ValueNames().at(std::size_t(std::get<std::int64_t>(value)));
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  // Doubles are truncated toward zero through int64, so a stored 1000.0 prints as "1000" and not
  // "1000.000000", and 0.5 would print as "0".
  if (const auto* real = std::get_if<double>(&value)) return std::to_string(std::int64_t(*real));
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  // Any other alternative of the value variant lands here; the values table expects this marker
  // for Label1.Font Style, and the bold flag is checked separately.
  return "<unprintable>";
}

// Most tests use Create() so the window comes up with its create handler run; tests of the form
// description alone build the window with make_unique and read it by hand.
class MainWindow : public ::testing::Test {
 protected:
  void Create() { Window = TfmMain::Create(); }
  // The window goes first, and its posted jobs are drained while Environment and Ticks still
  // exist, so no queued job outlives the fixture members it may touch.
  void TearDown() override {
    Window.reset();
    RunPostedJobs();
  }

  // Members are destroyed in reverse order, so the tick source also outlives the environment and
  // the window.
  TNXManualTickSource Ticks;  // first: the clocks take the tick source set when they are made
  TWindowEnvironment Environment;
  std::unique_ptr<TfmMain> Window;
};

TEST_F(MainWindow, TheFormCreatesEveryObjectWithItsStoredValues) {
  // Only the description is read here, with no create handler, so the stored values are checked
  // before any code changes them.
  Window = std::make_unique<TfmMain>();
  Window->ReadFormDescription();
  struct TObject {
    const char *Name, *Class, *Host;
  };
  const TObject objects[] = {
      {"NXWaterfall1", "TNXWaterfall", "fmMain"},
      {"Panel2", "TPanel", "fmMain"},
      {"lblFreq", "TLabel", "Panel2"},
      {"Label1", "TLabel", "Panel2"},
      {"Label2", "TLabel", "Panel2"},
      {"cbEnabled", "TCheckBox", "Panel2"},
      {"cbMonitor", "TCheckBox", "Panel2"},
      {"rbAudioIn", "TRadioButton", "Panel2"},
      {"edAudioFileName", "TAdvFileNameEdit", "Panel2"},
      {"rbFileWave", "TRadioButton", "Panel2"},
      {"rbWhiteNoise", "TRadioButton", "Panel2"},
      {"btnAudioFileStart", "TButton", "Panel2"},
      {"cbAudioInDevices", "TComboBox", "Panel2"},
      {"Panel1", "TPanel", "fmMain"},
      {"cbWFDispGray", "TCheckBox", "Panel1"},
      {"tbWFLevelsRange", "TAdvRangeSlider", "Panel1"},
      {"btnHold", "TAdvGlowButton", "Panel1"},
      {"KVSpectrum1", "TKVSpectrum", ""},
      {"KVAudioOut1", "TKVAudioOut", ""},
      {"KVAudioIn1", "TKVAudioIn", ""},
      {"NXRandomGen1", "TNXRandomGen", ""},
      {"KVRealToAudioRandomGen1", "TKVRealToAudio", ""},
      {"KVWavePlayer1", "TKVWavePlayer", ""},
      {"KVAudioMixer1", "TKVAudioMixer", ""},
      {"NXFourier1", "TNXFourier", ""},
  };
  // Fatal, because the loop below indexes components by table position and a shorter list would
  // run past the end; the order of components must match the table exactly.
  ASSERT_EQ(Window->GetComponentCount(), int(std::size(objects)));
  for (int index = 0; index < int(std::size(objects)); ++index) {
    const TObject& object = objects[index];
    TLockComponent* component = Window->GetComponent(index);
    EXPECT_EQ(component->GetName(), object.Name);
    EXPECT_EQ(component->ClassName(), object.Class) << object.Name;
    // Components with no parent (the non-visual chain pieces) compare their host as the empty
    // string.
    TLockComponent* host = component->HasParent() ? component->GetParentComponent() : nullptr;
    EXPECT_EQ(host ? host->GetName() : std::string(), object.Host) << object.Name;
  }

  struct TValue {
    const char *Path, *Property;
    std::string Expected;
  };
  // Each entry is compared through ValueText, so numbers, flags and enumeration names are all
  // written as text here.
  const TValue values[] = {
      {"fmMain", "Caption", "Veltrano"},
      {"fmMain", "Left", "100"},
      {"fmMain", "Top", "100"},
      {"fmMain", "Width", "654"},
      {"fmMain", "Height", "423"},
      {"fmMain", "Color", std::to_string(clBtnFace)},
      {"fmMain.Font", "Name", "MS Sans Serif"},
      {"fmMain.Font", "Height", "-11"},
      {"NXWaterfall1", "Align", "alClient"},
      {"NXWaterfall1", "TabOrder", "0"},
      {"NXWaterfall1.Title", "Text", "Analyse spectrale temps réel"},
      {"NXWaterfall1.XAxis.AxisLabel", "Visible", "false"},
      {"NXWaterfall1.XAxis", "Samples", "4096"},
      {"NXWaterfall1.Levels.Axis", "Autoscale", "false"},
      {"NXWaterfall1.Levels.Button", "Enabled", "false"},
      {"NXWaterfall1.Levels.Axis", "Min", "0"},
      {"NXWaterfall1.Levels.Axis", "Max", "1000"},
      {"NXWaterfall1", "Top", "89"},
      {"NXWaterfall1", "Height", "298"},
      {"Panel2", "Align", "alTop"},
      {"Panel2", "Height", "89"},
      {"Panel2", "BevelOuter", "bvLowered"},
      {"Panel2", "TabOrder", "1"},
      {"lblFreq", "Caption", "--.- Hz"},
      {"lblFreq", "Alignment", "taCenter"},
      {"lblFreq", "AutoSize", "false"},
      {"lblFreq", "Left", "184"},
      {"lblFreq", "Width", "77"},
      {"lblFreq", "Color", std::to_string(clBlack)},
      {"lblFreq.Font", "Color", std::to_string(clAqua)},
      {"lblFreq", "Transparent", "false"},
      {"Label1", "Caption", "Source audio"},
      {"Label1.Font", "Style", "<unprintable>"},
      {"Label2", "Caption", "Monitoring"},
      {"Label2", "Top", "43"},
      {"cbEnabled", "Caption", "On / Off"},
      {"cbEnabled", "Checked", "true"},
      {"cbEnabled", "Enabled", "false"},
      {"cbMonitor", "Caption", "Monitoring (vers sortie audio)"},
      {"cbMonitor", "Checked", "false"},
      {"rbAudioIn", "Caption", "Entrée audio"},
      {"rbAudioIn", "Checked", "true"},
      {"rbFileWave", "Caption", "Fichier wav"},
      {"rbFileWave", "Checked", "false"},
      {"rbWhiteNoise", "Caption", "Bruit blanc"},
      {"rbWhiteNoise", "Left", "176"},
      {"edAudioFileName", "FileName", ""},
      {"edAudioFileName", "Left", "336"},
      {"edAudioFileName", "Width", "305"},
      {"btnAudioFileStart", "Caption", "Start"},
      {"btnAudioFileStart", "Left", "592"},
      {"cbAudioInDevices", "Style", "csDropDownList"},
      {"cbAudioInDevices", "Left", "336"},
      {"cbAudioInDevices", "Top", "16"},
      {"Panel1", "Align", "alBottom"},
      {"Panel1", "Height", "36"},
      {"Panel1", "TabOrder", "2"},
      {"cbWFDispGray", "Caption", "Affichage en niveaux de gris"},
      {"tbWFLevelsRange", "Min", "0"},
      {"tbWFLevelsRange", "Max", "1000"},
      {"tbWFLevelsRange", "PositionLeft", "0"},
      {"tbWFLevelsRange", "PositionRight", "1000"},
      {"btnHold", "Caption", "Maintien"},
      {"btnHold", "Down", "false"},
      {"btnHold", "Left", "176"},
      {"KVAudioOut1", "Enabled", "false"},
      {"KVAudioIn1", "Enabled", "false"},
      {"KVAudioIn1.AudioFormat", "SampleRate", "44100"},
      {"KVWavePlayer1", "Enabled", "false"},
      {"KVAudioMixer1.AudioFormat", "Enabled", "true"},
      {"KVAudioMixer1.AudioFormat", "SampleRate", "44100"},
  };
  for (const TValue& value : values)
    EXPECT_EQ(ValueText(*Window, value.Path, value.Property), value.Expected)
        << value.Path << "." << value.Property;
  // The font style set has no text form in ValueText, so bold is checked on the set itself.
  EXPECT_TRUE(Window->Label1->GetFont()->GetStyle().Contains(TFontStyle::fsBold));

  // Events bound by name, and the waterfall's link to the analyser.
  EXPECT_EQ(Window->EventBinding("OnCreate"), "FormCreate");
  EXPECT_EQ(Window->EventBinding("OnCloseQuery"), "FormCloseQuery");
  EXPECT_EQ(Window->EventBinding("OnResize"), "FormResize");
  // The file button's click is bound to the handler named after the noise button, so one handler
  // serves more than one source button.
  EXPECT_EQ(Window->rbFileWave->EventBinding("OnClick"), "rbWhiteNoiseClick");
  EXPECT_EQ(Window->tbWFLevelsRange->EventBinding("OnChange"), "tbWFLevelsRangeChange");
  // Pointer equality: the waterfall reads from the spectrum analyser's first output pin and not
  // from a copy.
  EXPECT_EQ(Waterfall(*Window).GetInputPin()->GetSourcePin(),
            Window->KVSpectrum1->GetOutputPins()->GetAs<TFJDispatchSourcePin>(0).get());
}

TEST_F(MainWindow, TheFormWrittenRightAfterReadingIsTheEmbeddedText) {
  Window = std::make_unique<TfmMain>();
  Window->ReadFormDescription();
  // Reading then writing with nothing in between must give back the embedded text byte for byte.
  EXPECT_EQ(WriteForm(*Window), MainFormText());
}

TEST_F(MainWindow, AMisspeltPropertyFailsNamingLineAndPropertyAndLeavesNothing) {
  std::string text = MainFormText();
  const std::string right = "Caption = \"Maintien\"";
  const std::size_t at = text.find(right);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, right.size(), "Captoin = \"Maintien\"");
  // The error's line is one plus the newlines before the match; a match on the third line has two
  // newlines before it and gives 3.
  const auto line = 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n');
  Window = std::make_unique<TfmMain>();
  try {
    // The read must throw EFormError; reaching the next line means the misspelt name was accepted.
    Window->ReadFormDescription(text);
    FAIL() << "the misspelt property was read";
  } catch (const EFormError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("Line " + std::to_string(line)), std::string::npos) << message;
    EXPECT_NE(message.find("\"Captoin\""), std::string::npos) << message;
  }
  // A failed read leaves no components behind and the named fields stay null.
  EXPECT_EQ(Window->GetComponentCount(), 0);
  EXPECT_EQ(Window->NXWaterfall1, nullptr);
}

TEST_F(MainWindow, OnCreateListsTheDevicesStartsCaptureAndSelectsIt) {
  Create();
  EXPECT_EQ(Window->cbAudioInDevices->Items(),
            (std::vector<std::string>{"Default", "Mic A", "Mic B"}));
  EXPECT_EQ(Window->cbAudioInDevices->GetText(), "Default");
  EXPECT_EQ(Waterfall(*Window).GetTitle()->GetText(), "Entrée audio (temps réel)");
  // The mixer channels are capture, wave player and noise, in that order, as the source button
  // table below also shows.
  EXPECT_EQ(Coefficients(*Window), (std::vector<double>{1, 0, 0}));
  EXPECT_TRUE(Window->KVAudioIn1->GetEnabled());
  EXPECT_TRUE(Window->KVAudioIn1->IsDeviceOpen());
  EXPECT_EQ(Window->lblFreq->GetCaption(), "--.- Hz");
  EXPECT_FALSE(Window->cbMonitor->GetChecked());
  EXPECT_FALSE(Window->KVAudioOut1->GetEnabled());
  EXPECT_EQ(Window->tbWFLevelsRange->GetPositionLeft(), 0);
  EXPECT_EQ(Window->tbWFLevelsRange->GetPositionRight(), 1000);
  EXPECT_EQ(Waterfall(*Window).GetLevels()->GetAxis()->GetMin(), 0);
  EXPECT_EQ(Waterfall(*Window).GetLevels()->GetAxis()->GetMax(), 1000);
  EXPECT_TRUE(Window->cbAudioInDevices->isVisibleTo(Window.get()));
  EXPECT_FALSE(Window->edAudioFileName->isVisibleTo(Window.get()));
  EXPECT_FALSE(Window->btnAudioFileStart->isVisibleTo(Window.get()));
  EXPECT_TRUE(Environment.Dialogs->Errors.empty());
  // The aligned controls fill the client area.
  EXPECT_EQ(Window->Panel2->geometry(), QRect(0, 0, 654, 89));
  EXPECT_EQ(Window->NXWaterfall1->geometry(), QRect(0, 89, 654, 298));
  EXPECT_EQ(Window->Panel1->geometry(), QRect(0, 387, 654, 36));
}

TEST_F(MainWindow, NoCaptionIsCutAndNoControlOverlapsAnotherInItsRow) {
  // The caption width checks depend on this font; with another family the text widths differ and
  // the results mean nothing.
  ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Liberation Sans")))
      << "Liberation Sans is missing: install fonts-liberation2";
  Create();
  for (TPanel* panel : {Window->Panel2, Window->Panel1}) {
    std::vector<TFormControl*> controls;
    for (QObject* child : panel->children())
      if (auto* control = dynamic_cast<TFormControl*>(child)) controls.push_back(control);
    for (TFormControl* control : controls) {
      EXPECT_GE(control->width(), control->TextWidthHint()) << control->GetName();
      // right() is x + width - 1, so strictly below the panel width means the control ends inside
      // the panel.
      EXPECT_LT(control->geometry().right(), panel->width()) << control->GetName();
      EXPECT_EQ(control->font().family(), QStringLiteral("Liberation Sans")) << control->GetName();
      EXPECT_EQ(control->font().pixelSize(), 11) << control->GetName();
      for (TFormControl* other : controls) {
        // The device list and the file edit share one place on purpose.
        const bool sharedPlace =
            (control == Window->edAudioFileName && other == Window->cbAudioInDevices) ||
            (other == Window->edAudioFileName && control == Window->cbAudioInDevices);
        // Each pair is visited from both sides, so the shared place is excused in either order.
        if (other == control || sharedPlace) continue;
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << control->GetName() << " overlaps " << other->GetName();
      }
    }
  }
}

TEST_F(MainWindow, EachSourceButtonSetsTheMixTheTitleAndTheControlsShown) {
  Create();
  struct TCase {
    // A pointer to member lets the table name the button while the window is made only once.
    TRadioButton* TfmMain::*Button;
    std::vector<double> Mix;
    const char* Title;
    bool Devices, File;
  };
  const TCase cases[] = {
      {&TfmMain::rbWhiteNoise, {0, 0, 1}, "Bruit blanc (temps réel)", false, false},
      {&TfmMain::rbFileWave, {0, 1, 0}, "Fichier disque (différé)", false, true},
      {&TfmMain::rbAudioIn, {1, 0, 0}, "Entrée audio (temps réel)", true, false},
  };
  // The cases run in turn on one window, so each click changes the source away from the previous
  // case.
  for (const TCase& item : cases) {
    (Window.get()->*item.Button)->Widget().click();
    EXPECT_TRUE((Window.get()->*item.Button)->GetChecked()) << item.Title;
    EXPECT_EQ(Coefficients(*Window), item.Mix) << item.Title;
    EXPECT_EQ(Waterfall(*Window).GetTitle()->GetText(), item.Title);
    EXPECT_EQ(Window->cbAudioInDevices->isVisibleTo(Window.get()), item.Devices) << item.Title;
    EXPECT_EQ(Window->edAudioFileName->isVisibleTo(Window.get()), item.File) << item.Title;
    EXPECT_EQ(Window->btnAudioFileStart->isVisibleTo(Window.get()), item.File) << item.Title;
    // No file name has been set yet, so Start stays disabled whichever source is chosen.
    EXPECT_FALSE(Window->btnAudioFileStart->GetEnabled()) << "no file yet";
  }
  // Clicking the checked button runs nothing: a weight set by hand stays.
  Window->KVAudioMixer1->GetChannels()->GetItem(0).SetCoefficient(0.5);
  Window->rbAudioIn->Widget().click();
  EXPECT_TRUE(Window->rbAudioIn->GetChecked());
  EXPECT_EQ(Coefficients(*Window), (std::vector<double>{0.5, 0, 0}));
}

// A short stereo tone file.
std::filesystem::path ToneFile() {
  // The tone is 4410 frames at 44100 Hz, which is 0.1 s of sound, so the file ends after a few
  // ticks.
  return SharedFixture("main-window-tone-v1.wav", [](const std::filesystem::path& path) {
    WriteBytes(path,
               WaveFile(PcmFormat(2, 44100, 16), AsBytes(SineSignal(44100, 2, 4410, 1000, 0.5))));
    return true;
  });
}

TEST_F(MainWindow, TheFileControlsFollowTheFileAndThePlayer) {
  Create();
  Window->rbFileWave->Widget().click();
  const std::string file = ToneFile().string();
  const std::string missing = (FixtureFolder() / "no-such-file.wav").string();

  // A name with no file behind it leaves Start disabled and gives the player no file.
  Window->edAudioFileName->SetFileName(missing);
  EXPECT_FALSE(Window->btnAudioFileStart->GetEnabled());
  EXPECT_EQ(Window->KVWavePlayer1->GetFileName(), "");
  Window->edAudioFileName->SetFileName(file);
  // An existing file enables Start and goes straight to the player.
  EXPECT_TRUE(Window->btnAudioFileStart->GetEnabled());
  EXPECT_EQ(Window->KVWavePlayer1->GetFileName(), file);
  Window->edAudioFileName->SetFileName(missing);  // a missing name keeps the player's file
  EXPECT_TRUE(Window->btnAudioFileStart->GetEnabled());
  EXPECT_EQ(Window->KVWavePlayer1->GetFileName(), file);
  Window->edAudioFileName->SetFileName(file);

  // Starting switches the button to Stop and locks the file name while playing.
  Window->btnAudioFileStart->Widget().click();
  EXPECT_EQ(Window->btnAudioFileStart->GetCaption(), "Stop");
  EXPECT_FALSE(Window->edAudioFileName->GetEnabled());
  EXPECT_TRUE(Window->IsWaveFilePlaying());
  EXPECT_TRUE(Window->KVWavePlayer1->GetEnabled());

  // The file ends (0.1 s of it): the player's stop brings the stopped state back. On a loaded
  // machine the player's thread may serve its ticks well after they were given, so the clock runs
  // on, a little at a time, until the player has stopped (a 10 s hang guard).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Window->IsWaveFilePlaying() && std::chrono::steady_clock::now() < deadline) {
    // Each pass gives one tick, runs the jobs posted by the player's stop, then yields briefly so
    // the player's thread can serve the tick; at the deadline the checks below fail instead of
    // hanging.
    Ticks.Tick(1);
    RunPostedJobs();
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  EXPECT_EQ(Window->btnAudioFileStart->GetCaption(), "Start");
  EXPECT_TRUE(Window->edAudioFileName->GetEnabled());
  EXPECT_FALSE(Window->IsWaveFilePlaying());

  // Leaving the file source while playing stops the player.
  Window->btnAudioFileStart->Widget().click();
  ASSERT_TRUE(Window->IsWaveFilePlaying());
  Window->rbAudioIn->Widget().click();
  // The player is disabled at once by the source change, while the caption and edit state are
  // checked only after the posted jobs have run.
  EXPECT_FALSE(Window->KVWavePlayer1->GetEnabled());
  RunPostedJobs();
  EXPECT_EQ(Window->btnAudioFileStart->GetCaption(), "Start");
  EXPECT_TRUE(Window->edAudioFileName->GetEnabled());
  EXPECT_FALSE(Window->IsWaveFilePlaying());
  EXPECT_TRUE(Environment.Dialogs->Errors.empty());
}

TEST_F(MainWindow, TheLabelShowsChannelZerosFrequencyWithTwoDecimals) {
  Create();
  struct TCase {
    char Separator;
    int Channel;
    double Frequency;
    const char* Shown;
  };
  // Channel 1 is ignored, so the label keeps the previous "1234.57 Hz"; the exact tie 1378.125
  // must show as 1378.13, so halves round upward rather than to even.
  const TCase cases[] = {
      {'.', 0, 1234.567, "1234.57 Hz"}, {'.', 1, 99.0, "1234.57 Hz"},
      {',', 0, 1234.567, "1234,57 Hz"}, {'.', 0, 1378.125, "1378.13 Hz"},
      {'.', 0, 0.0, "0.00 Hz"},         {'.', 0, 21963.8671875, "21963.87 Hz"},
  };
  // The process-wide separator is saved here and restored after the loop; the checks inside are
  // non-fatal, so the restore still runs.
  const char separator = GetDecimalSeparator();
  for (const TCase& item : cases) {
    SetDecimalSeparator(item.Separator);
    // The spectrum's frequency handler is called directly, so no clock has to run for the label to
    // change.
    Window->KVSpectrum1->GetOnFrequencyResult()(Window->KVSpectrum1, item.Channel, item.Frequency,
                                                22050);
    EXPECT_EQ(Window->lblFreq->GetCaption(), item.Shown) << item.Frequency;
  }
  SetDecimalSeparator(separator);
}

TEST_F(MainWindow, TheBottomControlsReachTheWaterfallAndTheOutput) {
  Create();
  TNXWaterfall& waterfall = Waterfall(*Window);
  // The slider's two positions become the level axis minimum and maximum: 200 and 800 here.
  Window->tbWFLevelsRange->SetPositionLeft(200);
  Window->tbWFLevelsRange->SetPositionRight(800);
  EXPECT_EQ(waterfall.GetLevels()->GetAxis()->GetMin(), 200);
  EXPECT_EQ(waterfall.GetLevels()->GetAxis()->GetMax(), 800);

  // Each click toggles the setting, so a second click must bring the previous state back.
  Window->cbWFDispGray->Widget().click();
  EXPECT_TRUE(waterfall.GetLevels()->GetGrayScale());
  Window->cbWFDispGray->Widget().click();
  EXPECT_FALSE(waterfall.GetLevels()->GetGrayScale());

  Window->btnHold->Widget().click();
  EXPECT_TRUE(Window->btnHold->GetDown());
  EXPECT_TRUE(waterfall.GetHold());
  Window->btnHold->Widget().click();
  EXPECT_FALSE(waterfall.GetHold());

  // Monitoring turns the audio output component on and off directly.
  Window->cbMonitor->Widget().click();
  EXPECT_TRUE(Window->KVAudioOut1->GetEnabled());
  Window->cbMonitor->Widget().click();
  EXPECT_FALSE(Window->KVAudioOut1->GetEnabled());
  EXPECT_TRUE(Environment.Dialogs->Errors.empty());
}

// The level scale's caption is no button on this window: a click there opens no dialog.
TEST_F(MainWindow, TheLevelCaptionOpensNothing) {
  Create();
  Window->show();
  RunPostedJobs();
  TNXWaterfall& waterfall = Waterfall(*Window);
  // Grabbing paints the waterfall, which gives the level scale a drawing rectangle to aim at.
  waterfall.grab();  // lays the display out
  int opened = 0;
  // The dialog factory is swapped for one that only counts calls; the previous one is kept to be
  // put back after the click.
  const auto previous = SetWaterfallPropertiesFactory([&](TNXWaterfall&, int, int) {
    ++opened;
    return std::unique_ptr<QDialog>();
  });
  const TRect scale = waterfall.GetLevels()->GetDrawRect();
  ASSERT_GT(scale.Right - scale.Left, 0);
  // Six pixels in from the scale's right edge, halfway down, where the caption is drawn.
  const QPoint caption(scale.Right - 6, (scale.Top + scale.Bottom) / 2);
  QTest::mouseMove(&waterfall, caption);
  // Hovering must not show the label's button either.
  EXPECT_FALSE(waterfall.GetLevels()->GetLabelButtonShown());
  QTest::mouseClick(&waterfall, Qt::LeftButton, {}, caption);
  SetWaterfallPropertiesFactory(previous);
  EXPECT_EQ(opened, 0);
}

TEST_F(MainWindow, ACaptureFailingAtStartIsShownOnceTheWindowIsUpAndTheCaptureStaysSelected) {
  // Every capture device open fails from here on, including the one the create handler makes.
  Environment.Backend().SetFailure(EFakeWaveCall::Open, MMSYSERR_NODRIVER);
  Create();
  // The failure is held back while the window is not yet shown.
  EXPECT_TRUE(Environment.Dialogs->Errors.empty()) << "shown before the window";
  EXPECT_EQ(Coefficients(*Window), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(Waterfall(*Window).GetTitle()->GetText(), "Entrée audio (temps réel)");
  EXPECT_TRUE(Window->cbAudioInDevices->isVisibleTo(Window.get()));
  EXPECT_FALSE(Window->edAudioFileName->isVisibleTo(Window.get()));
  Window->show();
  // Showing the window and running posted jobs delivers the held error once.
  RunPostedJobs();
  EXPECT_EQ(Environment.Dialogs->Errors,
            (std::vector<std::string>{"Can't open audio device. - 6 - 6"}));
  Window->hide();
  // Hiding and showing again must not repeat it.
  Window->show();
  RunPostedJobs();
  EXPECT_EQ(Environment.Dialogs->Errors.size(), 1u);
}

TEST_F(MainWindow, AFailingDeviceChangeShowsNothingAndLeavesCaptureStopped) {
  Create();
  ASSERT_TRUE(Window->KVAudioIn1->IsDeviceOpen());
  Environment.Backend().SetFailure(EFakeWaveCall::Open, MMSYSERR_NODRIVER);
  // Qt emits activated only on user choice, so the index is set and the signal emitted by hand, as
  // a user's pick would.
  Window->cbAudioInDevices->SetItemIndex(2);
  emit Window->cbAudioInDevices->Widget().activated(2);
  // A failed device change shows no error and leaves the capture closed.
  EXPECT_TRUE(Environment.Dialogs->Errors.empty());
  EXPECT_FALSE(Window->KVAudioIn1->IsDeviceOpen());
  // Another device, once it can open, starts the capture again.
  Environment.Backend().SetFailure(EFakeWaveCall::Open, MMSYSERR_NOERROR);
  Window->cbAudioInDevices->SetItemIndex(1);
  emit Window->cbAudioInDevices->Widget().activated(1);
  EXPECT_TRUE(Window->KVAudioIn1->IsDeviceOpen());
}

TEST_F(MainWindow, AFailingFileStartShowsItsErrorAndThePlayingState) {
  Create();
  const std::filesystem::path broken = FixtureFolder() / "main-window-not-a-wave.wav";
  // Ten bytes that cannot be a wave file; the file exists, so Start is enabled.
  WriteBytes(broken, TBytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  Window->rbFileWave->Widget().click();
  Window->edAudioFileName->SetFileName(broken.string());
  ASSERT_TRUE(Window->btnAudioFileStart->GetEnabled());
  Window->btnAudioFileStart->Widget().click();
  // The start error is shown once, yet the window still goes to its playing state.
  ASSERT_EQ(Environment.Dialogs->Errors.size(), 1u);
  EXPECT_FALSE(Environment.Dialogs->Errors[0].empty());
  EXPECT_EQ(Window->btnAudioFileStart->GetCaption(), "Stop");
  EXPECT_FALSE(Window->edAudioFileName->GetEnabled());
  EXPECT_TRUE(Window->IsWaveFilePlaying());
  // Stop brings the stopped state back.
  Window->btnAudioFileStart->Widget().click();
  EXPECT_EQ(Window->btnAudioFileStart->GetCaption(), "Start");
  EXPECT_TRUE(Window->edAudioFileName->GetEnabled());
}

// The program's own poster while it lives: posted jobs run from Qt's event loop, and one that
// raises reaches the error box.
class TScopedQtPoster {
 public:
  // The previous poster is kept so the destructor can restore it.
  TScopedQtPoster() : FPrevious(SetMainThreadPoster(std::make_shared<TQtMainThreadPoster>())) {}
  ~TScopedQtPoster() {
    // Jobs already posted through the Qt poster run before the previous poster comes back, so none
    // is left behind on the loop.
    QCoreApplication::processEvents();
    SetMainThreadPoster(FPrevious);
  }

 private:
  std::shared_ptr<IMainThreadPoster> FPrevious;
};

// Handles events until `done` holds; false after 10 s (a watchdog, not a timing).
bool ProcessEventsUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is checked before the deadline on every pass, so a condition that already holds
  // returns true at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs the chain's clocks 100 ms at a time until the waterfall has gained rows.
bool WaterfallGrows(TfmMain& window, TNXManualTickSource& ticks) {
  TNXWaterfall& waterfall = Waterfall(window);
  // Buffered input is taken in before counting, so rows already waiting are not counted as growth.
  waterfall.ProcessInputBuffers();
  const int before = waterfall.GetRowCount();
  return ProcessEventsUntil([&] {
    // Each poll gives 100 ticks and takes in the new buffers before reading the row count.
    ticks.Tick(100);
    waterfall.ProcessInputBuffers();
    return waterfall.GetRowCount() > before;
  });
}

// A capture device unplugged while the noise is shown: the chain no longer waits for the capture,
// so the noise goes on; the failure is shown once and the capture is stopped. Coming back to the
// capture source tries the device again.
TEST_F(MainWindow, AnUnpluggedCaptureIsShownOnceAndTheOtherSourcesGoOn) {
  // Declared first, so the error posted from the capture's thread reaches the event loop and the
  // error box.
  TScopedQtPoster poster;
  Create();
  Window->show();
  // With noise shown the capture stays enabled and running alongside it.
  Window->rbWhiteNoise->Widget().click();
  ASSERT_TRUE(Window->KVAudioIn1->GetEnabled());
  // Every transfer now fails with code 19, and the fake device is pushed forward 1024 frames so
  // the failure happens on the capture's side.
  Environment.Backend().SetFailure(EFakeWaveCall::Transfer, 19);
  ASSERT_TRUE(Environment.Backend().Advance(1024));
  // The error arrives only through the event loop, so events are handled until it shows, with a 10
  // s limit.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Environment.Dialogs->Errors.empty(); }));
  EXPECT_EQ(Environment.Dialogs->Errors,
            (std::vector<std::string>{"Audio device stopped working. - 19 - 13"}));
  EXPECT_FALSE(Window->KVAudioIn1->GetEnabled());
  EXPECT_EQ(Environment.Backend().OpenCount(), 0u);
  // The noise keeps reaching the waterfall after the capture has stopped.
  EXPECT_TRUE(WaterfallGrows(*Window, Ticks));

  Environment.Backend().SetFailure(EFakeWaveCall::Transfer, MMSYSERR_NOERROR);
  // Choosing the capture source again opens the device anew, and no second error appears.
  Window->rbAudioIn->Widget().click();
  EXPECT_TRUE(Window->KVAudioIn1->GetEnabled());
  EXPECT_TRUE(Window->KVAudioIn1->IsDeviceOpen());
  EXPECT_EQ(Coefficients(*Window), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(Environment.Dialogs->Errors.size(), 1u);
}

// A failure while the window shuts the chain down (a capture whose reset fails) goes to the error
// hook; everything else is still stopped and freed, and the window goes.
TEST_F(MainWindow, ClosingWhileTheCaptureResetFailsReportsItAndStopsEverything) {
  Create();
  Window->show();
  // Collects what goes to the error hook while the window shuts down.
  TDroppedErrors dropped;
  // The capture's reset fails with code 5 while the chain is stopped.
  Environment.Backend().SetFailure(EFakeWaveCall::Reset, 5);
  // Closing still returns true despite the failure.
  EXPECT_TRUE(Window->close());
  Window.reset();
  EXPECT_EQ(fmMain, nullptr);
  EXPECT_EQ(TNXClockGen::LiveCount(), 0);
  EXPECT_EQ(Environment.Backend().OpenCount(), 0u);
  // The hook line names the shutdown step before the device message.
  EXPECT_THAT(dropped.Lines(),
              testing::Contains("KVShutDownComponents: Can't restart audio device. - 5 - 5"));
}

// Destroying the window stops and frees the chain first, so no producer thread can deliver
// into a waterfall that is going: by the time the first widget goes, no clock runs and no
// device is open.
TEST_F(MainWindow, DestroyingTheWindowStopsTheChainBeforeTheWidgetsGo) {
  Create();
  Window->show();
  Window->cbMonitor->Widget().click();
  // The starting values cannot pass the checks, so a handler that never ran shows up as a failure.
  int componentsLeft = -1, clocksLeft = -1;
  std::size_t devicesOpen = 99;
  // The handler runs while the waterfall is being destroyed, and records what is still alive at
  // that moment.
  QObject::connect(Window->NXWaterfall1, &QObject::destroyed, [&] {
    componentsLeft = 0;
    for (const char* name : {"KVSpectrum1", "KVAudioOut1", "KVAudioIn1", "NXRandomGen1",
                             "KVRealToAudioRandomGen1", "KVWavePlayer1", "KVAudioMixer1"})
      componentsLeft += fmMain->FindComponent(name) != nullptr;
    clocksLeft = TNXClockGen::LiveCount();
    devicesOpen = Environment.Backend().OpenCount();
  });
  Window.reset();
  EXPECT_EQ(componentsLeft, 0);
  EXPECT_EQ(clocksLeft, 0);
  EXPECT_EQ(devicesOpen, 0u);
  // The global window pointer is cleared once destruction is over.
  EXPECT_EQ(fmMain, nullptr);
}

TEST_F(MainWindow, ClosingStopsThePlayerAndAlwaysCloses) {
  Create();
  Window->rbFileWave->Widget().click();
  Window->edAudioFileName->SetFileName(ToneFile().string());
  Window->btnAudioFileStart->Widget().click();
  ASSERT_TRUE(Window->KVWavePlayer1->GetEnabled());
  Window->show();
  // Closing while the player runs is never refused.
  EXPECT_TRUE(Window->close());
  // The player is stopped at once, while the caption comes back only after the posted jobs run.
  EXPECT_FALSE(Window->KVWavePlayer1->GetEnabled());
  RunPostedJobs();
  EXPECT_EQ(Window->btnAudioFileStart->GetCaption(), "Start");
}

}  // namespace

namespace {

// The program's own error box, answered from the event loop as soon as it shows.
TEST(VeltranoDialogs, TheErrorBoxIsTitledVeltranoWithAnErrorIconAndOk) {
  TVeltranoDialogs dialogs;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  // Polls every 10 ms for a visible message box and reads its title, text, icon and buttons before
  // accepting it.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    // All top-level widgets are scanned, because the box is not reachable from the dialogs object.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      box->accept();
    }
  });
  closer.start(10);
  // The checks below read what the timer recorded, so the box has been shown and accepted by the
  // time ShowError returns.
  dialogs.ShowError(nullptr, "Can't open audio device. - 6 - 6");
  EXPECT_EQ(title, QStringLiteral("Veltrano"));
  EXPECT_EQ(text, QStringLiteral("Can't open audio device. - 6 - 6"));
  EXPECT_EQ(icon, QMessageBox::Critical);
  // Ok must be the only button offered.
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

}  // namespace
