// Audio capture: TKVAudioIn records from an input device and sends one audio buffer per
// completed driver buffer on its output pin. The device is chosen by product name
// (TKVAudioCaptureDevice); the buffers' format and size come from AudioFormat.
//
// Life of a capture: enabling sends a pump request down the output pin (as a hardware pump),
// then a start-wave operation, opens the device, queues 40 buffers when it pumps its stream and
// starts the device. Each completed buffer is sent on by the wave-driver thread, which frees it
// and queues a new one, so 40 stay queued. Stop resets and closes the device, frees its buffers,
// drops the driver records still queued and sends the end of the stream.
//
// Errors follow the error report of NXTypes.h with "Can't open audio device.", "Can't start
// audio device." and "Can't restart audio device."; a device whose capabilities cannot be read
// fires OnWarning with "Can't get device capabilities.". A device that stops working while it
// captures (unplugged, a driver error) is stopped, and "Audio device stopped working." is
// reported once, with the device's code, on the GUI thread: there OnError runs, or the exception
// reaches the application's error handler, as it would from a handler the user started.
//
// Threading:
// - GUI thread (or the one that owns the component): properties, Start, Stop, destruction,
//   device lists and the dialog. Enabling and opening hold the component's write lock, Stop its
//   stop lock.
// - Wave-driver thread: completions and refills; it runs the whole downstream chain of each
//   buffer, holding the parameters' section (so Stop waits until a buffer is sent on). It posts
//   the stop of a failed device to the GUI thread.
// - Sinks' threads: operations sent upstream to OutputPin, under the write lock.
//
// The device-selection classes here (TKVBasicAudioDevice and its item collection) serve the
// playback device of KVAudioOut too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Collection.h"
#include "Component.h"
#include "KVAudioFormat.h"
#include "KVStreamTypes.h"
#include "KVWaveThread.h"
#include "MainThread.h"
#include "NXTypes.h"
#include "WaveBackend.h"

// ---------------------------------------------------------------------------------------------
// The device list dialog hook

// Shows the device list dialog with "None", "Default" and `deviceNames`, preselecting
// `deviceName`; answers True when the user confirmed, with the choice in `deviceName`.
using TKVDeviceSelectDialog =
    std::function<bool(const std::vector<std::string>& deviceNames, std::string& deviceName)>;

// Installs the dialog (the dialog's library does at start-up); answers the previous one. Any
// thread; the dialog itself runs on the GUI thread.
TKVDeviceSelectDialog SetDeviceSelectDialog(TKVDeviceSelectDialog dialog);

// ---------------------------------------------------------------------------------------------
// Device selection

// An alternative device, tried when the device named first is not there. Its name is not
// stored in the form: a new item takes the first listed device that the fewest items use.
class TKVAudioDeviceItem : public TLockCollectionItem {
 public:
  explicit TKVAudioDeviceItem(TLockCollection& collection);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetDeviceName() const;
  void SetDeviceName(std::string value) { Setter(FDeviceName, std::move(value)); }
  std::string GetDisplayName() const override { return GetDeviceName(); }

 private:
  std::string FDeviceName;
};

class TKVAudioDeviceItems : public TTypedCollection<TKVAudioDeviceItem> {
 public:
  using TTypedCollection::TTypedCollection;

 protected:
  // Names the new item: the first listed device with the fewest items of that name, or
  // "Default" when no device is listed.
  void ItemAdded(TLockCollectionItem& item) override;
};

// The device a component opens: DeviceName ("Default" in any letter case: the system's default
// device), else the first AlternativeDevices item that names a listed device, else the default.
class TKVBasicAudioDevice : public TLockPersistent {
 public:
  using TWarn = std::function<void(const std::string& text, std::int32_t code)>;

  // Shares the owner's lock; `warn` fires the owner's OnWarning.
  TKVBasicAudioDevice(EWaveDirection direction, std::shared_ptr<IChangeNotifyLock> lock,
                      TWarn warn);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Appends the product name of every device, in device order (the list is not cleared). A
  // device whose capabilities cannot be read fires the warning and ends the list.
  void GetDeviceList(std::vector<std::string>& values);
  // The device id for the names; -1 for the default device. Names match exactly (letter case
  // included); a device whose capabilities cannot be read fires the warning and is skipped.
  std::int32_t GetDeviceID();
  // Runs the device list dialog; True when the user confirmed a choice, which becomes
  // DeviceName. False when no dialog is installed.
  bool ShowDeviceSelctDialog();

  std::string GetDeviceName() const;
  void SetDeviceName(std::string value) { Setter(FDeviceName, std::move(value)); }
  TKVAudioDeviceItems* GetAlternativeDevices() { return &FAlternativeDevices; }
  void SetAlternativeDevices(const TKVAudioDeviceItems& value) {
    FAlternativeDevices.Assign(value);
  }

 private:
  // The id of the device named `name`, or -1.
  std::int32_t FindDevice(const std::string& name);
  std::uint32_t NumDevs() const;
  MMRESULT DevCaps(std::uint32_t id, TWaveCaps& caps) const;

  const EWaveDirection FDirection;
  const TWarn FWarn;
  std::string FDeviceName = "Default";
  TKVAudioDeviceItems FAlternativeDevices{this, FLock, {}};
};

class TKVAudioCaptureDevice : public TKVBasicAudioDevice {
 public:
  TKVAudioCaptureDevice(std::shared_ptr<IChangeNotifyLock> lock, TWarn warn)
      : TKVBasicAudioDevice(EWaveDirection::Capture, std::move(lock), std::move(warn)) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

using TKVAudioCaptureDeviceItem = TKVAudioDeviceItem;
using TKVAudioCaptureDeviceItems = TKVAudioDeviceItems;

// The name the device objects give "the system's default device".
inline constexpr const char* kKVDefaultDeviceName = "Default";

// ---------------------------------------------------------------------------------------------
// TKVAudioIn

class TKVAudioIn : public TLockComponent {
 public:
  explicit TKVAudioIn(TLockComponent* owner);
  ~TKVAudioIn() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // After loading from a form: starts a capture that was stored enabled.
  void Loaded() override;
  void DoLoaded(bool forceDisabled);

  bool GetEnabled() const;
  // True bids for the pump and starts capturing; False stops. Nothing when unchanged.
  void SetEnabled(bool value);
  // Starts as enabling does, when not enabled.
  void Start();
  // Resets and closes the device, frees its buffers, sends the end of the stream and clears
  // Enabled. Nothing when the device is closed and the component disabled.
  void Stop();

  std::uint32_t GetPumpPriority() const;
  void SetPumpPriority(std::uint32_t value) { Setter(FPumpPriority, value); }
  TKVAudioFormat* GetAudioFormat() { return &FAudioFormat; }
  void SetAudioFormat(const TKVAudioFormat& value) { FAudioFormat.Assign(value); }
  TKVAudioCaptureDevice* GetDevice() { return &FDevice; }
  void SetDevice(const TKVAudioCaptureDevice& value) { FDevice.Assign(value); }
  TNXErrorEvent GetOnError() const;
  void SetOnError(TNXErrorEvent value);
  TNXWarningEvent GetOnWarning() const;
  void SetOnWarning(TNXWarningEvent value);
  TKVFJAudioSourcePin* GetOutputPin() { return &FOutputPin; }

  // The device is open (its completions are processed).
  bool IsDeviceOpen() const;
  // Buffers at the driver now.
  std::size_t QueuedBufferCount() const;

  // Buffers kept queued at the driver while the capture pumps its stream.
  static constexpr int kQueuedBufferCount = 40;
  static constexpr const char* kDeviceFailedText = "Audio device stopped working.";

 protected:
  // The pump type this source bids with: a capture device paces itself.
  virtual TFJPumpType PumpKind() const { return TFJPumpType::ptHardware; }
  // A master-pump operation from a sink (the capture produces no buffer on demand): False.
  virtual bool ServeMasterPump(const TFJMasterPumpOperation& /*operation*/) { return false; }

 private:
  struct TKVWaveBuffer;

  void BidAndStart();
  void StartDevice(bool asPump);
  bool Open(const TKVWaveFormatExtensible& format);
  void QueueBuffer();
  void ProcessMessage(std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* header);
  void Complete(HWAVEIN device, WAVEHDR* header);
  // Under the stop lock: stops capturing when `only` is the open device (any open device when
  // null); answers whether it did, with the results of its two resets.
  bool StopDevice(HWAVEIN only, MMRESULT (&resets)[2]);
  // GUI thread: stops the failed `device` unless it was stopped meanwhile, then reports.
  void StopFailedDevice(HWAVEIN device, MMRESULT code);
  bool OutputPinNotify(const TFJOperationRef& operation);
  void ReportError(const std::string& text, MMRESULT code);
  void ReportWarning(const std::string& text, std::int32_t code);

  std::shared_ptr<IKVAudioParams> FParams = std::make_shared<TKVAudioParams>();
  std::shared_ptr<TKVWaveThread> FWaveThread;
  HWAVEIN HIn = nullptr;  // under FParams
  bool FEnabled = true;
  std::uint32_t FPumpPriority = 0;
  TNXErrorEvent FOnError;
  TNXWarningEvent FOnWarning;
  TKVAudioFormat FAudioFormat{FLock, {}};
  TKVAudioCaptureDevice FDevice;
  TKVFJAudioSourcePin FOutputPin;
  // A posted stop of a failed device runs only while the component lives.
  TLifetimeToken FLifetime;
};
