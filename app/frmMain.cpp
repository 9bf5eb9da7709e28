/*
 * Implements the main window, a TFormControl whose children come from a form description stored as
 * a Qt resource. Create reads that description, binds each named field, lays out the aligned
 * children, widens text controls on the top-level panels and fires OnCreate. Handlers are
 * registered by name and each runs inside Guarded, so an exception ends in the error box. The
 * radio buttons choose the analysed source by setting the mixer's three channel weights and the
 * waterfall title. The destructor calls ShutDown, which shuts the components down once and nulls
 * every field.
 */
#include "frmMain.h"

#include <QCloseEvent>
#include <QFile>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "Exceptions.h"
#include "Form.h"
#include "KVAudioChain.h"
#include "KVAudioIn.h"
#include "KVAudioMixer.h"
#include "KVAudioOut.h"
#include "KVRealToAudio.h"
#include "KVSpectrum.h"
#include "KVWavePlayer.h"
#include "NXDisplayDialogs.h"
#include "NXFourier.h"
#include "NXNumberFormat.h"
#include "NXRandomGen.h"
#include "NXWaterfall.h"
#include "NXWaterfallPropertiesFormUnit.h"

// Set in the constructor and cleared in the destructor, but only while it still points to the
// window being destroyed.
TfmMain* fmMain = nullptr;

std::string MainFormText() {
  QFile file(QStringLiteral(":/frmMain.vform"));
  // A missing resource raises instead of yielding an empty form.
  if (!file.open(QIODevice::ReadOnly)) throw Exception("The main form description is missing");
  return file.readAll().toStdString();
}

// The component classes are registered before any form that names them is read.
void RegisterMainFormClasses() {
  KVRegisterAudioChain();
  NXRegisterWaterfall();
  NXRegisterWaterfallPropertiesDialog();
  RegisterFormControls();
  RegisterClasses({&TfmMain::StaticClassInfo()});
}

namespace {

// VCL's FileExists: a file (not a folder) of that name exists. Never raises.
bool FileExists(const std::string& name) {
  std::error_code error;
  // An empty name is false without touching the file system. With the error_code overload a
  // missing or unreadable path yields false instead of throwing.
  return !name.empty() && std::filesystem::is_regular_file(name, error);
}

template <class T>
T* Field(TLockComponent& root, std::string_view name) {
  // A missing name and a component of another type both give null, and both raise with the name.
  auto* field = dynamic_cast<T*>(root.FindComponent(name));
  if (!field) throw Exception("The form has no " + std::string(name));
  return field;
}

}  // namespace

TfmMain::TfmMain(TLockComponent* owner) : TFormControl(owner) {
  fmMain = this;
  SetName("fmMain");
  RegisterHandlers();
}

TfmMain::~TfmMain() {
  // ShutDown runs first in the destructor, while the form's components still exist.
  ShutDown();
  if (fmMain == this) fmMain = nullptr;
}

const TClassInfo& TfmMain::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TfmMain>("TfmMain", TFormControl::StaticClassInfo())
                                     .Event("OnCreate", &TfmMain::SetOnCreate)
                                     .Event("OnCloseQuery", &TfmMain::SetOnCloseQuery)
                                     .Build();
  return info;
}

// The order matters: the fields only exist after the form is read, and OnCreate's handler uses
// them.
std::unique_ptr<TfmMain> TfmMain::Create() {
  auto window = std::make_unique<TfmMain>();
  window->ReadFormDescription();
  window->DoCreate();
  return window;
}

void TfmMain::ReadFormDescription(const std::string& text) {
  ReadForm(text, *this);
  FindFields();
  LayoutAlignedControls();
}

void TfmMain::DoCreate() {
  // The form's sizes were made for another font: no caption may be cut in the mapped one.
  for (QObject* child : children())
    if (auto* host = dynamic_cast<TPanel*>(child)) WidenTextControls(*host);
  if (OnCreate) OnCreate(this);
}

void TfmMain::RegisterHandlers() {
  // Wraps a member handler in a TNotifyEvent that runs it through Guarded, so its exception shows
  // the error box with the window as owner and the Qt event returns normally.
  const auto notify = [this](void (TfmMain::*handler)(TLockComponent*)) {
    return TNotifyEvent(
        [this, handler](TLockComponent* sender) { Guarded([&] { (this->*handler)(sender); }); });
  };
  RegisterHandler("FormCreate", notify(&TfmMain::FormCreate));
  RegisterHandler("FormResize", notify(&TfmMain::FormResize));
  RegisterHandler("rbWhiteNoiseClick", notify(&TfmMain::rbWhiteNoiseClick));
  RegisterHandler("btnAudioFileStartClick", notify(&TfmMain::btnAudioFileStartClick));
  RegisterHandler("KVWavePlayer1Stop", notify(&TfmMain::KVWavePlayer1Stop));
  RegisterHandler("edAudioFileNameChange", notify(&TfmMain::edAudioFileNameChange));
  RegisterHandler("cbAudioInDevicesChange", notify(&TfmMain::cbAudioInDevicesChange));
  RegisterHandler("cbEnabledClick", notify(&TfmMain::cbEnabledClick));
  RegisterHandler("cbMonitorClick", notify(&TfmMain::cbMonitorClick));
  RegisterHandler("cbWFDispGrayClick", notify(&TfmMain::cbWFDispGrayClick));
  RegisterHandler("tbWFLevelsRangeChange", notify(&TfmMain::tbWFLevelsRangeChange));
  RegisterHandler("btnHoldClick", notify(&TfmMain::btnHoldClick));
  RegisterHandler("FormCloseQuery",
                  TCloseQueryEvent([this](TLockComponent* sender, bool& canClose) {
                    Guarded([&] { FormCloseQuery(sender, canClose); });
                  }));
  RegisterHandler(
      "KVSpectrum1FrequencyResult",
      TKVFrequencyEvent(
          [this](TLockComponent* sender, int channel, double frequency, double maxFrequency) {
            Guarded([&] { KVSpectrum1FrequencyResult(sender, channel, frequency, maxFrequency); });
          }));
}

void TfmMain::FindFields() {
  NXWaterfall1 = Field<TNXWaterfall>(*this, "NXWaterfall1");
  Panel2 = Field<TPanel>(*this, "Panel2");
  lblFreq = Field<TLabel>(*this, "lblFreq");
  Label1 = Field<TLabel>(*this, "Label1");
  Label2 = Field<TLabel>(*this, "Label2");
  cbEnabled = Field<TCheckBox>(*this, "cbEnabled");
  cbMonitor = Field<TCheckBox>(*this, "cbMonitor");
  rbAudioIn = Field<TRadioButton>(*this, "rbAudioIn");
  edAudioFileName = Field<TAdvFileNameEdit>(*this, "edAudioFileName");
  rbFileWave = Field<TRadioButton>(*this, "rbFileWave");
  rbWhiteNoise = Field<TRadioButton>(*this, "rbWhiteNoise");
  btnAudioFileStart = Field<TButton>(*this, "btnAudioFileStart");
  cbAudioInDevices = Field<TComboBox>(*this, "cbAudioInDevices");
  Panel1 = Field<TPanel>(*this, "Panel1");
  cbWFDispGray = Field<TCheckBox>(*this, "cbWFDispGray");
  tbWFLevelsRange = Field<TAdvRangeSlider>(*this, "tbWFLevelsRange");
  btnHold = Field<TAdvGlowButton>(*this, "btnHold");
  KVSpectrum1 = Field<TKVSpectrum>(*this, "KVSpectrum1");
  KVAudioOut1 = Field<TKVAudioOut>(*this, "KVAudioOut1");
  KVAudioIn1 = Field<TKVAudioIn>(*this, "KVAudioIn1");
  NXRandomGen1 = Field<TNXRandomGen>(*this, "NXRandomGen1");
  KVRealToAudioRandomGen1 = Field<TKVRealToAudio>(*this, "KVRealToAudioRandomGen1");
  KVWavePlayer1 = Field<TKVWavePlayer>(*this, "KVWavePlayer1");
  KVAudioMixer1 = Field<TKVAudioMixer>(*this, "KVAudioMixer1");
  NXFourier1 = Field<TNXFourier>(*this, "NXFourier1");
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TfmMain::FormCreate(TLockComponent*) {
  // The device list is filled before the capture starts.
  UpdateAudioInDevices();
  // A capture that cannot start must not skip the source selection: the window would name the
  // capture while the mix kept its default weights. The error is shown once the window is up.
  try {
    KVAudioIn1->SetEnabled(true);
  } catch (const std::exception& error) {
    FPendingError = error.what();
    // Before the window is shown, the error waits in FPendingError for showEvent.
    if (isVisible()) ShowPendingError();
  }
  // The sender is unused. This applies the checked source's weights, title and visibilities.
  rbWhiteNoiseClick(rbAudioIn);
}

void TfmMain::UpdateAudioInDevices() {
  cbAudioInDevices->ClearItems();
  std::vector<std::string> devices;
  KVAudioIn1->GetDevice()->GetDeviceList(devices);
  for (const std::string& device : devices) cbAudioInDevices->AddItem(device);
  // Default is inserted at index 0 after the devices and selected. SetItemIndex fires no OnChange,
  // because only user picks do.
  cbAudioInDevices->InsertItem(0, "Default");
  cbAudioInDevices->SetItemIndex(0);
}

void TfmMain::cbAudioInDevicesChange(TLockComponent*) {
  SelectAudioInDevice(cbAudioInDevices->GetText());
}

void TfmMain::SelectAudioInDevice(const std::string& name) {
  // A device that cannot open leaves the capture stopped until another one is chosen.
  try {
    // The capture is stopped before the name changes so that Start opens the new device.
    KVAudioIn1->Stop();
    KVAudioIn1->GetDevice()->SetDeviceName(name);
    KVAudioIn1->Start();
  } catch (...) {
    ReportDroppedException("TfmMain::SelectAudioInDevice");
  }
}

void TfmMain::rbWhiteNoiseClick(TLockComponent*) {
  cbAudioInDevices->SetVisible(rbAudioIn->GetChecked());
  edAudioFileName->SetVisible(rbFileWave->GetChecked());
  btnAudioFileStart->SetVisible(rbFileWave->GetChecked());
  // The start button follows the player's current file, not the text in the edit.
  btnAudioFileStart->SetEnabled(FileExists(KVWavePlayer1->GetFileName()));
  // The player's stop event puts the flag, the caption and the edit back.
  if (WaveFilePlaying) KVWavePlayer1->Stop();

  struct TSource {
    TRadioButton* Button;
    double Capture, File, Noise;
    const char* Title;
  };
  // The weights are one-hot over mixer channels 0 capture, 1 file and 2 noise. Example: with
  // rbFileWave checked the channels get 0, 1 and 0, and the title names the disk file.
  const TSource sources[] = {{rbAudioIn, 1, 0, 0, "Entrée audio (temps réel)"},
                             {rbFileWave, 0, 1, 0, "Fichier disque (différé)"},
                             {rbWhiteNoise, 0, 0, 1, "Bruit blanc (temps réel)"}};
  const auto checked =
      std::find_if(std::begin(sources), std::end(sources),
                   [](const TSource& source) { return source.Button->GetChecked(); });
  // With no radio button checked, the mixer, the title and the capture state are left as they are.
  if (checked == std::end(sources)) return;
  auto& channels = *KVAudioMixer1->GetChannels();
  channels.GetItem(0).SetCoefficient(checked->Capture);
  channels.GetItem(1).SetCoefficient(checked->File);
  channels.GetItem(2).SetCoefficient(checked->Noise);
  NXWaterfall1->GetTitle()->SetText(checked->Title);

  // A capture stopped by a failure (a device unplugged, or one that did not open) is tried again
  // when the user comes back to it; a failure then reaches the error box.
  const bool captureChosen = checked->Button == rbAudioIn;
  // Only a change from another source to the capture restarts a stopped capture. Clicking the
  // capture again while it is already chosen does not retry it.
  const bool backToCapture = captureChosen && !FCaptureChosen;
  FCaptureChosen = captureChosen;
  if (backToCapture && !KVAudioIn1->GetEnabled()) KVAudioIn1->Start();
}

void TfmMain::edAudioFileNameChange(TLockComponent*) {
  const std::string name = edAudioFileName->GetFileName();
  // Only an existing file replaces the player's file; otherwise the player keeps its previous one.
  if (FileExists(name)) {
    KVWavePlayer1->Stop();
    KVWavePlayer1->SetFileName(name);
  }
  btnAudioFileStart->SetEnabled(FileExists(KVWavePlayer1->GetFileName()));
}

void TfmMain::btnAudioFileStartClick(TLockComponent*) {
  const std::string caption = btnAudioFileStart->GetCaption();
  // The caption is the playing state. Any caption other than Start or Stop does nothing.
  if (caption == "Start") {
    if (!FileExists(edAudioFileName->GetFileName())) return;
    // The window shows the playing state whether or not the start succeeded; a failure then
    // reaches the error box.
    std::exception_ptr failure;
    try {
      KVWavePlayer1->Start();
    } catch (...) {
      failure = std::current_exception();
    }
    edAudioFileName->SetEnabled(false);
    WaveFilePlaying = true;
    btnAudioFileStart->SetCaption("Stop");
    // Rethrown once the window shows playing, so Guarded reports it.
    if (failure) std::rethrow_exception(failure);
  } else if (caption == "Stop") {
    btnAudioFileStart->SetCaption("Start");
    WaveFilePlaying = false;
    edAudioFileName->SetEnabled(true);
    // The window's state is reset before the player stops, in case its stop event fires. That
    // event only sets the same values again.
    KVWavePlayer1->Stop();
  }
}

void TfmMain::KVWavePlayer1Stop(TLockComponent*) {
  btnAudioFileStart->SetCaption("Start");
  edAudioFileName->SetEnabled(true);
  WaveFilePlaying = false;
}

void TfmMain::cbMonitorClick(TLockComponent*) {
  KVAudioOut1->SetEnabled(cbMonitor->GetChecked());
}

void TfmMain::btnHoldClick(TLockComponent*) {
  NXWaterfall1->SetHold(btnHold->GetDown());
}

void TfmMain::cbWFDispGrayClick(TLockComponent*) {
  NXWaterfall1->GetLevels()->SetGrayScale(cbWFDispGray->GetChecked());
}

void TfmMain::tbWFLevelsRangeChange(TLockComponent*) {
  NXWaterfall1->GetLevels()->GetAxis()->SetMin(tbWFLevelsRange->GetPositionLeft());
  NXWaterfall1->GetLevels()->GetAxis()->SetMax(tbWFLevelsRange->GetPositionRight());
}

void TfmMain::KVSpectrum1FrequencyResult(TLockComponent*, int channel, double frequency, double) {
  // Only channel 0 is shown; the maximum frequency is ignored.
  if (channel != 0) return;
  lblFreq->SetCaption(FrequencyText(frequency));
}

std::string TfmMain::FrequencyText(double frequency) {
  return FormatValueByPrecision(frequency, 0, 0, true, 2, false) + " Hz";
}

void TfmMain::FormCloseQuery(TLockComponent*, bool& canClose) {
  // Playback is stopped before closing, and closing is always allowed.
  KVWavePlayer1->Stop();
  canClose = true;
}

// Registered under their names but doing nothing.
void TfmMain::FormResize(TLockComponent*) {}
void TfmMain::cbEnabledClick(TLockComponent*) {}

// ---------------------------------------------------------------------------------------------
// Window

void TfmMain::ApplyCaption() {
  setWindowTitle(QString::fromStdString(GetCaption()));
}

void TfmMain::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  // Without an OnCloseQuery handler the close is accepted.
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (canClose)
    event->accept();
  else
    event->ignore();
}

void TfmMain::resizeEvent(QResizeEvent* event) {
  // The aligned children are laid out again on every resize.
  LayoutAlignedControls();
  TFormControl::resizeEvent(event);
}

void TfmMain::showEvent(QShowEvent* event) {
  TFormControl::showEvent(event);
  // Queued so that the box opens from the event loop after the show has finished.
  if (!FPendingError) return;
  // After the window has appeared, from the event loop.
  QMetaObject::invokeMethod(
      this, [this] { ShowPendingError(); }, Qt::QueuedConnection);
}

void TfmMain::ShowPendingError() {
  // Checked again because the error may already have been shown from FormCreate. The message is
  // moved out and cleared before the modal box opens, so a nested call shows nothing twice.
  if (!FPendingError) return;
  const std::string message = std::move(*FPendingError);
  FPendingError.reset();
  ShowError(message);
}

// Never rethrows: a std::exception shows its message, and anything else shows "Unknown exception".
void TfmMain::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(error.what());
  } catch (...) {
    ShowError("Unknown exception");
  }
}

void TfmMain::ShowError(const std::string& message) {
  DisplayDialogs().ShowError(this, message);
}

void TfmMain::LayoutAlignedControls() {
  // Owned components whose parent widget is the form are visited in component order. alTop
  // controls stack down from the top and alBottom controls stack up from the bottom, each full
  // width. After that, every alClient control gets the space that is left, whatever its place in
  // the order. Example: a form 400 high with a 30 high top bar and a 20 high bottom bar puts the
  // bottom bar at y 380 and gives the client y 30 to 379, a height of 350.
  QRect free = rect();
  std::vector<TRBCustomControl*> clients;
  for (int index = 0; index < GetComponentCount(); ++index) {
    auto* control = dynamic_cast<TRBCustomControl*>(GetComponent(index));
    if (!control || control->parentWidget() != this) continue;
    switch (control->GetAlign()) {
      case TAlign::alTop:
        control->setGeometry(free.left(), free.top(), free.width(), control->height());
        free.setTop(free.top() + control->height());
        break;
      case TAlign::alBottom:
        // QRect's bottom is top plus height minus one, hence the plus one.
        control->setGeometry(free.left(), free.bottom() + 1 - control->height(), free.width(),
                             control->height());
        free.setBottom(free.bottom() - control->height());
        break;
      case TAlign::alClient:
        clients.push_back(control);
        break;
      default:
        break;
    }
  }
  for (TRBCustomControl* control : clients) control->setGeometry(free);
}

void TfmMain::WidenTextControls(QWidget& host) {
  // Each control is paired with its geometry from before widening. The rows and the moving test
  // are judged against these original places.
  std::vector<std::pair<TFormControl*, QRect>> controls;  // with their places in the form
  for (QObject* child : host.children())
    if (auto* control = dynamic_cast<TFormControl*>(child))
      controls.emplace_back(control, control->geometry());
  std::sort(controls.begin(), controls.end(),
            [](const auto& a, const auto& b) { return a.second.left() < b.second.left(); });
  // Left to right, so that a control moved by its left neighbour passes the move on.
  for (auto& [control, original] : controls) {
    // A control grows to at least its text width and never shrinks.
    control->resize(std::max(control->width(), control->TextWidthHint()), control->height());
    const int delta = control->geometry().right() - original.right();
    if (delta <= 0) continue;
    for (auto& [other, place] : controls) {
      // Another control is affected if it shares a row with the grown one's original rect, started
      // right of its original right edge, and now starts at or before its new right edge. Example:
      // a label at 10 to 59 grown to 70 wide ends at 79, a delta of 20. An edit at 64 to 200 in
      // the same row then becomes 84 to 200.
      const bool sameRow = place.top() <= original.bottom() && original.top() <= place.bottom();
      const QRect now = other->geometry();
      if (!sameRow || place.left() <= original.right() || now.left() > control->geometry().right())
        continue;
      // Text controls move whole; a control without text of its own (an edit, a list, a
      // slider) gives up the room at its left and keeps its right edge inside the host.
      if (other->TextWidthHint() > 0)
        other->move(now.left() + delta, now.top());
      else
        other->setGeometry(now.adjusted(delta, 0, 0, 0));
    }
  }
}

void TfmMain::ShutDown() {
  // Runs only once, whether it is called from the destructor or earlier.
  if (FShutDown) return;
  FShutDown = true;
  KVShutDownComponents(*this, [](const TLockComponent& component) {
    // The predicate tells KVShutDownComponents which components are widgets.
    return dynamic_cast<const QWidget*>(&component) != nullptr;
  });
  // All fields are nulled so that nothing reaches components that have been shut down.
  NXWaterfall1 = nullptr;
  Panel2 = Panel1 = nullptr;
  lblFreq = Label1 = Label2 = nullptr;
  cbEnabled = cbMonitor = cbWFDispGray = nullptr;
  rbAudioIn = rbFileWave = rbWhiteNoise = nullptr;
  edAudioFileName = nullptr;
  btnAudioFileStart = nullptr;
  cbAudioInDevices = nullptr;
  tbWFLevelsRange = nullptr;
  btnHold = nullptr;
  KVSpectrum1 = nullptr;
  KVAudioOut1 = nullptr;
  KVAudioIn1 = nullptr;
  NXRandomGen1 = nullptr;
  KVRealToAudioRandomGen1 = nullptr;
  KVWavePlayer1 = nullptr;
  KVAudioMixer1 = nullptr;
  NXFourier1 = nullptr;
}
