// Component bases of the audio chain. The small geometry and colour types (GraphicsTypes.h) and
// the bases the displays share with it (RBSharedBases.h) come with this header.
//
// TRBInputOutputLockComponent: a component whose lock is split in two, so that a filter can take
// in data on one thread while it sends results on another. Input pins and input-side state go
// under GetInputLock(), output pins and output-side state under GetOutputLock(); the component's
// own lock (GetLock()) takes both, input first. A thread holding only one of them never blocks a
// thread that takes only the other. A change signalled through any of the three runs the
// component's change hook (DoChanged).
//
// TRBMasterPumping: a settings object that shares its owner's lock and notifies it on change. Its
// setters and getters may run on any thread (the setter pattern of Persistent.h).
#pragma once

#include <cstdint>
#include <memory>

#include "Component.h"
#include "GraphicsTypes.h"
#include "RBSharedBases.h"

class TRBInputOutputLockComponent : public TLockComponent {
 public:
  explicit TRBInputOutputLockComponent(TLockComponent* owner);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  const std::shared_ptr<IChangeNotifyLock>& GetInputLock() const { return FInputLock; }
  const std::shared_ptr<IChangeNotifyLock>& GetOutputLock() const { return FOutputLock; }

 protected:
  std::shared_ptr<IChangeNotifyLock> FInputLock;   // the lock the component was made with
  std::shared_ptr<IChangeNotifyLock> FOutputLock;  // a second, independent lock
};

// Lets an output device claim the pump role for its chain.
class TRBMasterPumping : public TLockPersistent {
 public:
  explicit TRBMasterPumping(TChangeProc onChange = {});
  TRBMasterPumping(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const;
  void SetEnabled(bool value) { Setter(FEnabled, value); }
  std::uint32_t GetPriority() const;
  void SetPriority(std::uint32_t value) { Setter(FPriority, value); }

 private:
  bool FEnabled = false;
  std::uint32_t FPriority = 0;
};
