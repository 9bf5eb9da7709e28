// A display with every overlay of the marker unit: marker groups (a small group class that
// owns markers), text labels, polygon and elliptic zones, test channels and items linked to
// them. Its render draws zones and labels into the picture and markers over them, as a
// concrete display does. Published order: Highlighting, Items, MarkerGroups, Labels, Zones,
// Ellipses, Channels, ChannelLinks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "NXDataDisplayChannel.h"
#include "NXDisplayItems.h"
#include "TestOverlayDisplay.h"

namespace display_test {

// The base group owns no markers; a concrete display's group adds them.
class TTestMarkerGroup : public TNXDisplayMarkerGroup {
 public:
  // The base group is given the collection that holds it, and FMarkers is built after the base
  // with the group as its owner, so the markers live exactly as long as the group does.
  explicit TTestMarkerGroup(TLockCollection& collection)
      : TNXDisplayMarkerGroup(collection), FMarkers(*this) {}
  // The description is built once, on the first call, as a function-local static. It extends the
  // base group's description with a Markers collection read through GetMarkers, which is how a
  // group's markers are published.
  static const TClassInfo& StaticClassInfo() {
    using T = TTestMarkerGroup;
    static const TClassInfo info =
        TClassBuilder<T>("TTestMarkerGroup", TNXDisplayMarkerGroup::StaticClassInfo())
            .Collection("Markers", &T::GetMarkers)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TNXDisplayMarkers<TNXDisplayMarker>* GetMarkers() { return &FMarkers; }

 private:
  // Held by value, so the pointer that GetMarkers returns stays valid for the group's whole life.
  TNXDisplayMarkers<TNXDisplayMarker> FMarkers;
};

// A channel whose screen buffers the test fills; the drawing operations only count.
class TTestChannel : public TNXDisplayChannel {
 public:
  using TNXDisplayChannel::TNXDisplayChannel;
  // Adds no properties of its own; it registers only the class name on top of the base channel's
  // description.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TTestChannel>("TTestChannel", TNXDisplayChannel::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The preparation, scaling and drawing hooks are empty, so the buffers stay exactly as SetScreen
  // and SetDrawData left them.
  void PrepareDrawData() override {}
  void ScaleDrawData(const TRect&) override {}
  void DrawChannel(TRBCanvas&, const TRect&, bool) override {}
  void DrawChannelPoints(TRBCanvas&, const TRect&, bool) override {}
  // Each invalidation is only counted, so a test can compare ChannelInvalidations before and after
  // an action.
  void InvalidateChannel() override { ++ChannelInvalidations; }

  // Screen samples: X values, Y values, pixels 10 per sample and 100 - Y.
  void SetScreen(const std::vector<double>& x, const std::vector<double>& y) {
    // All four buffers are replaced under the channel's draw section, so a reader holding that
    // section sees either the old set or the new one.
    TSectionGuard guard(GetDrawSection());
    FXScreenDataBuffer = TNXRealBuffer::CreateData(x.data(), std::uint32_t(x.size()));
    FYScreenDataBuffer = TNXRealBuffer::CreateData(y.data(), std::uint32_t(y.size()));
    std::vector<std::int32_t> px, py;
    // For x = {0, 1} and y = {20, 50} this gives px = {0, 10} and py = {80, 50}. Each sample sits
    // 10 pixels right of the one before, and a larger Y lies higher on screen.
    for (std::size_t i = 0; i < x.size(); ++i) {
      px.push_back(std::int32_t(10 * i));
      py.push_back(std::int32_t(100 - y[i]));
    }
    FScaledIntDrawBufferX = TNXIntegerBuffer::CreateData(px.data(), std::uint32_t(px.size()));
    FScaledIntDrawBufferY = TNXIntegerBuffer::CreateData(py.data(), std::uint32_t(py.size()));
  }

  // Draw data of `samples` Y values (what the X axis counts its samples from).
  void SetDrawData(std::uint32_t samples) {
    // Taken under the draw section, like the buffer replacements in SetScreen.
    TSectionGuard guard(GetDrawSection());
    FYDrawDataBuffer = TNXRealBuffer::CreateValue(0, samples);
  }

  // Starts at 0 and grows by one with each InvalidateChannel call.
  int ChannelInvalidations = 0;
};

// An item bound to a channel that logs its hooks.
class TTestChannelLink : public TNXDisplayElementChannelLink {
 public:
  using TNXDisplayElementChannelLink::TNXDisplayElementChannelLink;
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TTestChannelLink>("TTestChannelLink",
                                        TNXDisplayElementChannelLink::StaticClassInfo())
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Filled in call order with "attached" and "detached", so a test can check the order in which
  // the base calls the channel hooks.
  std::vector<std::string> Log;

 protected:
  // Only records the call; the base's own handling of these hooks is not called from here.
  void ChannelDetached() override { Log.push_back("detached"); }
  void ChannelAttached() override { Log.push_back("attached"); }
};

// Extends the overlay display. Each collection is created in the constructor and owned through a
// unique_ptr, so the destructor can free them in a chosen order.
class TMarkersTestDisplay : public TOverlayTestDisplay {
 public:
  // Zones and ellipses are tied to the highlighting's zone and ellipse lists, so GetHighlighting
  // must already work here; it does, because the base is fully constructed first. The channel and
  // link collections share the display's lock.
  explicit TMarkersTestDisplay(TLockComponent* owner)
      : TOverlayTestDisplay(owner),
        FMarkerGroups(std::make_unique<TTypedCollection<TTestMarkerGroup>>(this, GetSharedLock())),
        FLabels(std::make_unique<TNXDisplayTextLabels<TNXDisplayTextLabel>>(*this)),
        FZones(std::make_unique<TNXBasicDisplayZones<TNXDisplayZone>>(
            *this, *GetHighlighting()->GetZones())),
        FEllipses(std::make_unique<TNXBasicDisplayZones<TNXDisplayEllipticZone>>(
            *this, *GetHighlighting()->GetEllipses())),
        FChannels(std::make_unique<TTypedCollection<TTestChannel>>(this, GetSharedLock())),
        FChannelLinks(std::make_unique<TTypedCollection<TTestChannelLink>>(this, GetSharedLock())) {
  }
  // BeginDestroy runs before any collection is freed. The collections then go in reverse order of
  // creation, links before channels, and all of them before the base destructor frees its own
  // overlays, axes and highlighting.
  ~TMarkersTestDisplay() override {
    BeginDestroy();
    FChannelLinks.reset();
    FChannels.reset();
    FEllipses.reset();
    FZones.reset();
    FLabels.reset();
    FMarkerGroups.reset();
  }

  static const TClassInfo& StaticClassInfo() {
    using T = TMarkersTestDisplay;
    // Publishes each collection under its name through its getter, on top of the entries of the
    // overlay display's description.
    static const TClassInfo info =
        TClassBuilder<T>("TMarkersTestDisplay", TOverlayTestDisplay::StaticClassInfo())
            .Collection("MarkerGroups", &T::GetMarkerGroups)
            .Collection("Labels", &T::GetLabels)
            .Collection("Zones", &T::GetZones)
            .Collection("Ellipses", &T::GetEllipses)
            .Collection("Channels", &T::GetChannels)
            .Collection("ChannelLinks", &T::GetChannelLinks)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TTypedCollection<TTestMarkerGroup>* GetMarkerGroups() { return FMarkerGroups.get(); }
  TNXDisplayTextLabels<TNXDisplayTextLabel>* GetLabels() { return FLabels.get(); }
  TNXBasicDisplayZones<TNXDisplayZone>* GetZones() { return FZones.get(); }
  TNXBasicDisplayZones<TNXDisplayEllipticZone>* GetEllipses() { return FEllipses.get(); }
  TTypedCollection<TTestChannel>* GetChannels() { return FChannels.get(); }
  TTypedCollection<TTestChannelLink>* GetChannelLinks() { return FChannelLinks.get(); }

  // Returns null for a negative or too large index. It also returns null once the destructor has
  // reset FChannels, so a lookup during teardown does not touch a freed collection. With 2
  // channels, index 2 gives null.
  TNXDisplayChannel* GetChannelAt(int index) override {
    return FChannels && index >= 0 && index < FChannels->Count() ? &FChannels->GetItem(index)
                                                                 : nullptr;
  }
  std::string ExpandLabelTemplate(TPoint, double x, double y, const std::string& labelTemplate,
                                  const std::string&) override {
    // An empty template expands to an empty string. Otherwise the template is followed by the
    // truncated X and Y, so "T" at x 12.7, y -3.2 gives "T 12,-3". The point and the last argument
    // are ignored.
    if (labelTemplate.empty()) return {};
    return labelTemplate + " " + std::to_string(int(x)) + "," + std::to_string(int(y));
  }

  // Zones and labels into the picture, then every group's markers at their axes' pixels.
  void PaintToCanvasRgn(TVLBasicBitmap& bitmap, TRBCanvas& canvas, const TRect& rect,
                        const QRegion& region, bool printing) override {
    // The base paints first, and its own DrawOverlays runs inside that call, so zones, labels and
    // markers land over the cursors and measurements.
    TOverlayTestDisplay::PaintToCanvasRgn(bitmap, canvas, rect, region, printing);
    DrawOverlays(canvas, printing);
  }
  // This hides the base's DrawOverlays instead of overriding it, so a call through a base
  // reference draws only the base's overlays.
  void DrawOverlays(TRBCanvas& canvas, bool printing) {
    // Every overlay gets the plot's draw rectangle as its view.
    const TRect view = Plot().GetDrawRect();
    // Zones and ellipses draw only their background part and come first, so labels and markers
    // painted later lie over them.
    for (int i = 0; i < FZones->Count(); ++i)
      FZones->GetItem(i).Draw(TNXDisplayDrawPart::ddpBackground, canvas, view, printing);
    for (int i = 0; i < FEllipses->Count(); ++i)
      FEllipses->GetItem(i).Draw(TNXDisplayDrawPart::ddpBackground, canvas, view, printing);
    for (int i = 0; i < FLabels->Count(); ++i) FLabels->GetItem(i).Draw(canvas, view, printing);
    for (int g = 0; g < FMarkerGroups->Count(); ++g) {
      TTestMarkerGroup& group = FMarkerGroups->GetItem(g);
      // A hidden group is skipped whole, and none of its markers is drawn.
      if (!group.GetVisible()) continue;
      for (int m = 0; m < group.GetMarkers()->Count(); ++m) {
        TNXDisplayMarker& marker = group.GetMarkers()->GetItem(m);
        // The marker's value position is turned into pixels through the primary X and Y axes. Both
        // the pixel pair and the value pair go to Draw, e.g. a position of (2, 5) is drawn at
        // X().ValueToPixel(2), Y().ValueToPixel(5).
        const double x = marker.GetPosition()->GetX();
        const double y = marker.GetPosition()->GetY();
        marker.Draw(canvas, view, X().ValueToPixel(x), Y().ValueToPixel(y), x, y, printing);
      }
    }
  }

  // After the base has loaded and linked its own items, each label, zone, ellipse and channel
  // resolves its link. Marker groups and channel links get no PopulateLink call here.
  void Loaded() override {
    TOverlayTestDisplay::Loaded();
    for (int i = 0; i < FLabels->Count(); ++i) FLabels->GetItem(i).PopulateLink();
    for (int i = 0; i < FZones->Count(); ++i) FZones->GetItem(i).PopulateLink();
    for (int i = 0; i < FEllipses->Count(); ++i) FEllipses->GetItem(i).PopulateLink();
    for (int i = 0; i < FChannels->Count(); ++i) FChannels->GetItem(i).PopulateLink();
  }

 private:
  // Listed in creation order. The destructor resets them explicitly, so this order does not decide
  // the order in which they are freed.
  std::unique_ptr<TTypedCollection<TTestMarkerGroup>> FMarkerGroups;
  std::unique_ptr<TNXDisplayTextLabels<TNXDisplayTextLabel>> FLabels;
  std::unique_ptr<TNXBasicDisplayZones<TNXDisplayZone>> FZones;
  std::unique_ptr<TNXBasicDisplayZones<TNXDisplayEllipticZone>> FEllipses;
  std::unique_ptr<TTypedCollection<TTestChannel>> FChannels;
  std::unique_ptr<TTypedCollection<TTestChannelLink>> FChannelLinks;
};

}  // namespace display_test
