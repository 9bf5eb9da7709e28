// State pins: pins that are both ends of their links, such as the zoom pins through which the
// axes of two displays follow each other. An operation sent with Notify reaches every linked
// state pin (synchronously, in link order, with the owner's lock given up, as a source pin
// sends); an operation that arrives runs the owner's operation event. When a link is made, the
// pin that makes it announces it to the other end (the new-link operation with nsNewLink), so
// that its handler can hand over its own state.
//
// Threading: as for the other pins (FJPins.h); linking and unlinking take both pins' data sections
// in the link order's step. State pins keep nothing: while a link is being made, only the linking
// thread delivers into it (the announcement, and what its handlers send back, either way); a
// change that another thread sends on either pin meanwhile does not reach the new link, so the
// link misses at most the changes sent while it was made, and the next change corrects that.
#pragma once

#include <memory>
#include <vector>

#include "FJPins.h"

class TFJStatePin : public TFJPin {
 public:
  TFJStatePin(TLockComponent* owner, std::shared_ptr<IBasicLock> ownerLock,
              TFJBasicPinNotificationEvent operationEvent);
  ~TFJStatePin() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Sends to every linked pin; raises as TFJDispatchSourcePin::Notify does. Answers whether
  // some pin reported nrDataChanged.
  bool Notify(const TFJOperationRef& operation);

  // Links the two pins both ways, then announces the link to `other`. Raises EFJException when
  // they share no stream type, and the refusals of FJPins.h (both pins count as sources).
  void Connect(TFJStatePin& other);
  void Disconnect(TFJStatePin& other);
  void DisconnectAll();
  void CheckUnlink() const override;
  bool IsConnected() const;
  std::vector<TFJStatePin*> GetPins() const;
  // Makes the links those to `pins` (the form's "Pins"); null entries are skipped. Raises, before a
  // link changes, when one of them shares no stream type with this pin or the call is refused.
  void SetPins(const std::vector<TFJStatePin*>& pins);

  // An operation from a linked pin: runs the operation event.
  TFJNotifyResult Dispatch(const TGUID& streamType, const TFJOperationRef& operation,
                           TFJNotifyState state) override;

 private:
  // Opens a link that this thread made to every thread, in one step under the link order and
  // both pins' data sections; false when its removal began.
  bool OpenLink(TFJStatePin& other, TFJLinkGate& gate);
  // Removes every link (DisconnectAll, and the destructor, which refuses nothing).
  void CloseAllLinks();
  // Removes the link, or waits while another thread removes it (see TFJLinkGate). `begun`: the
  // removal was handed over to this thread, which made the link.
  void RemoveLink(const TFJLink& link, bool begun = false);
};
