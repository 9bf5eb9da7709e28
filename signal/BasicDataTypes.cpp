/*
 * Holds a datum's attached items and copies, looks up, streams and reads them. AssignData and the
 * CreateEx constructor rebuild the list from another datum's items through their MakeCopy. Reading
 * and writing use the array key "Custom".
 */
#include "BasicDataTypes.h"

#include <string>

#include "Exceptions.h"

void RaiseIndexOutOfRange(std::int32_t index) {
  // The cast shows a negative index as its unsigned value.
  throw ERangeError("Index out of range = " + std::to_string(static_cast<std::uint32_t>(index)));
}

TNXData::TNXData(INXData* other) {
  AssignData(other);
}

void TNXData::AssignData(INXData* other) {
  // The self check runs before clear, because clearing first would empty the very list that is
  // about to be copied.
  if (other && other->GetInstance() == this) return;
  FCustom.clear();
  if (!other) return;
  const std::int32_t count = other->GetCustomCount();
  FCustom.reserve(static_cast<std::size_t>(count));
  // Each item's own MakeCopy is used, so each copy is of that item's kind.
  for (std::int32_t i = 0; i < count; ++i) FCustom.push_back(other->GetCustom(i)->MakeCopy());
}

std::shared_ptr<INXData> TNXData::GetDataIntf() {
  // Requires the datum to be owned by a shared_ptr: shared_from_this has no owner to share
  // otherwise.
  return shared_from_this();
}

std::shared_ptr<TNXData> TNXData::MakeCopy() {
  throw EAbstractError();
}

void TNXData::AddCustom(const std::shared_ptr<INXData>& data) {
  FCustom.push_back(data);
}

std::int32_t TNXData::GetCustomCount() {
  return static_cast<std::int32_t>(FCustom.size());
}

std::shared_ptr<INXData> TNXData::GetCustom(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= FCustom.size()) RaiseIndexOutOfRange(index);
  return FCustom[static_cast<std::size_t>(index)];
}

void TNXData::SerializationWrite(TSerialWriter& writer) {
  std::vector<std::shared_ptr<ISerializable>> items;
  items.reserve(FCustom.size());
  // Each item enters through its ISerializable side, keeping the list's order.
  for (const auto& item : FCustom) items.push_back(std::dynamic_pointer_cast<ISerializable>(item));
  writer.WriteObjectArray("Custom", items);
}

void TNXData::SerializationRead(TSerialReader& reader) {
  // A missing key keeps the current list, while a present but empty array empties it.
  if (!reader.HasKey("Custom")) return;
  auto items = reader.ReadObjectArray("Custom");
  FCustom.clear();
  for (const auto& item : items)
    if (auto datum = std::dynamic_pointer_cast<INXData>(item)) FCustom.push_back(datum);
}
