// A display with real axes, a second X/Y axis pair (hidden, indexes 1), highlight settings and
// record, and overlay collections (cursors, cursor links, plain axis-bound items), for the tests
// and benchmarks of the overlay items. It draws the links' selections, the cursors and the links'
// measurements over its plot, and counts its UpdateHighlighting calls. Published order:
// Highlighting, CursorLinks, Cursors, Items (the links before the cursors, as forms hold them).
#pragma once

#include <memory>
#include <string>

#include "NXDataDisplayCursors.h"
#include "TestAxisDisplay.h"

namespace display_test {

// A plain axis-bound item with the mouse cursor of its kind.
class TTestOverlayItem : public TNXOptionalAxesCursorDisplayCollectionItem {
 public:
  using TNXOptionalAxesCursorDisplayCollectionItem::TNXOptionalAxesCursorDisplayCollectionItem;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TTestOverlayItem>(
            "TTestOverlayItem", TNXOptionalAxesCursorDisplayCollectionItem::StaticClassInfo())
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TOverlayTestDisplay : public TAxisTestDisplay {
 public:
  explicit TOverlayTestDisplay(TLockComponent* owner) : TAxisTestDisplay(owner) {
    FXAxis2 = std::make_unique<TTestXAxis>(*this);
    FYAxis2 = std::make_unique<TTestYAxis>(*this);
    FXAxis2->SetVisible(false);
    FYAxis2->SetVisible(false);
    FItems = std::make_unique<TTypedCollection<TTestOverlayItem>>(this, GetSharedLock());
    FCursors = std::make_unique<TNXDisplayCursors<TNXDisplayCursor>>(this, GetSharedLock());
    FLinks = std::make_unique<TNXDisplayCursorLinks<TNXDisplayCursorLink>>(this, GetSharedLock());
  }
  ~TOverlayTestDisplay() override {
    // Overlays first, while the record and the axes still exist.
    BeginDestroy();
    FLinks.reset();
    FCursors.reset();
    FItems.reset();
    FYAxis2.reset();
    FXAxis2.reset();
  }

  static const TClassInfo& StaticClassInfo() {
    using T = TOverlayTestDisplay;
    static const TClassInfo info =
        TClassBuilder<T>("TOverlayTestDisplay", TAxisTestDisplay::StaticClassInfo())
            .Object("Highlighting", &T::GetHighlighting)
            .Collection("CursorLinks", &T::GetCursorLinks)
            .Collection("Cursors", &T::GetDisplayCursors)
            .Collection("Items", &T::GetItems)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TTypedCollection<TTestOverlayItem>* GetItems() { return FItems.get(); }
  TNXDisplayCursors<TNXDisplayCursor>* GetDisplayCursors() { return FCursors.get(); }
  TNXDisplayCursorLinks<TNXDisplayCursorLink>* GetCursorLinks() { return FLinks.get(); }
  TLockCollection* GetCursors() override { return FCursors.get(); }

  // The overlays over the plot: selections, cursors, then measurements.
  void PaintToCanvasRgn(TVLBasicBitmap& bitmap, TRBCanvas& canvas, const TRect& rect,
                        const QRegion& region, bool printing) override {
    TAxisTestDisplay::PaintToCanvasRgn(bitmap, canvas, rect, region, printing);
    DrawOverlays(canvas, printing);
  }
  void DrawOverlays(TRBCanvas& canvas, bool printing) {
    const TRect view = Plot().GetDrawRect();
    for (int i = 0; i < FLinks->Count(); ++i)
      FLinks->GetItem(i).Draw(TNXDisplayDrawPart::ddpBackground, canvas, view, printing);
    for (int i = 0; i < FCursors->Count(); ++i) FCursors->GetItem(i).Draw(canvas, view);
    for (int i = 0; i < FLinks->Count(); ++i)
      FLinks->GetItem(i).Draw(TNXDisplayDrawPart::ddpFeatures, canvas, view, printing);
  }
  TTestXAxis& X2() { return *FXAxis2; }
  TTestYAxis& Y2() { return *FYAxis2; }

  TNXHighlightInfo* GetHighlightInfo() override { return &Info; }
  TNXDisplayHighlighting* GetHighlighting() override { return &FHighlighting; }
  void UpdateHighlighting() override { ++HighlightUpdates; }

  int GetXAxisIndex(const INXZoomableAxis* axis) const override {
    return axis && axis == FXAxis2.get() ? 1 : 0;
  }
  int GetYAxisIndex(const INXZoomableAxis* axis) const override {
    return axis && axis == FYAxis2.get() ? 1 : 0;
  }
  bool FindXAxis(int index, INXZoomableAxis*& axis) const override {
    axis = index == 0 ? GetXAxis() : index == 1 ? FXAxis2.get() : nullptr;
    return axis != nullptr;
  }
  bool FindYAxis(int index, INXZoomableAxis*& axis) const override {
    axis = index == 0 ? GetYAxis() : index == 1 ? FYAxis2.get() : nullptr;
    return axis != nullptr;
  }

  void Loaded() override {
    TAxisTestDisplay::Loaded();
    for (int i = 0; i < FItems->Count(); ++i) FItems->GetItem(i).PopulateLink();
    for (int i = 0; i < FCursors->Count(); ++i) FCursors->GetItem(i).PopulateLink();
    FLinks->ResolveCursorIndexes();
  }

  TNXHighlightInfo Info;
  int HighlightUpdates = 0;

 private:
  TNXDisplayHighlighting FHighlighting{*this, GetSharedLock()};
  std::unique_ptr<TTestXAxis> FXAxis2;
  std::unique_ptr<TTestYAxis> FYAxis2;
  std::unique_ptr<TTypedCollection<TTestOverlayItem>> FItems;
  std::unique_ptr<TNXDisplayCursors<TNXDisplayCursor>> FCursors;
  std::unique_ptr<TNXDisplayCursorLinks<TNXDisplayCursorLink>> FLinks;
};

}  // namespace display_test
