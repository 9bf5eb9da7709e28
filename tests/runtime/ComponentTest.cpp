/*
 * Exercises the component runtime through the sample classes: ownership and the order in which
 * owners free their components, name rules among siblings, change notification, structure notices
 * to live listeners, collections, Assign, and class and property metadata. Each test builds its
 * own objects. Several tests end an inner scope on purpose so that destructors run before the
 * final checks.
 */
#include "SampleComponents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using testing::ElementsAre;

// The logged names fix the destruction order. C is freed explicitly first. At scope end the owner
// frees its remaining components newest first: D, then B, then A. The expected "B" before "B1"
// means a component's OnDestroyed runs before it frees the components it owns.
TEST(Component, OwnerFreesItsComponentsLastCreatedFirst) {
  std::vector<std::string> destroyed;
  auto log = [&](const std::string& name) { destroyed.push_back(name); };
  {
    auto owner = std::make_unique<TSampleForm>(nullptr);
    for (const char* name : {"A", "B", "C", "D"}) {
      auto* device = CreateComponent<TSampleDevice>(owner.get());
      device->SetName(name);
      device->OnDestroyed = log;
    }
    // B, not the form, owns B1, so B1 is a grandchild of the form and is left out of the form's
    // GetComponentCount.
    auto* nested = CreateComponent<TSampleDevice>(owner->FindComponent("B"));
    nested->SetName("B1");
    nested->OnDestroyed = log;

    // Destroying C takes it out of its owner's list at once: the count drops from 4 to 3 and
    // lookup by name finds nothing.
    DestroyComponent(owner->FindComponent("C"));
    EXPECT_THAT(destroyed, ElementsAre("C"));
    EXPECT_EQ(owner->GetComponentCount(), 3);
    EXPECT_EQ(owner->FindComponent("C"), nullptr);
  }
  EXPECT_THAT(destroyed, ElementsAre("C", "D", "B", "B1", "A"));
}

TEST(Component, NamesAreIdentifiersUniqueAmongSiblings) {
  TSampleForm owner(nullptr);
  auto* first = CreateComponent<TSampleDevice>(&owner);
  auto* second = CreateComponent<TSampleDevice>(&owner);
  first->SetName("Mixer1");
  // Three names are refused: a name already used by a sibling, a name with a leading digit, and a
  // name with a dot.
  EXPECT_THROW(second->SetName("Mixer1"), Exception);
  EXPECT_THROW(second->SetName("1Mixer"), Exception);
  EXPECT_THROW(second->SetName("Mixer.1"), Exception);
  second->SetName("Mixer2");
  // Clearing the name is allowed, and the empty name is never matched by FindComponent.
  second->SetName("");
  EXPECT_EQ(owner.FindComponent("Mixer1"), first);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
}

TEST(Component, ChangeNotificationFiresOncePerRealChange) {
  TSampleDevice device(nullptr);
  device.SetCount(3);
  device.SetCount(3);
  device.SetTitle("x");
  device.SetTitle("x");
  // Setting a value a property already holds adds nothing, so four setter calls give two changes.
  EXPECT_EQ(device.Changes, 2);
  EXPECT_EQ(device.CountUpdates, 1);  // the update procedure runs only with a change

  // Owned sub-objects and collection items notify through their owner.
  device.GetFont()->SetHeight(-11);
  // No notice follows, which by the same rule means the font's height already was -11.
  EXPECT_EQ(device.Changes, 2);
  device.GetFont()->SetHeight(-12);
  EXPECT_EQ(device.Changes, 3);
  TSampleChannel& channel = device.GetChannels()->Add();
  // The snapshot is taken after Add, so only the two coefficient writes are measured.
  int updates = device.GetChannels()->Updates;
  channel.SetCoefficient(1.0);
  channel.SetCoefficient(0.5);
  // The two writes cause one update, so the test expects one of them to leave the coefficient as
  // it was.
  EXPECT_EQ(device.GetChannels()->Updates, updates + 1);
}

TEST(Component, StructureNoticesReachTheListenersThatLive) {
  TSampleDevice device(nullptr);
  std::vector<std::string> first, second;
  auto record = [](std::vector<std::string>& log) {
    // The listener keeps a reference to the vector, so each vector must outlive every listener
    // recording into it.
    return [&log](TLockComponent&, TComponentNotice notice) {
      log.push_back(notice == TComponentNotice::cnOwnerChanged ? "owner" : "index");
    };
  };
  TComponentNoticeListener listener(record(first));
  {
    // A listener dropped by an earlier one during a notice hears no more of it.
    std::unique_ptr<TComponentNoticeListener> dropped;
    // The dropping listener is registered before dropped exists. During the owner notice it resets
    // dropped, and the test requires that the freed listener is then skipped.
    TComponentNoticeListener dropping([&](TLockComponent&, TComponentNotice) { dropped.reset(); });
    dropped = std::make_unique<TComponentNoticeListener>(record(second));
    ComponentOwnerChanged(device);
    EXPECT_TRUE(second.empty());
    // Both scoped listeners die at the end of this block, so the index notice reaches only the
    // outer listener.
    dropped = std::make_unique<TComponentNoticeListener>(record(second));
  }
  ComponentIndexChanged(device);
  EXPECT_THAT(first, ElementsAre("owner", "index"));
  EXPECT_TRUE(second.empty()) << "a listener hears nothing once it is gone";
}

TEST(Component, LockPersistentWithOwnLockNotifiesItsProcedure) {
  int changes = 0;
  // The font has a lock of its own, so its change procedure is called directly rather than through
  // an owner.
  TSampleFont font(CreateChangeNotifyLock(), [&] { ++changes; });
  font.SetName("Arial");
  font.SetName("Liberation Sans");
  // Two names give one call, so setting the name the font already holds adds nothing.
  EXPECT_EQ(changes, 1);
}

TEST(Collection, AddsMovesDeletesAndRunsItsHooks) {
  TSampleDevice device(nullptr);
  TSampleChannels& channels = *device.GetChannels();
  for (double coefficient : {0.0, 1.0, 2.0, 3.0}) channels.Add().SetCoefficient(coefficient);
  // The item-added hook names each item "Device" plus its position counted from 1.
  EXPECT_EQ(channels.GetItem(0).GetDeviceName(), "Device1");  // item-added hook
  EXPECT_EQ(channels.GetItem(3).GetDeviceName(), "Device4");

  // With four items, index 10 is clamped to 3. The item holding 0.0 moves to the end and the
  // others shift down, giving 1, 2, 3, 0.
  channels.GetItem(0).SetIndex(10);  // clamped to the last place
  EXPECT_EQ(channels.GetItem(3).GetCoefficient(), 0.0);
  EXPECT_EQ(channels.GetItem(0).GetCoefficient(), 1.0);
  EXPECT_EQ(channels.GetItem(3).GetIndex(), 3);

  // Deleting index 1 removes 2.0 and leaves 1, 3, 0.
  channels.Delete(1);
  EXPECT_EQ(channels.Count(), 3);
  EXPECT_EQ(channels.GetItem(1).GetCoefficient(), 3.0);
  EXPECT_THROW(channels.GetItem(3), ERangeError);
  EXPECT_THROW(channels.Delete(-1), ERangeError);
  channels.Clear();
  EXPECT_EQ(channels.Count(), 0);
}

TEST(Persistent, AssignCopiesValuesSubObjectsAndCollections) {
  TSampleDevice source(nullptr);
  source.SetTitle("Source");
  source.SetShape(msCircle);
  source.GetFont()->SetName("Mono");
  source.GetChannels()->Add().SetCoefficient(0.25);
  TSampleDevice target(nullptr);
  target.GetChannels()->Add();
  target.GetChannels()->Add();

  // Assign replaces the target's two channels with the source's single channel, and copies the
  // plain values and the font.
  target.Assign(source);
  EXPECT_EQ(target.GetTitle(), "Source");
  EXPECT_EQ(target.GetShape(), msCircle);
  EXPECT_EQ(target.GetFont()->GetName(), "Mono");
  ASSERT_EQ(target.GetChannels()->Count(), 1);
  EXPECT_EQ(target.GetChannels()->GetItem(0).GetCoefficient(), 0.25);

  TSampleForm form(nullptr);
  // A form is not a device, so Assign refuses it and throws.
  EXPECT_THROW(target.Assign(form), Exception);
}

TEST(Properties, LookupCoversInheritedPropertiesInDeclarationOrder) {
  const TClassInfo& item = TSampleItem::StaticClassInfo();
  EXPECT_TRUE(item.InheritsFrom(TLockComponent::StaticClassInfo()));
  EXPECT_FALSE(TLockComponent::StaticClassInfo().InheritsFrom(item));
  ASSERT_NE(item.FindProperty("SampleRate"), nullptr);
  EXPECT_EQ(item.FindProperty("SampleRate")->Kind, TPropertyKind::Real);
  // The property's upper bound is 4294967295, the largest 32-bit unsigned value.
  EXPECT_EQ(item.FindProperty("Priority")->Max, 4294967295);
  EXPECT_EQ(item.FindProperty("Anchors")->Enum->ValueNames().size(), 4u);
  EXPECT_EQ(item.FindProperty("Nothing"), nullptr);
  // Inherited properties come first, so the list starts with Enabled.
  EXPECT_EQ(item.Properties().front()->Name, "Enabled");
  EXPECT_EQ(EnumInfo(msPoint).Ordinal("msTriangleUp"), 2);
  EXPECT_EQ(EnumInfo(msPoint).Ordinal("msSquare"), -1);
}

}  // namespace
