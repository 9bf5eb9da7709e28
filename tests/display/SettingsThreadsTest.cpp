// The settings objects that share their owner's lock, used from several threads at once.
// ctest-labels: threading
#include <atomic>
#include <thread>
#include <vector>

#include "DisplayTestSupport.h"
#include "RBControl.h"
#include "RBGDIPlusProperties.h"

using namespace display_test;

TEST(SettingsThreads, LabelsPensAndImagesStayWholeUnderConcurrentUse) {
  std::atomic<int> changes = 0;
  auto lock = CreateChangeNotifyLock([&] { ++changes; });
  TNXOptionalLabel label(lock, {});
  TRBOptionalPenProperty line(lock, {});
  TRBGPImage image(lock, {});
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
      const std::string mine = std::string(40, char('a' + t));
      for (int round = 0; round < kRounds; ++round) {
        label.SetText(round % 2 ? mine : std::string());
        label.SetVisible(round % 3 != 0);
        line.SetVisible(round % 2 == 0);
        const std::string text = label.GetText();
        if (!text.empty() && text != std::string(40, text[0])) ++torn;
        (void)label.GetVisible();
        (void)line.GetVisible();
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
        if (seen && seen->width() != 2 && seen->width() != 5) ++torn;
        (void)image.GetWidth();
        (void)image.IsEmpty();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(changes, 0);
}
