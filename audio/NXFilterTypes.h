// Enumerations of the filters: window types, Fourier normalisation and clock sources, each with
// its value names for forms and list entries. The marker shapes, coordinate modes and position
// settings that the displays share with the filters (NXDisplayTypes.h) come with this header.
#pragma once

#include "NXDisplayTypes.h"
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

// Who paces a source that can follow an external clock: csAuto follows the clock pin when it is
// linked, csInternal never, csExternal always.
enum TNXClockSource { csAuto, csInternal, csExternal };

const TEnumInfo& EnumInfo(TNXClockSource);
const TEnumInfo& EnumInfo(TNXWindowType);
const TEnumInfo& EnumInfo(TNXExtendedWindowType);
const TEnumInfo& EnumInfo(TNXFourierNormalization);
