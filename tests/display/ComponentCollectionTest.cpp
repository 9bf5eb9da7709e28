// Item lists and their items, control items parked on the hidden widget, drawing layers (mouse
// forwarding, object cache, layer links) and how all of them travel through form descriptions.
#include <QWidget>

#include <algorithm>
#include <functional>
#include <limits>

#include <string>
#include <vector>

#include "ClassRegistry.h"
#include "DisplayTestSupport.h"
#include "Form.h"
#include "NXComponentCollection.h"
#include "NXControlCollection.h"
#include "RBControlDrawLayers.h"
#include "RBDrawLayers.h"

using namespace display_test;

namespace {

// Names of TLoggedItem and TCached objects in the order they were destroyed. Tests clear it before
// the frees they check.
std::vector<std::string> gDestroyed;

// Item that logs its name into gDestroyed when it is freed, so tests can check whether items were
// freed and in what order.
class TLoggedItem : public TNXComponentItem {
 public:
  using TNXComponentItem::TNXComponentItem;
  ~TLoggedItem() override { gDestroyed.push_back(GetName()); }
};

// A host with a plain item list and an Elements list; it writes the Elements inside itself.
class TItemHost : public TLockComponent {
 public:
  explicit TItemHost(TLockComponent* owner) : TLockComponent(owner) {}
  // The class info publishes only Elements. FItems is not a published property, which the property
  // helper test relies on.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TItemHost>("TItemHost", TLockComponent::StaticClassInfo())
            .Object("Elements", &TItemHost::GetElements)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // Reports the elements' items first, then the plain items. Forms use this to nest the items
  // inside the host when writing.
  void GetChildren(const std::function<void(TLockComponent&)>& proc,
                   TLockComponent& root) override {
    FElements.GetChildren(proc, root);
    FItems.GetChildren(proc, root);
  }

  TNXComponentItems* GetItems() { return &FItems; }
  TRBComponentElements* GetElements() { return &FElements; }

  // Counters raised by the list callbacks and by DoChanged. Tests read them to see which
  // notifications happened.
  int Changes = 0, Invalidates = 0, Added = 0, ElementsAdded = 0;

 protected:
  void DoChanged() override { ++Changes; }

 private:
  // The callback counts each item this list takes in.
  TNXComponentItems FItems{this, FLock, [this](INXComponentItem*) { ++Added; }};
  // The first callback counts invalidations of the host, and the second counts items added to the
  // elements.
  TRBComponentElements FElements{
      this, FLock, [this] { ++Invalidates; }, [this] { ++ElementsAdded; }, {}};
};

// A widget host that publishes a list of drawing layers.
class TLayerHost : public TRBCustomControl {
 public:
  explicit TLayerHost(TLockComponent* owner) : TRBCustomControl(owner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TLayerHost>("TLayerHost", TRBCustomControl::StaticClassInfo())
            .Object("Layers", &TLayerHost::GetLayers)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void GetChildren(const std::function<void(TLockComponent&)>& proc,
                   TLockComponent& root) override {
    // Only the layers are reported as children, so written forms nest the layers inside the host.
    FLayers.GetChildren(proc, root);
  }
  TRBDrawLayers* GetLayers() { return &FLayers; }

 private:
  TRBDrawLayers FLayers{this, FLock};
};

// The same, under the class name whose children keep the parent reading gave them.
class TGlassPanel : public TLayerHost {
 public:
  using TLayerHost::TLayerHost;
  // Differs from TLayerHost only in the class name THNGlassPanel, under which a control item read
  // from a form keeps the host as its parent widget.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TGlassPanel>("THNGlassPanel", TLayerHost::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A layer that records the forwarded wheel and holds links to other layers of its list.
class TLinkedLayer : public TRBControlDrawLayer {
 public:
  explicit TLinkedLayer(TLockComponent* owner) : TRBControlDrawLayer(owner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TLinkedLayer>("TLinkedLayer", TRBControlDrawLayer::StaticClassInfo())
            .Collection("Links", &TLinkedLayer::GetLinks)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TTypedCollection<TRBLayerCollectionItem>* GetLinks() { return &FLinks; }

  std::vector<TPoint> Wheel;

 protected:
  // Records the forwarded position and reports the wheel as handled.
  bool DoMouseWheelDown(TShiftState, TPoint mousePos) override {
    Wheel.push_back(mousePos);
    return true;
  }

 private:
  // Links to other layers of the same list, shared with this layer's lock.
  TTypedCollection<TRBLayerCollectionItem> FLinks{this, FLock};
};

class TItemForm : public TLockComponent {
 public:
  explicit TItemForm(TLockComponent* owner) : TLockComponent(owner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TItemForm>("TItemForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A form whose host and first layers exist, listed, before anything is read into it.
class TPrebuiltForm : public TLockComponent {
 public:
  // Host, L0 and L1 already exist and are listed in Host's layers. ReadForm therefore reads into
  // existing components and an existing list.
  explicit TPrebuiltForm(TLockComponent* owner) : TLockComponent(owner) {
    SetName("Form");
    Host = CreateComponent<TLayerHost>(this);
    Host->SetName("Host");
    L0 = CreateComponent<TLinkedLayer>(this);
    L0->SetName("L0");
    L0->SetComponentList(Host->GetLayers());
    L1 = CreateComponent<TRBControlDrawLayer>(this);
    L1->SetName("L1");
    L1->SetComponentList(Host->GetLayers());
  }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TPrebuiltForm>("TPrebuiltForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TLayerHost* Host;
  TLinkedLayer* L0;
  TRBControlDrawLayer* L1;
};

// Registers at static initialisation, before any test runs, so that form texts can name these
// classes. The comma operator makes the value true.
[[maybe_unused]] const bool kTestClassesRegistered =
    (RegisterClasses({&TItemHost::StaticClassInfo(), &TLayerHost::StaticClassInfo(),
                      &TGlassPanel::StaticClassInfo(), &TLinkedLayer::StaticClassInfo(),
                      &TItemForm::StaticClassInfo(), &TPrebuiltForm::StaticClassInfo()}),
     true);

// Looks a component up by name and casts it. A missing component or one of another type throws, so
// the test fails instead of dereferencing null.
template <class T>
T& Find(TLockComponent& root, const std::string& name) {
  auto* found = dynamic_cast<T*>(root.FindComponent(name));
  if (!found) throw Exception("no " + name);
  return *found;
}

// Names of the listed components, in list order.
std::vector<std::string> Names(const TNXComponentItems& list) {
  std::vector<std::string> names;
  for (INXComponentItem* item : list) names.push_back(item->GetComponent().GetName());
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Control items (first: before any test makes the parking widget)

TEST(ControlItem, AParentlessControlUsesItsLastForwardedPositionAsDoesAParkedOne) {
  // Relies on no earlier test having made the parking widget. Joining a list below is what creates
  // it.
  ASSERT_EQ(GetParkingForm(false), nullptr);
  TRBControlDrawLayer layer(nullptr);
  // The cursor source reports (500, 500). A parentless control ignores it and uses the last
  // position forwarded through MouseMoveAt.
  layer.SetCursorSource([] { return std::optional<QPoint>(QPoint(500, 500)); });
  layer.MouseMoveAt({}, 12.5f, 17.5f);
  // 12.5 rounds to 12 and 17.5 to 18: halves go to the even integer.
  EXPECT_EQ(layer.GetIntegerMouseCursorPos(), Point(12, 18));

  TItemForm form(nullptr);
  auto* host = CreateComponent<TLayerHost>(&form);
  // Joining a host's list makes the parking widget and parents the layer on it.
  layer.SetComponentList(host->GetLayers());
  ASSERT_NE(GetParkingForm(false), nullptr);
  EXPECT_EQ(layer.parentWidget(), GetParkingForm(false));
  layer.MouseMoveAt({}, 3.5f, 2.5f);
  EXPECT_EQ(layer.GetIntegerMouseCursorPos(), Point(4, 2));

  QWidget elsewhere;
  // While the layer is listed, SetParent is ignored and the layer stays parked.
  layer.SetParent(&elsewhere);
  EXPECT_EQ(layer.parentWidget(), GetParkingForm(false)) << "a listed control stays parked";
  layer.SetComponentList(nullptr);
  EXPECT_EQ(layer.parentWidget(), GetParkingForm(false)) << "leaving does not unpark";
  // Once out of the list, SetParent takes effect again.
  layer.SetParent(&elsewhere);
  EXPECT_EQ(layer.parentWidget(), &elsewhere);
  // With a real parent, the position comes from the cursor source instead of the last forwarded
  // point.
  EXPECT_NE(layer.GetIntegerMouseCursorPos(), Point(4, 2)) << "the live cursor again";
  // elsewhere is destroyed before layer, so the layer is unparented here to keep elsewhere from
  // deleting it as a child.
  layer.SetParent(nullptr);
}

// SetParentComponent joins only a host that has a list of this item's class. A TItemHost has none,
// so the layer is neither listed nor parked there.
TEST(ControlItem, SetParentComponentParksAndJoinsOnlyAHostWithAListOfItsClass) {
  TItemForm form(nullptr);
  auto* layers = CreateComponent<TLayerHost>(&form);
  auto* elements = CreateComponent<TItemHost>(&form);
  auto* layer = CreateComponent<TRBControlDrawLayer>(&form);
  layer->SetParentComponent(elements);
  EXPECT_EQ(layer->GetComponentList(), nullptr);
  EXPECT_EQ(layer->parentWidget(), nullptr);
  layer->SetParentComponent(layers);
  EXPECT_EQ(layer->GetComponentList(), layers->GetLayers());
  EXPECT_EQ(layer->GetParentComponent(), layers);
  EXPECT_TRUE(layer->HasParent());
  EXPECT_EQ(layer->parentWidget(), GetParkingForm(false));
}

// ---------------------------------------------------------------------------------------------
// Lists and items

TEST(ComponentItems, IndexWritesSwapTwoItemsAndClampToTheList) {
  struct TCase {
    int Item, NewIndex;
    std::vector<std::string> Order;
  };
  const std::vector<TCase> cases = {
      {0, 3, {"I3", "I1", "I2", "I0", "I4"}},
      {0, 10, {"I4", "I1", "I2", "I3", "I0"}},
      {2, -4, {"I2", "I1", "I0", "I3", "I4"}},
      {2, 2, {"I0", "I1", "I2", "I3", "I4"}},
  };
  for (const TCase& test : cases) {
    TItemForm form(nullptr);
    auto* host = CreateComponent<TItemHost>(&form);
    std::vector<TNXComponentItem*> items;
    for (int i = 0; i < 5; ++i) {
      items.push_back(CreateComponent<TNXComponentItem>(&form));
      items.back()->SetName("I" + std::to_string(i));
      items.back()->SetComponentList(host->GetItems());
    }
    // Worked: I0 to 3 swaps I0 and I3, and I2 to -4 swaps I2 with I0.
    items[size_t(test.Item)]->SetIndex(test.NewIndex);
    EXPECT_EQ(Names(*host->GetItems()), test.Order) << test.Item << " -> " << test.NewIndex;
    EXPECT_EQ(items[size_t(test.Item)]->GetIndex(), std::clamp(test.NewIndex, 0, 4));
  }
  // An item that is in no list ignores SetIndex and reports -1.
  TNXComponentItem loose(nullptr);
  loose.SetIndex(2);
  EXPECT_EQ(loose.GetIndex(), -1);
}

TEST(ComponentItems, JoiningLeavingAndJoiningAgainNotifyOnlyOnChange) {
  TItemForm form(nullptr);
  auto* host = CreateComponent<TItemHost>(&form);
  auto* other = CreateComponent<TItemHost>(&form);
  auto* item = CreateComponent<TNXComponentItem>(&form);
  item->SetComponentList(host->GetItems());
  EXPECT_EQ(host->Added, 1);
  EXPECT_EQ(item->GetOwnerComponent(), host);
  EXPECT_EQ(item->GetParentComponent(), host);
  const int changes = host->Changes;
  // Setting the same list again sends no change notice and does not add the item a second time.
  item->SetComponentList(host->GetItems());
  EXPECT_EQ(host->Changes, changes) << "the same list again";
  EXPECT_EQ(host->Added, 1);

  item->SetComponentList(other->GetItems());
  EXPECT_EQ(host->GetItems()->Count(), 0);
  // The item was never named, so the other list shows one empty name.
  EXPECT_EQ(Names(*other->GetItems()), std::vector<std::string>{""});
  item->SetComponentList(nullptr);
  EXPECT_EQ(other->GetItems()->Count(), 0);
  EXPECT_EQ(item->GetOwnerComponent(), other) << "leaving keeps the owner component";
  EXPECT_FALSE(item->HasParent());

  // Adding through the list also goes through the item, once.
  host->GetItems()->Add(item);
  // Add through the list also sets the item's own list, so both sides agree.
  EXPECT_EQ(host->GetItems()->Count(), 1);
  EXPECT_EQ(item->GetComponentList(), host->GetItems());
  // Remove likewise clears the item's list and its index.
  host->GetItems()->Remove(item);
  EXPECT_EQ(item->GetComponentList(), nullptr);
  EXPECT_EQ(item->GetIndex(), -1);
}

// Clear(false) only unlists the items. Clear(true) also frees them, last to first.
TEST(ComponentItems, ClearKeepsOrFreesTheItemsLastFirst) {
  TItemForm form(nullptr);
  auto* host = CreateComponent<TItemHost>(&form);
  for (const char* name : {"A", "B", "C"}) {
    auto* item = CreateComponent<TLoggedItem>(&form);
    item->SetName(name);
    item->SetComponentList(host->GetItems());
  }
  host->GetItems()->Clear(false);
  EXPECT_EQ(host->GetItems()->Count(), 0);
  // 4 is the host plus the three items, which the form still owns.
  EXPECT_EQ(form.GetComponentCount(), 4) << "every component still owned";
  for (const char* name : {"A", "B", "C"})
    Find<TNXComponentItem>(form, name).SetComponentList(host->GetItems());

  gDestroyed.clear();
  host->GetItems()->Clear(true);
  EXPECT_EQ(gDestroyed, (std::vector<std::string>{"C", "B", "A"}));
  // Only the host is left in the form, so the freed items also left their owner.
  EXPECT_EQ(form.GetComponentCount(), 1);
}

TEST(ComponentItems, AnItemLeavesItsListWhenFreedAndTheListFreesItsItemsWhenItGoes) {
  TItemForm form(nullptr);
  auto* host = CreateComponent<TItemHost>(&form);
  auto* first = CreateComponent<TLoggedItem>(&form);
  auto* second = CreateComponent<TLoggedItem>(&form);
  first->SetComponentList(host->GetItems());
  second->SetComponentList(host->GetItems());
  DestroyComponent(first);
  EXPECT_EQ(host->GetItems()->Count(), 1);
  EXPECT_EQ(host->GetItems()->GetItem(0), second);
  // An index past the end throws ERangeError instead of returning null.
  EXPECT_THROW(host->GetItems()->GetItem(1), ERangeError);
  gDestroyed.clear();
  DestroyComponent(host);  // its list frees the item it still holds
  // The host's list frees the second item, and both the host and that item leave the form.
  EXPECT_EQ(gDestroyed.size(), 1u);
  EXPECT_EQ(form.GetComponentCount(), 0);
}

// A typed list's GetItem returns null for an item without the list's interface, while the base
// GetItem still returns the item.
TEST(ComponentItems, TypedListsGiveNullForItemsWithoutTheirInterface) {
  TItemForm form(nullptr);
  auto* host = CreateComponent<TItemHost>(&form);
  auto* plain = CreateComponent<TNXComponentItem>(&form);
  plain->SetComponentList(host->GetElements());
  EXPECT_EQ(host->ElementsAdded, 1);
  EXPECT_GT(host->Invalidates, 0) << "a list change invalidates the host";
  EXPECT_EQ(host->GetElements()->GetItem(0), nullptr);
  EXPECT_NE(host->GetElements()->TNXComponentItems::GetItem(0), nullptr);

  TLayerHost layerHost(nullptr);
  TRBControlDrawLayer a(nullptr), b(nullptr);
  a.SetName("A");
  b.SetName("B");
  a.SetComponentList(layerHost.GetLayers());
  b.SetComponentList(layerHost.GetLayers());
  std::vector<std::string> reverse;
  // GetReverse walks last to first, and B joined after A.
  for (IRBDrawItem* layer : layerHost.GetLayers()->GetReverse())
    reverse.push_back(layer->GetLayerName());
  EXPECT_EQ(reverse, (std::vector<std::string>{"B", "A"}));
}

TEST(PropertyHelpers, SearchObjectPropertiesInNameOrder) {
  TItemHost host(nullptr);
  TPersistent* value = nullptr;
  // The search runs only over published properties, so the unpublished FItems cannot be found.
  ASSERT_TRUE(FindPropValueOfClass(&host, TNXComponentItems::StaticClassInfo(), value));
  EXPECT_EQ(value, host.GetElements()) << "Elements is the only published list";
  EXPECT_FALSE(FindPropValueOfClass(&host, TRBDrawLayers::StaticClassInfo(), value));
  std::string name;
  ASSERT_TRUE(FindPropNameOfObject(&host, host.GetElements(), name));
  EXPECT_EQ(name, "Elements");
  EXPECT_FALSE(FindPropNameOfObject(&host, host.GetItems(), name)) << "not published";
  EXPECT_FALSE(FindPropValueByName(&host, "elements", value)) << "case-sensitive";
  EXPECT_FALSE(FindPropValueByName(nullptr, "Elements", value));

  TLayerHost widgetHost(nullptr);
  const TPropInfoList list(widgetHost);
  // The three published properties come back in name order. Layers is declared here, and the other
  // two come from TRBCustomControl's class info.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0)->Name, "Constraints");
  EXPECT_EQ(list.Get(1)->Name, "Layers");
  EXPECT_EQ(list.Get(2)->Name, "PopupMenu");
  EXPECT_TRUE(list.Contains(TLayerHost::StaticClassInfo().FindProperty("Layers")));
}

// ---------------------------------------------------------------------------------------------
// Forms

TEST(ItemForms, AnItemNestedInItsHostIsListedAgainAndWrittenTheSame) {
  // _OwnerCollection names the list to join. Writing the form emits it again, so the text
  // round-trips exactly.
  const std::string text =
      "object Form: TItemForm {\n"
      "  object Host: TItemHost {\n"
      "    object Item1: TNXComponentItem {\n"
      "      _OwnerCollection = \"Elements\"\n"
      "    }\n"
      "  }\n"
      "}\n";
  const std::unique_ptr<TLockComponent> form = CreateForm(text);
  auto& host = Find<TItemHost>(*form, "Host");
  auto& item = Find<TNXComponentItem>(*form, "Item1");
  EXPECT_EQ(item.GetComponentList(), host.GetElements());
  EXPECT_EQ(item.GetParentComponent(), &host);
  EXPECT_EQ(WriteForm(*form), text);

  // Without the name, the host's first list by name takes it.
  const std::unique_ptr<TLockComponent> bare = CreateForm(
      "object Form: TItemForm { object Host: TItemHost { object Item1: TNXComponentItem {} } }");
  EXPECT_EQ(Find<TNXComponentItem>(*bare, "Item1").GetComponentList(),
            Find<TItemHost>(*bare, "Host").GetElements());
}

TEST(ItemForms, AControlItemJoinsTheListItsNameOrClassFinds) {
  struct TCase {
    std::string Host, OwnerCollection;
    bool Listed, Parked, ChildOfHost;
  };
  const std::vector<TCase> cases = {
      {"TItemHost", "Elements", true, true, false},  // named list of another class
      {"TItemHost", "Nope", false, false, false},    // unknown name, no list of its class
      {"TItemHost", "", false, false, false},
      {"TLayerHost", "", true, true, false},      // the host's list of its class
      {"THNGlassPanel", "", false, false, true},  // keeps the parent reading gave it
  };
  for (const TCase& test : cases) {
    // SCOPED_TRACE tags every failure in this iteration with the host and list name of the case.
    SCOPED_TRACE(test.Host + " " + test.OwnerCollection);
    std::string text = "object Form: TItemForm { object Host: " + test.Host +
                       " { object Layer1: TRBControlDrawLayer { ";
    if (!test.OwnerCollection.empty())
      text += "_OwnerCollection = \"" + test.OwnerCollection + "\" ";
    text += "} } }";
    const std::unique_ptr<TLockComponent> form = CreateForm(text);
    auto& layer = Find<TRBControlDrawLayer>(*form, "Layer1");
    auto* host = form->FindComponent("Host");
    EXPECT_EQ(layer.GetComponentList() != nullptr, test.Listed);
    EXPECT_EQ(layer.parentWidget() != nullptr && layer.parentWidget() == GetParkingForm(false),
              test.Parked);
    auto* hostWidget = dynamic_cast<QWidget*>(host);
    EXPECT_EQ(hostWidget && layer.parentWidget() == hostWidget, test.ChildOfHost);
    if (test.Listed) {
      EXPECT_EQ(layer.GetOwnerComponent(), host);
    }
    // What is written reads back to the same text.
    const std::string written = WriteForm(*form);
    // The text written for each case must read back and write again unchanged, listed or not.
    EXPECT_EQ(WriteForm(*CreateForm(written)), written);
  }
}

// L0's link stores index 2 while L2 does not exist yet. The link is resolved only when it is first
// used after loading.
TEST(ItemForms, AStoredLayerIndexLinksOnFirstUseAfterLoading) {
  const std::string text =
      "object Form: TItemForm {\n"
      "  object Host: TLayerHost {\n"
      "    object L0: TLinkedLayer {\n"
      "      Links = [ item { LayerIndex = 2 } item { } ]\n"
      "    }\n"
      "    object L1: TRBControlDrawLayer { }\n"
      "    object L2: TRBControlDrawLayer { }\n"
      "  }\n"
      "}\n";
  const std::unique_ptr<TLockComponent> form = CreateForm(text);
  auto& l0 = Find<TLinkedLayer>(*form, "L0");
  auto& l2 = Find<TRBControlDrawLayer>(*form, "L2");
  EXPECT_EQ(l2.GetIndex(), 2);
  EXPECT_EQ(l2.LayerLinkCount(), 0) << "not linked while the list was not there";
  // Asking the link for its layer resolves index 2 to L2 and registers the link with L2.
  TRBLayerCollectionItem& link = l0.GetLinks()->GetItem(0);
  EXPECT_EQ(link.GetLayerIndex(), 2);
  EXPECT_EQ(link.GetLayer(), &l2);
  EXPECT_EQ(l2.LayerLinkCount(), 1);
  EXPECT_EQ(link.GetDisplayName(), "L2");
  // An empty link item reads as unlinked, index -1.
  EXPECT_EQ(l0.GetLinks()->GetItem(1).GetLayerIndex(), -1);

  // Written with both the reference and the index, including the unlinked -1, and read back.
  const std::string written = WriteForm(*form);
  const std::unique_ptr<TLockComponent> copy = CreateForm(written);
  EXPECT_EQ(Find<TLinkedLayer>(*copy, "L0").GetLinks()->GetItem(0).GetLayer(),
            copy->FindComponent("L2"));
  EXPECT_EQ(WriteForm(*copy), written);

  // A layer that goes frees the links that point at it.
  DestroyComponent(&l2);
  // Freeing L2 frees the link that pointed at it, so the former second link is now at index 0 with
  // its -1.
  EXPECT_EQ(l0.GetLinks()->Count(), 1);
  EXPECT_EQ(l0.GetLinks()->GetItem(0).GetLayerIndex(), -1);
}

// SetLayer accepts only another layer of the owner's own list. It rejects the owner itself, layers
// of other lists and components that are not layers.
TEST(LayerLinks, LinkOnlyOtherLayersOfTheOwnersListAndFollowTheirIndex) {
  TPrebuiltForm form(nullptr);
  TRBLayerCollectionItem& link = form.L0->GetLinks()->Add();
  link.SetLayer(form.L0);
  EXPECT_EQ(link.GetLayer(), nullptr) << "not the owner itself";
  TLayerHost other(nullptr);
  TRBControlDrawLayer stranger(nullptr);
  stranger.SetComponentList(other.GetLayers());
  link.SetLayer(&stranger);
  EXPECT_EQ(link.GetLayer(), nullptr) << "not a layer of another list";
  link.SetLayer(form.Host);
  EXPECT_EQ(link.GetLayer(), nullptr) << "not a component that is no layer";

  link.SetLayer(form.L1);
  // L1 is at index 1 in Host's layers.
  EXPECT_EQ(link.GetLayerIndex(), 1);
  // SetIndex(0) swaps L1 with L0, and the link's index follows L1.
  form.L1->SetIndex(0);
  EXPECT_EQ(link.GetLayerIndex(), 0) << "follows its layer";
  link.SetLayer(nullptr);
  EXPECT_EQ(form.L1->LayerLinkCount(), 0);
  EXPECT_EQ(link.GetLayerIndex(), -1);

  link.SetLayer(form.L1);
  form.L0->GetLinks()->Clear();  // a link that goes unlinks itself
  EXPECT_EQ(form.L1->LayerLinkCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Drawing layers

namespace {

// Cached object that logs its name into gDestroyed when it is freed.
struct TCached : TRBCachedObject {
  explicit TCached(std::string name) : Name(std::move(name)) {}
  ~TCached() override { gDestroyed.push_back(Name); }
  std::string Name;
};

}  // namespace

// The cache owns what it stores. Storing null hands the held object back, storing the same object
// again keeps it, and replacing an object frees the old one.
TEST(DrawLayer, TheCacheOwnsItsObjects) {
  TRBControlDrawLayer layer(nullptr);
  // Keys are the addresses: both ints hold 0 but are separate objects, so they are two keys.
  const int key = 0, otherKey = 0;
  gDestroyed.clear();
  auto a = std::make_unique<TCached>("A");
  TCached* aRaw = a.get();
  EXPECT_EQ(layer.SetCachedObject(&key, std::move(a)), nullptr);
  EXPECT_EQ(layer.GetCachedObject(&key), aRaw);
  EXPECT_EQ(layer.GetCachedObject(&otherKey), nullptr);
  // The same object stored again is kept.
  EXPECT_EQ(layer.SetCachedObject(&key, std::unique_ptr<TRBCachedObject>(aRaw)), nullptr);
  EXPECT_TRUE(gDestroyed.empty());
  // Storing null hands it back.
  std::unique_ptr<TRBCachedObject> back = layer.SetCachedObject(&key, nullptr);
  EXPECT_EQ(back.get(), aRaw);
  EXPECT_EQ(layer.GetCachedObject(&key), nullptr);
  EXPECT_TRUE(gDestroyed.empty());
  // A replaced one is freed.
  layer.SetCachedObject(&key, std::move(back));
  layer.SetCachedObject(&key, std::make_unique<TCached>("B"));
  EXPECT_EQ(gDestroyed, std::vector<std::string>{"A"});
  // Nothing is stored under otherKey, so clearing it returns null.
  EXPECT_EQ(layer.SetCachedObject(&otherKey, nullptr), nullptr);
  layer.SetCachedObject(&otherKey, std::make_unique<TCached>("C"));
  // Frees B under key and C under otherKey, in that order.
  layer.ClearCachedObjects();
  EXPECT_EQ(gDestroyed, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(layer.GetCachedObject(&key), nullptr);
  // D stays cached until the layer goes at the end of the test.
  layer.SetCachedObject(&key, std::make_unique<TCached>("D"));
  {
    TRBControlDrawLayer goes(nullptr);
    goes.SetCachedObject(&key, std::make_unique<TCached>("E"));
  }
  EXPECT_EQ(gDestroyed.back(), "E") << "freed with the layer";
}

TEST(DrawLayer, ForwardsTheHostsMouseRoundedAndTheWheelOnlyStrictlyInside) {
  TLinkedLayer layer(nullptr);
  // The layer covers x 10 to 29 and y 20 to 29.
  layer.setGeometry(10, 20, 20, 10);
  std::vector<TPoint> moves;
  std::vector<std::pair<TMouseButton, TPoint>> clicks;
  layer.OnMouseMove = [&](TLockComponent*, TShiftState, int x, int y) { moves.push_back({x, y}); };
  layer.OnMouseDown = [&](TLockComponent*, TMouseButton button, TShiftState, int x, int y) {
    clicks.push_back({button, {x, y}});
  };
  layer.OnMouseUp = layer.OnMouseDown;
  layer.MouseMoveAt({}, 10.5f, 11.5f);
  // -2.5 rounds to -2 by the half-to-even rule. A value beyond the int range clamps to int max.
  layer.MouseMoveAt({}, -2.5f, 1e30f);
  layer.MouseDownAt(TMouseButton::mbRight, {}, 0.5f, 1.5f);
  layer.MouseUpAt(TMouseButton::mbLeft, {}, 2.5f, 3.5f);
  EXPECT_EQ(moves, (std::vector<TPoint>{{10, 12}, {-2, std::numeric_limits<int>::max()}}));
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].second, Point(0, 2));
  EXPECT_EQ(clicks[1].second, Point(2, 4));

  struct TWheel {
    float X, Y;
    bool Forwarded;
    TPoint At;
  };
  // The wheel is forwarded only when the raw float lies strictly between 10 and 30 in x and
  // between 20 and 30 in y, so the edges 10, 30, 20 and 30 are refused. The position passed on is
  // rounded the same way: 10.5 gives 10, 11.5 gives 12, and 29.5 gives 30.
  const std::vector<TWheel> wheels = {
      {10, 25, false, {}},         {10.5f, 25, true, {10, 25}},
      {11.5f, 25, true, {12, 25}}, {29.5f, 29.5f, true, {30, 30}},
      {30, 25, false, {}},         {15, 20, false, {}},
      {15, 30, false, {}},
  };
  for (const TWheel& wheel : wheels) {
    layer.Wheel.clear();
    layer.MouseWheelDownAt({}, wheel.X, wheel.Y);
    EXPECT_EQ(layer.Wheel.size(), wheel.Forwarded ? 1u : 0u) << wheel.X << ", " << wheel.Y;
    if (wheel.Forwarded && !layer.Wheel.empty()) {
      EXPECT_EQ(layer.Wheel[0], wheel.At);
    }
  }

  // Hidden or disabled: nothing is forwarded.
  moves.clear();
  layer.Wheel.clear();
  // While hidden, neither the move nor the wheel is forwarded.
  layer.SetVisible(false);
  layer.MouseMoveAt({}, 1, 1);
  layer.MouseWheelDownAt({}, 15, 25);
  layer.SetVisible(true);
  // While disabled, moves are not forwarded and neither enter nor leave notices are sent.
  layer.setEnabled(false);
  int notices = 0;
  layer.OnMouseEnter = layer.OnMouseLeave = [&](TLockComponent*) { ++notices; };
  layer.MouseMoveAt({}, 1, 1);
  layer.SendMouseLeave();
  layer.SendMouseEnter();
  EXPECT_TRUE(moves.empty());
  EXPECT_TRUE(layer.Wheel.empty());
  EXPECT_EQ(notices, 0);
}

// SendMouseEnter and SendMouseLeave set MouseIsIn directly and start no mouse poll. A plain
// layer's only operation is drawing.
TEST(DrawLayer, SendsEnterAndLeaveWithoutThePoll) {
  TRBControlDrawLayer layer(nullptr);
  int enters = 0, leaves = 0;
  layer.OnMouseEnter = [&](TLockComponent*) { ++enters; };
  layer.OnMouseLeave = [&](TLockComponent*) { ++leaves; };
  layer.SendMouseEnter();
  EXPECT_EQ(enters, 1);
  EXPECT_TRUE(layer.MouseIsIn());
  EXPECT_FALSE(layer.MousePollActive());
  layer.SendMouseLeave();
  EXPECT_EQ(leaves, 1);
  EXPECT_FALSE(layer.MouseIsIn());
  EXPECT_EQ(layer.GetOperations(), TRBDrawLayerOperations{TRBDrawLayerOperation::dlmDraw});
  {
    // The write section is released when the block closes.
    const std::unique_ptr<TWriteSection> write = layer.LockForWrite();
    EXPECT_TRUE(write->Granted());
  }
}

// Reading into the existing form rejects LayerIndex 5 against the existing two-layer list. The
// error carries the line and the property name, and reading stops there.
TEST(ItemForms, AnIndexOutsideAnExistingListIsTheReadersErrorWithItsLine) {
  TPrebuiltForm form(nullptr);
  const std::string text =
      "object Form: TPrebuiltForm {\n"
      "  object Host: TLayerHost {\n"
      "    object L0: TLinkedLayer {\n"
      "      Links = [\n"
      "        item {\n"
      "          LayerIndex = 5\n"
      "        }\n"
      "      ]\n"
      "    }\n"
      "    object Extra: TRBControlDrawLayer { }\n"
      "  }\n"
      "}\n";
  try {
    ReadForm(text, form);
    FAIL() << "read";
  } catch (const EFormError& error) {
    EXPECT_EQ(error.Line(), 6);
    EXPECT_EQ(error.Property(), "LayerIndex");
    EXPECT_NE(std::string(error.what()).find("Index out of range = 5"), std::string::npos)
        << error.what();
  }
  // Reading stopped at the error, so Extra, which comes later in the text, was never made and the
  // list is unchanged.
  EXPECT_EQ(form.FindComponent("Extra"), nullptr);
  EXPECT_EQ(Names(*form.Host->GetLayers()), (std::vector<std::string>{"L0", "L1"}));

  // -1 is the unlinked value, also against an existing list.
  ReadForm(
      "object Form: TPrebuiltForm { object Host: TLayerHost { object L0: TLinkedLayer {\n"
      "  Links = [ item { LayerIndex = -1 } item { LayerIndex = 1 } ] } } }",
      form);
  // -1 reads as unlinked. 1 resolves to L1 at once, because the list already exists.
  EXPECT_EQ(form.L0->GetLinks()->GetItem(0).GetLayer(), nullptr);
  EXPECT_EQ(form.L0->GetLinks()->GetItem(1).GetLayer(), form.L1);
  EXPECT_EQ(form.L1->LayerLinkCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Walks, children, hooks, the class registry and structure notices

TEST(ItemList, WalksItsItemsEitherWayThroughCountAndGetItem) {
  TItemForm form(nullptr);
  auto* host = CreateComponent<TLayerHost>(&form);
  TRBDrawLayers& layers = *host->GetLayers();
  std::vector<TLockComponent*> made;
  for (const char* name : {"A", "B", "C"}) {
    auto* layer = CreateComponent<TRBControlDrawLayer>(&form);
    layer->SetName(name);
    layer->SetComponentList(&layers);
    made.push_back(layer);
  }
  // D lacks the drawing-layer interface. Base walks name it, while typed walks yield null in its
  // place.
  auto* other = CreateComponent<TNXComponentItem>(&form);  // no drawing layer
  other->SetName("D");
  layers.Add(other);

  auto names = [](auto&& range) {
    std::string text;
    // "-" marks a null item from a typed walk.
    for (auto* item : range) text += item ? dynamic_cast<TLockComponent&>(*item).GetName() : "-";
    return text;
  };
  const TNXComponentItems& base = layers;
  struct TCase {
    const char* Walk;
    std::string Base, Typed;
  };
  const std::vector<TCase> cases = {
      {"GetEnumerator", names(base.GetEnumerator()), names(layers.GetEnumerator())},
      {"range-for", names(base), names(layers)},
      {"Query(false)", names(base.Query(false)), names(layers.Query(false))},
      {"GetReverseEnumerator", names(base.GetReverseEnumerator()),
       names(layers.GetReverseEnumerator())},
      {"GetReverse", names(base.GetReverse()), names(layers.GetReverse())},
      {"Query(true)", names(base.Query(true)), names(layers.Query(true))},
  };
  // The first three walks go forwards and the last three go backwards.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const bool reverse = i >= 3;
    EXPECT_EQ(cases[i].Base, reverse ? "DCBA" : "ABCD") << cases[i].Walk;
    // The typed walk yields null for the item without the interface.
    EXPECT_EQ(cases[i].Typed, reverse ? "-CBA" : "ABC-") << cases[i].Walk;
  }

  const auto* children = dynamic_cast<const IEnumerateChildren*>(&base);
  ASSERT_NE(children, nullptr);
  made.push_back(other);
  // EnumerateChildren yields every item in list order, A, B, C, D, which is the order they were
  // made and added.
  EXPECT_EQ(children->EnumerateChildren(), made);
  // An empty list that shares the host's lock walks nothing either way.
  TNXComponentItems empty(host, host->GetSharedLock());
  EXPECT_EQ(names(empty.GetReverse()), "");
  EXPECT_TRUE(empty.EnumerateChildren().empty());
}

namespace {

// One entry per SecondHook call, as host:item, marked "(freed)" if the item was already destroyed.
std::vector<std::string> gSecondHookCalls;

// Checks gDestroyed to tell whether the item was freed before the hook ran.
void SecondHook(TLockComponent* host, TLockComponent* item) {
  const bool freed =
      std::find(gDestroyed.begin(), gDestroyed.end(), item->GetName()) != gDestroyed.end();
  gSecondHookCalls.push_back(host->GetName() + ":" + item->GetName() + (freed ? "(freed)" : ""));
}

}  // namespace

// A deleting clear passes each item to the hook, last to first, before freeing it, so no entry
// carries "(freed)".
TEST(ItemList, ClearWithDeletePassesEachItemToTheSecondHookBeforeFreeingIt) {
  SetSecondItemRemovedHook(SecondHook);
  gSecondHookCalls.clear();
  gDestroyed.clear();
  {
    TItemForm form(nullptr);
    auto* host = CreateComponent<TItemHost>(&form);
    host->SetName("Host");
    for (const char* name : {"A", "B"}) {
      // These items have no owner component, so only the deleting clear frees them.
      auto* item = new TLoggedItem(nullptr);
      item->SetName(name);
      item->SetComponentList(host->GetItems());
    }
    host->GetItems()->Clear(true);
    EXPECT_EQ(gSecondHookCalls, (std::vector<std::string>{"Host:B", "Host:A"}));
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"B", "A"}));

    auto* kept = CreateComponent<TLoggedItem>(&form);
    kept->SetName("C");
    kept->SetComponentList(host->GetItems());
    host->GetItems()->Clear(false);
    EXPECT_EQ(gSecondHookCalls.size(), 2u) << "only a deleting clear runs the hooks";
  }
  // Removes the hook so later tests do not call it.
  SetSecondItemRemovedHook(nullptr);
}

TEST(CollectionClassRegistry, KeepsEachClassOnceInRegistrationOrder) {
  EXPECT_TRUE(CollectionClasses().empty()) << "nothing registers at start";
  RegisterCollectionClass(TRBControlDrawLayer::StaticClassInfo());
  RegisterCollectionClass(TNXComponentItem::StaticClassInfo());
  // Registering a class a second time keeps the first entry and adds nothing.
  RegisterCollectionClass(TRBControlDrawLayer::StaticClassInfo());
  EXPECT_EQ(CollectionClasses(),
            (std::vector<const TClassInfo*>{&TRBControlDrawLayer::StaticClassInfo(),
                                            &TNXComponentItem::StaticClassInfo()}));
  UnregisterCollectionClass(TRBControlDrawLayer::StaticClassInfo());
  // Unregistering a class that was never registered changes nothing.
  UnregisterCollectionClass(TNXCustomControlItem::StaticClassInfo());
  EXPECT_EQ(CollectionClasses(),
            std::vector<const TClassInfo*>{&TNXComponentItem::StaticClassInfo()});
  UnregisterCollectionClass(TNXComponentItem::StaticClassInfo());
  EXPECT_TRUE(CollectionClasses().empty());
}

TEST(ItemNotices, JoiningLeavingAndMovingSendTheStructureNotices) {
  TItemForm form(nullptr);
  auto* host = CreateComponent<TItemHost>(&form);
  TNXComponentItems& list = *host->GetItems();
  auto* first = CreateComponent<TNXComponentItem>(&form);
  first->SetName("First");
  first->SetComponentList(&list);

  std::vector<std::string> notices;
  // Records owner and index notices while the listener is alive.
  TComponentNoticeListener listener([&](TLockComponent& component, TComponentNotice notice) {
    notices.push_back(component.GetName() +
                      (notice == TComponentNotice::cnOwnerChanged ? ":owner" : ":index"));
  });
  auto* plain = CreateComponent<TNXComponentItem>(&form);
  plain->SetName("Plain");
  auto* control = CreateComponent<TRBControlDrawLayer>(&form);
  control->SetName("Control");
  for (INXComponentItem* item :
       {static_cast<INXComponentItem*>(plain), static_cast<INXComponentItem*>(control)}) {
    const std::string name = item->GetComponent().GetName();
    struct TStep {
      std::function<void()> Do;
      std::vector<std::string> Expected;
    };
    // Per item: SetIndex while unlisted sends nothing. Joining sends an owner notice, and joining
    // the same list again sends nothing. SetIndex to the index it already has sends nothing, a
    // real move sends an index notice, and leaving sends an owner notice.
    const std::vector<TStep> steps = {
        {[&] { item->SetIndex(0); }, {}},  // not listed
        {[&] { item->SetComponentList(&list); }, {name + ":owner"}},
        {[&] { item->SetComponentList(&list); }, {}},
        {[&] { item->SetIndex(1); }, {}},  // already there
        {[&] { item->SetIndex(0); }, {name + ":index"}},
        {[&] { item->SetComponentList(nullptr); }, {name + ":owner"}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
      notices.clear();
      steps[i].Do();
      EXPECT_EQ(notices, steps[i].Expected) << name << " step " << i;
    }
    // Each item leaves again, so the second item also joins after First at index 1.
    EXPECT_EQ(list.IndexOf(item), -1);
  }
}

TEST(ControlItem, IsAnEnableItemWhoseEnabledStateIsItsVisibility) {
  QWidget parent;
  TRBControlDrawLayer control(nullptr);
  // SetItemEnabled(false) hides the control, and making it visible again reads as enabled.
  control.SetParent(&parent);
  IEnableItem* item = dynamic_cast<IEnableItem*>(&control);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->GetHasEnable());
  EXPECT_TRUE(item->GetCanDisable());
  EXPECT_TRUE(item->GetItemEnabled());
  item->SetItemEnabled(false);
  EXPECT_FALSE(control.GetVisible());
  EXPECT_TRUE(control.isHidden());
  EXPECT_FALSE(item->GetItemEnabled());
  control.SetVisible(true);
  EXPECT_TRUE(item->GetItemEnabled());
}
