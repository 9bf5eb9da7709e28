// The base of the audio sinks that play a stream: Enabled, MasterPumping, the input pin, the
// clock output pin (frames played) and a copy of the stream's wave format.
//
// Threading: operations arriving at InputPin run SinkDispatch on the sending thread. Enabled,
// MasterPumping and the stored format are read and written under the component lock from any
// thread; EnabledChanged runs inside the Enabled setter's write section.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Component.h"
#include "FJClockPins.h"
#include "KVStreamTypes.h"
#include "RBComponent.h"

class TKVBasicAudioOut : public TLockComponent {
 public:
  explicit TKVBasicAudioOut(TLockComponent* owner);
  ~TKVBasicAudioOut() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const;
  // Runs EnabledChanged when the value changes.
  void SetEnabled(bool value) {
    Setter(FEnabled, value, [this] { EnabledChanged(); });
  }
  TRBMasterPumping* GetMasterPumping() { return &FMasterPumping; }
  void SetMasterPumping(const TRBMasterPumping& value) { FMasterPumping.Assign(value); }
  TKVFJAudioSinkPin* GetInputPin() { return &FInputPin; }
  TFJClockSourcePin* GetClockOutputPin() { return &FClockOutputPin; }

  // The format of the last start-wave operation (the 40-byte header); none when cleared.
  std::optional<TKVWaveFormatExtensible> GetStoredFormat() const;

 protected:
  // After Enabled changed, under the write lock.
  virtual void EnabledChanged() {}
  // Every operation that arrives at InputPin, on the sending thread.
  virtual bool SinkDispatch(const TFJOperationRef& operation) = 0;

  // Under the write lock. The header is copied whole: its cbSize is never trusted to size a copy
  // beyond the extensible header.
  void SetStoredFormat(const TKVWaveFormatExtensible& format);
  void ClearStoredFormat();

  bool FEnabled = true;
  TRBMasterPumping FMasterPumping{FLock, {}};
  TKVFJAudioSinkPin FInputPin;
  TFJClockSourcePin FClockOutputPin;

 private:
  std::optional<TKVWaveFormatExtensible> FWaveFormat;
};
