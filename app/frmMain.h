// The main window: its form description creates and links the whole chain (the waterfall, the
// controls around it and the audio components), and its handlers steer the chain: the source
// (capture, wave file or noise) by the mixer's coefficients, the capture device, the wave
// file's start and stop, monitoring, the waterfall's hold, grey levels and level range, and the
// dominant frequency of channel 0 in lblFreq.
//
// Life: the constructor registers the handlers by name and sets fmMain; ReadFormDescription
// reads the form (the embedded one by default) and finds the named controls and components;
// DoCreate widens the text controls that their captions need (see WidenTextControls) and runs
// OnCreate. Create() does all three, as the program does. The destructor first
// shuts the chain down (non-visual components stopped and freed, the last created first, so
// every device, clock and processing thread is joined), then frees the widgets.
//
// Errors: a handler that raises shows the application's error box through the display dialogs
// (DisplayDialogs().ShowError). A capture that cannot start in OnCreate is shown once the
// window is visible, after the rest of OnCreate ran. A failing capture-device change is
// dropped (it reaches only the runtime's error hook). A capture device that stops working is
// shown by the application's poster (the capture reports it on the GUI thread); coming back to
// the capture source from another one starts a stopped capture again.
//
// GUI thread only. The frequency report and the player's stop reach the handlers through the
// main-thread executor.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "FormControls.h"

class TKVSpectrum;
class TKVAudioOut;
class TKVAudioIn;
class TNXRandomGen;
class TKVRealToAudio;
class TKVWavePlayer;
class TKVAudioMixer;
class TNXFourier;
class TNXWaterfall;

using TCloseQueryEvent = std::function<void(TLockComponent* sender, bool& canClose)>;

// The form description embedded in the program.
std::string MainFormText();

// Registers everything the main window's form creates by name: the audio chain, the waterfall
// and the window's controls.
void RegisterMainFormClasses();

class TfmMain : public TFormControl {
 public:
  explicit TfmMain(TLockComponent* owner = nullptr);
  ~TfmMain() override;
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The window as the program makes it: read from the embedded form, OnCreate run.
  static std::unique_ptr<TfmMain> Create();
  void ReadFormDescription(const std::string& text = MainFormText());
  void DoCreate();

  void SetOnCreate(TNotifyEvent value) { OnCreate = std::move(value); }
  void SetOnCloseQuery(TCloseQueryEvent value) { OnCloseQuery = std::move(value); }
  TNotifyEvent OnCreate;
  TCloseQueryEvent OnCloseQuery;

  bool IsWaveFilePlaying() const { return WaveFilePlaying; }
  // The text the window shows for a frequency: two decimals in the runtime's separator + " Hz".
  static std::string FrequencyText(double frequency);

  // Handlers, bound by name from the form.
  void FormCreate(TLockComponent* sender);
  void FormCloseQuery(TLockComponent* sender, bool& canClose);
  void FormResize(TLockComponent* sender);
  void rbWhiteNoiseClick(TLockComponent* sender);
  void btnAudioFileStartClick(TLockComponent* sender);
  void KVWavePlayer1Stop(TLockComponent* sender);
  void edAudioFileNameChange(TLockComponent* sender);
  void cbAudioInDevicesChange(TLockComponent* sender);
  void cbEnabledClick(TLockComponent* sender);
  void cbMonitorClick(TLockComponent* sender);
  void cbWFDispGrayClick(TLockComponent* sender);
  void tbWFLevelsRangeChange(TLockComponent* sender);
  void btnHoldClick(TLockComponent* sender);
  void KVSpectrum1FrequencyResult(TLockComponent* sender, int channel, double frequency,
                                  double maxFrequency);

  // The form's objects, found by name after reading.
  TNXWaterfall* NXWaterfall1 = nullptr;
  TPanel* Panel2 = nullptr;
  TLabel* lblFreq = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TCheckBox* cbEnabled = nullptr;
  TCheckBox* cbMonitor = nullptr;
  TRadioButton* rbAudioIn = nullptr;
  TAdvFileNameEdit* edAudioFileName = nullptr;
  TRadioButton* rbFileWave = nullptr;
  TRadioButton* rbWhiteNoise = nullptr;
  TButton* btnAudioFileStart = nullptr;
  TComboBox* cbAudioInDevices = nullptr;
  TPanel* Panel1 = nullptr;
  TCheckBox* cbWFDispGray = nullptr;
  TAdvRangeSlider* tbWFLevelsRange = nullptr;
  TAdvGlowButton* btnHold = nullptr;
  TKVSpectrum* KVSpectrum1 = nullptr;
  TKVAudioOut* KVAudioOut1 = nullptr;
  TKVAudioIn* KVAudioIn1 = nullptr;
  TNXRandomGen* NXRandomGen1 = nullptr;
  TKVRealToAudio* KVRealToAudioRandomGen1 = nullptr;
  TKVWavePlayer* KVWavePlayer1 = nullptr;
  TKVAudioMixer* KVAudioMixer1 = nullptr;
  TNXFourier* NXFourier1 = nullptr;

 protected:
  void ApplyCaption() override;  // the window's title
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void RegisterHandlers();
  void FindFields();
  void UpdateAudioInDevices();
  void SelectAudioInDevice(const std::string& name);
  // Runs `handler`; what it raises goes to the error box.
  void Guarded(const std::function<void()>& handler);
  void ShowError(const std::string& message);
  void ShowPendingError();
  // Places the aligned controls: top and bottom ones at their edges in form order, the
  // client one in what remains.
  void LayoutAlignedControls();
  // Widens every text control to its text's width; a control to its right in the same row that
  // it now reaches moves by the growth (one without text shrinks from the left instead).
  void WidenTextControls(QWidget& host);
  void ShutDown();

  bool WaveFilePlaying = false;
  // The capture was the chosen source at the last choice; the form starts with it, and OnCreate
  // starts the capture itself.
  bool FCaptureChosen = true;
  bool FShutDown = false;
  std::optional<std::string> FPendingError;
};

// The one main window while it lives; null otherwise.
extern TfmMain* fmMain;
