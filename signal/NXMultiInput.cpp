/*
 * Implements the queued real input: each input's state flags, the queue of received buffers, and
 * how many samples the input must supply for one output block at its rate relative to the highest
 * input rate. The owning pin holds an Admit section on the owner's output while a release or an
 * unlink is under way on the input. On the consumer's thread it fills each output block from the
 * queue. The block either takes exactly the needed samples or gets them stretched by nearest
 * index.
 */
#include "NXMultiInput.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

#include "Exceptions.h"

namespace {

// to_chars with no format gives the shortest text that reads back to the same double, which fits
// in the 32-character array.
std::string ShortestText(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TNXFJQueuedPinImpl

template <typename TBuffer>
void TNXFJQueuedPinImpl<TBuffer>::StartRate(double value) {
  FRate = value;
  FRunning = true;
  FStopping = false;
  FDelayed = false;
  FIgnored = false;
}

template <typename TBuffer>
void TNXFJQueuedPinImpl<TBuffer>::AddBuffer(const std::shared_ptr<INXData>& buffer) {
  // Real buffers go through RealBufferOf, other kinds through dynamic_pointer_cast; a null result
  // raises before the queue or the streaming flag changes.
  std::shared_ptr<TBuffer> typed;
  if constexpr (std::is_same_v<TBuffer, INXRealBuffer>)
    typed = RealBufferOf(buffer);
  else
    typed = std::dynamic_pointer_cast<TBuffer>(buffer);
  if (!typed) throw EIntfCastError();
  FBufferQueue.Push(std::move(typed));
  FStreaming = true;
}

template <typename TBuffer>
void TNXFJQueuedPinImpl<TBuffer>::Stop() {
  FDelayed = true;
  FIgnored = true;
  FStreaming = false;
  FStopping = false;
}

template <typename TBuffer>
void TNXFJQueuedPinImpl<TBuffer>::ClearStopping() {
  FStopping = false;
  FDelayed = false;
  FIgnored = false;
  FBufferQueue.Clear();
}

template <typename TBuffer>
void TNXFJQueuedPinImpl<TBuffer>::StopFull() {
  Stop();
  FRunning = false;
}

template <typename TBuffer>
bool TNXFJQueuedPinImpl<TBuffer>::IsStartReady() {
  // Nothing is asked of the source when the input already runs, has no linked pin, or is not
  // enabled.
  if (FRunning || FPin == nullptr || !FPin->IsLinked() || !FEnabled) return true;
  // Cleared first so that only an answer delivered during Notify, through SetIsIgnored, can make
  // the result true.
  FIgnored = false;
  // The source answers on this thread, through the owner, before the send returns.
  FPin->Notify(std::make_shared<TFJQueryStreamOperation>());
  return FIgnored;
}

template <typename TBuffer>
bool TNXFJQueuedPinImpl<TBuffer>::IsActive() const {
  // Checked first: an ignored input counts as active whether or not it is linked or streaming.
  if (FIgnored) return true;
  return FPin != nullptr && FPin->IsLinked() && FStreaming;
}

template <typename TBuffer>
std::uint32_t TNXFJQueuedPinImpl<TBuffer>::CalculateSampleCount(std::int64_t bufferSize,
                                                                float calculatedRate) {
  // A rate of 0 (no running input has a rate yet) would divide by zero.
  if (!(calculatedRate > 0) || !std::isfinite(calculatedRate)) {
    throw ERangeError("Invalid sample rate = " + ShortestText(calculatedRate));
  }
  // Example: rate 44100, block 480, highest rate 48000 gives 441; rate 22050, block 512, highest
  // 44100 gives 256. nearbyint rounds ties to even under the default rounding mode.
  const double count = std::nearbyint(FRate * double(bufferSize) / double(calculatedRate));
  // The negated range test also rejects NaN; a negative bufferSize or rate gives a negative count
  // and raises.
  if (!(count >= 0 && count <= double(std::numeric_limits<std::uint32_t>::max()))) {
    throw ERangeError("Sample count out of range = " + ShortestText(count));
  }
  FNeddedSamples = std::uint32_t(count);
  return FNeddedSamples;
}

template <typename TBuffer>
std::uint32_t TNXFJQueuedPinImpl<TBuffer>::GetSizeForRate(float calculatedRate) {
  return CalculateSampleCount(std::int64_t(FBufferQueue.GetCount()), calculatedRate);
}

template <typename TBuffer>
std::uint32_t TNXFJQueuedPinImpl<TBuffer>::GetFirstBufferSizeForRate(float calculatedRate) {
  return CalculateSampleCount(FBufferQueue.GetFirstBufferSize(), calculatedRate);
}

template class TNXFJQueuedPinImpl<INXRealBuffer>;

// ---------------------------------------------------------------------------------------------
// TNXFJQueuedRealSinkPin

TNXFJQueuedRealSinkPin::TNXFJQueuedRealSinkPin(TLockComponent* owner,
                                               std::shared_ptr<IBasicLock> ownerLock,
                                               TFJBasicPinNotificationEvent operationEvent,
                                               TFJDispatchSourcePin* releasedOutput)
    : TNXFJRealSinkPin(owner, std::move(ownerLock), std::move(operationEvent)),
      FQueue(std::make_shared<TNXFJQueuedPinImpl<INXRealBuffer>>(this)),
      FReleasedOutput(releasedOutput) {}

TNXFJQueuedRealSinkPin::~TNXFJQueuedRealSinkPin() {
  // The queue is shared through QueueIntf and may outlive the pin, so it must stop using the pin
  // pointer before the pin goes.
  FQueue->DetachPin();
}

void TNXFJQueuedRealSinkPin::IntReleaseBegin(const TFJRelease& release) {
  TNXFJRealSinkPin::IntReleaseBegin(release);
  // The base handling runs first; the passed-on section is held only while an output was named.
  if (FReleasedOutput) FPassedOn.Begin(*FReleasedOutput, release, TFJReleaseKind::Admit);
}

void TNXFJQueuedRealSinkPin::IntReleaseEnd(const TFJRelease& release) {
  TNXFJRealSinkPin::IntReleaseEnd(release);
  FPassedOn.End(release);
}

void TNXFJQueuedRealSinkPin::IntDisconnecting(TFJDispatchSourcePin& source) {
  TNXFJRealSinkPin::IntDisconnecting(source);
  if (!FReleasedOutput) return;
  std::lock_guard guard(FUnlinkMutex);
  // Only the first of possibly two calls creates the section, so one unlink holds exactly one
  // Admit release.
  if (!FUnlinkRelease)
    FUnlinkRelease = std::make_unique<TFJReleaseSection>(*FReleasedOutput, TFJReleaseKind::Admit);
}

void TNXFJQueuedRealSinkPin::IntDisconnected(TFJDispatchSourcePin& source) {
  TNXFJRealSinkPin::IntDisconnected(source);
  // Locals are destroyed in reverse order, so the guard unlocks before `ended` is destroyed.
  std::unique_ptr<TFJReleaseSection> ended;  // ended once the mutex is left
  std::lock_guard guard(FUnlinkMutex);
  ended = std::move(FUnlinkRelease);
}

bool TNXFJQueuedRealSinkPin::StretchLoadBuffer(INXRealBuffer& buffer) {
  const std::uint32_t size = buffer.GetSize();
  const std::uint32_t needed = FQueue->GetNeededSamples();
  // With no samples needed the block is silence and nothing is taken.
  if (needed == 0) {
    buffer.Zero();
    return false;
  }
  if (size == needed) {
    // An underrun must not leave the previous block's samples in place.
    if (FQueue->Pop(buffer)) return true;
    buffer.Zero();
    return false;
  }
  const auto taken = TNXRealBuffer::CreateSize(needed);  // stays all zeros on an underrun
  const bool popped = FQueue->Pop(*taken);
  const double* source = taken->Read();
  double* destination = buffer.Write();
  // Nearest index, the position accumulated by repeated addition.
  const double step = double(needed - 1) / double(size);
  const double lastIndex = double(needed - 1);
  double position = 0.0;
  for (std::uint32_t i = 0; i < size; ++i) {
    // The clamp keeps an index rounded up by accumulated addition error within the needed samples.
    destination[i] = source[std::size_t(std::min(std::nearbyint(position), lastIndex))];
    position += step;
  }
  // On an underrun `taken` stays zero, so the stretched block is silence and false is answered.
  return popped;
}
