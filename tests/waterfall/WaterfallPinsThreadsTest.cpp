// ctest-labels: threading
// A cursor's output pins pulled from a sink's thread while the GUI thread deletes the cursor or
// destroys the whole waterfall: the pins are unlinked, waiting for the pulls under way, before
// any part of them goes.
#include <memory>
#include <string>

#include "PinPullTesting.h"
#include "WaterfallTestSupport.h"

using namespace waterfall_test;

TEST(WaterfallPinsThreads, ACursorPinIsUnlinkedBeforeItGoesWhileASinkPullsThroughIt) {
  NXRegisterSignalStreamTypes();
  for (bool wholeWaterfall : {false, true}) {
    for (bool yPin : {false, true}) {
      SCOPED_TRACE(std::string(wholeWaterfall ? "waterfall" : "cursor") + (yPin ? ", Y" : ", X"));
      auto waterfall = std::make_unique<TNXWaterfall>(nullptr);
      TNXWaterfallCursor& cursor = waterfall->GetWaterfallCursors()->Add();
      TFJDispatchSourcePin& pin = yPin ? *cursor.GetYOutputPin() : *cursor.GetXOutputPin();
      pin_pull_test::DestroyWhilePulled<TNXFJRealSinkPin>(pin, [&] {
        if (wholeWaterfall)
          waterfall.reset();
        else
          waterfall->GetWaterfallCursors()->Delete(0);
      });
    }
  }
}
