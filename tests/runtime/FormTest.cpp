/*
 * Tests reading forms into components and writing them back, using the sample classes registered
 * once for the suite. CreateForm builds a new root from text, ReadForm fills an existing root, and
 * WriteForm prints a root. The tests check values, links and references resolved after every
 * object exists, events bound by name, Loaded order, what the writer leaves out as defaults, and
 * errors. A failed read must name the line and property and leave the existing root with no
 * component and no link added.
 */
#include "Form.h"
#include "SampleComponents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

class Form : public testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterSampleClasses(); }
  // LoadedLog is static and shared by every test, so it is emptied before each one.
  void SetUp() override { TSampleDevice::LoadedLog.clear(); }
};

TEST_F(Form, ReadsEveryConstructAndWritesTheSameText) {
  std::unique_ptr<TLockComponent> root = CreateForm(kSampleForm);
  // The root must be a TSampleForm. A cast to a reference throws std::bad_cast otherwise.
  auto& form = dynamic_cast<TSampleForm&>(*root);
  auto* device1 = dynamic_cast<TSampleDevice*>(form.FindComponent("Device1"));
  auto* device2 = dynamic_cast<TSampleDevice*>(form.FindComponent("Device2"));
  auto* item = dynamic_cast<TSampleItem*>(form.FindComponent("Item1"));
  ASSERT_TRUE(device1 && device2 && item);

  EXPECT_EQ(form.GetCaption(), "Veltrano \"test\"\t");
  EXPECT_FALSE(device1->GetEnabled());
  EXPECT_EQ(device1->GetPriority(), 4294967295u);
  // 0.1 + 0.2 is compared exactly, so the reader must restore the real bit for bit.
  EXPECT_EQ(device1->GetSampleRate(), 0.1 + 0.2);
  EXPECT_EQ(device1->GetTitle(), "Entrée audio");
  EXPECT_EQ(device1->GetShape(), msTriangleUp);
  EXPECT_EQ(device1->GetAnchors(),
            (TEnumSet<TSampleAnchor>{TSampleAnchor::akTop, TSampleAnchor::akBottom}));
  EXPECT_EQ(device1->GetData().size(), 8u);
  EXPECT_EQ(device1->GetFont()->GetName(), "Mono");
  ASSERT_EQ(device1->GetChannels()->Count(), 2);
  EXPECT_EQ(device1->GetChannels()->GetItem(0).GetCoefficient(), 0.1);
  EXPECT_EQ(device1->GetChannels()->GetItem(1).GetDeviceName(), "Device2");  // item-added hook ran
  EXPECT_TRUE(device2->GetAnchors().Empty());

  // Links and references, made after every object existed.
  EXPECT_EQ(device1->GetChannels()->GetItem(1).GetInputPin()->GetSourcePin(),
            device2->GetOutputPin());
  // The sink pins keep their order: device2's input pin first, then device1's second channel.
  EXPECT_THAT(device1->GetOutputPin()->GetSinkPins(),
              ElementsAre(device2->GetChannels()->GetItem(0).GetInputPin(),
                          device1->GetChannels()->GetItem(1).GetInputPin()));
  EXPECT_EQ(device1->GetPeer(), device2);
  EXPECT_EQ(FindObjectByPath(form, "Device1.Channels.1.InputPin"),
            device1->GetChannels()->GetItem(1).GetInputPin());
  // Channels has no index 5, so the path resolves to nothing.
  EXPECT_EQ(FindObjectByPath(form, "fmMain.Device1.Channels.5"), nullptr);

  // Events bound by name; the item nested in its host.
  device1->Stop();
  // Stop calls the handler bound by name, which records the device in the form's Stopped list.
  EXPECT_THAT(form.Stopped, ElementsAre(device1));
  EXPECT_EQ(item->GetParentComponent(), device2);
  EXPECT_EQ(item->ReadInside, device2);
  EXPECT_EQ(item->GetOwner(), &form);

  // Loaded runs once for each read component, in the order of the text.
  EXPECT_THAT(TSampleDevice::LoadedLog, ElementsAre("Device1+peer", "Device2", "Item1+peer"));
  EXPECT_FALSE(form.IsLoading() || device1->IsLoading() || item->IsLoading());

  // Writing back must give exactly the text that was read.
  EXPECT_EQ(WriteForm(form), kSampleForm);
}

TEST_F(Form, WritesOnlyWhatDiffersFromTheDefaults) {
  TSampleForm form(nullptr);
  auto* device = CreateComponent<TSampleDevice>(&form);
  device->SetName("Device");
  // Level equals the default the owner set, so the writer leaves it out.
  device->SetLevelDefault(5);                              // a default moved by the owner
  // DeviceName is never written. The empty item still appears because the collection is not empty.
  device->GetChannels()->Add().SetDeviceName("Declared");  // declared never stored
  EXPECT_EQ(WriteForm(form),
            "object TSampleForm {\n"
            "  object Device: TSampleDevice {\n"
            "    Channels = [\n"
            "      item {\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}\n");

  // Level 6 now differs from the default 5. The cleared collection is left out, and a peer inside
  // the form is written by its name.
  device->SetLevel(6);
  device->GetChannels()->Clear();
  device->SetPeer(device);
  EXPECT_THAT(WriteForm(form), HasSubstr("    Level = 6\n    Peer = Device\n  }"));

  TSampleDevice outsider(nullptr);
  device->SetPeer(&outsider);
  // A peer outside the form has no path, so WriteForm throws.
  EXPECT_THROW(WriteForm(form), Exception);
}

TEST_F(Form, ReadsIntoAnExistingRootAndReusesItsComponents) {
  TSampleForm form(nullptr);
  auto* existing = CreateComponent<TSampleDevice>(&form);
  existing->SetName("Existing");
  // The root is renamed to Main. The existing component is reused rather than duplicated, so only
  // it receives Loaded.
  ReadForm("object Main: TSampleForm {\n  object Existing: TSampleDevice {\n    Count = 2\n  }\n}",
           form);
  EXPECT_EQ(form.GetName(), "Main");
  EXPECT_EQ(form.GetComponentCount(), 1);
  EXPECT_EQ(existing->GetCount(), 2);
  EXPECT_THAT(TSampleDevice::LoadedLog, ElementsAre("Existing"));
}

struct TBadForm {
  const char* Lines;  // inserted into the form below at line 8
  int Line;
  const char* Property;
  const char* Message;
};

class FormErrors : public Form, public testing::WithParamInterface<TBadForm> {};

// A failed read names the line and the property, frees what it created and links nothing.
TEST_P(FormErrors, NameTheLineAndLeaveNothingHalfLinked) {
  TSampleForm form(nullptr);
  auto* existing = CreateComponent<TSampleDevice>(&form);
  existing->SetName("Existing");
  // The seven fixed lines make Made and Existing point at each other, so a failed read must undo
  // the Peer it set on Existing.
  std::string text = std::string("object fmMain: TSampleForm {\n") +
                     "  object Made: TSampleDevice {\n"
                     "    Peer = fmMain.Existing\n"
                     "  }\n"
                     "  object Existing: TSampleDevice {\n"
                     "    Peer = fmMain.Made\n"
                     "  }\n" +
                     GetParam().Lines + "}\n";
  try {
    ReadForm(text, form);
    FAIL() << "no error";
  } catch (const EFormError& error) {
    EXPECT_EQ(error.Line(), GetParam().Line) << error.what();
    EXPECT_EQ(error.Property(), GetParam().Property) << error.what();
    EXPECT_THAT(error.what(), HasSubstr(GetParam().Message));
  }
  // After the failure only Existing remains: Made is freed, no link stays, loading is over, and no
  // Loaded ran.
  EXPECT_EQ(form.GetComponentCount(), 1);
  EXPECT_EQ(existing->GetPeer(), nullptr);
  EXPECT_FALSE(existing->IsLoading());
  EXPECT_TRUE(TSampleDevice::LoadedLog.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Broken, FormErrors,
    testing::Values(
        TBadForm{"  object Bad: TNowhere {\n  }\n", 8, "", "unknown class \"TNowhere\""},
        TBadForm{"  object Bad: TSampleDevice {\n    Colour = 1\n  }\n", 9, "Colour",
                 "unknown property of TSampleDevice"},
        TBadForm{"  object Bad: TSampleDevice {\n    Count = \"3\"\n  }\n", 9, "Count",
                 "integer expected, found a string"},
        TBadForm{"  object Bad: TSampleDevice {\n    Count 3\n  }\n", 9, "",
                 "\"=\" or \"{\" expected after \"Count\""},
        TBadForm{"  object Bad: TSampleDevice {\n    Enabled = 1\n  }\n", 9, "Enabled",
                 "boolean expected"},
        TBadForm{"  object Bad: TSampleDevice {\n    Priority = -1\n  }\n", 9, "Priority",
                 "out of range 0..4294967295"},
        TBadForm{"  object Bad: TSampleDevice {\n    Count = 2147483648\n  }\n", 9, "Count",
                 "out of range"},
        TBadForm{"  object Bad: TSampleDevice {\n    Indexes = \"x\"\n  }\n", 9, "Indexes",
                 "list of integers [ ... ] expected"},
        TBadForm{"  object Bad: TSampleDevice {\n    Indexes = [0, \"x\"]\n  }\n", 9, "Indexes",
                 "integer expected"},
        TBadForm{"  object Bad: TSampleDevice {\n    Indexes = [2147483648]\n  }\n", 9, "Indexes",
                 "out of range"},
        TBadForm{"  object Bad: TSampleDevice {\n    Shape = msSquare\n  }\n", 9, "Shape",
                 "\"msSquare\" is not a value of TSampleShape"},
        TBadForm{"  object Bad: TSampleDevice {\n    Anchors = [akLeft, 3]\n  }\n", 9, "Anchors",
                 "TSampleAnchor value expected"},
        TBadForm{"  object Bad: TSampleDevice {\n    Font = 3\n  }\n", 9, "Font", "\"{\" expected"},
        TBadForm{
            "  object Bad: TSampleDevice {\n    Channels = [\n      other {\n      }\n    ]\n  }\n",
            10, "Channels", "\"item { ... }\" expected"},
        TBadForm{"  object Bad: TSampleDevice {\n    Font {\n      object X: TSampleDevice {\n     "
                 " }\n    }\n  }\n",
                 10, "", "objects can only be nested in components"},
        TBadForm{"  object Bad: TSampleDevice {\n    OnStop = Nowhere\n  }\n", 9, "OnStop",
                 "unknown handler \"Nowhere\""},
        TBadForm{"  object Bad: TSampleDevice {\n    OnStop = WrongKind\n  }\n", 9, "OnStop",
                 "does not fit the event"},
        TBadForm{"  object Bad: TSampleDevice {\n    Peer = fmMain.Ghost\n  }\n", 9, "Peer",
                 "no object \"fmMain.Ghost\""},
        TBadForm{"  object Bad: TSampleDevice {\n    Peer = Existing.Font\n  }\n", 9, "Peer",
                 "\"Existing.Font\" is a TSampleFont and does not fit"},
        TBadForm{
            "  object Bad: TSampleDevice {\n    OutputPin {\n      SinkPins = [nil]\n    }\n  }\n",
            10, "SinkPins", "object path expected"},
        TBadForm{"  object Made: TSampleDevice {\n  }\n", 8, "",
                 "A component named \"Made\" already exists"},
        TBadForm{"  object Refusing: TSampleRefusing {\n  }\n", 8, "",
                 "cannot create TSampleRefusing: Created from separated thread!"},
        TBadForm{"  object 1: TSampleDevice {\n  }\n", 8, "", "object name or class expected"}));

TEST_F(Form, IntegerListsReadAndWriteBack) {
  for (const char* list : {"[0, 2]", "[9, -1]", "[]", "[-2147483648]"}) {
    const std::string text =
        std::string("object Device1: TSampleDevice {\n  Indexes = ") + list + "\n}\n";
    std::unique_ptr<TLockComponent> root = CreateForm(text);
    const std::string written = WriteForm(*root);
    if (std::string(list) == "[]") {
      // An empty list equals the default, so nothing is written for it.
      EXPECT_EQ(written, "object Device1: TSampleDevice {\n}\n");  // the default
    } else {
      EXPECT_EQ(written, text);
    }
  }
}

TEST_F(Form, RefusesAFormOrComponentOfAnotherClass) {
  TSampleForm form(nullptr);
  // A root text whose class differs from the given form is refused.
  EXPECT_THROW(ReadForm("object fmMain: TSampleDevice {\n}\n", form), EFormError);
  CreateComponent<TSampleDevice>(&form)->SetName("Existing");
  try {
    ReadForm("object fmMain: TSampleForm {\n  object Existing: TSampleItem {\n  }\n}\n", form);
    ADD_FAILURE() << "no error";
  } catch (const EFormError& error) {
    // The message names the line, the component and both classes.
    EXPECT_STREQ(error.what(), "Line 2: \"Existing\" is a TSampleDevice, not a TSampleItem");
  }
  EXPECT_THROW(CreateForm("object fmMain: TNowhere {\n}\n"), EFormError);
  // TLockComponent is a real class but not registered for forms, so it cannot be created from
  // text.
  EXPECT_THROW(CreateForm("object fmMain: TLockComponent {\n}\n"), EFormError);  // not registered
}

}  // namespace
