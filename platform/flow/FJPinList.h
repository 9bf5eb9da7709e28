// An ordered list of pins that a component makes and removes itself (one output pin per channel),
// published as one property: the form reaches its pins by index ("OutputPins.0") and stores their
// links as a list of item blocks (Collection.h, IPersistentItemList).
//
// The list holds its pins by std::shared_ptr: a thread that sends on a pin takes it with Get()
// and keeps it for the send, so that a pin removed meanwhile by another thread lives until that
// send has ended. A removed pin is unlinked with Unlink, then freed with its last reference, both
// outside the owner's locks: unlinking waits for deliveries and upstream calls under way
// (FJPins.h), which must end while the pin is whole, not while its own destructors run.
//
// Threading: every function is safe from any thread (one internal mutex).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Collection.h"
#include "FJPins.h"

class TFJPinList : public TPersistent, public IPersistentItemList {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int Count() const;
  // Null outside 0 .. Count() - 1.
  std::shared_ptr<TFJPin> Get(int index) const;
  template <class TPin>
  std::shared_ptr<TPin> GetAs(int index) const {
    return std::dynamic_pointer_cast<TPin>(Get(index));
  }
  // The pins in list order.
  std::vector<std::shared_ptr<TFJPin>> GetPins() const;
  // -1 when the pin is not in the list.
  int IndexOf(const TFJPin& pin) const;
  // Changes with every change of the list (TFJPinCache compares it), read without the mutex.
  std::uint64_t Version() const { return FVersion.load(std::memory_order_acquire); }

  void Add(std::shared_ptr<TFJPin> pin);
  // Removes the last pin and hands it over (null when the list is empty).
  std::shared_ptr<TFJPin> RemoveLast();
  // Removes every pin and hands them over, in list order.
  std::vector<std::shared_ptr<TFJPin>> RemoveAll();
  // Unlinks each of `pins` (removed ones) from every pin it is linked to, waiting for the
  // deliveries and upstream calls under way. A refused unlinking (FJPins.h) of any of them raises
  // before any link goes.
  static void Unlink(const std::vector<std::shared_ptr<TFJPin>>& pins);

  int ItemCount() const override { return Count(); }
  TPersistent* ItemAt(int index) const override { return Get(index).get(); }

 private:
  // Under the mutex, after each change of FPins.
  void Changed() { FVersion.fetch_add(1, std::memory_order_release); }

  mutable std::mutex FMutex;
  std::vector<std::shared_ptr<TFJPin>> FPins;
  std::atomic<std::uint64_t> FVersion{1};
};

// The pins of a list as last read, read again only once the list has changed: a component that
// looks its own pins up for every buffer keeps one and asks it instead of the list, which takes
// its mutex and a reference per lookup. It holds no reference: the pins it answers are alive
// because the list is changed only under the lock its owner holds while asking (its component's
// write lock), so a removal comes between two asks and changes the version the next ask reads.
//
// Threading: not thread-safe; its owner serialises the calls (under that write lock).
class TFJPinCache {
 public:
  // The list's pins as of this call.
  const std::vector<TFJPin*>& Pins(const TFJPinList& list) {
    const std::uint64_t version = list.Version();
    if (version != FVersion) {
      FPins.clear();
      for (const std::shared_ptr<TFJPin>& pin : list.GetPins()) FPins.push_back(pin.get());
      FVersion = version;
    }
    return FPins;
  }
  // Pin `index` of the list, null outside 0 .. count - 1.
  template <class TPin>
  TPin* Get(const TFJPinList& list, int index) {
    const std::vector<TFJPin*>& pins = Pins(list);
    return index >= 0 && index < int(pins.size()) ? static_cast<TPin*>(pins[size_t(index)])
                                                  : nullptr;
  }
  bool Contains(const TFJPinList& list, const TFJPin& pin) {
    const std::vector<TFJPin*>& pins = Pins(list);
    return std::find(pins.begin(), pins.end(), &pin) != pins.end();
  }

 private:
  std::uint64_t FVersion = 0;  // lists start at 1
  std::vector<TFJPin*> FPins;
};
