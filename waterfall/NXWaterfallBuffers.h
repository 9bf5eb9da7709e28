// The waterfall's row store: rows received from producers (the input list), rows taken while the
// display is held (the new list), replacements waiting for the hold to end, the history the
// display shows, and the largest and smallest value of every history row with the running
// extremes over the history.
//
// A row is one real buffer (one spectrum). Every stored row is a copy-on-write copy, so a
// producer that writes into its buffer later does not change it.
//
// Threading: the input list has its own section (FInputBufferSection), so producers may queue
// from any thread; everything else is guarded by the owner (the waterfall's buffer section),
// which calls it under its locks. Each TNXTypedDataQueue has its own section, innermost of all.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Locks.h"
#include "NXRealBuffer.h"

using INXRealBufferRef = std::shared_ptr<INXRealBuffer>;

// A locked FIFO of values: the per-row maxima or minima of the history.
template <class T>
class TNXTypedDataQueue {
 public:
  TNXTypedDataQueue() : FSection(CreateCriticalSection()) {}
  ~TNXTypedDataQueue() { Clear(); }

  void Add(T value) {
    TSectionGuard guard(*FSection);
    FList.push_back(value);
  }
  // Takes the first item; false when empty.
  bool Pop(T& value) {
    TSectionGuard guard(*FSection);
    if (FList.empty()) return false;
    value = FList.front();
    FList.pop_front();
    return true;
  }
  int GetCount() const {
    TSectionGuard guard(*FSection);
    return int(FList.size());
  }
  // Deletes the first item when there is one.
  void Remove() {
    TSectionGuard guard(*FSection);
    if (!FList.empty()) FList.pop_front();
  }
  void Clear() {
    TSectionGuard guard(*FSection);
    FList.clear();
  }
  T GetItem(int index) const {
    TSectionGuard guard(*FSection);
    return FList.at(std::size_t(index));
  }
  void SetItem(int index, T value) {
    TSectionGuard guard(*FSection);
    FList.at(std::size_t(index)) = value;
  }

 private:
  std::shared_ptr<ICriticalSection> FSection;
  std::deque<T> FList;
};

// One entry of the input list, placed in order when the rows move into the history.
struct TNXWaterfallInputEntry {
  enum class TKind { Row, Matrix, Clear };
  TKind Kind = TKind::Row;
  INXRealBufferRef Row;                // Row
  std::vector<INXRealBufferRef> Rows;  // Matrix: rows placed by index from the oldest
  int RowCount() const { return Kind == TKind::Row ? 1 : int(Rows.size()); }
};

// The largest and smallest value of a row, NaN left out (NaN and NaN when it holds no number).
void WaterfallRowExtremes(INXRealBuffer& row, double& minValue, double& maxValue);
// Lowers (raises) `current` to `candidate` when that is a number and smaller (larger), or when
// `current` is NaN; answers whether it changed. A row of NaN never moves the extremes.
bool LowerExtreme(double& current, double candidate);
bool RaiseExtreme(double& current, double candidate);

class TNXWaterfallBuffers {
 public:
  // What the store tells its owner while it changes, on the changing thread and inside the
  // owner's locks. Any of them may be empty.
  struct TEvents {
    std::function<void()> ExtremesMoved;     // a running extreme moved: the level view follows
    std::function<void()> Changed;           // the history changed
    std::function<void()> HistoryEmptied;    // a clear recorded while held was carried out
    std::function<void(int)> OldestRowSize;  // the value count of history row 0 after an append
  };
  explicit TNXWaterfallBuffers(TEvents events = {});

  // The input list, any thread (under FInputBufferSection). Queue appends an entry; a clear
  // entry first discards what was queued. Over `bound` queued rows the oldest entry goes (a
  // clear at the front stays, since only rows can come after it).
  void Queue(TNXWaterfallInputEntry entry, int bound);
  // Empties the input list and answers what it held, oldest first.
  std::deque<TNXWaterfallInputEntry> TakeInput();
  // A row holding the values of `values`, written into a history row that was dropped while no
  // one else held it, when one of that size is spare: no allocation, and the producer's block
  // is not shared, so its next write needs no copy of its own. Null when none is spare or
  // `values` carries custom data. Any thread (under FInputBufferSection).
  INXRealBufferRef TakeSpareCopy(INXRealBuffer& values);

  // Everything below runs under the owner's buffer section.

  // Cuts the new list and the history to `bound` rows, oldest first (after a lowered bound).
  void Trim(int bound);
  // A row taken from the input: held, it waits in the new list (which keeps the newest `bound`);
  // otherwise what waited is applied first, then the row is appended to the history.
  void Place(const INXRealBufferRef& row, bool held, int bound);
  // Appends a row to the history, drops the oldest beyond `bound` and keeps the extremes.
  void Append(const INXRealBufferRef& row, int bound);
  // Carries out what waited for the hold to end: a clear, the replacements, then the new rows.
  // Answers whether anything was applied.
  bool ApplyPending(int bound);
  // Replaces row `index` of the history followed by the new rows with `copy` (held: a history
  // row's replacement waits); false beyond them. Afterwards every row counts as new. Behind a
  // recorded clear the history counts as empty: index 0 is the first new row.
  bool Replace(std::uint32_t index, const INXRealBufferRef& copy, bool held, int bound);
  // Replaces history row `index` and keeps the extremes (the new-row count is the caller's).
  void ReplaceHold(int index, const INXRealBufferRef& row);
  // Empties the new and replace lists and the new-row count. Held: only records the clear, so
  // the history stays until the hold ends. Not held: clears the history and the extremes. The
  // input list is not touched.
  void Clear(bool hold);

  // The history, oldest first.
  const std::deque<INXRealBufferRef>& History() const { return FHoldBufferList; }
  int GetRowCount() const { return int(FHoldBufferList.size()); }
  // The value count of the oldest history row (0 without rows).
  int GetRowSize() const;
  // Copies of the history rows.
  std::vector<INXRealBufferRef> HoldRows() const;
  // Copies of the history rows with their waiting replacements, followed by the new rows
  // while the history holds fewer than `bound`; behind a recorded clear, the new rows alone.
  std::vector<INXRealBufferRef> AllRows(int bound) const;
  // The running extremes (0 and 0 for an empty history; NaN when no row holds a number), and
  // whether there are any.
  double GetCurrentMin() const { return FCurrentMin; }
  double GetCurrentMax() const { return FCurrentMax; }
  bool HasExtremes() const { return FMinValuesList.GetCount() > 0; }
  // Rows added since the renderer last took them.
  int GetNewRowCount() const { return FNewBuffersCount; }
  void ResetNewRowCount() { FNewBuffersCount = 0; }
  // History rows dropped (pushed out or trimmed) since the last call; a clear drops nothing.
  int TakeDroppedRowCount();
  // The last full render's level range and mode: true, recording these, when they differ or
  // `forced`.
  bool RecordRender(double max, double min, bool log, bool forced);

 private:
  void ClearHistory();
  // The history rows that replacements and AllRows index: none while a clear waits for the
  // hold to end, since they go when it is carried out.
  std::size_t LiveRowCount() const;
  // Drops the oldest history row, keeping it for TakeSpareCopy when nothing else holds it.
  void DropOldestRow();
  // Recomputes both running extremes from the value queues (0 and 0 when empty).
  void RescanExtremes();
  // Sliding-window extremes over the history, so that dropping the row that held an extreme
  // finds the next one without a scan: each window keeps the rows that can still become the
  // extreme, by row sequence number.
  void PushWindowExtremes(double rowMin, double rowMax);
  void PopWindowOldest();
  // The extreme over the history (NaN when no row holds a number).
  double WindowMin() const;
  double WindowMax() const;
  // Refills both windows from the value queues (after a replacement or a trim).
  void RebuildWindows();
  static void Fire(const std::function<void()>& event) {
    if (event) event();
  }

  TEvents FEvents;

  // Input list (FInputBufferSection).
  std::shared_ptr<ICriticalSection> FInputBufferSection;
  std::deque<TNXWaterfallInputEntry> FInputBufferList;
  int FInputRowCount = 0;
  std::vector<std::shared_ptr<TNXRealBuffer>> FSpareRows;  // dropped rows to write again

  // The rest (the owner's buffer section).
  std::deque<INXRealBufferRef> FNewBufferList;
  std::vector<INXRealBufferRef> FReplaceBufferList;  // by history row; null: no replacement
  std::deque<INXRealBufferRef> FHoldBufferList;      // the history, oldest first
  TNXTypedDataQueue<double> FMaxValuesList;
  TNXTypedDataQueue<double> FMinValuesList;
  int FNewBuffersCount = 0;
  int FDroppedRowsCount = 0;
  double FCurrentMax = 0;
  double FCurrentMin = 0;
  bool FWasCleared = false;
  // The level range and mode of the last full render.
  double FBufferMax = 0;
  double FBufferMin = 0;
  bool FWasLogarithmic = false;

  std::uint64_t FFirstSequence = 0;  // of history row 0
  std::uint64_t FNextSequence = 0;
  std::deque<std::pair<std::uint64_t, double>> FMaxWindow;  // values falling from the front
  std::deque<std::pair<std::uint64_t, double>> FMinWindow;  // values rising from the front
};
