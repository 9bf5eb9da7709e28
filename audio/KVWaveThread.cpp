#include "KVWaveThread.h"

#include <algorithm>

#include "Component.h"
#include "ErrorHook.h"

std::shared_ptr<TKVWaveThread> TKVWaveThread::Create(const TLockComponent* owner,
                                                     TKVWaveProcessMessage onProcess) {
  std::string name;
  if (owner) name = owner->GetName().empty() ? owner->ClassName() : owner->GetName();
  name += name.empty() ? "TKVWaveThread" : ".TKVWaveThread";
  auto thread = TBasicThread::Start<TKVWaveThread>(std::move(name), std::move(onProcess));
  thread->SetPriority(TThreadPriority::tpHighest);
  return thread;
}

TKVWaveThread::TKVWaveThread(std::string name, TKVWaveProcessMessage onProcess)
    : TBasicThread(std::move(name)),
      FOnProcess(std::move(onProcess)),
      FSemaphore(CreateSemaphore(0, kMaxPendingCount)),
      FSection(CreateCriticalSection()) {}

TKVWaveThread::~TKVWaveThread() {
  ClearRecords();
}

void TKVWaveThread::PushRecord(std::uint32_t uMsg, std::uintptr_t hwo, WAVEHDR* AWaveHdr) {
  if (Terminated()) return;
  {
    TSectionGuard guard(*FSection);
    FNodes.push_back({hwo, uMsg, AWaveHdr});
  }
  // Released once the section is left: the woken thread's first step is to take the section. At
  // the maximum count the release is lost; the record is still taken at the next wake-up, which
  // drains the whole queue.
  FSemaphore->Release();
}

void TKVWaveThread::ClearRecords() {
  TSectionGuard guard(*FSection);
  FNodes.clear();
}

std::size_t TKVWaveThread::QueuedCount() {
  TSectionGuard guard(*FSection);
  return FNodes.size();
}

bool TKVWaveThread::PopRecord(TKVWaveItemNode& node) {
  TSectionGuard guard(*FSection);
  if (FNodes.empty() || Terminated()) return false;
  node = FNodes.front();
  FNodes.pop_front();
  return true;
}

void TKVWaveThread::ExecuteLoop() {
  FSemaphore->WaitFor();
  TKVWaveItemNode node;
  while (!Terminated() && PopRecord(node)) {
    // A failure of one record (an unhandled device error raised by the handler) must not end
    // the thread: the device would stop being served. It goes to the error hook.
    try {
      FOnProcess(node.uMsg, node.hwo, node.WaveHdr);
    } catch (...) {
      ReportDroppedException("TKVWaveThread");
    }
  }
}

TKVWaveBufferBase* FindWaveBuffer(IKVAudioParams& params, const WAVEHDR* header) {
  for (const std::unique_ptr<TKVWaveBufferBase>& buffer : params.GetList())
    if (&buffer->WaveHdr == header) return buffer.get();
  return nullptr;
}

std::unique_ptr<TKVWaveBufferBase> TakeWaveBuffer(IKVAudioParams& params, const WAVEHDR* header) {
  auto& list = params.GetList();
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const auto& buffer) { return &buffer->WaveHdr == header; });
  if (found == list.end()) return nullptr;
  std::unique_ptr<TKVWaveBufferBase> buffer = std::move(*found);
  list.erase(found);
  return buffer;
}
