// ctest-labels: threading
// The waterfall in forms and pictures: the main window's waterfall with its stored values and
// the spectrum link reads back as written, a fresh one stores nothing; a waterfall fed from a
// producer thread is grabbed in both orientations (kept beside the test program).

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ClassRegistry.h"
#include "Form.h"
#include "KVAudioChain.h"
#include "KVSpectrum.h"
#include "TestArtifacts.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

namespace {

class TWaterfallForm : public TLockComponent {
 public:
  explicit TWaterfallForm(TLockComponent* owner) : TLockComponent(owner) {}
  ~TWaterfallForm() override { DestroyComponents(); }
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TWaterfallForm>("TWaterfallForm", TLockComponent::StaticClassInfo()).Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// A spectrum-like row: a peak that moves with the row number over a low floor.
INXRealBufferRef Spectrum(int number, int size) {
  std::vector<double> values(static_cast<std::size_t>(size));
  const int peak = (number * 3) % size;
  for (int k = 0; k < size; ++k)
    values[std::size_t(k)] = 5 + 90 * std::exp(-0.02 * (k - peak) * (k - peak));
  return TNXRealBuffer::CreateData(values.data(), std::uint32_t(size));
}

}  // namespace

TEST(WaterfallForms, MainWindowWaterfallReadsBackAsWritten) {
  KVRegisterAudioChain();
  NXRegisterWaterfall();
  RegisterClass(TWaterfallForm::StaticClassInfo());
  {
    TNXWaterfall fresh(nullptr);
    const std::string plain = WriteForm(fresh);
    for (const char* stored : {"Title", "Samples", "Levels", "Vertical", "AxisLabel"})
      EXPECT_EQ(plain.find(stored), std::string::npos) << stored << "\n" << plain;
  }
  std::string text;
  {
    TWaterfallForm form(nullptr);
    form.SetName("fmMain");
    auto* waterfall = CreateComponent<TNXWaterfall>(&form);
    waterfall->SetName("NXWaterfall1");
    auto* spectrum = CreateComponent<TKVSpectrum>(&form);
    spectrum->SetName("KVSpectrum1");
    waterfall->GetTitle()->SetText("Analyse spectrale temps réel");
    waterfall->XAxis().GetAxisLabel()->SetVisible(false);
    waterfall->XAxis().SetSamples(4096);
    waterfall->GetLevels()->GetAxis()->SetAutoscale(false);
    waterfall->GetLevels()->GetButton()->SetEnabled(false);
    spectrum->GetOutputPins()->GetAs<TFJDispatchSourcePin>(0)->Connect(*waterfall->GetInputPin());
    text = WriteForm(form);
  }
  for (const char* stored : {"Analyse spectrale temps réel", "Samples = 4096", "Autoscale = false",
                             "Visible = false", "Enabled = false", "NXWaterfall1.InputPin"})
    EXPECT_NE(text.find(stored), std::string::npos) << stored << "\n" << text;

  const std::unique_ptr<TLockComponent> root = CreateForm(text);
  auto& waterfall = *static_cast<TNXWaterfall*>(root->FindComponent("NXWaterfall1"));
  EXPECT_EQ(waterfall.XAxis().GetRowBound(), 4096);
  EXPECT_TRUE(waterfall.GetInputPin()->IsLinked());
  EXPECT_EQ(WriteForm(*root), text);
}

TEST(WaterfallGrabs, ThreadFedWaterfallInBothOrientations) {
  NXRegisterSignalStreamTypes();
  for (bool vertical : {false, true}) {
    TNXWaterfall waterfall(nullptr);
    waterfall.resize(450, 280);
    waterfall.XAxis().SetSamples(200);
    waterfall.SetVertical(vertical);
    TNXFJRealSourcePin source(nullptr, nullptr);
    source.Connect(*waterfall.GetInputPin());
    std::thread producer([&] {
      source.Notify(std::make_shared<TFJStartSpectrumOperation>(44100.0));
      for (int i = 0; i < 150; ++i) source.SubmitBuffer(Spectrum(i, 128));
    });
    producer.join();
    waterfall.RefreshView();
    // The first paint moves the rows in after the level view was drawn: the second shows the
    // level scale of the rows.
    Render(waterfall);
    const QImage picture = Render(waterfall);
    picture.save(
        TestArtifactPath(vertical ? "waterfall-vertical.png" : "waterfall-horizontal.png"));
    // The plot shows the rows: more than a handful of distinct colours inside it.
    const TRect plot = waterfall.GetDataViewObject()->GetDrawRect();
    std::set<QRgb> colours;
    for (int y = plot.Top; y < plot.Bottom; y += 3)
      for (int x = plot.Left; x < plot.Right; x += 3) colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 20u) << vertical;
    EXPECT_EQ(waterfall.GetRowCount(), 150);
    EXPECT_EQ(waterfall.YAxis().GetAxisLabelText(), "kHz");
  }
}
