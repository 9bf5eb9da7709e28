// Format converters: small components with one sink pin (input) and one source pin (output)
// that join a source and a sink which share no stream type. A converter class names the stream
// types it converts between (static `From` and `To` stream tags) and is registered once at
// start-up; linking two pins that share no type creates one converter for that link, owned by
// the link, and removes it with the link. The links that reach its pins keep a weak reference to
// it, and every call through them (a send into its input, an upstream call into its output, a
// replay) holds it for its duration, from before it is admitted into the link: an unlink from
// inside such a call (a sink's handler unlinking the link that serves it) frees the converter
// only once the converter's calls under way, of every thread, have returned, without waiting for
// them.
//
// The converter's input handler receives what the source sends and sends its own operations on
// the output pin; operations that arrive at the output pin from downstream are handed back to
// the input side with InputNotify, and so travel upstream. A release that reaches its input
// (TFJReleaseSection, FJPins.h) is held on its output too, with the same kind, until it ends
// there, so that a sender held two components down is let go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "FJPins.h"
#include "Locks.h"

// Held by std::shared_ptr (the factory's): unlinking its input from the source's end holds it
// (weak_from_this) while it unlinks its output, and the calls through its links hold it.
class TFJFormatConverter : public std::enable_shared_from_this<TFJFormatConverter> {
 public:
  virtual ~TFJFormatConverter();
  TFJFormatConverter(const TFJFormatConverter&) = delete;
  TFJFormatConverter& operator=(const TFJFormatConverter&) = delete;

  TFJDispatchSinkPin& GetInputPin() const { return *FInputPin; }
  TFJDispatchSourcePin& GetOutputPin() const { return *FOutputPin; }
  // The converter's own lock, which both pins are created with.
  const std::shared_ptr<IChangeNotifyLock>& GetLock() const { return FLock; }

 protected:
  TFJFormatConverter();
  // Hands the two pins, made with GetLock(), to the converter.
  void SetPins(std::unique_ptr<TFJDispatchSinkPin> input,
               std::unique_ptr<TFJDispatchSourcePin> output);
  // Sends an operation upstream through the input pin.
  bool InputNotify(const TFJOperationRef& operation);

 private:
  friend class TFJDispatchSinkPin;

  // From the input pin's release hooks: holds the release on the output pin, or ends it there.
  void PassOnReleaseBegin(const TFJRelease& release);
  void PassOnReleaseEnd(const TFJRelease& release);

  std::shared_ptr<IChangeNotifyLock> FLock;
  std::unique_ptr<TFJDispatchSinkPin> FInputPin;
  std::unique_ptr<TFJDispatchSourcePin> FOutputPin;
  // The releases held on the output for those held on the input.
  TFJPassedOnReleases FPassedOn;
};

using TFJConverterFactory = std::function<std::shared_ptr<TFJFormatConverter>()>;

// Registers a converter from one stream type to another; a later registration of the same pair
// replaces the earlier one.
void FJRegisterTypeConverter(const TGUID& from, const TGUID& to, TFJConverterFactory factory);

template <typename TConverter>
void FJRegisterTypeConverter() {
  FJRegisterTypeConverter(TConverter::From::IID, TConverter::To::IID,
                          [] { return std::make_shared<TConverter>(); });
}

// Registers several converter classes, in order.
template <typename... TConverters>
void FJRegisterTypeConverters() {
  (FJRegisterTypeConverter<TConverters>(), ...);
}

// The registered factory for a (from, to) pair, or an empty one.
TFJConverterFactory FJFindTypeConverter(const TGUID& from, const TGUID& to);
