/*
 * Keeps the waterfall's rows in stages. Producers queue entries into the input list under its own
 * section, and the owner takes them with TakeInput and hands each row to Place, which either parks
 * it in the new list while the display is held or appends it to the history. A clear or
 * replacement made while held is recorded, and ApplyPending carries it out before the next unheld
 * row, in the order clear, replacements, new rows. Every history row has its minimum and maximum
 * in two value queues, beside two monotonic windows keyed by row sequence that give the next
 * running extreme after a drop. Dropped rows that nothing else holds become spares that
 * TakeSpareCopy fills.
 */
#include "NXWaterfallBuffers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

void WaterfallRowExtremes(INXRealBuffer& row, double& minValue, double& maxValue) {
  const std::uint32_t size = row.GetSize();
  const double* values = size ? row.Read() : nullptr;
  bool any = false;
  minValue = maxValue = std::numeric_limits<double>::quiet_NaN();
  // The else-if is enough because a value below the minimum cannot be above the maximum. Example:
  // {NaN, 3, 1, 5} gives min 1, max 5; an empty or all-NaN row gives NaN and NaN.
  for (std::uint32_t i = 0; i < size; ++i) {
    const double v = values[i];
    if (std::isnan(v)) continue;
    if (!any) {
      minValue = maxValue = v;
      any = true;
    } else if (v < minValue) {
      minValue = v;
    } else if (v > maxValue) {
      maxValue = v;
    }
  }
}

bool LowerExtreme(double& current, double candidate) {
  // Example: current NaN and candidate 2 gives 2 and true; current 1 and candidate 2 gives false;
  // any NaN candidate gives false.
  if (std::isnan(candidate) || !(std::isnan(current) || candidate < current)) return false;
  current = candidate;
  return true;
}

bool RaiseExtreme(double& current, double candidate) {
  if (std::isnan(candidate) || !(std::isnan(current) || candidate > current)) return false;
  current = candidate;
  return true;
}

namespace {
INXRealBufferRef CopyOf(const INXRealBufferRef& row) {
  return TNXRealBuffer::CreateCopy(row);
}

// Dropped rows kept to be written again: more than the rows that arrive between two paints,
// which take them in and drop as many.
constexpr std::size_t kMaxSpareRows = 256;
}  // namespace

TNXWaterfallBuffers::TNXWaterfallBuffers(TEvents events)
    : FEvents(std::move(events)), FInputBufferSection(CreateCriticalSection()) {}

void TNXWaterfallBuffers::Queue(TNXWaterfallInputEntry entry, int bound) {
  TSectionGuard input(*FInputBufferSection);
  auto& list = FInputBufferList;
  if (entry.Kind == TNXWaterfallInputEntry::TKind::Clear) {
    // A restart discards what was queued before it.
    list.clear();
    FInputRowCount = 0;
  }
  // A Clear entry counts its Rows, normally none.
  FInputRowCount += entry.RowCount();
  list.push_back(std::move(entry));
  // Over the bound, the oldest queued rows go; a pending clear at the front stays, since only
  // rows can come after it.
  const std::size_t oldest = list.front().Kind == TNXWaterfallInputEntry::TKind::Clear ? 1 : 0;
  // At most one entry goes per call, so the count can stay above the bound. An entry that is
  // alone, or alone behind a clear, is always kept. Example: bound 4 and four queued rows, then a
  // fifth arrives: the first entry goes and the count is back to 4.
  if (FInputRowCount > bound && list.size() > oldest + 1) {
    FInputRowCount -= list[oldest].RowCount();
    list.erase(list.begin() + std::ptrdiff_t(oldest));
  }
}

INXRealBufferRef TNXWaterfallBuffers::TakeSpareCopy(INXRealBuffer& values) {
  // Only the plain values are copied, so a buffer that carries custom data is never served from a
  // spare.
  if (values.GetCustomCount() != 0) return nullptr;
  std::shared_ptr<TNXRealBuffer> row;
  {
    TSectionGuard input(*FInputBufferSection);
    if (FSpareRows.empty()) return nullptr;
    row = std::move(FSpareRows.back());
    FSpareRows.pop_back();
  }
  // A spare of another size (the producer restarted with other settings) goes.
  const std::uint32_t size = values.GetSize();
  // The mismatched spare is not put back; it is released when `row` goes out of scope.
  if (row->GetSize() != size) return nullptr;
  // The copy runs outside the section, since the popped spare now belongs only to this caller.
  std::copy_n(values.Read(), size, row->Write());
  return row;
}

void TNXWaterfallBuffers::DropOldestRow() {
  auto spare = std::dynamic_pointer_cast<TNXRealBuffer>(std::move(FHoldBufferList.front()));
  FHoldBufferList.pop_front();
  // Only a row held here alone is written again; readers of the history get copies of their own,
  // which keep their values (the row's next write goes to a private clone of a shared block).
  if (!WritableHereAlone(spare)) return;
  TSectionGuard input(*FInputBufferSection);
  if (FSpareRows.size() < kMaxSpareRows) FSpareRows.push_back(std::move(spare));
}

std::deque<TNXWaterfallInputEntry> TNXWaterfallBuffers::TakeInput() {
  std::deque<TNXWaterfallInputEntry> entries;
  TSectionGuard input(*FInputBufferSection);
  // Swapped under the section, so producers go on queuing into an empty list while the caller
  // places what it took.
  entries.swap(FInputBufferList);
  FInputRowCount = 0;
  return entries;
}

void TNXWaterfallBuffers::Trim(int bound) {
  // A negative bound trims everything.
  const std::size_t limit = std::size_t(std::max(bound, 0));
  while (FNewBufferList.size() > limit) FNewBufferList.pop_front();
  if (FHoldBufferList.size() <= limit) return;
  const std::size_t drop = FHoldBufferList.size() - limit;
  for (std::size_t i = 0; i < drop; ++i) {
    DropOldestRow();
    FMaxValuesList.Remove();
    FMinValuesList.Remove();
  }
  FDroppedRowsCount += int(drop);
  // Replacements are indexed by history row, so they shift with the drop. Example: bound 3 and 5
  // history rows: 2 rows go, and the replacements for rows 2..4 become those for rows 0..2.
  if (FReplaceBufferList.size() > drop)
    FReplaceBufferList.erase(FReplaceBufferList.begin(),
                             FReplaceBufferList.begin() + std::ptrdiff_t(drop));
  else
    FReplaceBufferList.clear();
  // A trim can drop several extremes at once, so both are rescanned and the windows renumbered.
  // Every remaining row then counts as new.
  RescanExtremes();
  FNewBuffersCount = int(FHoldBufferList.size());
  Fire(FEvents.Changed);
  Fire(FEvents.ExtremesMoved);
}

void TNXWaterfallBuffers::Place(const INXRealBufferRef& row, bool held, int bound) {
  if (held) {
    FNewBufferList.push_back(row);
    if (FNewBufferList.size() > std::size_t(std::max(bound, 0))) FNewBufferList.pop_front();
    return;
  }
  // What waited is applied first, so rows keep their arrival order behind a clear or replacement
  // made while held.
  if (FWasCleared || !FNewBufferList.empty() || !FReplaceBufferList.empty()) ApplyPending(bound);
  Append(row, bound);
}

void TNXWaterfallBuffers::Append(const INXRealBufferRef& row, int bound) {
  Fire(FEvents.Changed);
  FHoldBufferList.push_back(row);
  double rowMin, rowMax;
  WaterfallRowExtremes(*row, rowMin, rowMax);
  FMaxValuesList.Add(rowMax);
  FMinValuesList.Add(rowMin);
  // The first row sets the extremes outright, even when they are NaN.
  if (FHoldBufferList.size() == 1) {
    FCurrentMin = rowMin;
    FCurrentMax = rowMax;
  } else {
    if (LowerExtreme(FCurrentMin, rowMin)) Fire(FEvents.ExtremesMoved);
    if (RaiseExtreme(FCurrentMax, rowMax)) Fire(FEvents.ExtremesMoved);
  }
  PushWindowExtremes(rowMin, rowMax);
  if (int(FHoldBufferList.size()) > bound) {
    DropOldestRow();
    ++FDroppedRowsCount;
    // Read before Remove, since the queue heads belong to the dropped row. `more` tells whether
    // any row is left to take an extreme from.
    const double droppedMax = FMaxValuesList.GetItem(0);
    const double droppedMin = FMinValuesList.GetItem(0);
    const bool more = FMaxValuesList.GetCount() > 1;
    FMaxValuesList.Remove();
    FMinValuesList.Remove();
    PopWindowOldest();
    // The dropped row held an extreme: the next one is the window's.
    if (more && FCurrentMax == droppedMax) {
      FCurrentMax = WindowMax();
      Fire(FEvents.ExtremesMoved);
    }
    if (more && FCurrentMin == droppedMin) {
      FCurrentMin = WindowMin();
      Fire(FEvents.ExtremesMoved);
    }
    if (!FReplaceBufferList.empty()) FReplaceBufferList.erase(FReplaceBufferList.begin());
  }
  // Reports the value count of the row that is now oldest.
  if (FEvents.OldestRowSize) FEvents.OldestRowSize(int(FHoldBufferList.front()->GetSize()));
  ++FNewBuffersCount;
}

bool TNXWaterfallBuffers::ApplyPending(int bound) {
  bool applied = false;
  if (FWasCleared) {
    ClearHistory();
    FWasCleared = false;
    Fire(FEvents.HistoryEmptied);
    Fire(FEvents.Changed);
    applied = true;
  }
  // Replacements beyond the history length are skipped.
  for (std::size_t i = 0; i < FReplaceBufferList.size() && i < FHoldBufferList.size(); ++i) {
    if (!FReplaceBufferList[i]) continue;
    ReplaceHold(int(i), FReplaceBufferList[i]);
    applied = true;
  }
  // Any replacement makes the whole history count as new, so the renderer redraws it.
  if (!FReplaceBufferList.empty()) FNewBuffersCount = int(FHoldBufferList.size());
  std::deque<INXRealBufferRef> pending;
  // The new list is swapped out before appending so it ends empty.
  pending.swap(FNewBufferList);
  // The replace list is cleared before the appends, because Append would otherwise shift the stale
  // entries on each drop.
  FReplaceBufferList.clear();
  for (const INXRealBufferRef& row : pending) {
    Append(row, bound);
    applied = true;
  }
  return applied;
}

bool TNXWaterfallBuffers::Replace(std::uint32_t index, const INXRealBufferRef& copy, bool held,
                                  int bound) {
  const std::size_t history = LiveRowCount();
  // An index past the live history falls in the new list. Example: 10 history rows and 3 new rows:
  // index 11 replaces new row 1, and index 13 answers false.
  if (index >= history) {
    const std::size_t pendingIndex = index - history;
    if (pendingIndex >= FNewBufferList.size()) return false;
    FNewBufferList[pendingIndex] = copy;
  } else if (held) {
    // Grown with nulls, which ApplyPending and AllRows skip.
    if (FReplaceBufferList.size() <= index) FReplaceBufferList.resize(index + 1);
    FReplaceBufferList[index] = copy;
  } else {
    ApplyPending(bound);
    // Checked again because ApplyPending can carry out a clear or append rows, which changes the
    // history.
    if (index >= FHoldBufferList.size()) return false;
    ReplaceHold(int(index), copy);
  }
  FNewBuffersCount = int(LiveRowCount() + FNewBufferList.size());
  Fire(FEvents.Changed);
  return true;
}

void TNXWaterfallBuffers::ReplaceHold(int index, const INXRealBufferRef& row) {
  if (index < 0 || std::size_t(index) >= FHoldBufferList.size()) return;
  // Found before the row is overwritten. If the old row held an extreme, the new one may not, so a
  // full rescan is needed; otherwise the new row can only widen the extremes.
  const bool heldExtreme =
      FMinValuesList.GetItem(index) == FCurrentMin || FMaxValuesList.GetItem(index) == FCurrentMax;
  double rowMin, rowMax;
  WaterfallRowExtremes(*row, rowMin, rowMax);
  FHoldBufferList[std::size_t(index)] = row;
  FMaxValuesList.SetItem(index, rowMax);
  FMinValuesList.SetItem(index, rowMin);
  // The windows keep values by row sequence and cannot drop a value from the middle, so they are
  // refilled.
  RebuildWindows();
  Fire(FEvents.Changed);
  if (heldExtreme) {
    RescanExtremes();
    Fire(FEvents.ExtremesMoved);
    return;
  }
  if (LowerExtreme(FCurrentMin, rowMin)) Fire(FEvents.ExtremesMoved);
  if (RaiseExtreme(FCurrentMax, rowMax)) Fire(FEvents.ExtremesMoved);
}

int TNXWaterfallBuffers::GetRowSize() const {
  return FHoldBufferList.empty() ? 0 : int(FHoldBufferList.front()->GetSize());
}

std::vector<INXRealBufferRef> TNXWaterfallBuffers::HoldRows() const {
  std::vector<INXRealBufferRef> rows;
  // Each row is passed through TNXRealBuffer::CreateCopy, so callers get their own buffers rather
  // than the stored ones.
  for (const INXRealBufferRef& row : FHoldBufferList) rows.push_back(CopyOf(row));
  return rows;
}

std::size_t TNXWaterfallBuffers::LiveRowCount() const {
  return FWasCleared ? 0 : FHoldBufferList.size();
}

std::vector<INXRealBufferRef> TNXWaterfallBuffers::AllRows(int bound) const {
  std::vector<INXRealBufferRef> rows;
  const std::size_t history = LiveRowCount();
  for (std::size_t i = 0; i < history; ++i) {
    const bool replaced = i < FReplaceBufferList.size() && FReplaceBufferList[i];
    rows.push_back(CopyOf(replaced ? FReplaceBufferList[i] : FHoldBufferList[i]));
  }
  // The new rows are added all or none, so the result can hold more than `bound` rows.
  if (int(history) < bound)
    for (const INXRealBufferRef& row : FNewBufferList) rows.push_back(CopyOf(row));
  return rows;
}

int TNXWaterfallBuffers::TakeDroppedRowCount() {
  return std::exchange(FDroppedRowsCount, 0);
}

bool TNXWaterfallBuffers::RecordRender(double max, double min, bool log, bool forced) {
  // Example: a render at 0..100 linear followed by another at 0..100 linear answers false, unless
  // it is forced.
  if (log == FWasLogarithmic && max == FBufferMax && min == FBufferMin && !forced) return false;
  FBufferMax = max;
  FBufferMin = min;
  FWasLogarithmic = log;
  return true;
}

void TNXWaterfallBuffers::Clear(bool hold) {
  FReplaceBufferList.clear();
  FNewBufferList.clear();
  FNewBuffersCount = 0;
  if (hold) {
    // The history and extremes stay, and the display keeps showing them, until ApplyPending
    // carries out the clear.
    FWasCleared = true;
    return;
  }
  ClearHistory();
}

void TNXWaterfallBuffers::ClearHistory() {
  // An empty history reports 0 and 0, not NaN.
  FCurrentMax = 0;
  FCurrentMin = 0;
  FMaxValuesList.Clear();
  FMinValuesList.Clear();
  FHoldBufferList.clear();
  RebuildWindows();
}

void TNXWaterfallBuffers::PushWindowExtremes(double rowMin, double rowMax) {
  // The sequence advances even for an all-NaN row, so it stays in step with the row's position in
  // the history.
  const std::uint64_t sequence = FNextSequence++;
  if (!std::isnan(rowMax)) {
    while (!FMaxWindow.empty() && FMaxWindow.back().second <= rowMax) FMaxWindow.pop_back();
    FMaxWindow.emplace_back(sequence, rowMax);
  }
  if (!std::isnan(rowMin)) {
    while (!FMinWindow.empty() && FMinWindow.back().second >= rowMin) FMinWindow.pop_back();
    FMinWindow.emplace_back(sequence, rowMin);
  }
}

void TNXWaterfallBuffers::PopWindowOldest() {
  // FFirstSequence is row 0's sequence; window entries older than it belong to dropped rows.
  ++FFirstSequence;
  while (!FMaxWindow.empty() && FMaxWindow.front().first < FFirstSequence) FMaxWindow.pop_front();
  while (!FMinWindow.empty() && FMinWindow.front().first < FFirstSequence) FMinWindow.pop_front();
}

double TNXWaterfallBuffers::WindowMin() const {
  return FMinWindow.empty() ? std::numeric_limits<double>::quiet_NaN() : FMinWindow.front().second;
}

double TNXWaterfallBuffers::WindowMax() const {
  return FMaxWindow.empty() ? std::numeric_limits<double>::quiet_NaN() : FMaxWindow.front().second;
}

void TNXWaterfallBuffers::RebuildWindows() {
  FMaxWindow.clear();
  FMinWindow.clear();
  // After a refill, row i has sequence i, which matches FFirstSequence = 0 for row 0.
  FFirstSequence = FNextSequence = 0;
  const int count = FMaxValuesList.GetCount();
  for (int i = 0; i < count; ++i)
    PushWindowExtremes(FMinValuesList.GetItem(i), FMaxValuesList.GetItem(i));
}

void TNXWaterfallBuffers::RescanExtremes() {
  if (FMaxValuesList.GetCount() == 0) {
    FCurrentMax = FCurrentMin = 0;
    RebuildWindows();
    return;
  }
  RebuildWindows();
  // Both extremes are NaN when every row holds only NaN.
  FCurrentMax = WindowMax();
  FCurrentMin = WindowMin();
}
