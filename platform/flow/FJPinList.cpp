/*
 * Implements the pin list: every read and change runs under the one mutex, and each change bumps
 * the version that pin caches compare. Removals hand the pins back instead of freeing them, so the
 * caller can unlink them with Unlink outside its locks; Unlink checks every pin before it
 * disconnects any.
 */
#include "FJPinList.h"

#include <algorithm>

const TClassInfo& TFJPinList::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TFJPinList>("TFJPinList", TPersistent::StaticClassInfo()).Build();
  return info;
}

int TFJPinList::Count() const {
  std::lock_guard guard(FMutex);
  return int(FPins.size());
}

std::shared_ptr<TFJPin> TFJPinList::Get(int index) const {
  std::lock_guard guard(FMutex);
  if (index < 0 || index >= int(FPins.size())) return nullptr;
  return FPins[size_t(index)];
}

std::vector<std::shared_ptr<TFJPin>> TFJPinList::GetPins() const {
  std::lock_guard guard(FMutex);
  // A copy, so the caller walks the pins without holding the mutex.
  return FPins;
}

int TFJPinList::IndexOf(const TFJPin& pin) const {
  std::lock_guard guard(FMutex);
  // Found by address only: the pin must be the listed object itself.
  auto found = std::find_if(FPins.begin(), FPins.end(), [&](const std::shared_ptr<TFJPin>& entry) {
    return entry.get() == &pin;
  });
  return found == FPins.end() ? -1 : int(found - FPins.begin());
}

void TFJPinList::Add(std::shared_ptr<TFJPin> pin) {
  std::lock_guard guard(FMutex);
  FPins.push_back(std::move(pin));
  Changed();
}

std::shared_ptr<TFJPin> TFJPinList::RemoveLast() {
  std::lock_guard guard(FMutex);
  if (FPins.empty()) return nullptr;
  std::shared_ptr<TFJPin> last = std::move(FPins.back());
  FPins.pop_back();
  Changed();
  return last;
}

std::vector<std::shared_ptr<TFJPin>> TFJPinList::RemoveAll() {
  std::lock_guard guard(FMutex);
  // The version changes even when the list was already empty.
  Changed();
  return std::exchange(FPins, {});
}

void TFJPinList::Unlink(const std::vector<std::shared_ptr<TFJPin>>& pins) {
  for (const std::shared_ptr<TFJPin>& pin : pins) pin->CheckUnlink();  // before any link goes
  for (const std::shared_ptr<TFJPin>& pin : pins) {
    // A source pin drops every link it has, a sink pin its one source link; a pin of neither kind
    // is left as it is.
    if (auto* source = dynamic_cast<TFJDispatchSourcePin*>(pin.get())) source->DisconnectAll();
    if (auto* sink = dynamic_cast<TFJDispatchSinkPin*>(pin.get())) sink->Disconnect();
  }
}
