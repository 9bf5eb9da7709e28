// Format converters of the signal streams: the components the pin framework inserts into a link
// whose source and sink share no stream type (FJFormatConverter.h). Each owns one input sink pin
// and one output source pin, both made with the converter's own lock.
//
// A buffer converter turns every supplied buffer into a new datum of its output stream and sends
// it on; every other operation (start, stop, range, pause, resume ...) goes on unchanged.
// Operations coming back from downstream (pump requests, master pumps) travel upstream through
// the input pin. A list converter turns each list of numbers into a buffer, starting its output
// at 1 Hz when the list came with a new link.
//
// Threading: a converter runs on the thread of the operation that reaches it and keeps no state
// between operations (the list converters keep only their pin's last list). A datum of the wrong
// kind raises inside the conversion; the framework drops that failure for this link.
#pragma once

#include <memory>

#include "FJFormatConverter.h"
#include "FJListPins.h"
#include "NXStreamTypes.h"

// The datum of a supplied buffer as the interface `I`; raises EIntfCastError when it is none.
template <typename I>
std::shared_ptr<I> SuppliedDatumAs(const std::shared_ptr<INXData>& datum) {
  auto result = std::dynamic_pointer_cast<I>(datum);
  if (!result) throw EIntfCastError();
  return result;
}

// The pins of a converter: the given input, and an output pin of type `TOutputPin` whose
// operations from downstream travel upstream through the input pin.
template <typename TOutputPin>
class TNXFJConverterPins : public TFJFormatConverter {
 protected:
  void SetInput(std::unique_ptr<TFJDispatchSinkPin> input) {
    auto output =
        std::make_unique<TOutputPin>(nullptr, GetLock(), nullptr,
                                     [this](TFJPin&, const TGUID&, const TFJOperationRef& operation,
                                            TFJNotifyState) { return InputNotify(operation); });
    FOutput = output.get();
    SetPins(std::move(input), std::move(output));
  }

  TOutputPin* FOutput = nullptr;
};

// A converter from the buffers of stream `TFrom` to those of `TTo`: `Convert` makes the output
// datum from each supplied datum (a null answer sends nothing).
template <typename TFrom, typename TTo, typename TInputPin, typename TOutputPin,
          std::shared_ptr<INXData> (*Convert)(const std::shared_ptr<INXData>&)>
class TNXFJBufferFormatConverter : public TNXFJConverterPins<TOutputPin> {
 public:
  using From = TFrom;
  using To = TTo;

  TNXFJBufferFormatConverter() {
    this->SetInput(
        std::make_unique<TInputPin>(nullptr, this->GetLock(),
                                    [this](TFJPin&, const TGUID&, const TFJOperationRef& operation,
                                           TFJNotifyState) { return OnInput(operation); }));
  }

 private:
  // Runs on the sending thread; answers the result of the send on the output pin.
  bool OnInput(const TFJOperationRef& operation) {
    auto* supplied = operation->As<TFJSuppliedBufferOperation>();
    if (!supplied) return this->FOutput->Notify(operation);
    std::shared_ptr<INXData> converted = Convert(supplied->Value);
    if (!converted) return false;
    return this->FOutput->Notify(
        std::make_shared<TFJSuppliedBufferOperation>(std::move(converted)));
  }
};

// Output datum makers of the signal converters.
std::shared_ptr<INXData> NXBufferAsBytes(const std::shared_ptr<INXData>& datum);
std::shared_ptr<INXData> NXIntegerBufferToReal(const std::shared_ptr<INXData>& datum);
std::shared_ptr<INXData> NXRealBufferToMatrix(const std::shared_ptr<INXData>& datum);

class TNXFJIntToBinaryFormatConverter
    : public TNXFJBufferFormatConverter<IFJNXIntegerStream, IFJNXBinaryStream, TNXFJIntegerSinkPin,
                                        TNXFJBinarySourcePin, NXBufferAsBytes> {};
class TNXFJRealToBinaryFormatConverter
    : public TNXFJBufferFormatConverter<IFJNXRealStream, IFJNXBinaryStream, TNXFJRealSinkPin,
                                        TNXFJBinarySourcePin, NXBufferAsBytes> {};
class TNXFJComplexToBinaryFormatConverter
    : public TNXFJBufferFormatConverter<IFJNXComplexStream, IFJNXBinaryStream, TNXFJComplexSinkPin,
                                        TNXFJBinarySourcePin, NXBufferAsBytes> {};
// One double per 32-bit integer, unscaled.
class TNXFJIntToRealFormatConverter
    : public TNXFJBufferFormatConverter<IFJNXIntegerStream, IFJNXRealStream, TNXFJIntegerSinkPin,
                                        TNXFJRealSourcePin, NXIntegerBufferToReal> {};

// A one-row matrix over the real buffer's own block.
class TNXFJRealToRealMatrixFormatConverter
    : public TNXFJBufferFormatConverter<IFJNXRealStream, IFJNXRealMatrixStream, TNXFJRealSinkPin,
                                        TNXFJRealMatrixSourcePin, NXRealBufferToMatrix> {};

// A converter from the list stream `TFrom` to the buffers of `TTo`, one buffer per list.
template <typename TFrom, typename TListPin, typename TTo, typename TOutputPin,
          std::shared_ptr<INXData> (*MakeBuffer)(const typename TListPin::TList&)>
class TFJListToBufferFormatConverter : public TNXFJConverterPins<TOutputPin> {
 public:
  using From = TFrom;
  using To = TTo;

  TFJListToBufferFormatConverter() {
    this->SetInput(
        std::make_unique<TListPin>(nullptr, this->GetLock(),
                                   [this](TListPin&, const typename TListPin::TList* list,
                                          bool newLink) { OnList(list, newLink); }));
  }

 private:
  // Runs on the sending thread; a cleared list (null) produces nothing.
  void OnList(const typename TListPin::TList* list, bool newLink) {
    if (!list) return;
    std::shared_ptr<INXData> buffer = MakeBuffer(*list);
    if (newLink) this->FOutput->Notify(std::make_shared<TFJStartSampleRateOperation>(1.0));
    this->FOutput->SubmitBuffer(buffer);
  }
};

std::shared_ptr<INXData> NXRealListToBuffer(const std::vector<double>& list);
std::shared_ptr<INXData> NXIntegerListToBuffer(const std::vector<std::int32_t>& list);

class TFJRealListToRealBufferFormatConverter
    : public TFJListToBufferFormatConverter<IFJRealListStream, TFJRealListSinkPin, IFJNXRealStream,
                                            TNXFJRealSourcePin, NXRealListToBuffer> {};
class TFJIntegerListToIntegerBufferFormatConverter
    : public TFJListToBufferFormatConverter<IFJIntegerListStream, TFJIntegerListSinkPin,
                                            IFJNXIntegerStream, TNXFJIntegerSourcePin,
                                            NXIntegerListToBuffer> {};
