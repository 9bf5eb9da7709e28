// The settings objects that share their owner's lock, used from several threads at once.
// ctest-labels: threading
#include <atomic>
#include <thread>
#include <vector>

#include "DisplayTestSupport.h"
#include "NXDisplaySettings.h"
#include "RBControl.h"
#include "RBGDIPlusProperties.h"

using namespace display_test;

// Four threads mix writes and reads on a label, a pen and an image that share one lock, and every
// read must see a whole value, never a half-written one.
TEST(SettingsThreads, LabelsPensAndImagesStayWholeUnderConcurrentUse) {
  std::atomic<int> changes = 0;
  // The callback may fire on any thread, so the count is atomic.
  auto lock = CreateChangeNotifyLock([&] { ++changes; });
  TNXOptionalLabel label(lock, {});
  TRBOptionalPenProperty line(lock, {});
  TRBGPImage image(lock, {});
  // The source for Assign does not share the lock; it holds the 5 x 7 picture.
  TRBGPImage other;
  QImage small(2, 3, QImage::Format_ARGB32);
  small.fill(Qt::red);
  QImage large(5, 7, QImage::Format_ARGB32);
  large.fill(Qt::blue);
  other.SetGPImage(std::make_shared<const QImage>(large));

  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<int> torn = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread writes 40 copies of its own letter, so text that mixes letters or is cut short
      // fails the check below.
      const std::string mine = std::string(40, char('a' + t));
      for (int round = 0; round < kRounds; ++round) {
        // Odd rounds set the thread's own text and even rounds set empty text; empty text counts
        // as whole.
        label.SetText(round % 2 ? mine : std::string());
        label.SetVisible(round % 3 != 0);
        line.SetVisible(round % 2 == 0);
        const std::string text = label.GetText();
        if (!text.empty() && text != std::string(40, text[0])) ++torn;
        (void)label.GetVisible();
        (void)line.GetVisible();
        // The image cycles through setting the 2 x 3 picture, clearing, copying the 5 x 7 one and
        // reading its bytes, so every kind of write overlaps reads from other threads.
        switch (round % 4) {
          case 0:
            image.SetGPImage(std::make_shared<const QImage>(small));
            break;
          case 1:
            image.Clear();
            break;
          case 2:
            image.Assign(other);
            break;
          default:
            (void)image.GetData();
            break;
        }
        const TRBGPImage::TImageRef seen = image.GetGPImage();
        // A null reference after Clear is allowed; any picture that is seen must be exactly 2 or 5
        // wide.
        if (seen && seen->width() != 2 && seen->width() != 5) ++torn;
        (void)image.GetWidth();
        (void)image.IsEmpty();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn, 0);
  // A count above zero shows the setters signalled changes through the shared lock.
  EXPECT_GT(changes, 0);
}

TEST(SettingsThreads, AxisAndTickSettingsClampAndMoveDefaultsUnderConcurrentUse) {
  std::atomic<int> changes = 0;
  // This lock has no callback of its own; changes are counted through the procedure handed to each
  // setting.
  auto lock = CreateChangeNotifyLock();
  TChangeProc count = [&] { ++changes; };
  TNXMajorTicks major(lock, count);
  TNXMinorTicks minor(lock, count);
  TNXAxisFormat format(lock, count);
  TNXBasicAxisValue value(lock, count);
  TNXToolBarPosition position(lock, count);
  TNXDisplayMarkerCrosshairLine line(lock, count);

  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::atomic<int> outOfRange = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Values swing in sign and grow with the round and thread: for t = 1, round 3 gives 6000
        // and round 4 gives -8000, while round 0 gives 0, so every setter also meets out-of-range
        // input.
        const int wild = (round % 2 ? 1 : -1) * round * 1000 * (t + 1);
        major.SetStep(double(wild) / 7);
        major.GetStartFrom()->SetStartFrom(round);
        major.SetMode(TNXMajorTicksMode(round % 3));
        minor.SetCount(wild);
        format.SetPrecision(wild);
        // Every 50th round also moves a default while other threads are setting the values.
        if (round % 50 == 0) format.SetPrecisionDefault(t);
        value.SetValue(round);
        if (round % 50 == 0) value.SetValueDefault(t);
        position.SetCX(round);
        position.SetHostView(TNXToolBarHostView(round % 2));
        line.SetVisible(round % 2 == 0);
        // Written as "not greater than zero" so a NaN step also counts as out of range.
        if (!(major.GetStep() > 0)) ++outOfRange;
        const int ticks = minor.GetCount();
        const int precision = format.GetPrecision();
        // Count and precision must stay clamped to 0..kMax whatever the threads wrote.
        if (ticks < 0 || ticks > TNXMinorTicks::kMaxCount) ++outOfRange;
        if (precision < 0 || precision > TNXAxisFormat::kMaxPrecision) ++outOfRange;
        (void)value.GetValue();
        (void)major.GetStartFrom()->GetStartFrom();
        (void)position.GetCX();
        (void)line.GetVisible();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(outOfRange, 0);
  EXPECT_GT(changes, 0);
}
