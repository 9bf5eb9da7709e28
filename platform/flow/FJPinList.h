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

  void Add(std::shared_ptr<TFJPin> pin);
  // Removes the last pin and hands it over (null when the list is empty).
  std::shared_ptr<TFJPin> RemoveLast();
  // Removes every pin and hands them over, in list order.
  std::vector<std::shared_ptr<TFJPin>> RemoveAll();
  // Unlinks each of `pins` (removed ones) from every pin it is linked to, waiting for the
  // deliveries and upstream calls under way.
  static void Unlink(const std::vector<std::shared_ptr<TFJPin>>& pins);

  int ItemCount() const override { return Count(); }
  TPersistent* ItemAt(int index) const override { return Get(index).get(); }

 private:
  mutable std::mutex FMutex;
  std::vector<std::shared_ptr<TFJPin>> FPins;
};
