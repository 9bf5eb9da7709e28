// Enumerations and position settings shared by the filters and the displays: marker shapes and
// coordinate modes, each with its value names for forms and list entries; FillEnumNames turns
// such names into readable list entries for the property pages.
//
// TNXOffset and TNXCoordinateOffset: position settings of the display items, sharing their
// owner's lock; setters and getters may run on any thread (the setter pattern of Persistent.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Persistent.h"
#include "Properties.h"

enum class TNXDisplayMarkerShape {
  msPoint,
  msCircle,
  msSquare,
  msDiamond,
  msPlus,
  msCross,
  msStar,
  msTriangleUp,
  msTriangleDown,
  msTriangleLeft,
  msTriangleRight,
  msHLine,
  msVLine
};

enum class TNXCoordinateMode {
  cmLeftTop,
  cmLeftBottom,
  cmLeftCenter,
  cmRightTop,
  cmRightBottom,
  cmRightCenter,
  cmTopCenter,
  cmBottomCenter,
  cmCenter
};

const TEnumInfo& EnumInfo(TNXDisplayMarkerShape);
const TEnumInfo& EnumInfo(TNXCoordinateMode);

// Replaces `strings` by the value names of `info` in ordinal order. With `removePrefix`, leading
// characters are removed while the name is longer than one character and its first character is
// not upper case ("msTriangleUp" gives "TriangleUp"). With `splitWords`, a blank goes before every
// character after the first that is not lower case ("HLine" gives "H Line"). Raises nothing.
void FillEnumNames(const TEnumInfo& info, std::vector<std::string>& strings, bool removePrefix,
                   bool splitWords);

// A displacement in pixels; no clamping.
class TNXOffset : public TLockPersistent {
 public:
  explicit TNXOffset(TChangeProc onChange = {});
  TNXOffset(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange);

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::int32_t GetCX() const;
  void SetCX(std::int32_t value) { Setter(FCX, value); }
  std::int32_t GetCY() const;
  void SetCY(std::int32_t value) { Setter(FCY, value); }

 protected:
  // Derived positions start from other values, set in their constructors without notifying.
  std::int32_t FCX = 0;
  std::int32_t FCY = 0;
};

// A displacement from the corner, edge centre or centre that CoordinateMode names.
class TNXCoordinateOffset : public TNXOffset {
 public:
  using TNXOffset::TNXOffset;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TNXCoordinateMode GetCoordinateMode() const;
  void SetCoordinateMode(TNXCoordinateMode value) { Setter(FCoordinateMode, value); }

 protected:
  TNXCoordinateMode FCoordinateMode = TNXCoordinateMode::cmLeftTop;
};
