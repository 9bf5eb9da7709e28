#include "Component.h"

#include "FormSyntax.h"

#include <algorithm>

TLockComponent::TLockComponent(TLockComponent* owner)
    : TLockPersistent(CreateChangeNotifyLock([this] { DoChanged(); }), {}), FOwner(owner) {
  if (FOwner) FOwner->InsertComponent(this);
}

TLockComponent::~TLockComponent() {
  FDestroying = true;
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

const TClassInfo& TLockComponent::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TLockComponent>("TLockComponent", TLockPersistent::StaticClassInfo()).Build();
  return info;
}

void TLockComponent::SetName(const std::string& name) {
  if (name == FName) return;
  if (!name.empty() && !IsFormName(name))
    throw Exception("Component name \"" + name + "\" is not an identifier");
  if (!name.empty() && FOwner && FOwner->FindComponent(name))
    throw Exception("A component named \"" + name + "\" already exists");
  if (FOwner) FOwner->FByName.erase(FName);
  FName = name;
  if (FOwner && !FName.empty()) FOwner->FByName.emplace(FName, this);
}

TLockComponent* TLockComponent::FindComponent(std::string_view name) const {
  auto found = FByName.find(name);
  return found == FByName.end() ? nullptr : found->second;
}

void TLockComponent::DestroyComponents() {
  while (!FComponents.empty()) delete FComponents.back();  // its destructor unlists it
}

void TLockComponent::Loaded() {
  FLoading = false;
}

void TLockComponent::GetChildren(const std::function<void(TLockComponent&)>& proc,
                                 TLockComponent& root) {
  for (TLockComponent* component : root.FComponents) {
    bool inside = this == &root
                      ? !component->HasParent() || component->GetParentComponent() == &root
                      : component->HasParent() && component->GetParentComponent() == this;
    if (inside) proc(*component);
  }
}

void TLockComponent::RegisterHandler(std::string name, std::any handler) {
  FHandlers[std::move(name)] = std::move(handler);
}

const std::any* TLockComponent::FindHandler(std::string_view name) const {
  auto found = FHandlers.find(std::string(name));
  return found == FHandlers.end() ? nullptr : &found->second;
}

void TLockComponent::InsertComponent(TLockComponent* component) {
  FComponents.push_back(component);
}

void TLockComponent::RemoveComponent(TLockComponent* component) {
  auto found = std::find(FComponents.begin(), FComponents.end(), component);
  if (found == FComponents.end()) return;
  FComponents.erase(found);
  FByName.erase(component->FName);
}

void DestroyComponent(TLockComponent* component) {
  RuntimeAssert(component != nullptr && component->FOwner != nullptr, "Component", __LINE__);
  delete component;
}

// ---------------------------------------------------------------------------------------------
// Structure notices

namespace {

std::vector<TComponentNoticeListener*>& NoticeListeners() {
  static std::vector<TComponentNoticeListener*> listeners;
  return listeners;
}

}  // namespace

TComponentNoticeListener::TComponentNoticeListener(TNoticeProc proc) : FProc(std::move(proc)) {
  NoticeListeners().push_back(this);
}

TComponentNoticeListener::~TComponentNoticeListener() {
  auto& listeners = NoticeListeners();
  listeners.erase(std::remove(listeners.begin(), listeners.end(), this), listeners.end());
}

void NotifyComponentStructure(TLockComponent& component, TComponentNotice notice) {
  // A copy: a listener may make or drop listeners; a dropped one is not called any more.
  const std::vector<TComponentNoticeListener*> listeners = NoticeListeners();
  for (TComponentNoticeListener* listener : listeners) {
    const auto& current = NoticeListeners();
    if (std::find(current.begin(), current.end(), listener) == current.end()) continue;
    if (listener->FProc) listener->FProc(component, notice);
  }
}
