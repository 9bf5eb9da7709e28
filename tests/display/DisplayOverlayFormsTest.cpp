// The marker, label, zone and channel overlays in the form description, and what happens when
// the items the highlight record or a channel names are deleted.
#include <algorithm>
#include <string>

#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "Form.h"
#include "TestMarkersDisplay.h"

using namespace display_test;

namespace {

// The test display's class is registered during static initialisation, so CreateForm can build it
// from written text; the flag lets a test assert that this ran.
const bool kRegistered = (RegisterClasses({&TMarkersTestDisplay::StaticClassInfo()}), true);

// One of everything, each with something changed from its defaults.
void Populate(TMarkersTestDisplay& display) {
  TTestMarkerGroup& group = display.GetMarkerGroups()->Add();
  group.SetName("Peaks");
  group.SetShape(TNXDisplayMarkerShape::msSquare);
  // Size 0 is kept by a marker group and read back as 0 below.
  group.SetSize(0);
  group.SetCanDrag(true);
  // The label template, angle, font size and centre mode all differ from a fresh group's.
  group.GetLabels()->SetText("%V");
  group.GetLabels()->SetAngle(45);
  group.GetLabels()->GetFont()->SetSize(11);
  group.GetLabels()->GetPosition()->SetCoordinateMode(TNXCoordinateMode::cmCenter);
  group.GetCrosshairLines()->GetTop()->SetVisible(true);
  TNXDisplayMarker& marker = group.GetMarkers()->Add();
  marker.GetPosition()->SetX(12.5);
  marker.GetPosition()->SetY(-3);
  group.GetMarkers()->Add();
  TNXDisplayTextLabel& label = display.GetLabels()->Add();
  label.SetName("Note");
  label.GetFont()->SetColor(clYellow);
  label.GetFont()->SetStyle({TFontStyle::fsBold});
  label.GetPosition()->SetX(4);
  // The label is put on the second X axis; reading must point it at the copy's own X2.
  label.SetXAxis(&display.X2());
  TNXDisplayZone& zone = display.GetZones()->Add();
  zone.GetBrush()->SetStyle(TBrushStyle::bsSolid);
  // Three points with X 1, 5, 3 and Y twice X; the order is kept as written, not sorted.
  for (double x : {1.0, 5.0, 3.0}) {
    TNXDisplayZonePoint& point = zone.GetPoints()->Add();
    point.SetX(x);
    point.SetY(x * 2);
  }
  // A second zone is hidden, so visibility must survive the write as well.
  display.GetZones()->Add().SetVisible(false);
  TNXDisplayEllipticZone& ellipse = display.GetEllipses()->Add();
  ellipse.GetPoint1()->SetX(-1);
  ellipse.GetPoint2()->SetY(7.25);
  ellipse.GetPen()->SetColor(clTeal);
  // The first channel keeps its defaults; only the second is changed and linked.
  display.GetChannels()->Add();
  TTestChannel& channel = display.GetChannels()->Add();
  channel.SetWidth(3);
  channel.SetColor(clAqua);
  // Point size 0 on the channel is read back as 1 below, unlike the group's size 0.
  channel.GetPoints()->SetSize(0);
  channel.GetPoints()->SetShape(TNXScopePointsShape::psStar);
  channel.SetYAxis(&display.Y2());
  // The link names the second channel; after reading it must name the copy's second channel, not
  // the original.
  display.GetChannelLinks()->Add().SetChannel(&channel);
}

TEST(OverlayForms, WriteReadWriteGivesTheSameTextAndState) {
  ASSERT_TRUE(kRegistered);
  TMarkersTestDisplay display(nullptr);
  // A display with no overlay items writes none of the collection names.
  const std::string bare = WriteForm(display);
  for (const char* name : {"MarkerGroups", "Labels", "Zones", "Ellipses", "Channels"})
    EXPECT_EQ(bare.find(name), std::string::npos) << name;
  // Fresh items write no fonts and no chosen colours.
  display.GetMarkerGroups()->Add();
  display.GetLabels()->Add();
  display.GetZones()->Add();
  display.GetEllipses()->Add();
  display.GetChannels()->Add();
  // Freshly added items write none of the listed property names, so only values changed from
  // defaults appear.
  const std::string fresh = WriteForm(display);
  for (const char* name : {"Font", "Color", "Size", "ChannelIndex", "AxisIndex_"})
    EXPECT_EQ(fresh.find(name), std::string::npos) << name << "\n" << fresh;

  TMarkersTestDisplay full(nullptr);
  Populate(full);
  const std::string text = WriteForm(full);
  // CreateForm builds a new root owned by the unique_ptr; the cast fails with an exception if the
  // root is not the test display.
  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& copy = dynamic_cast<TMarkersTestDisplay&>(*root);
  // Writing the copy gives text identical to what it was read from, so reading and writing are
  // stable.
  EXPECT_EQ(WriteForm(copy), text);
  TTestMarkerGroup& group = copy.GetMarkerGroups()->GetItem(0);
  EXPECT_EQ(group.GetName(), "Peaks");
  EXPECT_EQ(group.GetSize(), 0u);
  EXPECT_EQ(group.GetLabels()->GetAngle(), 45);
  ASSERT_EQ(group.GetMarkers()->Count(), 2);
  EXPECT_EQ(group.GetMarkers()->GetItem(0).GetPosition()->GetX(), 12.5);
  // A read marker points at the group it was read into.
  EXPECT_EQ(group.GetMarkers()->GetItem(0).GetGroup(), &group);
  EXPECT_EQ(copy.GetLabels()->GetItem(0).GetFont()->GetColor(), clYellow);
  EXPECT_EQ(copy.GetLabels()->GetItem(0).GetXAxis(), &copy.X2());
  EXPECT_EQ(copy.GetZones()->GetItem(0).GetPoints()->Count(), 3);
  EXPECT_FALSE(copy.GetZones()->GetItem(1).GetVisible());
  EXPECT_EQ(copy.GetEllipses()->GetItem(0).GetPen()->GetColor(), clTeal);
  EXPECT_EQ(copy.GetEllipses()->GetItem(0).GetPoint2()->GetY(), 7.25);
  TTestChannel& channel = copy.GetChannels()->GetItem(1);
  EXPECT_EQ(channel.GetWidth(), 3);
  EXPECT_EQ(channel.GetColor(), clAqua);
  EXPECT_EQ(channel.GetPoints()->GetSize(), 1u);
  EXPECT_EQ(channel.GetYAxis(), &copy.Y2());
  EXPECT_EQ(copy.GetChannelLinks()->GetItem(0).GetChannel(), &channel);
}

TEST(OverlayForms, ABadValueNamesItsLineAndKeepsWhatWasRead) {
  TMarkersTestDisplay full(nullptr);
  Populate(full);
  std::string text = WriteForm(full);
  // The first "msSquare" in the text is the group's shape; the 8 characters are replaced by the 7
  // of "msBogus".
  const std::size_t at = text.find("msSquare");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 8, "msBogus");
  // Lines are numbered from 1: count the line breaks before the offset, then add one.
  const int line = int(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1;
  TMarkersTestDisplay target(nullptr);
  // The target already holds a label named "kept" before the read.
  target.GetLabels()->Add().SetName("kept");
  try {
    // Reading into the existing target throws EFormError naming the line and the property of the
    // bad value.
    ReadForm(text, target);
    FAIL() << "the bad value was accepted";
  } catch (const EFormError& error) {
    EXPECT_EQ(error.Line(), line);
    EXPECT_EQ(error.Property(), "Shape");
  }
  // After the failed read at least one label is still there, and the first is still named "kept".
  ASSERT_GE(target.GetLabels()->Count(), 1);
  EXPECT_EQ(target.GetLabels()->GetItem(0).GetName(), "kept");
}

// ---------------------------------------------------------------------------------------------
// Deleting what the record names (run under ASan)

TEST(OverlayDeletion, DeletedItemsAreForgottenBeforeTheNextDrawAndQuestion) {
  TMarkersTestDisplay display(nullptr);
  display.resize(300, 200);
  Populate(display);
  TNXHighlightInfo& info = display.Info;
  TTestMarkerGroup& group = display.GetMarkerGroups()->GetItem(0);
  const auto render = [&] {
    TVLBasicBitmap bitmap;
    bitmap.SetSize(300, 200);
    display.DrawToBitmap(bitmap, bitmap.Canvas(), false);
  };
  // A first render gives every item draw data before the record names them.
  render();

  info.SetHighlightedItem(&display.GetZones()->GetItem(0));
  info.SetLegendHighlight(TNXHighlightKind::hkZone, &display.GetEllipses()->GetItem(0));
  info.SetLegendHighlight(TNXHighlightKind::hkTextLabel, &display.GetLabels()->GetItem(0));
  // The record is made to name a zone, an ellipse, a label, a highlighted marker and a dragged
  // marker, all deleted below.
  info.SetHighlightedMarker(&group.GetMarkers()->GetItem(0));
  info.BeginMarkerDrag(&group.GetMarkers()->GetItem(1), {});
  display.GetZones()->Delete(0);
  display.GetEllipses()->Delete(0);
  display.GetLabels()->Delete(0);
  // Index 1 goes before index 0: deleting 0 first would leave one marker, and index 1 would be out
  // of range.
  group.GetMarkers()->Delete(1);
  group.GetMarkers()->Delete(0);
  // A render comes before the questions, so the draw runs with the record naming deleted items.
  render();
  EXPECT_EQ(info.GetHighlightedItem(), nullptr);
  EXPECT_EQ(info.GetLegendHighlight(TNXHighlightKind::hkZone), nullptr);
  EXPECT_EQ(info.GetLegendHighlight(TNXHighlightKind::hkTextLabel), nullptr);
  EXPECT_EQ(info.GetHighlightedMarker(), nullptr);
  EXPECT_EQ(info.GetDraggedMarker(), nullptr);
  // The zone that was second is now at index 0 and is not highlighted.
  EXPECT_FALSE(display.GetZones()->GetItem(0).IsHighlighted());

  TNXDisplayMarker& kept = group.GetMarkers()->Add();
  info.SetLegendHighlight(TNXHighlightKind::hkMarkerGroup, &group);
  // A marker added after the deletions is highlighted through its group's legend highlight.
  EXPECT_TRUE(kept.IsHighlighted());
  display.GetMarkerGroups()->Delete(0);
  // Deleting the group removes it from the legend record at once, before any render.
  EXPECT_EQ(info.GetLegendHighlight(TNXHighlightKind::hkMarkerGroup), nullptr);
  render();

  // A channel with linked items, then the whole display.
  display.GetChannels()->Delete(1);
  // Deleting the linked channel also removes the link naming it.
  EXPECT_EQ(display.GetChannelLinks()->Count(), 0);
  // A new link names the remaining channel, and the display is then destroyed with the link still
  // in place.
  display.GetChannelLinks()->Add().SetChannel(&display.GetChannels()->GetItem(0));
}

}  // namespace
