// ctest-labels: threading
// Releases held on a source pin (TFJReleaseSection): which sinks' hooks they reach, with which
// kind, how they nest, how a removed link ends them, how a converter passes them on, and that a
// cycle of pass-ons ends. Last, several threads releasing, sending and relinking at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

#include "FlowTestPins.h"

using ::testing::ElementsAre;

namespace {

// A sink that records its release hooks ("b<kind><n>" and "e<n>", n numbering the releases in
// the order the pin first heard of them) and the releases it holds now.
template <typename... TStreams>
class TReleaseSinkPin : public TTestSinkPin<TStreams...> {
 public:
  TReleaseSinkPin() : TTestSinkPin<TStreams...>(nullptr) {}
  // A sink that passes each release on to `passOn` while it holds it, as a component does.
  explicit TReleaseSinkPin(TFJDispatchSourcePin* passOn)
      : TTestSinkPin<TStreams...>(nullptr), FPassOn(passOn) {}

  std::vector<std::string> Hooks() {
    std::lock_guard guard(FMutex);
    return FHooks;
  }
  int Held() {
    std::lock_guard guard(FMutex);
    return FHeld;
  }
  std::vector<TFJRelease> Begun() {
    std::lock_guard guard(FMutex);
    return FBegun;
  }
  // Also the disconnecting hook, in the same list.
  bool RecordDisconnecting = false;

 protected:
  void IntReleaseBegin(const TFJRelease& release) override {
    {
      std::lock_guard guard(FMutex);
      ++FHeld;
      FBegun.push_back(release);
      const char kind = "DFA"[static_cast<int>(release.Kind)];
      FHooks.push_back(std::string("b") + kind + Number(release.Id));
    }
    if (FPassOn) {
      auto section = std::make_unique<TFJReleaseSection>(*FPassOn, release.Kind);
      std::lock_guard guard(FMutex);
      FPassedOn[release.Id] = std::move(section);
    }
  }
  void IntReleaseEnd(const TFJRelease& release) override {
    std::unique_ptr<TFJReleaseSection> passedOn;
    std::lock_guard guard(FMutex);
    --FHeld;
    FHooks.push_back("e" + Number(release.Id));
    if (auto found = FPassedOn.find(release.Id); found != FPassedOn.end()) {
      passedOn = std::move(found->second);
      FPassedOn.erase(found);
    }
  }
  void IntDisconnecting(TFJDispatchSourcePin&) override {
    std::lock_guard guard(FMutex);
    if (RecordDisconnecting) FHooks.push_back("disconnecting");
  }

 private:
  std::string Number(std::uint64_t id) {
    auto [entry, added] = FNumbers.emplace(id, FNumbers.size() + 1);
    return std::to_string(entry->second);
  }

  TFJDispatchSourcePin* FPassOn = nullptr;
  std::mutex FMutex;
  std::vector<std::string> FHooks;
  std::map<std::uint64_t, std::size_t> FNumbers;
  std::map<std::uint64_t, std::unique_ptr<TFJReleaseSection>> FPassedOn;
  int FHeld = 0;
  std::vector<TFJRelease> FBegun;
};

class FlowRelease : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestStreams(); }
};

TEST_F(FlowRelease, ASectionReachesTheSinksLinkedAtItsBeginAndNests) {
  TTestSourcePin<ITestBaseStream> source;
  TReleaseSinkPin<ITestBaseStream> first, second, later;
  source.Connect(first);
  source.Connect(second);
  {
    TFJReleaseSection drop(source, TFJReleaseKind::Drop);
    source.Connect(later);  // not reached by the release begun before
    {
      TFJReleaseSection admit(source, TFJReleaseKind::Admit);
      EXPECT_EQ(first.Held(), 2);
    }
    EXPECT_EQ(first.Held(), 1);
  }
  for (auto* sink : {&first, &second})
    EXPECT_THAT(sink->Hooks(), ElementsAre("bD1", "bA2", "e2", "e1"));
  EXPECT_THAT(later.Hooks(), ElementsAre("bA1", "e1"));
  EXPECT_EQ(first.Held(), 0);
  EXPECT_EQ(later.Held(), 0);
}

TEST_F(FlowRelease, ALinkRemovedWhileHeldEndsItsReleasesOnceAfterTheSinkLetGo) {
  TTestSourcePin<ITestBaseStream> source;
  TReleaseSinkPin<ITestBaseStream> removed, kept;
  removed.RecordDisconnecting = true;
  source.Connect(removed);
  source.Connect(kept);
  {
    TFJReleaseSection flush(source, TFJReleaseKind::Flush);
    TFJReleaseSection admit(source, TFJReleaseKind::Admit);
    removed.Disconnect();
    EXPECT_THAT(removed.Hooks(), ElementsAre("bF1", "bA2", "disconnecting", "e1", "e2"));
    source.Connect(removed);  // linked anew: the sections' ends do not reach it
  }
  EXPECT_THAT(removed.Hooks(), ElementsAre("bF1", "bA2", "disconnecting", "e1", "e2"));
  EXPECT_EQ(removed.Held(), 0);
  EXPECT_THAT(kept.Hooks(), ElementsAre("bF1", "bA2", "e2", "e1"));
}

TEST_F(FlowRelease, AConverterPassesAReleaseOnWithItsKindUntilItEnds) {
  FJRegisterTypeConverters<TPassingConverter>();
  TTestSourcePin<ITestBaseStream> source;
  TReleaseSinkPin<ITestOtherStream> sink;
  ASSERT_TRUE(source.Connect(sink));
  for (TFJReleaseKind kind : {TFJReleaseKind::Drop, TFJReleaseKind::Flush, TFJReleaseKind::Admit}) {
    TFJReleaseSection release(source, kind);
    ASSERT_EQ(sink.Begun().size(), std::size_t(static_cast<int>(kind) + 1));
    EXPECT_EQ(sink.Begun().back().Kind, kind);
    EXPECT_EQ(sink.Held(), 1);
  }
  EXPECT_THAT(sink.Hooks(), ElementsAre("bD1", "e1", "bF2", "e2", "bA3", "e3"));

  // Unlinked while held: the converter's output link ends it, and the section's end, passed on
  // through the converter's input, reaches nothing more.
  {
    TFJReleaseSection release(source, TFJReleaseKind::Admit);
    source.Disconnect(sink);
    EXPECT_EQ(sink.Held(), 0);
  }
  EXPECT_EQ(sink.Hooks().size(), 8u);
  EXPECT_EQ(TPassingConverter::Alive, 0);
}

TEST_F(FlowRelease, AReleasePassedOnAroundACycleReachesEachSinkOnce) {
  TTestSourcePin<ITestBaseStream> first, second;
  TReleaseSinkPin<ITestBaseStream> intoSecond(&second), intoFirst(&first);
  first.Connect(intoSecond);
  second.Connect(intoFirst);  // first -> second -> first
  {
    TFJReleaseSection release(first, TFJReleaseKind::Drop);
    EXPECT_EQ(intoSecond.Held(), 1);
    EXPECT_EQ(intoFirst.Held(), 1);
  }
  EXPECT_THAT(intoSecond.Hooks(), ElementsAre("bD1", "e1"));
  EXPECT_THAT(intoFirst.Hooks(), ElementsAre("bD1", "e1"));
}

// Several threads hold releases of every kind on a source while others send, link and unlink
// its sinks (directly and through a converter): every sink ends up holding none, and each heard
// the end of every release whose begin it heard, once.
TEST_F(FlowRelease, ReleasesSendsAndLinkChangesOnManyThreadsLeaveNoReleaseHeld) {
  FJRegisterTypeConverters<TPassingConverter>();
  TTestSourcePin<ITestBaseStream> source;
  TReleaseSinkPin<ITestBaseStream> direct[2];
  TReleaseSinkPin<ITestOtherStream> converted;
  std::atomic<bool> done = false;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 300; ++round) {
        TFJReleaseSection outer(source, static_cast<TFJReleaseKind>((round + i) % 3));
        TFJReleaseSection inner(source, TFJReleaseKind::Admit);
        source.Notify(std::make_shared<TFJNotifyOperation>());
      }
    });
  threads.emplace_back([&] {
    for (int round = 0; round < 200; ++round) {
      source.Connect(direct[round % 2]);
      source.Connect(converted);
      direct[(round + 1) % 2].Disconnect();
      if (round % 3 == 0) source.Disconnect(converted);
    }
    done = true;
  });
  threads.emplace_back([&] {
    while (!done) source.SetSinks({&direct[0], &converted});
  });
  for (auto& thread : threads) thread.join();
  source.DisconnectAll();
  for (auto* sink : std::initializer_list<TFJDispatchSinkPin*>{&direct[0], &direct[1]}) {
    auto* recording = static_cast<TReleaseSinkPin<ITestBaseStream>*>(sink);
    EXPECT_EQ(recording->Held(), 0);
  }
  EXPECT_EQ(converted.Held(), 0);
  for (const auto& hooks : {direct[0].Hooks(), direct[1].Hooks(), converted.Hooks()}) {
    std::map<std::string, int> open;
    for (const std::string& hook : hooks)
      open[hook.substr(hook[0] == 'b' ? 2 : 1)] += hook[0] == 'b' ? 1 : -1;
    for (const auto& [release, count] : open) EXPECT_EQ(count, 0) << release;
  }
}

}  // namespace
