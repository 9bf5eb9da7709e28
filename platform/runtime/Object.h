// The root of the runtime's objects: every persistent object (and so every component and
// settings object) and every worker thread. An event names its sender as one of these, so a
// worker thread can be the sender of an event it raises.
//
// Nothing is owned or freed through this base: its destructor is protected.
#pragma once

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

 protected:
  virtual ~TObject() = default;
};
