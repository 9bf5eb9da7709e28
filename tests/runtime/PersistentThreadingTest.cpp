// ctest-labels: threading
#include "Persistent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class TCounted : public TLockPersistent {
 public:
  TCounted() : TLockPersistent([this] { ++Notifications; }) {}
  bool Set(int value) {
    return Setter(FValue, value, [this] { ++Updates; });
  }
  int Get() const {
    TReadSection section(*FLock);
    return FValue;
  }

  std::atomic<int> Notifications{0};
  int Updates = 0;  // written by the update procedure, under the write lock

 private:
  int FValue = 0;
};

// Setters racing on one value: each real change is seen, updated and notified exactly once.
TEST(PersistentThreading, ConcurrentSettersNotifyOncePerRealChange) {
  TCounted counted;
  std::atomic<int> changes{0};
  std::vector<std::thread> writers;
  for (int thread = 0; thread < 4; ++thread)
    writers.emplace_back([&, thread] {
      for (int i = 0; i < 5000; ++i)
        if (counted.Set((i + thread) % 3)) ++changes;
    });
  std::thread reader([&] {
    for (int i = 0; i < 5000; ++i) EXPECT_LT(counted.Get(), 3);
  });
  for (std::thread& writer : writers) writer.join();
  reader.join();

  EXPECT_GT(changes.load(), 0);
  EXPECT_EQ(counted.Notifications.load(), changes.load());
  TWriteSection section(counted.GetLock());
  EXPECT_EQ(counted.Updates, changes.load());
}

}  // namespace
