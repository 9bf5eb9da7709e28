// The cost of one send on a signal source pin: SubmitBuffer of one shared real buffer to two
// linked sinks, as the spectrum analyser sends each spectrum. The buffer is shared, never
// copied; each send makes one operation and gives up and takes back the owner's lock.
#include <benchmark/benchmark.h>

#include <optional>

#include "NXStreamTypes.h"

namespace {

std::shared_ptr<INXRealBuffer> MakeSpectrum() {
  return TNXRealBuffer::CreateValue(1.0, 128);
}

void SubmitBufferToTwoSinks(benchmark::State& state, bool ownerLockHeld) {
  auto lock = CreateChangeNotifyLock();
  std::int64_t received = 0;
  auto count = [&received](TFJPin&, const TGUID&, const TFJOperationRef& operation,
                           TFJNotifyState) {
    received += operation->As<TFJSuppliedBufferOperation>() != nullptr;
    return false;
  };
  TNXFJRealSourcePin source(nullptr, lock);
  TNXFJComboRealIntMatrixSinkPin first(nullptr, nullptr, count);
  TNXFJRealSinkPin second(nullptr, nullptr, count);
  source.Connect(first);
  source.Connect(second);
  auto spectrum = MakeSpectrum();

  std::optional<TWriteSection> held;
  if (ownerLockHeld) held.emplace(*lock);  // as a component sending under its own lock
  for (auto _ : state) benchmark::DoNotOptimize(source.SubmitBuffer(spectrum));
  held.reset();

  if (received != 2 * state.iterations()) state.SkipWithError("a sink missed a buffer");
  state.SetItemsProcessed(state.iterations());
}

void BM_SubmitBufferToTwoSinks(benchmark::State& state) {
  SubmitBufferToTwoSinks(state, false);
}
void BM_SubmitBufferToTwoSinksUnderOwnLock(benchmark::State& state) {
  SubmitBufferToTwoSinks(state, true);
}

}  // namespace

BENCHMARK(BM_SubmitBufferToTwoSinks);
BENCHMARK(BM_SubmitBufferToTwoSinksUnderOwnLock);
