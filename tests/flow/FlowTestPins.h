// Small recording pins and locks shared by the framework's tests.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "FJFormatConverter.h"
#include "FJPins.h"
#include "FJStatePin.h"
#include "FJStreamRegistry.h"

// Test stream types: a chain TestBase -> TestChild -> TestGrandChild under the data stream,
// and an unrelated TestOther.
struct ITestBaseStream {
  static constexpr TGUID IID = FJGuid("{11111111-0000-0000-0000-000000000001}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "ITestBaseStream";
};
struct ITestChildStream {
  static constexpr TGUID IID = FJGuid("{11111111-0000-0000-0000-000000000002}");
  using Parent = ITestBaseStream;
  static constexpr std::string_view Name = "ITestChildStream";
};
struct ITestGrandChildStream {
  static constexpr TGUID IID = FJGuid("{11111111-0000-0000-0000-000000000003}");
  using Parent = ITestChildStream;
  static constexpr std::string_view Name = "ITestGrandChildStream";
};
struct ITestOtherStream {
  static constexpr TGUID IID = FJGuid("{11111111-0000-0000-0000-000000000004}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "ITestOtherStream";
};

inline void RegisterTestStreams() {
  FJRegisterStream<ITestBaseStream>();
  FJRegisterStream<ITestChildStream>();
  FJRegisterStream<ITestGrandChildStream>();
  FJRegisterStream<ITestOtherStream>();
}

// One delivery seen by a recording pin.
struct TDelivery {
  std::string Pin;
  TFJOperationRef Operation;
  TGUID StreamType;
  TFJNotifyState State;
};

// A thread-safe journal of deliveries, shared by several pins.
class TJournal {
 public:
  void Add(TDelivery delivery) {
    std::lock_guard lock(FMutex);
    FEntries.push_back(std::move(delivery));
  }
  std::vector<TDelivery> Entries() const {
    std::lock_guard lock(FMutex);
    return FEntries;
  }
  std::vector<std::string> Pins() const {
    std::vector<std::string> pins;
    for (const auto& entry : Entries()) pins.push_back(entry.Pin);
    return pins;
  }
  void Clear() {
    std::lock_guard lock(FMutex);
    FEntries.clear();
  }

 private:
  mutable std::mutex FMutex;
  std::vector<TDelivery> FEntries;
};

inline TFJBasicPinNotificationEvent Recorder(TJournal& journal, std::string name) {
  return [&journal, name](TFJPin&, const TGUID& type, const TFJOperationRef& operation,
                          TFJNotifyState state) {
    journal.Add({name, operation, type, state});
    return false;
  };
}

// A sink pin that declares and implements the given test streams.
template <typename... TStreams>
class TTestSinkPin : public TFJDispatchSinkPin {
 public:
  TTestSinkPin(TFJBasicPinNotificationEvent event, std::shared_ptr<IBasicLock> lock = nullptr)
      : TFJDispatchSinkPin(nullptr, std::move(lock), std::move(event)) {
    DeclareTypes<TStreams...>();
    ImplementInterfaces<TStreams...>();
  }
};

// A source pin whose table holds the given test streams, delivering by passing.
template <typename... TStreams>
class TTestSourcePin : public TFJDispatchSourcePin {
 public:
  explicit TTestSourcePin(TFJBasicPinNotificationEvent event = nullptr,
                          std::shared_ptr<IBasicLock> lock = nullptr,
                          std::shared_ptr<IBasicLock> inputLock = nullptr)
      : TFJDispatchSourcePin(nullptr, std::move(lock), std::move(inputLock), -1, std::move(event)) {
    DeclareTypes<TStreams...>();
    ImplementInterfaces<TStreams...>();
    PopulateTypes(FJPassOperation);
  }
  using TFJDispatchSourcePin::AddType;
};

// A state pin of the test base stream, delivering by passing.
class TTestStatePin : public TFJStatePin {
 public:
  explicit TTestStatePin(TFJBasicPinNotificationEvent event,
                         std::shared_ptr<IBasicLock> lock = nullptr)
      : TFJStatePin(nullptr, std::move(lock), std::move(event)) {
    DeclareTypes<ITestBaseStream>();
    ImplementInterfaces<ITestBaseStream>();
    PopulateTypes(FJPassOperation);
  }
};

// Joins the base stream to the other test stream, passing every operation both ways. Counts the
// converters alive, the calls under way in their handlers, and the converters freed while one ran.
class TPassingConverter : public TFJFormatConverter {
 public:
  using From = ITestBaseStream;
  using To = ITestOtherStream;

  TPassingConverter() {
    auto input = std::make_unique<TTestSinkPin<ITestBaseStream>>(
        [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          TInside inside;
          return GetOutputPin().Notify(operation);
        },
        GetLock());
    auto output = std::make_unique<TTestSourcePin<ITestOtherStream>>(
        [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
          TInside inside;
          return InputNotify(operation);
        },
        GetLock());
    SetPins(std::move(input), std::move(output));
    ++Alive;
  }
  ~TPassingConverter() override {
    --Alive;
    if (CallsInside > 0) ++FreedInsideACall;
  }

  static inline std::atomic<int> Alive{0};
  static inline std::atomic<int> CallsInside{0};
  static inline std::atomic<int> FreedInsideACall{0};

 private:
  // One call in a handler, for its lifetime; touches nothing of the converter, which the call
  // may have outlived.
  struct TInside {
    TInside() { ++CallsInside; }
    ~TInside() { --CallsInside; }
    TInside(const TInside&) = delete;
    TInside& operator=(const TInside&) = delete;
  };
};

template <typename T>
bool Is(const TFJOperationRef& operation) {
  return operation && operation->IsType<T>();
}
