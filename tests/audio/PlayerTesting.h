// Helpers of the player tests: a player whose "file" is a memory source of numbered frames, and
// a description of what reaches a sink.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "KVCommonPlayer.h"
#include "MainThread.h"
#include "MixerTesting.h"

// Mono 16-bit frames whose sample value tells the frame's number.
class TMemoryPlayer : public TKVCommonPlayer {
 public:
  explicit TMemoryPlayer(std::int64_t frames, std::uint32_t rate = 44100)
      : TKVCommonPlayer(nullptr), FFrames(frames), FRate(rate) {
    SetEnabled(false);
    SetFileName("memory");
  }
  ~TMemoryPlayer() override { ShutDown(); }

  static std::int16_t Value(std::int64_t frame) { return static_cast<std::int16_t>(frame % 30000); }

  // The most frames one read delivers.
  std::atomic<std::int64_t> MaxRead = std::numeric_limits<std::int64_t>::max();
  // The read (counting from 1) that fails.
  std::atomic<int> FailingRead = -1;
  std::atomic<int> Reads = 0;
  // The runs of failed reads reported.
  std::atomic<int> ReadFailures = 0;
  std::atomic<int> Opens = 0;
  std::atomic<int> Closes = 0;

 protected:
  void DoOpen() override {
    TWriteSection section(*FLock);
    if (!section || FOpened) return;
    ++Opens;
    FWaveFormat = TKVAudioBuffer::CreateSizeEx(FRate, 16, 1, 0, 0)->GetWaveFormat();
    FLength = FFrames;
    FFrameDelay = static_cast<std::int32_t>(std::int64_t{FBufferSize} * 1000 / FRate);
    FOpened = true;
  }
  void DoClose() override { ++Closes; }
  void ReadFailed() override { ++ReadFailures; }
  void ResetPosition() override {
    TKVCommonPlayer::ResetPosition();
    FReadPosition = FSample;
  }
  std::int64_t ReadSamples(std::uint8_t* buffer, std::size_t bufferBytes,
                           std::int64_t frames) override {
    if (++Reads == FailingRead) return -1;
    const std::int64_t count = std::min({frames, static_cast<std::int64_t>(bufferBytes / 2),
                                         MaxRead.load(), FFrames - FReadPosition});
    if (count <= 0) return 0;
    auto* samples = reinterpret_cast<std::int16_t*>(buffer);
    for (std::int64_t i = 0; i < count; ++i) samples[i] = Value(FReadPosition + i);
    FReadPosition += count;
    return count;
  }

 private:
  const std::int64_t FFrames;
  const std::uint32_t FRate;
  std::int64_t FReadPosition = 0;
};

// The first frame number a buffer of a memory player holds, or -1 when its frames do not follow
// each other.
inline std::int64_t FirstFrame(const std::shared_ptr<IKVAudioBuffer>& buffer) {
  const auto* samples = reinterpret_cast<const std::int16_t*>(buffer->Read());
  const std::uint32_t size = buffer->GetSize();
  if (size == 0) return -1;
  for (std::uint32_t i = 1; i < size; ++i)
    if (samples[i] != TMemoryPlayer::Value(samples[0] + i)) return -1;
  return samples[0];
}

// Operations as short names: "start", "buffer", "pause", "resume", "flush", "stop", "endstop",
// "startpump", "pumprequest", "ignore", "query", "other".
inline std::string OperationName(const TFJOperationRef& operation) {
  if (operation->IsType<TFJStartWaveOperation>()) return "start";
  if (operation->IsType<TFJSuppliedBufferOperation>()) return "buffer";
  if (operation->IsType<TFJNXPauseOperation>()) return "pause";
  if (operation->IsType<TFJNXResumeOperation>()) return "resume";
  if (operation->IsType<TFJFlushStreamOperation>()) return "flush";
  if (operation->IsType<TFJEndStopOperation>()) return "endstop";
  if (operation->IsType<TFJStopOperation>()) return "stop";
  if (operation->IsType<TFJStartPumpOperation>()) return "startpump";
  if (operation->IsType<TFJPumpRequestOperation>()) return "pumprequest";
  if (operation->IsType<TFJIgnoreStreamOperation>()) return "ignore";
  if (operation->IsType<TFJQueryStreamOperation>()) return "query";
  return "other";
}

// The names of what reached `sink`, pump requests and link announcements left out.
inline std::vector<std::string> StreamOperations(TOutputSink& sink) {
  std::vector<std::string> names;
  for (const TFJOperationRef& operation : sink.Operations()) {
    const std::string name = OperationName(operation);
    if (name != "pumprequest" && name != "other") names.push_back(name);
  }
  return names;
}

// Runs the jobs that threads other than this (the GUI) thread posted.
inline int RunPostedJobs() {
  auto poster = std::dynamic_pointer_cast<TManualMainThreadPoster>(GetMainThreadPoster());
  return poster ? poster->RunPending() : 0;
}
