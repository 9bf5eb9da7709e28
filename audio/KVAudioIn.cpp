#include "KVAudioIn.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "RBSharedBases.h"

namespace {

std::mutex& DialogMutex() {
  static std::mutex mutex;
  return mutex;
}
TKVDeviceSelectDialog& InstalledDialog() {
  static TKVDeviceSelectDialog dialog;
  return dialog;
}

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool IsDefaultName(const std::string& name) {
  return UpperCase(name) == "DEFAULT";
}

// Open flags: a callback function with the allow-synchronous-driver hint, plus the mapped hint
// when a device is named.
constexpr std::uint32_t kOpenDefaultFlags = CALLBACK_FUNCTION | WAVE_ALLOWSYNC;
constexpr std::uint32_t kOpenDeviceFlags = CALLBACK_FUNCTION | WAVE_ALLOWSYNC | WAVE_MAPPED;
constexpr std::uint32_t kHeaderSize = sizeof(WAVEHDR);

// The capture callback (device layer's thread): queue the record, nothing else.
void CaptureCallback(HWAVEIN device, std::uint32_t message, std::uintptr_t instance,
                     std::uintptr_t param1, std::uintptr_t) {
  if (instance == 0) return;
  TKVWaveThread::FromInstance(instance)->PushRecord(
      message, reinterpret_cast<std::uintptr_t>(device), reinterpret_cast<WAVEHDR*>(param1));
}

}  // namespace

TKVDeviceSelectDialog SetDeviceSelectDialog(TKVDeviceSelectDialog dialog) {
  std::lock_guard lock(DialogMutex());
  std::swap(InstalledDialog(), dialog);
  return dialog;
}

// ---------------------------------------------------------------------------------------------
// TKVAudioDeviceItem

TKVAudioDeviceItem::TKVAudioDeviceItem(TLockCollection& collection)
    : TLockCollectionItem(collection) {}

const TClassInfo& TKVAudioDeviceItem::StaticClassInfo() {
  static const TClassInfo info = TClassBuilder<TKVAudioDeviceItem>(
                                     "TKVAudioDeviceItem", TLockCollectionItem::StaticClassInfo())
                                     .Property("DeviceName", &TKVAudioDeviceItem::GetDeviceName,
                                               &TKVAudioDeviceItem::SetDeviceName)
                                     .Stored(false)
                                     .Build();
  return info;
}

std::string TKVAudioDeviceItem::GetDeviceName() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FDeviceName;
}

void TKVAudioDeviceItems::ItemAdded(TLockCollectionItem& item) {
  std::vector<std::string> devices;
  if (auto* device = dynamic_cast<TKVBasicAudioDevice*>(GetOwner())) device->GetDeviceList(devices);
  std::string best = kKVDefaultDeviceName;
  int lowest = 22000;
  for (const std::string& name : devices) {
    int count = 0;
    for (int index = 0; index < Count(); ++index)
      if (GetItem(index).GetDeviceName() == name) ++count;
    if (!name.empty() && count < lowest) {
      lowest = count;
      best = name;
    }
  }
  static_cast<TKVAudioDeviceItem&>(item).SetDeviceName(best);
}

// ---------------------------------------------------------------------------------------------
// TKVBasicAudioDevice

TKVBasicAudioDevice::TKVBasicAudioDevice(EWaveDirection direction,
                                         std::shared_ptr<IChangeNotifyLock> lock, TWarn warn)
    : TLockPersistent(std::move(lock), {}), FDirection(direction), FWarn(std::move(warn)) {}

const TClassInfo& TKVBasicAudioDevice::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVBasicAudioDevice>("TKVBasicAudioDevice", TLockPersistent::StaticClassInfo())
          .Collection("AlternativeDevices", &TKVBasicAudioDevice::GetAlternativeDevices)
          .Property("DeviceName", &TKVBasicAudioDevice::GetDeviceName,
                    &TKVBasicAudioDevice::SetDeviceName, std::string(kKVDefaultDeviceName))
          .Build();
  return info;
}

const TClassInfo& TKVAudioCaptureDevice::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVAudioCaptureDevice>("TKVAudioCaptureDevice",
                                           TKVBasicAudioDevice::StaticClassInfo())
          .Build();
  return info;
}

std::string TKVBasicAudioDevice::GetDeviceName() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FDeviceName;
}

std::uint32_t TKVBasicAudioDevice::NumDevs() const {
  return FDirection == EWaveDirection::Capture ? waveInGetNumDevs() : waveOutGetNumDevs();
}

MMRESULT TKVBasicAudioDevice::DevCaps(std::uint32_t id, TWaveCaps& caps) const {
  return FDirection == EWaveDirection::Capture ? waveInGetDevCaps(id, &caps)
                                               : waveOutGetDevCaps(id, &caps);
}

void TKVBasicAudioDevice::GetDeviceList(std::vector<std::string>& values) {
  const std::uint32_t count = NumDevs();
  for (std::uint32_t id = 0; id < count; ++id) {
    TWaveCaps caps;
    if (const MMRESULT result = DevCaps(id, caps)) {
      if (FWarn) FWarn("Can't get device capabilities.", static_cast<std::int32_t>(result));
      return;
    }
    values.push_back(caps.szPname);
  }
}

std::int32_t TKVBasicAudioDevice::FindDevice(const std::string& name) {
  const std::uint32_t count = NumDevs();
  for (std::uint32_t id = 0; id < count; ++id) {
    TWaveCaps caps;
    if (const MMRESULT result = DevCaps(id, caps)) {
      // An unreadable device cannot be the one asked for: skip it.
      if (FWarn) FWarn("Can't get device capabilities.", static_cast<std::int32_t>(result));
      continue;
    }
    if (caps.szPname == name) return static_cast<std::int32_t>(id);
  }
  return -1;
}

std::int32_t TKVBasicAudioDevice::GetDeviceID() {
  std::string deviceName;
  std::vector<std::string> alternatives;
  {
    TReadSection section(*FLock);
    deviceName = FDeviceName;
    for (int index = 0; index < FAlternativeDevices.Count(); ++index)
      alternatives.push_back(FAlternativeDevices.GetItem(index).GetDeviceName());
  }
  if (IsDefaultName(deviceName)) return -1;
  if (const std::int32_t id = FindDevice(deviceName); id >= 0) return id;
  for (const std::string& alternative : alternatives) {
    if (IsDefaultName(alternative)) return -1;
    if (const std::int32_t id = FindDevice(alternative); id >= 0) return id;
  }
  return -1;
}

bool TKVBasicAudioDevice::ShowDeviceSelctDialog() {
  TKVDeviceSelectDialog dialog;
  {
    std::lock_guard lock(DialogMutex());
    dialog = InstalledDialog();
  }
  if (!dialog) return false;
  std::vector<std::string> devices;
  GetDeviceList(devices);
  std::string deviceName = GetDeviceName();
  if (!dialog(devices, deviceName)) return false;
  SetDeviceName(std::move(deviceName));
  return true;
}

// ---------------------------------------------------------------------------------------------
// TKVAudioIn

struct TKVAudioIn::TKVWaveBuffer : TKVWaveBufferBase {
  HWAVEIN HIn = nullptr;
};

TKVAudioIn::TKVAudioIn(TLockComponent* owner)
    : TLockComponent(owner),
      FDevice(FLock,
              [this](const std::string& text, std::int32_t code) { ReportWarning(text, code); }),
      FOutputPin(this, FLock, nullptr,
                 [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                   return OutputPinNotify(operation);
                 }) {
  FWaveThread =
      TKVWaveThread::Create(this, [this](std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* header) {
        ProcessMessage(uMsg, hwo, header);
      });
}

TKVAudioIn::~TKVAudioIn() {
  try {
    Stop();
  } catch (...) {
    ReportDroppedException("TKVAudioIn");
  }
  RBStopForGood(*FLock);
  FWaveThread.reset();  // terminates and joins it
  // A pull under way through the output pin ends before the pin and the queue go.
  RBUnlinkPins({{}, {&FOutputPin}});
}

const TClassInfo& TKVAudioIn::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TKVAudioIn>("TKVAudioIn", TLockComponent::StaticClassInfo())
          .Property("Enabled", &TKVAudioIn::GetEnabled, &TKVAudioIn::SetEnabled, true)
          .Property("PumpPriority", &TKVAudioIn::GetPumpPriority, &TKVAudioIn::SetPumpPriority, 0u)
          .Object("Device", &TKVAudioIn::GetDevice)
          .Object("AudioFormat", &TKVAudioIn::GetAudioFormat)
          .Event("OnError", &TKVAudioIn::SetOnError)
          .Event("OnWarning", &TKVAudioIn::SetOnWarning)
          .Object("OutputPin", &TKVAudioIn::GetOutputPin)
          .Build();
  return info;
}

void TKVAudioIn::Loaded() {
  TLockComponent::Loaded();
  DoLoaded(false);
}

void TKVAudioIn::DoLoaded(bool forceDisabled) {
  TWriteSection section(*FLock);
  if (!section) return;
  if (forceDisabled) FEnabled = false;
  if (FEnabled) BidAndStart();
}

bool TKVAudioIn::GetEnabled() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FEnabled;
}

void TKVAudioIn::SetEnabled(bool value) {
  TWriteSection section(*FLock);
  if (!section || value == FEnabled) return;
  if (value) {
    if (!IsLoading()) BidAndStart();
  } else {
    Stop();
  }
  FEnabled = value;
}

void TKVAudioIn::Start() {
  TWriteSection section(*FLock);
  if (section && !FEnabled) BidAndStart();
}

std::uint32_t TKVAudioIn::GetPumpPriority() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FPumpPriority;
}

TNXErrorEvent TKVAudioIn::GetOnError() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FOnError;
}

void TKVAudioIn::SetOnError(TNXErrorEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnError = std::move(value);
}

TNXWarningEvent TKVAudioIn::GetOnWarning() const {
  TReadSection section(*FLock);
  if (!section) return {};  // refused while another thread stops or destroys it
  return FOnWarning;
}

void TKVAudioIn::SetOnWarning(TNXWarningEvent value) {
  TWriteSection section(*FLock);
  if (section) FOnWarning = std::move(value);
}

bool TKVAudioIn::IsDeviceOpen() const {
  TKVParamsGuard guard(*FParams);
  return FParams->GetIsOpen();
}

std::size_t TKVAudioIn::QueuedBufferCount() const {
  TKVParamsGuard guard(*FParams);
  return FParams->GetList().size();
}

void TKVAudioIn::ReportError(const std::string& text, MMRESULT code) {
  NXReportError(this, GetOnError(), text, static_cast<std::int32_t>(code));
}

void TKVAudioIn::ReportWarning(const std::string& text, std::int32_t code) {
  NXReportWarning(this, GetOnWarning(), text, code);
}

// Under the write lock.
void TKVAudioIn::BidAndStart() {
  auto request = std::make_shared<TFJPumpRequestOperation>(this, PumpKind(), FPumpPriority, 1.0);
  FOutputPin.Notify(request);
  const bool asPump = request->Pump == static_cast<TFJObjectRef>(this);
  {
    TKVParamsGuard guard(*FParams);
    FParams->SetIsPump(asPump);
  }
  StartDevice(asPump);
  FEnabled = true;
}

void TKVAudioIn::StartDevice(bool asPump) {
  auto start = std::make_shared<TFJStartWaveOperation>(*FAudioFormat.GetWaveFormat(), false);
  FOutputPin.Notify(start);
  if (!Open(start->WaveFormat)) return;
  // Queued before the device starts: a device that does not wait for its clock drops what it
  // captures while no buffer is queued.
  if (asPump)
    for (int index = 0; index < kQueuedBufferCount; ++index) QueueBuffer();
  HWAVEIN device;
  {
    TKVParamsGuard guard(*FParams);
    device = HIn;
  }
  if (const MMRESULT result = waveInStart(device)) ReportError("Can't start audio device.", result);
}

// Under the write lock. False when the device could not be opened (it stays closed).
bool TKVAudioIn::Open(const TKVWaveFormatExtensible& format) {
  if (IsDeviceOpen()) Stop();
  const std::int32_t id = FDevice.GetDeviceID();
  MMRESULT result;
  {
    TKVParamsGuard guard(*FParams);
    HWAVEIN device = nullptr;
    result = waveInOpen(&device, id < 0 ? WAVE_MAPPER : static_cast<std::uint32_t>(id),
                        &format.Format, &CaptureCallback, FWaveThread->Instance(),
                        id < 0 ? kOpenDefaultFlags : kOpenDeviceFlags);
    if (result == MMSYSERR_NOERROR) {
      HIn = device;
      FParams->SetIsOpen(true);
      return true;
    }
  }
  ReportError("Can't open audio device.", result);
  return false;
}

// Any thread. The format is read first (component lock before the parameters' section); the
// buffer is prepared and queued under the section, so that a stop on another thread never
// reclaims a buffer between its listing and its queueing.
void TKVAudioIn::QueueBuffer() {
  std::shared_ptr<TKVAudioBuffer> data;
  {
    TReadSection section(*FLock);
    data = TKVAudioBuffer::CreateSizeEx(
        FAudioFormat.GetSampleRate(), static_cast<std::int32_t>(FAudioFormat.GetBits()),
        static_cast<std::int32_t>(FAudioFormat.GetChannels()), FAudioFormat.GetBufferSize(),
        static_cast<std::uint32_t>(FAudioFormat.GetChannelMask().Mask()));
  }
  TKVParamsGuard guard(*FParams);
  if (!FParams->GetIsOpen()) return;
  auto buffer = std::make_unique<TKVWaveBuffer>();
  buffer->WaveHdr.lpData = data->Write();
  buffer->WaveHdr.dwBufferLength = static_cast<std::uint32_t>(data->GetByteSize());
  buffer->WaveHdr.dwUser = reinterpret_cast<std::uintptr_t>(buffer.get());
  buffer->Data = std::move(data);
  buffer->HIn = HIn;
  WAVEHDR* header = &buffer->WaveHdr;
  FParams->GetList().push_back(std::move(buffer));
  waveInPrepareHeader(HIn, header, kHeaderSize);
  waveInAddBuffer(HIn, header, kHeaderSize);
}

// Wave-driver thread.
void TKVAudioIn::ProcessMessage(std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* header) {
  const auto device = reinterpret_cast<HWAVEIN>(hwo);
  if (uMsg == MM_WIM_DATA) {
    Complete(device, header);
  } else if (uMsg == MM_WIM_FAILED) {
    // The failed message carries its code where a data message carries its header. The stop and
    // the report go to the GUI thread: the user hears of it there, and a stop from here would
    // race the user's own.
    const auto code = static_cast<MMRESULT>(reinterpret_cast<std::uintptr_t>(header));
    RunOnMainThread(FLifetime, [this, device, code] { StopFailedDevice(device, code); });
  }
}

// Wave-driver thread: sends the buffer on, frees it and queues a new one.
void TKVAudioIn::Complete(HWAVEIN device, WAVEHDR* header) {
  TKVParamsGuard guard(*FParams);
  if (!FParams->GetIsOpen()) return;  // reclaimed by the stop
  // A record taken just before a stop, handled after the next start, names the closed device
  // (handles are never reused), and its header may have been reused by a queued buffer.
  if (device != HIn) return;
  TKVWaveBufferBase* buffer = FindWaveBuffer(*FParams, header);
  if (!buffer) return;
  const std::shared_ptr<IKVAudioBuffer> data = buffer->Data;
  FOutputPin.SubmitBuffer(std::dynamic_pointer_cast<INXData>(data));
  if (!FParams->GetIsOpen()) return;  // stopped from downstream meanwhile
  waveInUnprepareHeader(HIn, header, kHeaderSize);
  TakeWaveBuffer(*FParams, header);
  guard.Unlock();
  QueueBuffer();
}

void TKVAudioIn::Stop() {
  MMRESULT resets[2] = {};
  if (!StopDevice(nullptr, resets)) return;
  // Reported after the device was closed and its buffers freed, so that a failed reset leaves
  // nothing open behind it.
  for (const MMRESULT reset : resets)
    if (reset != MMSYSERR_NOERROR) ReportError("Can't restart audio device.", reset);
}

bool TKVAudioIn::StopDevice(HWAVEIN only, MMRESULT (&resets)[2]) {
  TStopSection section(*FLock);
  if (!section) return false;
  TKVParamsGuard guard(*FParams);
  if (only != nullptr && only != HIn) return false;  // stopped, or another device opened, since
  if (!FParams->GetIsOpen()) {
    // Nothing open (never opened, or the open failed): only the switch goes off.
    FEnabled = false;
    return false;
  }
  FParams->SetIsOpen(false);  // from now on completions only return
  const HWAVEIN device = HIn;
  guard.Unlock();
  resets[0] = waveInReset(device);
  guard.Relock();
  for (const auto& buffer : FParams->GetList())
    waveInUnprepareHeader(device, &buffer->WaveHdr, kHeaderSize);
  resets[1] = waveInReset(device);
  waveInClose(device);
  FParams->GetList().clear();
  HIn = nullptr;
  // Records of the freed buffers must not reach a later capture.
  FWaveThread->Lock();
  FWaveThread->ClearRecords();
  FWaveThread->Unlock();
  guard.Unlock();
  FOutputPin.EndStop();
  FEnabled = false;
  return true;
}

void TKVAudioIn::StopFailedDevice(HWAVEIN device, MMRESULT code) {
  // The resets of a device that stopped working may fail as well: one failure, one report.
  MMRESULT resets[2] = {};
  if (StopDevice(device, resets)) ReportError(kDeviceFailedText, code);
}

// Under the write lock (the pin takes it).
bool TKVAudioIn::OutputPinNotify(const TFJOperationRef& operation) {
  try {
    if (const auto* start = operation->As<TFJStartWaveOperation>()) {
      Open(start->WaveFormat);
      return FOutputPin.Notify(operation);
    }
    if (operation->IsType<TFJStopOperation>()) {
      Stop();
      return FOutputPin.Notify(operation);
    }
    if (const auto* pump = operation->As<TFJMasterPumpOperation>()) return ServeMasterPump(*pump);
    return FOutputPin.Notify(operation);
  } catch (const EFJException&) {
    // Passing it on met a stop of this component begun on another thread: the operation ends
    // here, as it would have had it arrived a moment later.
    return false;
  }
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kAudioInClassesRegistered =
    (RegisterClasses({&TKVAudioDeviceItem::StaticClassInfo(),
                      &TKVBasicAudioDevice::StaticClassInfo(),
                      &TKVAudioCaptureDevice::StaticClassInfo(), &TKVAudioIn::StaticClassInfo()}),
     true);

}  // namespace
