// The stream operations of one source pin (start, buffers, stop) sent in the order they were made.
//
// A send gives up the sending component's locks (a sink may call back upstream), so another thread
// may make the stream's next operation meanwhile: the next buffer, or the stop of a stop on another
// thread. Sent at once, it could reach the sinks before the one under way. Here the first thread
// to find no send under way sends until none is left; the others leave theirs to it and return
// without waiting, so no thread waits on another's send.
//
// A sender whose locks a stop refused back after a send (EFJOwnerStopped) holds none of them any
// more: it still sends what is left (that stop among it), then raises the refusal. Any other
// exception of a send is reported, and the next operation goes on.
//
// Threading: any thread; the queue is under a mutex of its own, never held while a send runs.
#pragma once

#include <deque>
#include <mutex>

#include "FJPins.h"

class TKVOrderedSends {
 public:
  explicit TKVOrderedSends(TFJDispatchSourcePin& pin) : FPin(pin) {}

  // Queues `operation` behind those not yet sent, and sends them all unless another thread is
  // sending (see above).
  void Send(TFJOperationRef operation);
  // Drops the operations not yet sent: they belong to a stream that ended.
  void Drop();

 private:
  TFJDispatchSourcePin& FPin;
  std::mutex FMutex;  // guards the two fields below
  std::deque<TFJOperationRef> FQueue;
  bool FSending = false;
};
