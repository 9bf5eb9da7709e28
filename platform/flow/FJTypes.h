// Basic types of the pin-based data-flow framework: stream identities, the state and result
// sets of a delivery, the handler interface every pin offers to the other side of a link, and
// the framework's exception.
//
// A stream type is a tag struct with a GUID (`IID`), a parent tag (`Parent`, `void` for the root
// `IFJDataStream`) and a display name. Tags are registered with the framework at start-up
// (FJStreamRegistry.h), which gives the parent chain that the choice of a link's type uses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Exceptions.h"
#include "Guid.h"

// ---------------------------------------------------------------------------------------------
// The framework's own stream types

struct IFJDataStream {
  static constexpr TGUID IID = FJGuid("{CFDF94D7-5134-49D9-AC65-902BBC1CD140}");
  using Parent = void;
  static constexpr std::string_view Name = "IFJDataStream";
};
struct IFJClockStream {
  static constexpr TGUID IID = FJGuid("{48CDAF9F-00C7-4B45-999D-4EE25353A952}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJClockStream";
};
// Single double values.
struct IFJRealStream {
  static constexpr TGUID IID = FJGuid("{208F9564-3C20-4C97-BB77-2FC5AE6E4194}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJRealStream";
};
// Single single-precision values.
struct IFJFloatStream {
  static constexpr TGUID IID = FJGuid("{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJFloatStream";
};
// Single integers.
struct IFJIntegerStream {
  static constexpr TGUID IID = FJGuid("{92F6B47E-B46E-49BB-9A8E-676D3C2F2E66}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJIntegerStream";
};
// One list of numbers per value.
struct IFJRealListStream {
  static constexpr TGUID IID = FJGuid("{727FDD83-ADDB-4755-9A6D-1C4CFC72604C}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJRealListStream";
};
struct IFJIntegerListStream {
  static constexpr TGUID IID = FJGuid("{FB1752DB-AA81-4237-8FC1-26721AE56974}");
  using Parent = IFJDataStream;
  static constexpr std::string_view Name = "IFJIntegerListStream";
};

// ---------------------------------------------------------------------------------------------
// Delivery state and result

// Set of TFJNotifyStateItem values.
enum TFJNotifyStateItem : std::uint8_t {
  nsNewLink = 1,        // the delivery announces a new link
  nsLastIteration = 2,  // the delivery goes to the last sink of a send
};
enum TFJNotifyResultItem : std::uint8_t {
  nrDataChanged = 1,
};

// A small bit set over one of the enumerations above.
template <typename TItem>
class TFJFlags {
 public:
  constexpr TFJFlags() = default;
  constexpr TFJFlags(TItem item) : FBits(std::uint8_t(item)) {}  // NOLINT: a set of one
  constexpr bool Contains(TItem item) const { return (FBits & std::uint8_t(item)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TFJFlags operator|(TFJFlags other) const { return FromBits(FBits | other.FBits); }
  constexpr TFJFlags operator-(TItem item) const { return FromBits(FBits & ~std::uint8_t(item)); }
  constexpr std::uint8_t Bits() const { return FBits; }
  constexpr bool operator==(const TFJFlags&) const = default;

 private:
  static constexpr TFJFlags FromBits(int bits) {
    TFJFlags flags;
    flags.FBits = std::uint8_t(bits);
    return flags;
  }
  std::uint8_t FBits = 0;
};

using TFJNotifyState = TFJFlags<TFJNotifyStateItem>;
using TFJNotifyResult = TFJFlags<TFJNotifyResultItem>;

// ---------------------------------------------------------------------------------------------
// Operations and handlers

class IFJNotifyOperation;
using TFJOperationRef = std::shared_ptr<IFJNotifyOperation>;

// What a pin offers to the pin on the other side of a link: one dispatch method and the list
// of stream interfaces it speaks.
class IFJPinHandler {
 public:
  virtual ~IFJPinHandler() = default;
  // Delivers an operation that arrives at this pin from the other side of a link.
  virtual TFJNotifyResult Dispatch(const TGUID& streamType, const TFJOperationRef& operation,
                                   TFJNotifyState state) = 0;
  // Whether this pin implements the given stream interface.
  virtual bool Speaks(const TGUID& stream) const = 0;

  template <typename TStream>
  bool Speaks() const {
    return Speaks(TStream::IID);
  }
};

// A per-stream-type delivery handler: hands an operation to `target` (the pin on the other side
// of a link of type `streamType`). "Passing" an operation means calling target.Dispatch with
// the same arguments and answering its result.
using TFJDispatchHandler =
    std::function<TFJNotifyResult(IFJPinHandler& target, const TGUID& streamType,
                                  const TFJOperationRef& operation, TFJNotifyState state)>;

// Passes the operation unchanged to the target.
TFJNotifyResult FJPassOperation(IFJPinHandler& target, const TGUID& streamType,
                                const TFJOperationRef& operation, TFJNotifyState state);

// ---------------------------------------------------------------------------------------------
// Errors

// An error of the data-flow framework: recursion, a link that cannot be made.
class EFJException : public Exception {
 public:
  using Exception::Exception;
};

// A send's taking-back of its owner's locks was refused: a stop of the owner on another thread
// overlapped the send (Locks.h, unlock-all section). The sender holds none of those locks any
// more and ends the work they guarded instead of going on.
class EFJOwnerStopped : public EFJException {
 public:
  using EFJException::EFJException;
};

// The text raised by a send that finds more than kFJMaxSendsInProgress sends in progress on
// its pin.
inline constexpr std::string_view kFJRecursionText =
    "The pin depends on itself. Please protect with functional dependency.";
inline constexpr int kFJMaxSendsInProgress = 200;

// The link calls that the pins refuse (FJPins.h, Refused link calls), one text per rule.
inline constexpr std::string_view kFJChangeInHookText =
    "A link cannot be changed from inside a connect or unlink hook.";
inline constexpr std::string_view kFJLinkInsideCallText =
    "A link cannot be made from inside a delivery, an upstream call or a replay.";
inline constexpr std::string_view kFJUnlinkInsideUpstreamText =
    "A link cannot be removed from inside an upstream call.";
inline constexpr std::string_view kFJStateUnlinkInsideStateDeliveryText =
    "A state pin cannot be unlinked from inside a delivery of a state pin.";
inline constexpr std::string_view kFJChangeUnderSourceLockText =
    "A link cannot be changed while the calling thread holds a lock of the source's owner.";
