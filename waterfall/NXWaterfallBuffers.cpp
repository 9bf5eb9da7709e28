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
}

void TNXWaterfallBuffers::RescanExtremes() {
  const int count = FMaxValuesList.GetCount();
  if (count == 0) {
    FCurrentMax = FCurrentMin = 0;
    return;
  }
  FCurrentMax = FMaxValuesList.GetItem(0);
  FCurrentMin = FMinValuesList.GetItem(0);
  for (int i = 1; i < count; ++i) {
    RaiseExtreme(FCurrentMax, FMaxValuesList.GetItem(i));
    LowerExtreme(FCurrentMin, FMinValuesList.GetItem(i));
  }
}
