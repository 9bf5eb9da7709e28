// Reading and writing form descriptions of 500 components, and setting a property by name.
#include "ClassRegistry.h"
#include "Collection.h"
#include "Form.h"

#include <benchmark/benchmark.h>

namespace {

// The names are listed in enumerator order, so index i names the value TBenchShape(i).
enum TBenchShape { bsPoint, bsCircle, bsSquare };
const TEnumInfo& EnumInfo(TBenchShape) {
  static const TEnumInfo info("TBenchShape", {"bsPoint", "bsCircle", "bsSquare"});
  return info;
}

// The Coefficient default of 1.0 given to the builder equals the field initializer.
class TBenchItem : public TLockCollectionItem {
 public:
  explicit TBenchItem(TLockCollection& collection) : TLockCollectionItem(collection) {}
  static const TClassInfo& StaticClassInfo() {
    // The class info is built once, on the first call, and is chained to the base item's info.
    static const TClassInfo info =
        TClassBuilder<TBenchItem>("TBenchItem", TLockCollectionItem::StaticClassInfo())
            .Property("Coefficient", &TBenchItem::GetCoefficient, &TBenchItem::SetCoefficient, 1.0)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  double GetCoefficient() const { return FCoefficient; }
  void SetCoefficient(double value) { Setter(FCoefficient, value); }

 private:
  double FCoefficient = 1.0;
};

class TBenchComponent : public TLockComponent {
 public:
  explicit TBenchComponent(TLockComponent* owner) : TLockComponent(owner) {}
  // The defaults passed to the builder (true, 11025.0, bsPoint) equal the field initializers
  // below; Title is given no default.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TBenchComponent>("TBenchComponent", TLockComponent::StaticClassInfo())
            .Property("Enabled", &TBenchComponent::GetEnabled, &TBenchComponent::SetEnabled, true)
            .Property("SampleRate", &TBenchComponent::GetSampleRate,
                      &TBenchComponent::SetSampleRate, 11025.0)
            .Property("Title", &TBenchComponent::GetTitle, &TBenchComponent::SetTitle)
            .Property("Shape", &TBenchComponent::GetShape, &TBenchComponent::SetShape, bsPoint)
            .Collection("Channels", &TBenchComponent::GetChannels)
            .Reference("Peer", &TBenchComponent::GetPeer, &TBenchComponent::SetPeer)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value) { Setter(FEnabled, value); }
  double GetSampleRate() const { return FSampleRate; }
  void SetSampleRate(double value) { Setter(FSampleRate, value); }
  std::string GetTitle() const { return FTitle; }
  void SetTitle(std::string value) { Setter(FTitle, std::move(value)); }
  TBenchShape GetShape() const { return FShape; }
  void SetShape(TBenchShape value) { Setter(FShape, value); }
  TTypedCollection<TBenchItem>* GetChannels() { return &FChannels; }
  TBenchComponent* GetPeer() const { return FPeer; }
  // Unlike the other setters, SetPeer assigns the field directly rather than going through Setter.
  void SetPeer(TBenchComponent* value) { FPeer = value; }

 private:
  bool FEnabled = true;
  double FSampleRate = 11025.0;
  std::string FTitle;
  TBenchShape FShape = bsPoint;
  // The collection is given this component and the base class's FLock.
  TTypedCollection<TBenchItem> FChannels{this, FLock};
  TBenchComponent* FPeer = nullptr;
};

// The root component of the form, with no properties of its own.
class TBenchForm : public TLockComponent {
 public:
  explicit TBenchForm(TLockComponent* owner) : TLockComponent(owner) {}
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TBenchForm>("TBenchForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// 500 components, each with four values, two collection items and a reference to the previous.
std::string FiveHundredObjectForm() {
  // This registers the form and component classes by name; it runs each time the text is built.
  RegisterClasses({&TBenchForm::StaticClassInfo(), &TBenchComponent::StaticClassInfo()});
  TBenchForm form(nullptr);
  form.SetName("fmMain");
  TBenchComponent* previous = nullptr;
  for (int i = 0; i < 500; ++i) {
    // Each component is owned by the form, which is destroyed when this function returns.
    auto* component = CreateComponent<TBenchComponent>(&form);
    component->SetName("Component" + std::to_string(i));
    component->SetEnabled(i % 2 == 0);
    // For example, i = 0 gives 44100 and i = 1 gives 22050.
    component->SetSampleRate(44100.0 / (i + 1));
    // Each title contains a non-ASCII character.
    component->SetTitle("Entrée " + std::to_string(i));
    // The shapes cycle through bsPoint, bsCircle and bsSquare.
    component->SetShape(TBenchShape(i % 3));
    // The first item's Coefficient of 0.5 differs from the default, while the second item keeps
    // 1.0.
    component->GetChannels()->Add().SetCoefficient(0.5);
    component->GetChannels()->Add();
    // Component0's peer is null; each later component refers to the one made before it.
    component->SetPeer(previous);
    previous = component;
  }
  return WriteForm(form);
}

void BM_ReadFiveHundredObjectForm(benchmark::State& state) {
  std::string text = FiveHundredObjectForm();
  for (auto _ : state) {
    // The timed loop both builds the form and destroys it when form goes out of scope.
    std::unique_ptr<TLockComponent> form = CreateForm(text);
    benchmark::DoNotOptimize(form.get());
  }
  // Bytes are counted as iterations × text length, so the report gives a parse rate.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ReadFiveHundredObjectForm)->Unit(benchmark::kMillisecond);

void BM_WriteFiveHundredObjectForm(benchmark::State& state) {
  // The form is read once, outside timing; only WriteForm is timed.
  std::unique_ptr<TLockComponent> form = CreateForm(FiveHundredObjectForm());
  for (auto _ : state) benchmark::DoNotOptimize(WriteForm(*form));
}
BENCHMARK(BM_WriteFiveHundredObjectForm)->Unit(benchmark::kMillisecond);

void BM_SetPropertyByName(benchmark::State& state) {
  TBenchComponent component(nullptr);
  double rate = 0;
  for (auto _ : state) {
    // The name lookup is inside the timed loop. rate grows by 1 on each pass, so every Set
    // receives a new value.
    const TPropertyInfo* property = component.ClassInfo().FindProperty("SampleRate");
    property->Set(component, rate += 1);
  }
}
BENCHMARK(BM_SetPropertyByName);

}  // namespace
