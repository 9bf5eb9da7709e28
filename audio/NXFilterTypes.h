// Enumerations shared by the filters and the displays: window types, Fourier normalisation,
// marker shapes and coordinate modes. Each has its value names for forms and list entries.
#pragma once

#include "Properties.h"

enum class TNXWindowType { wtRect, wtBartlett, wtBlackman, wtHamming, wtHanning, wtKaiser };

enum class TNXExtendedWindowType {
  xwtNone,
  xwtRect,
  xwtBartlett,
  xwtBlackman,
  xwtHamming,
  xwtHanning,
  xwtKaiser,
  xwtCosSum,
  xwtFlatTop
};

enum class TNXFourierNormalization { fnNone, fnNormalize, fnNormalizeSqrt };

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

const TEnumInfo& EnumInfo(TNXWindowType);
const TEnumInfo& EnumInfo(TNXExtendedWindowType);
const TEnumInfo& EnumInfo(TNXFourierNormalization);
const TEnumInfo& EnumInfo(TNXDisplayMarkerShape);
const TEnumInfo& EnumInfo(TNXCoordinateMode);
