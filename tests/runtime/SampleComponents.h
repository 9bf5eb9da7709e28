// Small component classes that use every kind of property, for the form and component tests.
#pragma once

#include "ClassRegistry.h"
#include "Collection.h"
#include "Component.h"

#include <functional>
#include <string>
#include <vector>

// TSampleShape is unscoped, so its names such as msPoint are used bare, as in the Shape default.
// The EnumInfo overload is chosen by the argument's type alone; the argument itself is unnamed and
// never read.
enum TSampleShape { msPoint, msCircle, msTriangleUp };
// The function-local static builds one TEnumInfo on the first call and returns that same object on
// every later call; C++ makes the first initialisation thread-safe.
inline const TEnumInfo& EnumInfo(TSampleShape) {
  static const TEnumInfo info("TSampleShape", {"msPoint", "msCircle", "msTriangleUp"});
  return info;
}

// This scoped enum works the same way and is the element type of the TEnumSet behind the device's
// Anchors property.
enum class TSampleAnchor { akLeft, akTop, akRight, akBottom };
inline const TEnumInfo& EnumInfo(TSampleAnchor) {
  static const TEnumInfo info("TSampleAnchor", {"akLeft", "akTop", "akRight", "akBottom"});
  return info;
}

using TSampleEvent = std::function<void(TLockComponent* sender)>;

// A pin-like sub-object whose links are references.
class TSamplePin : public TLockPersistent {
 public:
  // Both the lock and the change callback are handed straight to TLockPersistent; this class keeps
  // neither.
  TSamplePin(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
      : TLockPersistent(std::move(lock), std::move(onChange)) {}
  static const TClassInfo& StaticClassInfo() {
    // The class info is built once, chained to the parent's info, and lists two link properties: a
    // single pin reference and a list of pin references. In kSampleForm these are written as paths
    // such as fmMain.Device2.OutputPin.
    static const TClassInfo info =
        TClassBuilder<TSamplePin>("TSamplePin", TLockPersistent::StaticClassInfo())
            .Reference("SourcePin", &TSamplePin::GetSourcePin, &TSamplePin::SetSourcePin)
            .References("SinkPins", &TSamplePin::GetSinkPins, &TSamplePin::SetSinkPins)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The links are raw, non-owning pointers. They are assigned directly rather than through Setter,
  // unlike the value properties of the other classes.
  TSamplePin* GetSourcePin() const { return FSourcePin; }
  void SetSourcePin(TSamplePin* pin) { FSourcePin = pin; }
  std::vector<TSamplePin*> GetSinkPins() const { return FSinkPins; }
  void SetSinkPins(const std::vector<TSamplePin*>& pins) { FSinkPins = pins; }

 private:
  // This stays nullptr until a reader or a test sets it.
  TSamplePin* FSourcePin = nullptr;
  std::vector<TSamplePin*> FSinkPins;
};

// This nested object carries two value properties. The builder's defaults repeat the field
// initialisers ("Arial", -11), so a fresh font matches its declared defaults.
class TSampleFont : public TLockPersistent {
 public:
  TSampleFont(std::shared_ptr<IChangeNotifyLock> lock, TChangeProc onChange)
      : TLockPersistent(std::move(lock), std::move(onChange)) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TSampleFont>("TSampleFont", TLockPersistent::StaticClassInfo())
            .Property("Name", &TSampleFont::GetName, &TSampleFont::SetName, "Arial")
            .Property("Height", &TSampleFont::GetHeight, &TSampleFont::SetHeight, -11)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetName() const { return FName; }
  void SetName(std::string value) { Setter(FName, std::move(value)); }
  int GetHeight() const { return FHeight; }
  void SetHeight(int value) { Setter(FHeight, value); }

 private:
  std::string FName = "Arial";
  int FHeight = -11;
};

class TSampleChannel : public TLockCollectionItem {
 public:
  explicit TSampleChannel(TLockCollection& collection) : TLockCollectionItem(collection) {}
  static const TClassInfo& StaticClassInfo() {
    // Stored(false) follows DeviceName and so applies to it: the name is never written, which is
    // why kSampleForm has no DeviceName line. The name comes only from the collection's ItemAdded
    // hook. InputPin is an object property with a getter only.
    static const TClassInfo info =
        TClassBuilder<TSampleChannel>("TSampleChannel", TLockCollectionItem::StaticClassInfo())
            .Property("Coefficient", &TSampleChannel::GetCoefficient,
                      &TSampleChannel::SetCoefficient, 1.0)
            .Property("DeviceName", &TSampleChannel::GetDeviceName, &TSampleChannel::SetDeviceName)
            .Stored(false)
            .Object("InputPin", &TSampleChannel::GetInputPin)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetCoefficient() const { return FCoefficient; }
  void SetCoefficient(double value) { Setter(FCoefficient, value); }
  std::string GetDeviceName() const { return FDeviceName; }
  void SetDeviceName(std::string value) { Setter(FDeviceName, std::move(value)); }
  // This returns the address of the owned member, so the pin lives and dies with the channel.
  TSamplePin* GetInputPin() { return &FInputPin; }

 private:
  double FCoefficient = 1.0;
  std::string FDeviceName;
  // The pin is built with FLock and an empty change callback, so changes to its links report to
  // nobody.
  TSamplePin FInputPin{FLock, {}};
};

// Names each new channel after the channel count, as a collection's item-added hook does.
class TSampleChannels : public TTypedCollection<TSampleChannel> {
 public:
  using TTypedCollection::TTypedCollection;
  // This counts calls to the Update override below.
  int Updates = 0;

 protected:
  // The suffix is whatever Count() returns when the hook runs, so the name depends on how many
  // items the collection holds at that moment.
  void ItemAdded(TLockCollectionItem& item) override {
    static_cast<TSampleChannel&>(item).SetDeviceName("Device" + std::to_string(Count()));
  }
  // The count goes up first, and then the base Update runs so its own behaviour is kept.
  void Update(TLockCollectionItem* item) override {
    ++Updates;
    TTypedCollection::Update(item);
  }
};

// Every kind of property; `Level` has a default that the owner moves at run time.
class TSampleDevice : public TLockComponent {
 public:
  explicit TSampleDevice(TLockComponent* owner) : TLockComponent(owner) {}
  // The handler gets the component's name while the destructor body runs, before any member is
  // destroyed. For devices owned by a TSampleForm, this happens inside the form's
  // DestroyComponents.
  ~TSampleDevice() override {
    if (OnDestroyed) OnDestroyed(GetName());
  }
  static const TClassInfo& StaticClassInfo() {
    // Each call registers one property of a different kind. Stored(&IsLevelStored) after Level
    // makes Level's writing depend on a runtime test rather than a fixed default. OnStop has only
    // a setter, so a form binds it by handler name, as in "OnStop = DeviceStop".
    static const TClassInfo info =
        TClassBuilder<TSampleDevice>("TSampleDevice", TLockComponent::StaticClassInfo())
            .Property("Enabled", &TSampleDevice::GetEnabled, &TSampleDevice::SetEnabled, true)
            .Property("Count", &TSampleDevice::GetCount, &TSampleDevice::SetCount)
            .Property("Priority", &TSampleDevice::GetPriority, &TSampleDevice::SetPriority, 0u)
            .Property("SampleRate", &TSampleDevice::GetSampleRate, &TSampleDevice::SetSampleRate,
                      11025.0)
            .Property("Title", &TSampleDevice::GetTitle, &TSampleDevice::SetTitle)
            .Property("Shape", &TSampleDevice::GetShape, &TSampleDevice::SetShape, msPoint)
            .Property("Anchors", &TSampleDevice::GetAnchors, &TSampleDevice::SetAnchors,
                      TEnumSet<TSampleAnchor>{TSampleAnchor::akLeft, TSampleAnchor::akTop})
            .Property("Data", &TSampleDevice::GetData, &TSampleDevice::SetData)
            .Property("Level", &TSampleDevice::GetLevel, &TSampleDevice::SetLevel)
            .Stored(&TSampleDevice::IsLevelStored)
            .Property("Indexes", &TSampleDevice::GetIndexes, &TSampleDevice::SetIndexes)
            .Object("Font", &TSampleDevice::GetFont)
            .Collection("Channels", &TSampleDevice::GetChannels)
            .Object("OutputPin", &TSampleDevice::GetOutputPin)
            .Reference("Peer", &TSampleDevice::GetPeer, &TSampleDevice::SetPeer)
            .Event("OnStop", &TSampleDevice::SetOnStop)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value) { Setter(FEnabled, value); }
  int GetCount() const { return FCount; }
  // Setter is given a third argument, a callback that bumps CountUpdates, so tests can see when
  // Setter ran it.
  void SetCount(int value) {
    Setter(FCount, value, [this] { ++CountUpdates; });
  }
  unsigned GetPriority() const { return FPriority; }
  void SetPriority(unsigned value) { Setter(FPriority, value); }
  double GetSampleRate() const { return FSampleRate; }
  void SetSampleRate(double value) { Setter(FSampleRate, value); }
  std::string GetTitle() const { return FTitle; }
  void SetTitle(std::string value) { Setter(FTitle, std::move(value)); }
  TSampleShape GetShape() const { return FShape; }
  void SetShape(TSampleShape value) { Setter(FShape, value); }
  TEnumSet<TSampleAnchor> GetAnchors() const { return FAnchors; }
  void SetAnchors(TEnumSet<TSampleAnchor> value) { Setter(FAnchors, value); }
  TBytes GetData() const { return FData; }
  void SetData(TBytes value) { Setter(FData, std::move(value)); }
  int GetLevel() const { return FLevel; }
  void SetLevel(int value) { Setter(FLevel, value); }
  // This moves the default and the value together. Example: SetLevelDefault(7) makes both
  // FLevelDefault and FLevel equal to 7, so IsLevelStored is false. A later SetLevel(8) makes it
  // true.
  void SetLevelDefault(int value) {
    FLevelDefault = value;
    SetLevel(value);
  }
  // The comparison is against the moving FLevelDefault rather than a constant. With the default
  // left at 0, kSampleForm's "Level = 7" is a stored value.
  bool IsLevelStored() const { return FLevel != FLevelDefault; }
  std::vector<int> GetIndexes() const { return FIndexes; }
  void SetIndexes(std::vector<int> value) { Setter(FIndexes, std::move(value)); }
  TSampleFont* GetFont() { return &FFont; }
  TSampleChannels* GetChannels() { return &FChannels; }
  TSamplePin* GetOutputPin() { return &FOutputPin; }
  TSampleDevice* GetPeer() const { return FPeer; }
  void SetPeer(TSampleDevice* value) { FPeer = value; }
  void SetOnStop(TSampleEvent handler) { FOnStop = std::move(handler); }
  // Stop passes this device as the sender and does nothing when no handler has been bound.
  void Stop() {
    if (FOnStop) FOnStop(this);
  }

  // Records each Loaded call, with "+peer" when the references were already set.
  void Loaded() override {
    TLockComponent::Loaded();
    LoadedLog.push_back(GetName() + (FPeer ? "+peer" : ""));
  }

  // This is a single static log shared by all devices and never cleared in this class, so its
  // entries pile up across devices and tests.
  static inline std::vector<std::string> LoadedLog;
  int CountUpdates = 0;
  int Changes = 0;
  std::function<void(const std::string&)> OnDestroyed;

 protected:
  // This replaces the base DoChanged without calling it; each call only increments Changes.
  void DoChanged() override { ++Changes; }

 private:
  bool FEnabled = true;
  int FCount = 0;
  unsigned FPriority = 0;
  double FSampleRate = 11025.0;
  std::string FTitle;
  TSampleShape FShape = msPoint;
  // This matches the builder's Anchors default of {akLeft, akTop}.
  TEnumSet<TSampleAnchor> FAnchors{TSampleAnchor::akLeft, TSampleAnchor::akTop};
  TBytes FData;
  int FLevel = 0;
  int FLevelDefault = 0;
  std::vector<int> FIndexes;
  // The font and the channel collection are given callbacks that call Changed(), so edits inside
  // them go through the device's own change path. The output pin below gets no callback.
  TSampleFont FFont{FLock, [this] { Changed(); }};
  // Passing this makes the device the collection's owner, alongside the shared FLock.
  TSampleChannels FChannels{this, FLock, [this] { Changed(); }};
  TSamplePin FOutputPin{FLock, {}};
  TSampleDevice* FPeer = nullptr;
  TSampleEvent FOnStop;
};

// An item of a host's list: written inside its host in the form.
class TSampleItem : public TSampleDevice {
 public:
  explicit TSampleItem(TLockComponent* owner) : TSampleDevice(owner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TSampleItem>("TSampleItem", TSampleDevice::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // An item counts as having a parent only once a host has been set. FHost is a raw pointer and is
  // not owned.
  bool HasParent() const override { return FHost != nullptr; }
  TLockComponent* GetParentComponent() const override { return FHost; }
  void SetParentComponent(TLockComponent* parent) override { FHost = parent; }
  // This records the component the item was read inside, so tests can check that Item1 was read
  // inside Device2.
  void ReadStateDone(TLockComponent* parent) override { ReadInside = parent; }

  TLockComponent* ReadInside = nullptr;

 private:
  TLockComponent* FHost = nullptr;
};

// The form's root, with the handlers that forms bind by name.
class TSampleForm : public TLockComponent {
 public:
  // Handlers are registered by name so that form text can bind events to them. DeviceStop has the
  // TSampleEvent signature and records the sender in Stopped. WrongKind has a different signature,
  // std::function<void()>.
  explicit TSampleForm(TLockComponent* owner) : TLockComponent(owner) {
    RegisterHandler("DeviceStop",
                    TSampleEvent([this](TLockComponent* sender) { Stopped.push_back(sender); }));
    RegisterHandler("WrongKind", std::function<void()>([] {}));
  }
  // Components are destroyed in this derived destructor, while Stopped and FCaption are still
  // alive.
  ~TSampleForm() override { DestroyComponents(); }  // the devices report to OnDestroyed here
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TSampleForm>("TSampleForm", TLockComponent::StaticClassInfo())
            .Property("Caption", &TSampleForm::GetCaption, &TSampleForm::SetCaption)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  std::string GetCaption() const { return FCaption; }
  void SetCaption(std::string value) { Setter(FCaption, std::move(value)); }

  std::vector<TLockComponent*> Stopped;

 private:
  std::string FCaption;
};

// A component that refuses to be made.
class TSampleRefusing : public TLockComponent {
 public:
  explicit TSampleRefusing(TLockComponent* owner) : TLockComponent(owner) {
    // The condition is a constant false, so every construction of this class fails the assertion.
    RuntimeAssert(false, "SampleComponents", 1, "Created from separated thread!");
  }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TSampleRefusing>("TSampleRefusing", TLockComponent::StaticClassInfo())
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Only these four component classes are registered by class info. TSamplePin, TSampleFont and
// TSampleChannel exist here only as members or collection items of their owners.
inline void RegisterSampleClasses() {
  RegisterClasses({&TSampleForm::StaticClassInfo(), &TSampleDevice::StaticClassInfo(),
                   &TSampleItem::StaticClassInfo(), &TSampleRefusing::StaticClassInfo()});
}

// Every construct the form writer produces, in its own layout.
inline constexpr char kSampleForm[] = R"(object fmMain: TSampleForm {
  Caption = "Veltrano \"test\"\t"
  object Device1: TSampleDevice {
    Enabled = false
    Count = -3
    Priority = 4294967295
    SampleRate = 0.30000000000000004
    Title = "Entrée audio"
    Shape = msTriangleUp
    Anchors = [akTop, akBottom]
    Data = hex(89504E470D0A1A0A)
    Level = 7
    Font {
      Name = "Mono"
    }
    Channels = [
      item {
        Coefficient = 0.1
      }
      item {
        InputPin {
          SourcePin = fmMain.Device2.OutputPin
        }
      }
    ]
    OutputPin {
      SinkPins = [fmMain.Device2.Channels.0.InputPin, fmMain.Device1.Channels.1.InputPin]
    }
    Peer = fmMain.Device2
    OnStop = DeviceStop
  }
  object Device2: TSampleDevice {
    SampleRate = inf
    Anchors = []
    Channels = [
      item {
      }
    ]
    object Item1: TSampleItem {
      Count = 1
      Peer = fmMain.Device1
    }
  }
}
)";
