#include "NXWaterfallBuffers.h"

#include <algorithm>
#include <cmath>
#include <limits>

void WaterfallRowExtremes(INXRealBuffer& row, double& minValue, double& maxValue) {
  const std::uint32_t size = row.GetSize();
  const double* values = size ? row.Read() : nullptr;
  bool any = false;
  minValue = maxValue = std::numeric_limits<double>::quiet_NaN();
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
  if (std::isnan(candidate) || !(std::isnan(current) || candidate < current)) return false;
  current = candidate;
  return true;
}

bool RaiseExtreme(double& current, double candidate) {
  if (std::isnan(candidate) || !(std::isnan(current) || candidate > current)) return false;
  current = candidate;
  return true;
}

TNXWaterfallBuffers::TNXWaterfallBuffers() : FInputBufferSection(CreateCriticalSection()) {}

void TNXWaterfallBuffers::Clear(bool hold) {
  FReplaceBufferList.clear();
  FNewBufferList.clear();
  FNewBuffersCount = 0;
  if (hold) {
    FWasCleared = true;
    return;
  }
  ClearHistory();
}

void TNXWaterfallBuffers::ClearHistory() {
  FCurrentMax = 0;
  FCurrentMin = 0;
  FMaxValuesList.Clear();
  FMinValuesList.Clear();
  FHoldBufferList.clear();
  RebuildWindows();
}

void TNXWaterfallBuffers::PushWindowExtremes(double rowMin, double rowMax) {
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
  FCurrentMax = WindowMax();
  FCurrentMin = WindowMin();
}
