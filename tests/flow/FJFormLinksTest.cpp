// Pin links stored in and re-made from the form description.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClassRegistry.h"
#include "FJStatePin.h"
#include "FlowTestPins.h"
#include "Form.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A component with one output, one input and one state pin, each on the component's lock.
class TFlowNode : public TLockComponent {
 public:
  explicit TFlowNode(TLockComponent* owner) : TLockComponent(owner) {}
  // Publishes the three pins under the names the form text uses, e.g. fmMain.Late.InputPin.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TFlowNode>("TFlowNode", TLockComponent::StaticClassInfo())
            .Object("OutputPin", &TFlowNode::GetOutputPin)
            .Object("InputPin", &TFlowNode::GetInputPin)
            .Object("ZoomPin", &TFlowNode::GetZoomPin)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TFJDispatchSourcePin* GetOutputPin() { return &FOutputPin; }
  TFJDispatchSinkPin* GetInputPin() { return &FInputPin; }
  TFJStatePin* GetZoomPin() { return &FZoomPin; }

  std::vector<std::string> Received;

 private:
  // The output pin has no handler. Each pin shares the node's lock.
  TTestSourcePin<ITestBaseStream> FOutputPin{nullptr, GetSharedLock()};
  // Records the node's name for clock operations only, and returns false for every operation.
  TTestSinkPin<ITestBaseStream> FInputPin{
      [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
        if (Is<TFJClockOperation>(operation)) Received.push_back(GetName());
        return false;
      },
      GetSharedLock()};
  // Declared for ITestOtherStream only, so it shares no stream type with the base-stream output
  // and input pins. A link from an output to it is refused.
  class TZoomPin : public TFJStatePin {
   public:
    explicit TZoomPin(TFlowNode& owner) : TFJStatePin(&owner, owner.GetSharedLock(), nullptr) {
      DeclareTypes<ITestOtherStream>(FJPassOperation);
    }
  } FZoomPin{*this};
};

class TFlowForm : public TLockComponent {
 public:
  explicit TFlowForm(TLockComponent* owner) : TLockComponent(owner) {}
  // DestroyComponents frees the nodes before the base destructor runs.
  ~TFlowForm() override { DestroyComponents(); }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TFlowForm>("TFlowForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  // The cast is unchecked: the name must belong to a TFlowNode.
  TFlowNode& Node(std::string_view name) { return *static_cast<TFlowNode*>(FindComponent(name)); }
};

class FlowFormLinks : public ::testing::Test {
 protected:
  // Registration runs once for the suite, before any form text is read, so CreateForm can find
  // both classes by name.
  static void SetUpTestSuite() {
    RegisterTestStreams();
    RegisterClasses({&TFlowForm::StaticClassInfo(), &TFlowNode::StaticClassInfo()});
  }

  // A form of a producer feeding two consumers (the second linked first) and two linked
  // zoom pins.
  static std::unique_ptr<TFlowForm> MakeForm() {
    auto form = std::make_unique<TFlowForm>(nullptr);
    form->SetName("fmMain");
    for (const char* name : {"Producer", "Early", "Late"})
      CreateComponent<TFlowNode>(form.get())->SetName(name);
    TFlowNode& producer = form->Node("Producer");
    // Late is linked first and Early is put after it, so the sink order is Late then Early. The
    // written text and the delivery order both show this order.
    producer.GetOutputPin()->Connect(*form->Node("Late").GetInputPin());
    producer.GetOutputPin()->ConnectAfter(*form->Node("Early").GetInputPin(),
                                          *form->Node("Late").GetInputPin());
    producer.GetZoomPin()->Connect(*form->Node("Late").GetZoomPin());
    return form;
  }
};

TEST_F(FlowFormLinks, LinksSurviveAFormWriteAndRead) {
  // The written text must list the sinks in link order and the zoom pin's peers.
  std::string text = WriteForm(*MakeForm());
  EXPECT_THAT(text, HasSubstr("SinkPins = [fmMain.Late.InputPin, fmMain.Early.InputPin]"));
  EXPECT_THAT(text, HasSubstr("Pins = [fmMain.Late.ZoomPin]"));

  std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& form = static_cast<TFlowForm&>(*root);
  TFlowNode& producer = form.Node("Producer");
  EXPECT_EQ(form.Node("Early").GetInputPin()->GetSourcePin(), producer.GetOutputPin());
  EXPECT_THAT(producer.GetZoomPin()->GetPins(), ElementsAre(form.Node("Late").GetZoomPin()));

  // One clock operation from the producer reaches both sinks; joined, their logs give the order
  // Late, Early.
  producer.GetOutputPin()->Notify(std::make_shared<TFJClockOperation>(1));
  std::vector<std::string> order = form.Node("Late").Received;
  order.insert(order.end(), form.Node("Early").Received.begin(), form.Node("Early").Received.end());
  EXPECT_THAT(order, ElementsAre("Late", "Early"));
  // Writing the re-read form gives the same text back, so reading kept every link and its order.
  EXPECT_EQ(WriteForm(form), text);
}

TEST_F(FlowFormLinks, ASinkStoredWithItsSourcePinIsLinked) {
  // Only the sink side names the link here; reading the form must add the sink to the producer's
  // list as well.
  std::unique_ptr<TLockComponent> root = CreateForm(R"(object fmMain: TFlowForm {
  object Producer: TFlowNode {
  }
  object Consumer: TFlowNode {
    InputPin {
      SourcePin = fmMain.Producer.OutputPin
    }
  }
}
)");
  auto& form = static_cast<TFlowForm&>(*root);
  EXPECT_THAT(form.Node("Producer").GetOutputPin()->GetSinks(),
              ElementsAre(form.Node("Consumer").GetInputPin()));
}

TEST_F(FlowFormLinks, ALinkBetweenPinsOfDifferentKindsIsRefused) {
  // An output pin of the base stream is linked to a state pin of the other stream, so reading the
  // form raises Exception.
  EXPECT_THROW(CreateForm(R"(object fmMain: TFlowForm {
  object Producer: TFlowNode {
    OutputPin {
      SinkPins = [fmMain.Producer.ZoomPin]
    }
  }
}
)"),
               Exception);
}

}  // namespace
