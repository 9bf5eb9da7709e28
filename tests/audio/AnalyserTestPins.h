// Pins that feed an analyser and record what it sends, and the plain DFT that the spectra are
// checked against.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KVStreamTypes.h"
#include "NXComplexBuffer.h"
#include "NXRealBuffer.h"

// An audio source that starts a stream and sends interleaved frames.
class TAudioFeeder {
 public:
  TAudioFeeder(std::uint32_t rate, int bits, int channels)
      : FRate(rate), FBits(bits), FChannels(channels) {}

  TKVWaveFormatExtensible Format() const {
    return TKVAudioBuffer::CreateSize(FRate, FBits, FChannels, 0)->GetWaveFormat();
  }
  void Start() { Pin.Notify(std::make_shared<TFJStartWaveOperation>(Format(), false)); }
  void StartWith(const TKVWaveFormatExtensible& format) {
    Pin.Notify(std::make_shared<TFJStartWaveOperation>(format, false));
  }
  void Stop() { Pin.Stop(); }
  // 16-bit frames, channel 0 first.
  void Send16(const std::vector<std::int16_t>& interleaved) {
    Pin.SubmitBuffer(TKVAudioBuffer::CreateData(interleaved.data(), FRate, FBits, FChannels,
                                                std::uint32_t(interleaved.size() / FChannels)));
  }
  void SendBytes(const std::vector<std::uint8_t>& bytes) {
    const std::uint32_t frameBytes = std::uint32_t(FChannels * ((FBits + 7) / 8));
    Pin.SubmitBuffer(TKVAudioBuffer::CreateData(bytes.data(), FRate, FBits, FChannels,
                                                std::uint32_t(bytes.size() / frameBytes)));
  }
  // `frames` frames of silence.
  void SendSilence(std::uint32_t frames) {
    Pin.SubmitBuffer(TKVAudioBuffer::CreateSize(FRate, FBits, FChannels, frames));
  }

  TKVFJAudioSourcePin Pin{nullptr, nullptr};

 private:
  std::uint32_t FRate;
  int FBits;
  int FChannels;
};

// Records the operations a pin receives: 'S' start (spectrum start 'P'), 'R' range, 'B' buffer,
// 'E' stop, 'I' ignore-stream; and every real or complex buffer.
template <class TSinkPin>
class TRecordingSink {
 public:
  TRecordingSink()
      : Pin(nullptr, nullptr,
            [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
              Record(operation);
              return false;
            }) {}

  std::string Operations() const {
    std::lock_guard guard(FMutex);
    return FOperations;
  }
  std::vector<std::vector<double>> Reals() const {
    std::lock_guard guard(FMutex);
    return FReals;
  }
  std::vector<std::vector<std::complex<double>>> Complexes() const {
    std::lock_guard guard(FMutex);
    return FComplexes;
  }
  std::vector<double> Values() const {
    std::lock_guard guard(FMutex);
    return FValues;
  }
  double LastMaximum() const {
    std::lock_guard guard(FMutex);
    return FMaximum;
  }

  TSinkPin Pin;

 private:
  void Record(const TFJOperationRef& operation) {
    std::lock_guard guard(FMutex);
    if (operation->IsType<TFJStartSpectrumOperation>()) {
      FOperations += 'P';
    } else if (operation->IsType<TFJStartOperation>()) {
      FOperations += 'S';
    } else if (auto* range = operation->As<TFJTypedSuppliedRangeOperation<double>>()) {
      FOperations += 'R';
      FValues.push_back(range->Value);
      FMaximum = range->Maximum;
    } else if (auto* supplied = operation->As<TFJSuppliedBufferOperation>()) {
      FOperations += 'B';
      if (auto real = std::dynamic_pointer_cast<INXRealBuffer>(supplied->Value)) {
        const double* data = real->Read();
        FReals.emplace_back(data, data + real->GetSize());
      } else if (auto complex = std::dynamic_pointer_cast<INXComplexBuffer>(supplied->Value)) {
        const TFJRealComplex* data = complex->Read();
        std::vector<std::complex<double>> values;
        for (std::uint32_t i = 0; i < complex->GetSize(); ++i)
          values.emplace_back(data[i].Real, data[i].Imaginary);
        FComplexes.push_back(std::move(values));
      }
    } else if (operation->IsType<TFJStopOperation>()) {
      FOperations += 'E';
    } else if (operation->IsType<TFJIgnoreStreamOperation>()) {
      FOperations += 'I';
    }
  }

  mutable std::mutex FMutex;
  std::string FOperations;
  std::vector<std::vector<double>> FReals;
  std::vector<std::vector<std::complex<double>>> FComplexes;
  std::vector<double> FValues;
  double FMaximum = 0;
};

// Keeps every buffer it receives, with a copy of its bytes taken on receipt: a producer that
// writes a later result into a buffer it already sent shows as a kept buffer that changed.
template <class TSinkPin>
class TKeepingSink {
 public:
  // How many kept buffers no longer hold the bytes they arrived with.
  int ChangedSinceReceipt() {
    int changed = 0;
    for (size_t i = 0; i < FKept.size(); ++i) {
      const std::uint8_t* bytes = FKept[i]->ByteRead();
      if (std::vector<std::uint8_t>(bytes, bytes + FKept[i]->GetByteSize()) != FKeptBytes[i])
        ++changed;
    }
    return changed;
  }
  // The bytes received, buffer by buffer.
  const std::vector<std::vector<std::uint8_t>>& Received() const { return FBytes; }
  // How many buffers were kept.
  size_t KeptCount() const { return FKept.size(); }

  // Which buffers are kept: every `KeepEvery`-th from the first; with KeepCopies, a copy sharing
  // the buffer's block instead of the buffer itself.
  int KeepEvery = 1;
  bool KeepCopies = false;

  TSinkPin Pin{nullptr, nullptr,
               [this](TFJPin&, const TGUID&, const TFJOperationRef& operation, TFJNotifyState) {
                 const auto* supplied = operation->As<TFJSuppliedBufferOperation>();
                 if (!supplied) return false;
                 auto buffer = std::dynamic_pointer_cast<INXDataBuffer>(supplied->Value);
                 const std::uint8_t* bytes = buffer->ByteRead();
                 FBytes.emplace_back(bytes, bytes + buffer->GetByteSize());
                 if ((FBytes.size() - 1) % size_t(KeepEvery) != 0) return false;
                 if (KeepCopies)
                   buffer =
                       std::dynamic_pointer_cast<INXDataBuffer>(buffer->GetInstance()->MakeCopy());
                 FKeptBytes.push_back(FBytes.back());
                 FKept.push_back(std::move(buffer));
                 return false;
               }};

 private:
  std::vector<std::shared_ptr<INXDataBuffer>> FKept;
  std::vector<std::vector<std::uint8_t>> FKeptBytes;  // each kept buffer's bytes on receipt
  std::vector<std::vector<std::uint8_t>> FBytes;
};

using TSpectrumSink = TRecordingSink<TNXFJRealSinkPin>;
using TComplexSink = TRecordingSink<TNXFJComplexSinkPin>;
using TValueSink = TRecordingSink<TNXFJComboRealSinkPin>;

// The plain O(N^2) DFT in long double: X[k] = sum x[n] e^(-2 pi i k n / N) / scale.
inline std::vector<std::complex<long double>> PlainDft(
    const std::vector<std::complex<long double>>& x, long double scale) {
  const std::size_t n = x.size();
  const long double pi = 3.141592653589793238462643383279502884L;
  std::vector<std::complex<long double>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<long double> sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const long double angle = -2 * pi * static_cast<long double>((k * i) % n) / n;
      sum += x[i] * std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    out[k] = sum / scale;
  }
  return out;
}
