// A component that belongs to an ordered list kept by another component (a host): it can tell
// which list it is in and where.
//
// Threading: as the list's owner says (display lists: GUI thread only).
#pragma once

class TPersistent;

class IFJOwnedComponent {
 public:
  virtual ~IFJOwnedComponent() = default;
  // The list the component is in; null when it is in none.
  virtual TPersistent* GetOwnerList() const = 0;
  // Its position in that list; -1 when it is in none.
  virtual int GetIndex() const = 0;
};
