// Locked containers shared between a producer thread and a consumer thread: the operation list
// of the threaded filters and audio outputs, and the buffer queue of the queued real input.
//
// Threads: every operation may be called from any thread; each one holds the container's own
// re-entrant critical section for its whole run and takes no other lock under it. A sequence of
// calls (ItemsCount, then Push) is not atomic as a whole.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "FJOperations.h"
#include "Locks.h"

// A queue of pin operations. The head is the next one taken out.
class INXOperationList {
 public:
  virtual ~INXOperationList() = default;
  // Inserts at the head, before everything queued; answers the number queued afterwards.
  virtual int PushBack(TFJOperationRef value) = 0;
  // Appends at the tail, after emptying the list when `singleItem`; answers the number queued.
  virtual int Push(TFJOperationRef value, bool singleItem) = 0;
  // Appends at the tail only while fewer than `count` are queued; answers the number queued
  // (unchanged when the operation was refused).
  virtual int PushLimit(TFJOperationRef value, int count) = 0;
  // Takes out the head; false and a null operation when the list is empty.
  virtual bool Pop(TFJOperationRef& operation) = 0;
  // Hands out the head without taking it out; false and a null operation when empty.
  virtual bool Peek(TFJOperationRef& operation) = 0;
  virtual int ItemsCount() = 0;
  virtual void Clear() = 0;
};

class TNXOperationList : public INXOperationList {
 public:
  TNXOperationList();

  int PushBack(TFJOperationRef value) override;
  int Push(TFJOperationRef value, bool singleItem) override;
  int PushLimit(TFJOperationRef value, int count) override;
  bool Pop(TFJOperationRef& operation) override;
  bool Peek(TFJOperationRef& operation) override;
  int ItemsCount() override;
  void Clear() override;

 private:
  std::deque<TFJOperationRef> FList;
  const std::shared_ptr<ICriticalSection> FSection;
};

// ---------------------------------------------------------------------------------------------

// A FIFO of shared sample buffers that hands out exactly as many samples as asked for, across
// buffer boundaries. `TBuffer` is a buffer interface with GetSize (elements), Read and Write
// (element pointers). Pushing shares the buffer; samples are copied once, when taken.
//
// Invariant: GetCount() = sum of the sizes of the queued buffers - the samples already taken
// from the oldest.
template <typename TBuffer>
class TNXBufferQueue {
 public:
  // A push that takes the queue above this drops its oldest buffer (about 23 s at 44100 Hz).
  static constexpr std::uint64_t kMaxQueuedSamples = 1'024'000;

  TNXBufferQueue() : FSection(CreateCriticalSection()) {}
  TNXBufferQueue(const TNXBufferQueue&) = delete;
  TNXBufferQueue& operator=(const TNXBufferQueue&) = delete;

  // Appends the buffer; when the queue then holds more than kMaxQueuedSamples, drops the oldest
  // buffer (one per push, so a short oldest buffer can leave the queue above the limit).
  void Push(std::shared_ptr<TBuffer> value) {
    const std::uint64_t size = value->GetSize();
    TSectionGuard guard(*FSection);
    SetCount(Count() + size);
    FList.push_back(std::move(value));
    if (Count() > kMaxQueuedSamples) DropOldest();
  }

  // Fills all of `value` (its size is the count taken) with the oldest queued samples and
  // answers true; answers false, leaving `value` untouched, when fewer samples are queued.
  bool Pop(TBuffer& value) {
    const std::uint32_t count = value.GetSize();
    TSectionGuard guard(*FSection);
    if (Count() < count) return false;
    if (count == 0) return true;
    auto* destination = value.Write();  // every element is written below
    std::uint32_t remaining = count;
    while (remaining > 0) {
      TBuffer& oldest = *FList.front();
      const std::uint32_t available = oldest.GetSize() - FExtractOffset;
      const auto* source = oldest.Read() + FExtractOffset;
      if (remaining < available) {
        std::copy_n(source, remaining, destination);
        FExtractOffset += remaining;
        break;
      }
      destination = std::copy_n(source, available, destination);
      remaining -= available;
      FList.pop_front();
      FExtractOffset = 0;
    }
    SetCount(Count() - count);
    return true;
  }

  void Clear() {
    TSectionGuard guard(*FSection);
    FList.clear();
    SetCount(0);
    FExtractOffset = 0;
  }

  // Samples queued and not yet taken. Read without the section: asked for every buffer, and
  // like any size it may change right after it was read.
  std::uint64_t GetCount() const { return FCollectedSamples.load(std::memory_order_acquire); }

  // The size of the oldest queued buffer (taken samples included); 0 when empty.
  std::uint32_t GetFirstBufferSize() {
    TSectionGuard guard(*FSection);
    return FList.empty() ? 0 : FList.front()->GetSize();
  }

  // Takes out the oldest buffer whole; null when empty. Only its samples not yet taken leave
  // the count, so the count stays that of the samples still queued.
  std::shared_ptr<TBuffer> GetFirstBuffer() {
    TSectionGuard guard(*FSection);
    if (FList.empty()) return nullptr;
    std::shared_ptr<TBuffer> first = FList.front();
    DropOldest();
    return first;
  }

  // Samples already taken from the oldest buffer.
  std::uint32_t GetExtractOffset() {
    TSectionGuard guard(*FSection);
    return FExtractOffset;
  }

 private:
  // Under the section, with a buffer queued.
  void DropOldest() {
    SetCount(Count() - (FList.front()->GetSize() - FExtractOffset));
    FList.pop_front();
    FExtractOffset = 0;
  }

  // The count, as read and written under the section.
  std::uint64_t Count() const { return FCollectedSamples.load(std::memory_order_relaxed); }
  void SetCount(std::uint64_t value) { FCollectedSamples.store(value, std::memory_order_release); }

  std::deque<std::shared_ptr<TBuffer>> FList;  // oldest first
  // 64-bit: pushes past the limit cannot wrap it. Written under the section, read anywhere.
  std::atomic<std::uint64_t> FCollectedSamples{0};
  std::uint32_t FExtractOffset = 0;
  const std::shared_ptr<ICriticalSection> FSection;
};
