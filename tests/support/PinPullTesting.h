// Destroys a component while a sink's thread pulls through one of its source pins (sends
// operations upstream): the pulls go on until the destruction has unlinked the pin. A component
// that answers a pull by sending on its outputs raises when its destruction stops it meanwhile.
#pragma once

#include <future>
#include <memory>
#include <thread>

#include "FJPins.h"

namespace pin_pull_test {

inline void Pull(TFJDispatchSinkPin& sink) {
  try {
    sink.Notify(std::make_shared<TFJNotifyOperation>());
  } catch (const EFJException&) {
  }
}

// `destroy` frees the component that owns `source`; a sink of class TSinkPin linked to `source`
// pulls on a thread of its own from before the destruction begins until its link is gone.
template <class TSinkPin, class TDestroy>
void DestroyWhilePulled(TFJDispatchSourcePin& source, TDestroy destroy) {
  TSinkPin sink(
      nullptr, nullptr,
      [](TFJPin&, const TGUID&, const TFJOperationRef&, TFJNotifyState) { return false; });
  source.Connect(sink);
  std::promise<void> pulling;
  std::thread puller([&] {
    Pull(sink);
    pulling.set_value();
    // Each round is a pull; the rounds end when the destruction has unlinked the pin.
    while (sink.IsLinked()) Pull(sink);
  });
  pulling.get_future().wait();
  destroy();
  puller.join();
}

}  // namespace pin_pull_test
