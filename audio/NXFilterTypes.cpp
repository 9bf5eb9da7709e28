/*
 * Gives the value names that forms use for the filter enumerations. Each table is a function-local
 * static, built once on its first call. The names follow each enum's declaration order, so a new
 * enumerator needs its name added at the same place.
 */
#include "NXFilterTypes.h"

#include "ClassRegistry.h"

const TEnumInfo& EnumInfo(TNXClockSource) {
  static const TEnumInfo info("TNXClockSource", {"csAuto", "csInternal", "csExternal"});
  return info;
}

const TEnumInfo& EnumInfo(TNXWindowType) {
  static const TEnumInfo info("TNXWindowType", {"wtRect", "wtBartlett", "wtBlackman", "wtHamming",
                                                "wtHanning", "wtKaiser"});
  return info;
}

// xwtNone comes first here, so these names are shifted by one against TNXWindowType's.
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
