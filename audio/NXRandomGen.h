// The white-noise generator: a real-valued signal generator (NXCommonGen.h) whose buffers hold
// uniformly distributed pseudo-random values between Low and High.
//
// The values come from one sequence that starts at Seed (default 31192): consecutive buffers
// continue it, every start replays it from Seed, and setting Seed to a new value restarts it at
// once (also while running). Low ≤ High holds after every assignment: Low set above High moves
// High up to it, High set below Low moves Low down to it. Values are not rounded.
//
// Threads: Generate runs under the component's write lock on the generating thread; the setters
// take the same lock, so a buffer is made with one consistent Low, High and state.
#pragma once

#include <cstdint>

#include "NXCommonGen.h"

class TNXRandomGen : public TNXCommonRealGen {
 public:
  static constexpr double kDefaultLow = -20000;
  static constexpr double kDefaultHigh = 20000;
  static constexpr std::uint32_t kDefaultSeed = 31192;

  explicit TNXRandomGen(TLockComponent* owner);
  ~TNXRandomGen() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  double GetLow() const;
  void SetLow(double value);
  double GetHigh() const;
  void SetHigh(double value);
  std::uint32_t GetSeed() const;
  void SetSeed(std::uint32_t value);

 protected:
  void ResetState() override;
  void Generate(const std::shared_ptr<INXRealBuffer>& buffer, bool& send, bool& stop) override;

 private:
  double FLow = kDefaultLow;
  double FHigh = kDefaultHigh;
  std::uint32_t FSeed = kDefaultSeed;
  std::uint32_t FStateSeed = kDefaultSeed;  // the running state, under the lock
};
