#include "RBComponent.h"

#include <array>
#include <atomic>
#include <cmath>

#include "ClassRegistry.h"

namespace {

// The usual light-theme values, index by index.
constexpr std::array<TColor, kSysColorCount> kDefaultSysColors = {
    0xC8C8C8,  // scroll bar
    0x000000,  // background
    0xD1B499,  // active caption
    0xDBCDBF,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xFCF7F4,  // inactive border
    0xABABAB,  // application workspace
    0xD77800,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x000000,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3D dark shadow
    0xE3E3E3,  // 3D light
    0x000000,  // info text
    0xE1FFFF,  // info background
    0x000000,  // (unused index 25)
    0xCC6600,  // hot light
    0xEAD1B9,  // gradient active caption
    0xF2E4D7,  // gradient inactive caption
    0xFF9933,  // menu highlight
    0xF0F0F0,  // menu bar
};

std::array<std::atomic<TColor>, kSysColorCount>& SysColorTable() {
  static std::array<std::atomic<TColor>, kSysColorCount> table;
  static const bool filled = [] {
    for (std::size_t i = 0; i < table.size(); ++i) table[i].store(kDefaultSysColors[i]);
    return true;
  }();
  (void)filled;
  return table;
}

int RoundHalfEven(float value) {
  return static_cast<int>(std::nearbyint(double{value}));
}

}  // namespace

TRect RectRound(float left, float top, float right, float bottom) {
  return {RoundHalfEven(left), RoundHalfEven(top), RoundHalfEven(right), RoundHalfEven(bottom)};
}

TColor GetSysColor(int index) {
  if (index < 0 || index >= kSysColorCount) return clBlack;
  return SysColorTable()[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void SetSysColor(int index, TColor color) {
  if (index < 0 || index >= kSysColorCount) return;
  SysColorTable()[static_cast<std::size_t>(index)].store(color, std::memory_order_relaxed);
}

void ResetSysColors() {
  for (int i = 0; i < kSysColorCount; ++i)
    SetSysColor(i, kDefaultSysColors[static_cast<std::size_t>(i)]);
}

TColor SysColorToRGB(TColor color) {
  if (color >= 0) return color;
  return GetSysColor(color & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Component bases

TRBInputOutputLockComponent::TRBInputOutputLockComponent(TLockComponent* owner)
    : TLockComponent(owner) {
  FInputLock = FLock;
  FOutputLock = CreateChangeNotifyLock([this] { DoChanged(); });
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
  TReadSection section(*FLock);
  return FEnabled;
}

std::uint32_t TRBMasterPumping::GetPriority() const {
  TReadSection section(*FLock);
  return FPriority;
}

TRBOptionalVisibilityProperty::TRBOptionalVisibilityProperty(TChangeProc onChange)
    : TLockPersistent(std::move(onChange)) {}

TRBOptionalVisibilityProperty::TRBOptionalVisibilityProperty(
    std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {}

const TClassInfo& TRBOptionalVisibilityProperty::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBOptionalVisibilityProperty>("TRBOptionalVisibilityProperty",
                                                   TLockPersistent::StaticClassInfo())
          .Property("Visible", &TRBOptionalVisibilityProperty::GetVisible,
                    &TRBOptionalVisibilityProperty::SetVisible, true)
          .Build();
  return info;
}

bool TRBOptionalVisibilityProperty::GetVisible() const {
  TReadSection section(*FLock);
  return FVisible;
}

TRBNamedCollectionItem::TRBNamedCollectionItem(TLockCollection& collection)
    : TLockCollectionItem(collection) {}

const TClassInfo& TRBNamedCollectionItem::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TRBNamedCollectionItem>("TRBNamedCollectionItem",
                                            TLockCollectionItem::StaticClassInfo())
          .Property("Name", &TRBNamedCollectionItem::GetName, &TRBNamedCollectionItem::SetName)
          .Build();
  return info;
}

std::string TRBNamedCollectionItem::GetName() const {
  TReadSection section(*FLock);
  return FName;
}

void TRBNamedCollectionItem::SetName(std::string value) {
  Setter(FName, std::move(value), [this] { NameChanged(); });
}

std::string TRBNamedCollectionItem::GetDisplayName() const {
  std::string name = GetName();
  return name.empty() ? TLockCollectionItem::GetDisplayName() : name;
}

namespace {

// Unit initialisation: forms create and fill these classes by name.
[[maybe_unused]] const bool kComponentBasesRegistered =
    (RegisterClasses({&TRBInputOutputLockComponent::StaticClassInfo(),
                      &TRBMasterPumping::StaticClassInfo(),
                      &TRBOptionalVisibilityProperty::StaticClassInfo(),
                      &TRBNamedCollectionItem::StaticClassInfo()}),
     true);

}  // namespace
