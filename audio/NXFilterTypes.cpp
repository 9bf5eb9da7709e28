#include "NXFilterTypes.h"

const TEnumInfo& EnumInfo(TNXWindowType) {
  static const TEnumInfo info("TNXWindowType", {"wtRect", "wtBartlett", "wtBlackman", "wtHamming",
                                                "wtHanning", "wtKaiser"});
  return info;
}

const TEnumInfo& EnumInfo(TNXExtendedWindowType) {
  static const TEnumInfo info("TNXExtendedWindowType",
                              {"xwtNone", "xwtRect", "xwtBartlett", "xwtBlackman", "xwtHamming",
                               "xwtHanning", "xwtKaiser", "xwtCosSum", "xwtFlatTop"});
  return info;
}

const TEnumInfo& EnumInfo(TNXFourierNormalization) {
  static const TEnumInfo info("TNXFourierNormalization",
                              {"fnNone", "fnNormalize", "fnNormalizeSqrt"});
  return info;
}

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
