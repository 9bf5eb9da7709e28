#include "KVAudioChain.h"

#include <mutex>
#include <vector>

#include "ClassRegistry.h"
#include "ErrorHook.h"
#include "KVAudioIn.h"
#include "KVAudioMixer.h"
#include "KVAudioOut.h"
#include "KVRealToAudio.h"
#include "KVSpectrum.h"
#include "KVStreamTypes.h"
#include "KVWavePlayer.h"
#include "NXFourier.h"
#include "NXRandomGen.h"

void KVRegisterAudioChain() {
  static std::once_flag once;
  std::call_once(once, [] {
    KVRegisterAudioStreams();
    // Naming each class here also links its unit, whose own registrations then run.
    RegisterClasses({&TKVSpectrum::StaticClassInfo(), &TKVAudioOut::StaticClassInfo(),
                     &TKVAudioIn::StaticClassInfo(), &TNXRandomGen::StaticClassInfo(),
                     &TKVRealToAudio::StaticClassInfo(), &TKVWavePlayer::StaticClassInfo(),
                     &TKVAudioMixer::StaticClassInfo(), &TNXFourier::StaticClassInfo()});
  });
}

namespace {

// Stops what makes `component` send or run threads; components that only pass on what they
// receive have nothing to stop once their sources are quiet.
void StopComponent(TLockComponent& component) {
  if (auto* capture = dynamic_cast<TKVAudioIn*>(&component)) {
    capture->Stop();
  } else if (auto* output = dynamic_cast<TKVAudioOut*>(&component)) {
    output->SetEnabled(false);
    output->Close();
  } else if (auto* player = dynamic_cast<TKVBasicCommonPlayer*>(&component)) {
    player->Stop();
  } else if (auto* generator = dynamic_cast<TNXBasicCommonGen*>(&component)) {
    generator->Stop();
  } else if (auto* mixer = dynamic_cast<TKVAudioMixer*>(&component)) {
    mixer->Stop();
  }
}

// The components of `root` for which `select` holds, the last created first.
std::vector<TLockComponent*> LastCreatedFirst(TLockComponent& root,
                                              const std::function<bool(TLockComponent&)>& select) {
  std::vector<TLockComponent*> result;
  for (int index = root.GetComponentCount() - 1; index >= 0; --index) {
    TLockComponent* component = root.GetComponent(index);
    if (select(*component)) result.push_back(component);
  }
  return result;
}

}  // namespace

void KVShutDownComponents(TLockComponent& root, const TKVIsWidget& isWidget) {
  const auto nonVisual = LastCreatedFirst(
      root, [&](TLockComponent& component) { return !isWidget || !isWidget(component); });
  for (TLockComponent* component : nonVisual) {
    // A stop that fails (a device whose reset fails) is reported, and the others still stop:
    // nothing may keep running, and the failure must not leave the caller's destructor.
    try {
      StopComponent(*component);
    } catch (...) {
      ReportDroppedException("KVShutDownComponents");
    }
  }
  for (TLockComponent* component : nonVisual) DestroyComponent(component);
  root.DestroyComponents();
}
