#include "NXDisplayTypes.h"

#include <cctype>

#include "ClassRegistry.h"

const TEnumInfo& EnumInfo(TNXDisplayMarkerShape) {
  static const TEnumInfo info("TNXDisplayMarkerShape",
                              {"msPoint", "msCircle", "msSquare", "msDiamond", "msPlus", "msCross",
                               "msStar", "msTriangleUp", "msTriangleDown", "msTriangleLeft",
                               "msTriangleRight", "msHLine", "msVLine"});
  return info;
}

const TEnumInfo& EnumInfo(TNXCoordinateMode) {
  static const TEnumInfo info("TNXCoordinateMode", {"cmLeftTop", "cmLeftBottom", "cmLeftCenter",
                                                    "cmRightTop", "cmRightBottom", "cmRightCenter",
                                                    "cmTopCenter", "cmBottomCenter", "cmCenter"});
  return info;
}

namespace {

// Enumeration names are ASCII identifiers; other bytes count as neither case, like digits.
bool IsLowerForm(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::tolower(byte) == byte;
}
bool IsUpperForm(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::toupper(byte) == byte;
}

std::string ReadableName(std::string name, bool removePrefix, bool splitWords) {
  if (removePrefix) {
    std::size_t start = 0;
    while (name.size() - start > 1 && IsLowerForm(name[start])) ++start;
    name.erase(0, start);
  }
  if (splitWords) {
    for (std::size_t i = name.size(); i-- > 1;)
      if (IsUpperForm(name[i])) name.insert(i, 1, ' ');
  }
  return name;
}

}  // namespace

void FillEnumNames(const TEnumInfo& info, std::vector<std::string>& strings, bool removePrefix,
                   bool splitWords) {
  strings.clear();
  for (const std::string& name : info.ValueNames())
    strings.push_back(ReadableName(name, removePrefix, splitWords));
}

// ---------------------------------------------------------------------------------------------
// Offsets

TNXOffset::TNXOffset(TChangeProc onChange) : TLockPersistent(std::move(onChange)) {}

TNXOffset::TNXOffset(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
    : TLockPersistent(std::move(lock), std::move(onChange)) {}

const TClassInfo& TNXOffset::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXOffset>("TNXOffset", TLockPersistent::StaticClassInfo())
          .Property("CX", &TNXOffset::GetCX, &TNXOffset::SetCX, 0)
          .Property("CY", &TNXOffset::GetCY, &TNXOffset::SetCY, 0)
          .Build();
  return info;
}

std::int32_t TNXOffset::GetCX() const {
  return Locked(*FLock, FCX);
}

std::int32_t TNXOffset::GetCY() const {
  return Locked(*FLock, FCY);
}

const TClassInfo& TNXCoordinateOffset::StaticClassInfo() {
  static const TClassInfo info =
      TClassBuilder<TNXCoordinateOffset>("TNXCoordinateOffset", TNXOffset::StaticClassInfo())
          .Property("CoordinateMode", &TNXCoordinateOffset::GetCoordinateMode,
                    &TNXCoordinateOffset::SetCoordinateMode, TNXCoordinateMode::cmLeftTop)
          .Build();
  return info;
}

TNXCoordinateMode TNXCoordinateOffset::GetCoordinateMode() const {
  return Locked(*FLock, FCoordinateMode);
}

namespace {

// Unit initialisation: forms fill these classes by name.
[[maybe_unused]] const bool kOffsetClassesRegistered =
    (RegisterClasses({&TNXOffset::StaticClassInfo(), &TNXCoordinateOffset::StaticClassInfo()}),
     true);

}  // namespace
