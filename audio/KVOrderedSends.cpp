/*
 * Sends queued pin operations in arrival order: the first caller to find no send under way drains
 * the queue, sending outside the mutex, while later callers only enqueue and return.
 */
#include "KVOrderedSends.h"

#include <exception>

#include "ErrorHook.h"

void TKVOrderedSends::Send(TFJOperationRef operation) {
  {
    std::lock_guard guard(FMutex);
    FQueue.push_back(std::move(operation));
    if (FSending) return;
    FSending = true;
  }
  std::exception_ptr refusal;
  for (;;) {
    TFJOperationRef next;
    {
      std::lock_guard guard(FMutex);
      if (FQueue.empty()) {
        FSending = false;
        break;
      }
      next = std::move(FQueue.front());
      FQueue.pop_front();
    }
    try {
      FPin.Notify(next);
    } catch (const EFJOwnerStopped&) {
      // Without the locks from here on: the sends left do not take them back.
      if (!refusal) refusal = std::current_exception();
    } catch (...) {
      ReportDroppedException("TKVOrderedSends::Send");
    }
  }
  // The first refusal is raised only after the queue is empty, so operations other threads left to
  // this one are still sent.
  if (refusal) std::rethrow_exception(refusal);
}

void TKVOrderedSends::Drop() {
  std::lock_guard guard(FMutex);
  FQueue.clear();
}
