// Geometry and colour types, and the component bases with their settings objects.
// ctest-labels: threading
#include "RBComponent.h"

#include <gtest/gtest.h>

// RectRound rounds each coordinate half to even: 0.5 and -0.5 go to 0, 1.5 and 2.5 both go to 2,
// 3.5 to 4 and -1.5 to -2, while 2.4 and 2.6 go to the nearer whole number.
TEST(RectRound, RoundsHalvesToEven) {
  EXPECT_EQ(RectRound(0.5f, 1.5f, 2.5f, -1.5f), Rect(0, 2, 2, -2));
  EXPECT_EQ(RectRound(-0.5f, 3.5f, 2.4f, 2.6f), Rect(0, 4, 2, 3));
}

// A colour with the high byte set is looked up in the system colour table, as 0xFF00000F gives
// GetSysColor(COLOR_BTNFACE); plain RGB and clNone pass through, and SysColor(200) gives clBlack.
// ResetSysColors on both ends keeps SetSysColor from leaking into other tests.
TEST(SysColorToRGB, ResolvesSystemColoursThroughTheTable) {
  ResetSysColors();
  EXPECT_EQ(SysColorToRGB(static_cast<TColor>(0xFF00000F)), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(SysColorToRGB(0x00FF0000), 0x00FF0000);
  EXPECT_EQ(SysColorToRGB(clNone), clNone);
  SetSysColor(COLOR_WINDOW, 0x123456);
  EXPECT_EQ(SysColorToRGB(clWindow), 0x123456);
  EXPECT_EQ(SysColorToRGB(SysColor(200)), clBlack);
  ResetSysColors();
  EXPECT_EQ(SysColorToRGB(clWindow), clWhite);
}

// The rect is half-open: (9,9) lies inside, (10,0) does not, and the width is right minus left.
// Equal left and right make it empty whatever its height.
TEST(TRect, ExcludesRightAndBottom) {
  const TRect r = Rect(0, 0, 10, 10);
  EXPECT_TRUE(r.Contains({9, 9}));
  EXPECT_FALSE(r.Contains({10, 0}));
  EXPECT_EQ(r.Width(), 10);
  EXPECT_TRUE(Rect(5, 5, 5, 9).IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Component bases

#include <atomic>
#include <thread>

#include "ClassRegistry.h"
#include "Form.h"
#include "NXFilterTypes.h"

namespace {

// Publishes every settings object of the bases, for notification and form tests.
class TBasesHost : public TRBInputOutputLockComponent {
 public:
  explicit TBasesHost(TLockComponent* owner) : TRBInputOutputLockComponent(owner) {}
  static const TClassInfo& StaticClassInfo() {
    // Built once, on the first call, as a function-local static; it extends the base's info by the
    // three settings objects and the collection, so forms write and read them under these names.
    static const TClassInfo info =
        TClassBuilder<TBasesHost>("TBasesHost", TRBInputOutputLockComponent::StaticClassInfo())
            .Object("MasterPumping", &TBasesHost::GetMasterPumping)
            .Object("Visibility", &TBasesHost::GetVisibility)
            .Object("Offset", &TBasesHost::GetOffset)
            .Collection("Items", &TBasesHost::GetItems)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Each getter hands out a pointer to a member, valid as long as the host lives.
  TRBMasterPumping* GetMasterPumping() { return &FMasterPumping; }
  TRBOptionalVisibilityProperty* GetVisibility() { return &FVisibility; }
  TNXCoordinateOffset* GetOffset() { return &FOffset; }
  TTypedCollection<TRBNamedCollectionItem>* GetItems() { return &FItems; }

  // Counts DoChanged calls; the tests compare it with the number of real changes.
  std::atomic<int> Changes = 0;

 protected:
  void DoChanged() override { ++Changes; }

 private:
  // Each settings object is built on the host's FLock, so its changes reach the host's DoChanged.
  TRBMasterPumping FMasterPumping{FLock, {}};
  TRBOptionalVisibilityProperty FVisibility{FLock, {}};
  TNXCoordinateOffset FOffset{FLock, {}};
  TTypedCollection<TRBNamedCollectionItem> FItems{this, FLock};
};

class TCountingItem : public TRBNamedCollectionItem {
 public:
  using TRBNamedCollectionItem::TRBNamedCollectionItem;
  int NameChanges = 0;

 protected:
  // Counts hook calls, so a test can tell that a name change ran it once.
  void NameChanged() override { ++NameChanges; }
};

}  // namespace

TEST(InputOutputLockComponent, ItsLockTakesBothHalvesAndEachHalfNotifiesTheComponent) {
  TBasesHost host(nullptr);
  IChangeNotifyLock& input = *host.GetInputLock();
  IChangeNotifyLock& output = *host.GetOutputLock();
  {
    // A thread holding only the output side does not block one taking only the input side.
    TWriteSection sending(output);
    // Another thread takes the input side while this one holds the output side, so the two halves
    // lock apart.
    std::thread([&] { EXPECT_TRUE(TWriteSection(input).Granted()); }).join();
  }
  {
    // The component's lock holds the input half, then the output half.
    TWriteSection both(host.GetLock());
    std::vector<TLockHolds> holds;
    // One hold per half, each a single write hold; TakeBackHolds reports that it restored them
    // before the section ends.
    host.GetLock().GiveUpHolds(holds);
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].Write, 1);
    EXPECT_EQ(holds[1].Write, 1);
    EXPECT_TRUE(host.GetLock().TakeBackHolds(holds));
  }
  // Each lock notifies once and all three end in DoChanged, giving 3.
  for (IChangeNotifyLock* lock : {&input, &output, &host.GetLock()}) lock->NotifyChange();
  EXPECT_EQ(host.Changes, 3);
}

TEST(MasterPumping, NotifiesOnlyRealChanges) {
  TBasesHost host(nullptr);
  TRBMasterPumping& pumping = *host.GetMasterPumping();
  // These setters store the values already held (disabled, priority 0, visible), so none of them
  // notifies.
  pumping.SetEnabled(false);
  pumping.SetPriority(0);
  host.GetVisibility()->SetVisible(true);
  EXPECT_EQ(host.Changes, 0);
  pumping.SetEnabled(true);
  pumping.SetPriority(7);
  host.GetVisibility()->SetVisible(false);
  EXPECT_EQ(host.Changes, 3);
  EXPECT_TRUE(pumping.GetEnabled());
  EXPECT_EQ(pumping.GetPriority(), 7u);
}

TEST(NamedCollectionItem, NameIsTheDisplayNameAndChangesRunTheHookOnce) {
  int updates = 0;
  TLockCollection items(
      nullptr, CreateChangeNotifyLock(), [&] { ++updates; },
      [](TLockCollection& collection) { return std::make_unique<TCountingItem>(collection); });
  auto& item = static_cast<TCountingItem&>(items.Add());
  // Adding the item ran the update callback; it is reset so that only name changes are counted.
  updates = 0;
  EXPECT_EQ(item.GetDisplayName(), "TRBNamedCollectionItem");
  // An empty name is the item's starting name, so this changes nothing; unnamed, the item shows
  // its class name.
  item.SetName("");
  EXPECT_EQ(item.NameChanges + updates, 0);
  item.SetName("Left");
  EXPECT_EQ(item.GetDisplayName(), "Left");
  // The same name again is no change: the hook and the callback each stay at 1.
  item.SetName("Left");
  EXPECT_EQ(item.NameChanges, 1);
  EXPECT_EQ(updates, 1);
}

TEST(ComponentBasesForm, EveryStoredSettingSurvivesARoundTrip) {
  RegisterClass(TBasesHost::StaticClassInfo());
  TBasesHost host(nullptr);
  host.SetName("Host");
  // A host whose settings are all at their defaults writes no properties.
  EXPECT_EQ(WriteForm(host), "object Host: TBasesHost {\n}\n");
  host.GetMasterPumping()->SetEnabled(true);
  host.GetMasterPumping()->SetPriority(4);
  host.GetVisibility()->SetVisible(false);
  host.GetOffset()->SetCX(-2000);
  host.GetOffset()->SetCY(12);
  host.GetOffset()->SetCoordinateMode(TNXCoordinateMode::cmBottomCenter);
  host.GetItems()->Add().SetName("Left");
  // This item is left unnamed, so the round trip also covers an empty name.
  host.GetItems()->Add();
  const std::string text = WriteForm(host);

  std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& copy = static_cast<TBasesHost&>(*root);
  EXPECT_TRUE(copy.GetMasterPumping()->GetEnabled());
  EXPECT_EQ(copy.GetMasterPumping()->GetPriority(), 4u);
  EXPECT_FALSE(copy.GetVisibility()->GetVisible());
  EXPECT_EQ(copy.GetOffset()->GetCX(), -2000);
  EXPECT_EQ(copy.GetOffset()->GetCY(), 12);
  EXPECT_EQ(copy.GetOffset()->GetCoordinateMode(), TNXCoordinateMode::cmBottomCenter);
  ASSERT_EQ(copy.GetItems()->Count(), 2);
  EXPECT_EQ(copy.GetItems()->GetItem(0).GetName(), "Left");
  EXPECT_EQ(copy.GetItems()->GetItem(1).GetName(), "");
  // Writing the copy gives the same text, so the read neither loses nor adds a setting.
  EXPECT_EQ(WriteForm(copy), text);
}
