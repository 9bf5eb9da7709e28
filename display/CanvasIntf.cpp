/*
 * Name tables for the canvas pen style, brush style and stroke dash enumerations; each table is a
 * function-local static built on first call, with names listed in enumerator order.
 */
#include "CanvasIntf.h"

const TEnumInfo& EnumInfo(TRBPenStyle) {
  static const TEnumInfo info("TRBPenStyle", {"lpsSolid", "lpsClear"});
  return info;
}

const TEnumInfo& EnumInfo(TRBBrushStyle) {
  static const TEnumInfo info("TRBBrushStyle", {"lbsSolid", "lbsClear"});
  return info;
}

const TEnumInfo& EnumInfo(TRBStrokeDash) {
  static const TEnumInfo info("TRBStrokeDash",
                              {"sdDashSolid", "sdDashDash", "sdDashDot", "sdDashDashDot",
                               "sdDashDashDotDot", "sdDashCustom"});
  return info;
}
