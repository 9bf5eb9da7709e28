// The waterfall's overlay collections in the form description: a fresh waterfall stores none of
// them; one with every collection filled (a cursor pin linked to another component, links read
// before their cursors, a marker group with its line) reads back bound and
// writes the same text; a recoloured marker group does not move the others' colours.
#include <string>

#include "ClassRegistry.h"
#include "Form.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

// A bare component that serves as the form's root. It is built through its own class info and
// registered, so a form description that names it can be created again from text.
class TOverlayForm : public TLockComponent {
 public:
  explicit TOverlayForm(TLockComponent* owner) : TLockComponent(owner) {}
  // Destroys the owned components while the form object is still whole; these are the two
  // waterfalls made with CreateComponent in the test.
  ~TOverlayForm() override { DestroyComponents(); }
  static const TClassInfo& StaticClassInfo() {
    // Built once as a function-local static, with TLockComponent's class info as its base, so
    // every call returns the same object.
    static const TClassInfo info =
        TClassBuilder<TOverlayForm>("TOverlayForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// The comma expression runs the three registrations during static initialisation, before any test
// writes or reads a form. The bool only carries those side effects.
const bool kRegistered = (NXRegisterWaterfall(), RegisterClass(TOverlayForm::StaticClassInfo()),
                          NXRegisterSignalStreamTypes(), true);

// Puts at least one item in every overlay collection. The second cursor's X output pin is
// connected to the follower's input pin, which the written text must name as
// "NXWaterfall2.InputPin". The third cursor keeps its defaults and becomes the end of the one
// link.
void Fill(TNXWaterfall& waterfall, TNXWaterfall& follower) {
  TNXWaterfallCursors& cursors = *waterfall.GetWaterfallCursors();
  cursors.Add().GetPosition()->SetX(10);
  TNXWaterfallCursor& second = cursors.Add();
  second.SetKind(TNXDisplayCursorKind::ckBoth);
  second.GetPosition()->SetY(3);
  second.GetXOutputPin()->Connect(*follower.GetInputPin());
  cursors.Add();
  TNXDisplayCursorLink& link = waterfall.GetCursorLinks()->Add();
  link.SetEndCursor(&cursors.GetItem(2));
  // The name, mode and line width set here are the strings "Peaks", "mmAbsolute" and "Width = 4"
  // that the test then looks for in the text.
  TNXWaterfallMarkerGroup& group = waterfall.GetMarkerGroups()->Add();
  group.SetName("Peaks");
  group.SetMode(TNXWaterfallMarkerMode::mmAbsolute);
  group.GetLine()->SetVisible(true);
  group.GetLine()->SetWidth(4);
  group.GetLine()->SetUsePointsColor(false);
  for (double x : {5.0, 20.0}) {
    TNXDisplayMarker& marker = group.GetMarkers()->Add();
    marker.GetPosition()->SetX(x);
    marker.GetPosition()->SetY(x / 2);
  }
  // A second group with every default. The test checks that its palette colour, 0xC0C0C0, is not
  // written and still reads back.
  waterfall.GetMarkerGroups()->Add();
  waterfall.GetLabels()->Add().GetPosition()->SetX(7);
  TNXDisplayZone& zone = waterfall.GetZones()->Add();
  for (double x : {1.0, 8.0, 4.0}) {
    TNXDisplayZonePoint& point = zone.GetPoints()->Add();
    point.SetX(x);
    point.SetY(x);
  }
  waterfall.GetEllipses()->Add().GetPoint2()->SetX(30);
  // A non-default zone highlight colour, so that "Highlighting" is written as well.
  waterfall.GetHighlightingObject()->GetZones()->SetColor(clYellow);
}

}  // namespace

TEST(WaterfallOverlayForms, FreshWaterfallStoresNoOverlay) {
  TNXWaterfall waterfall(nullptr);
  // Without any added item, none of the collection names may appear anywhere in the text.
  const std::string text = WriteForm(waterfall);
  for (const char* name :
       {"Cursors", "CursorLinks", "MarkerGroups", "Zones", "Ellipses", "Labels", "Highlighting"})
    EXPECT_EQ(text.find(name), std::string::npos) << name << "\n" << text;
}

TEST(WaterfallOverlayForms, FilledCollectionsReadBackBoundAndWriteTheSameText) {
  std::string text;
  {
    // The form and both waterfalls live only in this block, so they are destroyed before the text
    // is read back, and the read-back must rebuild everything from the text alone.
    TOverlayForm form(nullptr);
    form.SetName("fmOverlays");
    auto* waterfall = CreateComponent<TNXWaterfall>(&form);
    waterfall->SetName("NXWaterfall1");
    auto* follower = CreateComponent<TNXWaterfall>(&form);
    follower->SetName("NXWaterfall2");
    Fill(*waterfall, *follower);
    text = WriteForm(form);
  }
  for (const char* stored : {"Cursors", "CursorLinks", "MarkerGroups", "Peaks", "mmAbsolute",
                             "Width = 4", "Zones", "Ellipses", "Labels", "NXWaterfall2.InputPin"})
    EXPECT_NE(text.find(stored), std::string::npos) << stored << "\n" << text;
  // The second group's colour came from the palette: a default, not stored.
  EXPECT_EQ(text.find("Color = 12632256"), std::string::npos) << text;

  // Builds a fresh root from the text. The components are found by the names given above, and the
  // static_casts rely on both names being waterfalls.
  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& waterfall = *static_cast<TNXWaterfall*>(root->FindComponent("NXWaterfall1"));
  auto& follower = *static_cast<TNXWaterfall*>(root->FindComponent("NXWaterfall2"));
  TNXWaterfallCursors& cursors = *waterfall.GetWaterfallCursors();
  ASSERT_EQ(cursors.Count(), 3);
  // The links were read before the cursors and bind on Loaded.
  TNXDisplayCursorLink& link = waterfall.GetCursorLinks()->GetItem(0);
  // The begin cursor is expected to come back as the first cursor, although Fill set only the end.
  EXPECT_EQ(link.GetBeginCursor(), &cursors.GetItem(0));
  EXPECT_EQ(link.GetEndCursor(), &cursors.GetItem(2));
  // The pin connection is restored across components after the read.
  EXPECT_TRUE(cursors.GetItem(1).GetXOutputPin()->IsConnectedTo(*follower.GetInputPin()));
  TNXWaterfallMarkerGroups& groups = *waterfall.GetMarkerGroups();
  ASSERT_EQ(groups.Count(), 2);
  EXPECT_EQ(groups.GetItem(1).GetPen()->GetColor(), TColor(0xC0C0C0));
  EXPECT_EQ(groups.GetItem(0).GetMarkers()->GetItem(1).GetPosition()->GetX(), 20);
  // Writing the read-back form must reproduce the text exactly.
  EXPECT_EQ(WriteForm(*root), text);
}

TEST(WaterfallOverlayForms, RecolouredGroupKeepsEveryColourOnReloading) {
  TNXWaterfall waterfall(nullptr);
  TNXWaterfallMarkerGroups& groups = *waterfall.GetMarkerGroups();
  for (int i = 0; i < 3; ++i) groups.Add();
  // The first takes the second's colour: reading must not hand the second white.
  groups.GetItem(0).GetPen()->SetColor(TColor(0xC0C0C0));
  const std::string text = WriteForm(waterfall);
  TNXWaterfall copy(nullptr);
  // Reads into an existing, empty waterfall. Each group's colour is then compared to its original.
  ReadForm(text, copy);
  ASSERT_EQ(copy.GetMarkerGroups()->Count(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(copy.GetMarkerGroups()->GetItem(i).GetPen()->GetColor(),
              groups.GetItem(i).GetPen()->GetColor())
        << i;
}
