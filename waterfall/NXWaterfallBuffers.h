// The waterfall's row store: rows received from producers (the input list), rows taken while the
// display is held (the new list), replacements waiting for the hold to end, the history the
// display shows, and the largest and smallest value of every history row with the running
// extremes over the history.
//
// A row is one real buffer (one spectrum). Every stored row is a copy-on-write copy, so a
// producer that writes into its buffer later does not change it.
//
// Threading: a plain object; the waterfall guards it. FInputBufferSection guards the input list
// only; the waterfall's buffer section guards everything else. Each TNXTypedDataQueue has its
// own section, innermost of all.
#pragma once

#include <cstdint>
#include <deque>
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
  TNXWaterfallBuffers();

  // Empties the new and replace lists and the new-row count. Held: only records the clear, so
  // the history stays until the hold ends. Not held: clears the history and the extremes. The
  // input list is not touched.
  void Clear(bool hold);
  // Empties the history, its value queues and the extremes.
  void ClearHistory();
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

  // Input list (FInputBufferSection).
  std::shared_ptr<ICriticalSection> FInputBufferSection;
  std::deque<TNXWaterfallInputEntry> FInputBufferList;
  int FInputRowCount = 0;

  // The rest (the waterfall's buffer section).
  std::deque<INXRealBufferRef> FNewBufferList;
  std::vector<INXRealBufferRef> FReplaceBufferList;  // by history row; null: no replacement
  std::deque<INXRealBufferRef> FHoldBufferList;      // the history, oldest first
  TNXTypedDataQueue<double> FMaxValuesList;
  TNXTypedDataQueue<double> FMinValuesList;
  int FNewBuffersCount = 0;
  // History rows dropped (pushed out or trimmed) since the renderer last took them: the picture
  // and the relative marker groups scroll by these. A clear drops nothing.
  int FDroppedRowsCount = 0;
  double FCurrentMax = 0;
  double FCurrentMin = 0;
  bool FWasCleared = false;
  // The level range and mode of the last full render.
  double FBufferMax = 0;
  double FBufferMin = 0;
  bool FWasLogarithmic = false;

 private:
  std::uint64_t FFirstSequence = 0;  // of history row 0
  std::uint64_t FNextSequence = 0;
  std::deque<std::pair<std::uint64_t, double>> FMaxWindow;  // values falling from the front
  std::deque<std::pair<std::uint64_t, double>> FMinWindow;  // values rising from the front
};
