/*
 * Forwards the data interface to the bound waterfall. An integer buffer goes through the int32
 * path, and a buffer array replaces every row: Clear first, then one add per buffer in order.
 * Everything else passes straight to the waterfall's row store.
 */
#include "NXWaterfallData.h"

#include "Exceptions.h"
#include "NXWaterfall.h"

void TNXBasicWaterfallData::AddData(const INXIntegerBufferRef& buffer) {
  // A null buffer adds nothing, not even an empty row.
  if (!buffer) return;
  AddInteger(buffer->Read(), int(buffer->GetSize()));
}

void TNXBasicWaterfallData::SetData(std::uint32_t index, const INXIntegerBufferRef& buffer) {
  if (!buffer) return;
  SetInteger(index, buffer->Read(), int(buffer->GetSize()));
}

void TNXBasicWaterfallData::SetData(const TNXRealBufferArray& buffers) {
  // Clear is virtual; on the base class it throws EAbstractError before any row is added.
  Clear();
  for (const INXRealBufferRef& buffer : buffers) AddRealBuffer(buffer);
}

void TNXBasicWaterfallData::Clear() {
  // Subclasses must override this, since SetData with an array depends on it.
  throw EAbstractError();
}

void TNXWaterfallData::Clear() {
  FWaterfall.Clear();
}

double TNXWaterfallData::ReadSampleRate() const {
  return FWaterfall.GetRawSampleRate();
}

void TNXWaterfallData::WriteSampleRate(double value) {
  FWaterfall.SetRawSampleRate(value);
}

void TNXWaterfallData::AddRealBuffer(const INXRealBufferRef& buffer) {
  FWaterfall.AddInputBuffer(buffer);
}

void TNXWaterfallData::SetRealBuffer(std::uint32_t index, const INXRealBufferRef& buffer) {
  FWaterfall.SetBufferChecked(index, buffer);
}

TNXRealBufferArray TNXWaterfallData::GetAllBuffers() {
  return FWaterfall.GetAllBuffers();
}

TNXRealBufferArray TNXWaterfallData::GetHoldBuffers() {
  return FWaterfall.GetHoldBuffers();
}
