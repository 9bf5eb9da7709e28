// A display with real axes, a second X/Y axis pair (hidden, indexes 1), highlight settings and
// record, and overlay collections, for the tests and benchmarks of the overlay items. It counts
// its UpdateHighlighting calls. Published order: Highlighting, Items.
#pragma once

#include <memory>
#include <string>

#include "NXDataDisplayItems.h"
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
  }
  ~TOverlayTestDisplay() override {
    // Overlays first, while the record and the axes still exist.
    BeginDestroy();
    FItems.reset();
    FYAxis2.reset();
    FXAxis2.reset();
  }

  static const TClassInfo& StaticClassInfo() {
    using T = TOverlayTestDisplay;
    static const TClassInfo info =
        TClassBuilder<T>("TOverlayTestDisplay", TAxisTestDisplay::StaticClassInfo())
            .Object("Highlighting", &T::GetHighlighting)
            .Collection("Items", &T::GetItems)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TTypedCollection<TTestOverlayItem>* GetItems() { return FItems.get(); }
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
  }

  TNXHighlightInfo Info;
  int HighlightUpdates = 0;

 private:
  TNXDisplayHighlighting FHighlighting{*this, GetSharedLock()};
  std::unique_ptr<TTestXAxis> FXAxis2;
  std::unique_ptr<TTestYAxis> FYAxis2;
  std::unique_ptr<TTypedCollection<TTestOverlayItem>> FItems;
};

}  // namespace display_test
