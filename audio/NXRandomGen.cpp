/*
 * Implements the white-noise generator's properties and buffer filling. The setters keep Low ≤
 * High and restart the sequence on a new Seed. ResetState replays the sequence from Seed. Generate
 * fills each buffer from the running state under the write lock. A namespace-scope initialiser
 * registers the class by name.
 */
#include "NXRandomGen.h"

#include "ClassRegistry.h"
#include "Exceptions.h"
#include "ipps.h"

TNXRandomGen::TNXRandomGen(TLockComponent* owner) : TNXCommonRealGen(owner) {}

TNXRandomGen::~TNXRandomGen() {
  // The clock must not reach Generate once this class's members are gone.
  ShutDown();
}

const TClassInfo& TNXRandomGen::StaticClassInfo() {
  using T = TNXRandomGen;
  static const TClassInfo info =
      TClassBuilder<T>("TNXRandomGen", TNXCommonRealGen::StaticClassInfo())
          .Property("Low", &T::GetLow, &T::SetLow, kDefaultLow)
          .Property("High", &T::GetHigh, &T::SetHigh, kDefaultHigh)
          .Property("Seed", &T::GetSeed, &T::SetSeed, kDefaultSeed)
          .Build();
  return info;
}

double TNXRandomGen::GetLow() const {
  return Locked(*FLock, FLow);
}

void TNXRandomGen::SetLow(double value) {
  // The follow-up reads the new FLow, so setting Low to 5 while High is 3 raises High to 5.
  Setter(FLow, value, [this] {
    if (FLow > FHigh) FHigh = FLow;
  });
}

double TNXRandomGen::GetHigh() const {
  return Locked(*FLock, FHigh);
}

void TNXRandomGen::SetHigh(double value) {
  Setter(FHigh, value, [this] {
    if (FLow > FHigh) FLow = FHigh;
  });
}

std::uint32_t TNXRandomGen::GetSeed() const {
  return Locked(*FLock, FSeed);
}

void TNXRandomGen::SetSeed(std::uint32_t value) {
  // Copying into the running state restarts the sequence at once, even while a stream runs.
  Setter(FSeed, value, [this] { FStateSeed = FSeed; });
}

void TNXRandomGen::ResetState() {
  TWriteSection section(*FLock);
  // The state is reset only when the write section is entered; otherwise it keeps its value.
  if (section) FStateSeed = FSeed;
}

void TNXRandomGen::Generate(const std::shared_ptr<INXRealBuffer>& buffer, bool&, bool&) {
  TWriteSection section(*FLock);
  if (!section) return;
  // The kernel advances FStateSeed in place, so the next buffer continues the same sequence.
  const IppStatus status = ippsRandUniform_Direct_64f(
      buffer->Write(), static_cast<int>(buffer->GetSize()), FLow, FHigh, &FStateSeed);
  // Any status other than no-error raises, warnings included.
  if (status != ippStsNoErr) throw Exception("ippsRandUniform_Direct_64f failed");
}

namespace {

// Unit initialisation: forms create and fill this class by name.
[[maybe_unused]] const bool kRandomGenRegistered =
    (RegisterClasses({&TNXRandomGen::StaticClassInfo()}), true);

}  // namespace
