/*
 * Builds the split lock of the input/output component and the class records of both component
 * bases, with their published properties and defaults, and registers those records by name when
 * the unit loads.
 */
#include "RBComponent.h"

#include "ClassRegistry.h"

TRBInputOutputLockComponent::TRBInputOutputLockComponent(TLockComponent* owner)
    : TLockComponent(owner) {
  // Must come before FLock is replaced below: the lock the base was made with becomes the input
  // lock.
  FInputLock = FLock;
  FOutputLock = CreateChangeNotifyLock([this] { DoChanged(); });
  // From here on FLock names the pair over both halves, and a change signalled through it also
  // runs DoChanged.
  FLock = CreatePairedLock(FInputLock, FOutputLock, [this] { DoChanged(); });
}

const TClassInfo& TRBInputOutputLockComponent::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBInputOutputLockComponent>("TRBInputOutputLockComponent",
                                                 TLockComponent::StaticClassInfo())
          .Build();
  return info;
}

TRBMasterPumping::TRBMasterPumping(TChangeProc onChange) : TLockPersistent(std::move(onChange)) {}

TRBMasterPumping::TRBMasterPumping(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {}

const TClassInfo& TRBMasterPumping::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBMasterPumping>("TRBMasterPumping", TLockPersistent::StaticClassInfo())
          .Property("Enabled", &TRBMasterPumping::GetEnabled, &TRBMasterPumping::SetEnabled, false)
          .Property("Priority", &TRBMasterPumping::GetPriority, &TRBMasterPumping::SetPriority, 0u)
          .Build();
  return info;
}

bool TRBMasterPumping::GetEnabled() const {
  return Locked(*FLock, FEnabled);
}

std::uint32_t TRBMasterPumping::GetPriority() const {
  return Locked(*FLock, FPriority);
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kComponentBasesRegistered =
    (RegisterClasses(
         {&TRBInputOutputLockComponent::StaticClassInfo(), &TRBMasterPumping::StaticClassInfo()}),
     true);

}  // namespace
