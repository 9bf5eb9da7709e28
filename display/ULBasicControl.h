// IULBasicControl: what a host needs of a display control it keeps without knowing its class
// (drop its caches, repaint it, ask its focus and its lock). Every plotting display implements
// it; ask for it with dynamic_cast (or std::dynamic_pointer_cast on a shared pointer).
//
// Threading: GUI thread, like the controls that implement it.
#pragma once

#include "Guid.h"

class IChangeNotifyLock;
class TRBCustomControl;

class IULBasicControl {
 public:
  static constexpr TGUID IID = FJGuid("{EB658139-1734-40DC-B738-D20259D066CC}");

  virtual ~IULBasicControl() = default;
  // Drops what the control keeps computed, and lays it out again.
  virtual void InvalidateCaches() = 0;
  virtual void InvalidateControl() = 0;
  // The widget's own invalidate: repaints it from what it shows.
  virtual void Invalidate() = 0;
  virtual void ControlChanged() = 0;
  virtual void RepaintControl() = 0;
  virtual bool IsControlFocused() const = 0;
  // The control's change-notify lock.
  virtual IChangeNotifyLock& GetControlLock() const = 0;
  virtual TRBCustomControl* GetControl() = 0;
};
