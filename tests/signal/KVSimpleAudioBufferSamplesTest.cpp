// The audio buffer's sample operations at every width: access, fills, scaling, arithmetic,
// speaker matching and conversion between widths.
#include "KVSimpleAudioBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Exceptions.h"
#include "NXIntegerBuffer.h"
#include "NXRealBuffer.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::uint32_t kStereo = 0x3;
constexpr std::uint32_t kFiveOne = 0x3F;
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Creates a buffer through CreateSizeEx with the fixed first argument 44100, so tests vary only
// width, channels, frames and mask. The mask defaults to 0. Tests below rely on fresh samples
// reading 0 at every width, including a raw 0 in 8 bits.
std::shared_ptr<TKVAudioBuffer> Make(std::int32_t bits, std::int32_t channels, std::uint32_t frames,
                                     std::uint32_t mask = 0) {
  return TKVAudioBuffer::CreateSizeEx(44100, bits, channels, frames, mask);
}

// A buffer holding `values` (frames outermost) through SetSample.
std::shared_ptr<TKVAudioBuffer> MakeWith(std::int32_t bits, std::int32_t channels,
                                         const std::vector<std::int32_t>& values,
                                         std::uint32_t mask = 0) {
  // Integer division, so callers must pass whole frames. A leftover value would address frame
  // `frames`, and SetSample would raise the range error tested below.
  const auto frames =
      static_cast<std::uint32_t>(values.size()) / static_cast<std::uint32_t>(channels);
  auto buffer = Make(bits, channels, frames, mask);
  // Value i lands in frame i / channels, channel i % channels. For example, stereo {1, 7, 1, 7}
  // gives frames (1, 7) and (1, 7).
  for (std::uint32_t i = 0; i < values.size(); ++i)
    buffer->SetSample(i / channels, i % channels, values[i]);
  return buffer;
}

// Every sample, frames outermost; 24-bit samples sign-extended.
std::vector<std::int32_t> Values(TKVAudioBuffer& buffer) {
  std::vector<std::int32_t> values;
  for (std::uint32_t i = 0; i < buffer.GetSize(); ++i)
    for (std::uint32_t c = 0; c < buffer.GetChannels(); ++c) {
      const std::int32_t sample = buffer.GetSample(i, c);
      // GetSample returns a 24-bit sample as its unsigned 24-bit pattern, and the shift pair
      // sign-extends it. For example, 16777215 << 8 is -256, and an arithmetic >> 8 gives -1.
      values.push_back(buffer.GetSampleBitWidth() == 24 ? (sample << 8) >> 8 : sample);
    }
  return values;
}

std::vector<std::uint8_t> Bytes(TKVAudioBuffer& buffer) {
  // Copies the raw storage, GetByteSize bytes from Read, so tests can compare exact encodings
  // without going through GetSample.
  return {buffer.Read(), buffer.Read() + buffer.GetByteSize()};
}

// Fails the test if `call` returns normally. Only ERangeError is caught and has its message
// compared, so any other exception escapes and fails the test on its own.
template <class F>
void ExpectRangeError(F call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no error, expected " << text;
  } catch (const ERangeError& error) {
    EXPECT_EQ(error.Message(), text);
  }
}

// ---------------------------------------------------------------------------------------------
// Packed 24-bit helpers and single samples

TEST(KVAudioBufferSamples, Read24SignExtendsAndWrite24KeepsTheSign) {
  // All three bytes set decode to -1, which shows Read24 sign-extends from bit 23.
  const std::uint8_t minusOne[3] = {0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Read24(minusOne), -1);
  // The fourth byte 0xAB is a guard: it must survive every Write24, which proves exactly three
  // bytes are written.
  std::uint8_t bytes[4] = {0, 0, 0, 0xAB};
  const struct {
    std::int32_t Value;
    std::array<std::uint8_t, 3> Bytes;
  } cases[] = {{-2, {0xFE, 0xFF, 0xFF}},
               {8388607, {0xFF, 0xFF, 0x7F}},
               {0x1234567, {0x67, 0x45, 0x23}},
               {-16777216, {0x00, 0x00, 0x80}},
               {8388608, {0x00, 0x00, 0x80}}};
  // Only the low 24 bits are kept, least significant byte first. 0x1234567 stores 0x234567, and
  // -16777216 and 8388608 share the pattern {0, 0, 0x80}.
  for (const auto& c : cases) {
    Write24(c.Value, bytes);
    EXPECT_THAT(std::vector<std::uint8_t>(bytes, bytes + 3), ElementsAreArray(c.Bytes)) << c.Value;
    EXPECT_EQ(bytes[3], 0xAB);
  }
}

// 8-, 20- and 24-bit reads return the unsigned stored pattern: 8-bit -1 reads 255, and 20-bit -1
// reads 16777215, with all 24 bits set. 12-, 16-, 30- and 32-bit reads are signed. 16-bit 40000
// wraps to 40000 - 65536 = -25536.
TEST(KVAudioBufferSamples, GetAndSetSampleAtEveryWidth) {
  const struct {
    std::int32_t Bits;
    std::int32_t Written;
    std::int32_t Read;
  } cases[] = {{8, 200, 200},
               {8, -1, 255},
               {12, -5, -5},
               {16, 40000, -25536},
               {20, -1, 16777215},
               {24, 0x7FFFFF, 0x7FFFFF},
               {24, -8388608, 8388608},
               {32, kInt32Min, kInt32Min},
               {30, -3, -3}};
  for (const auto& c : cases) {
    auto buffer = Make(c.Bits, 2, 3);
    buffer->SetSample(2, 1, c.Written);
    EXPECT_EQ(buffer->GetSample(2, 1), c.Read) << c.Bits << " bits, " << c.Written;
    // The neighbouring channel of the same frame stays 0, so the write touched only its own slot.
    EXPECT_EQ(buffer->GetSample(2, 0), 0);
    // Written back, a read value gives the same bytes.
    const auto before = Bytes(*buffer);
    // Writing back what was read must reproduce the same bytes, including for the unsigned 8-, 20-
    // and 24-bit readings.
    buffer->SetSample(2, 1, buffer->GetSample(2, 1));
    EXPECT_EQ(Bytes(*buffer), before);
  }
}

// 1024 frames of 2 channels. GetSample(5000, 9) has both indexes bad but reports the channel, so
// the channel is checked before the frame.
TEST(KVAudioBufferSamples, SampleIndexesAreCheckedChannelFirst) {
  auto buffer = Make(16, 2, 1024);
  ExpectRangeError([&] { buffer->GetSample(5000, 9); }, "Channel out of range = 9");
  ExpectRangeError([&] { buffer->GetSample(1024, 0); }, "Index out of range = 1024");
  ExpectRangeError([&] { buffer->SetSample(0, 2, 1); }, "Channel out of range = 2");
  // The frame index is unsigned 32-bit, and the message prints it as unsigned.
  ExpectRangeError([&] { buffer->SetSample(4294967295u, 1, 1); },
                   "Index out of range = 4294967295");
  ExpectRangeError([&] { buffer->IsChannelEqualToValue(2, 0); }, "Channel out of range = 2");
  // Each member pointer has the (channel, value) signature, so one loop checks that all three
  // raise the same channel error.
  for (auto call : {&TKVAudioBuffer::SetChannelValue, &TKVAudioBuffer::AddChannelValue,
                    &TKVAudioBuffer::DivideChannelValue})
    ExpectRangeError([&] { ((*buffer).*call)(7, 1); }, "Channel out of range = 7");
}

// A zero-frame buffer equals any value, since there is no sample to differ.
TEST(KVAudioBufferSamples, EqualityToAValueUsesGetSampleValues) {
  EXPECT_TRUE(Make(16, 2, 0)->IsEqualToValue(5));
  auto silent8 = Make(8, 2, 4);
  silent8->Zero();
  // Zero stores 127 in 8 bits, and IsEqualToValue compares GetSample results, so silence matches
  // 127, not 0.
  EXPECT_TRUE(silent8->IsEqualToValue(127));
  auto full24 = Make(24, 1, 3);
  full24->SetValue(-1);
  // SetValue(-1) in 24 bits stores 0xFFFFFF, which GetSample reads as 16777215. With no sign
  // extension in the comparison, -1 does not match.
  EXPECT_TRUE(full24->IsEqualToValue(16777215));
  EXPECT_FALSE(full24->IsEqualToValue(-1));
  auto stereo = MakeWith(16, 2, {1, 7, 1, 7});
  EXPECT_FALSE(stereo->IsEqualToValue(1));
  EXPECT_TRUE(stereo->IsChannelEqualToValue(0, 1));
  EXPECT_TRUE(stereo->IsChannelEqualToValue(1, 7));
}

// ---------------------------------------------------------------------------------------------
// Fills

TEST(KVAudioBufferFill, ZeroWritesSilenceAtEveryWidth) {
  const struct {
    std::int32_t Bits;
    std::uint8_t Byte;
  } cases[] = {{8, 127}, {16, 0}, {24, 0}, {32, 0}};
  for (const auto& c : cases) {
    auto buffer = Make(c.Bits, 2, 33);
    buffer->SetValue(-3);
    // CreateCopy shares the data block. Zero on `buffer` must leave the sharer with its -3
    // samples, so writes copy the block first.
    auto sharer = TKVAudioBuffer::CreateCopy(buffer);
    buffer->Zero();
    EXPECT_THAT(Bytes(*buffer), Each(c.Byte)) << c.Bits;
    EXPECT_FALSE(sharer->IsEqualToValue(0)) << c.Bits;
  }
}

// 8-bit SetValue stores value + 127 truncated to a byte: 0 becomes 127, 5 becomes 132, and 200
// becomes 327 - 256 = 71. The other widths store the value's low bytes, least significant first.
TEST(KVAudioBufferFill, SetValueFillsEverySampleAtEveryWidth) {
  const struct {
    std::int32_t Bits;
    std::int32_t Value;
    std::vector<std::uint8_t> Sample;
  } cases[] = {{8, 0, {127}},
               {8, 5, {132}},
               {8, 200, {71}},
               {16, -2, {0xFE, 0xFF}},
               {24, -2, {0xFE, 0xFF, 0xFF}},
               {24, 0x123456, {0x56, 0x34, 0x12}},
               {32, -2, {0xFE, 0xFF, 0xFF, 0xFF}}};
  for (const auto& c : cases)
    for (std::uint32_t frames :
         {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u}) {  // 24 bits: whole and partial patterns
      auto buffer = Make(c.Bits, 1, frames);
      buffer->SetValue(c.Value);
      std::vector<std::uint8_t> expected;
      for (std::uint32_t i = 0; i < frames; ++i)
        expected.insert(expected.end(), c.Sample.begin(), c.Sample.end());
      EXPECT_EQ(Bytes(*buffer), expected) << c.Bits << " bits, " << frames << " frames";
    }
}

// Unlike SetValue, which stores 0 as 127 in 8 bits, SetChannelValue stores the given byte as is.
TEST(KVAudioBufferFill, ChannelValueTouchesOneChannel) {
  auto bytes8 = MakeWith(8, 2, {10, 20, 30, 40});
  bytes8->SetChannelValue(1, 0);  // raw 0, not silence
  EXPECT_THAT(Values(*bytes8), ElementsAre(10, 0, 30, 0));

  auto shared = MakeWith(16, 2, {100, 200, -5, 7});
  // The holder shares the block, so AddChannelValue must copy before writing. The holder keeps 200
  // and 7.
  auto holder = TKVAudioBuffer::CreateCopy(shared);
  shared->AddChannelValue(1, 10);
  EXPECT_THAT(Values(*shared), ElementsAre(100, 210, -5, 17));
  EXPECT_THAT(Values(*holder), ElementsAre(100, 200, -5, 7));

  auto wide = MakeWith(32, 2, {kInt32Max, 3, -9, 4});
  // kInt32Max + 1 becomes kInt32Min. In frame 1, channel 0 becomes -9 + 1 = -8, and channel 1
  // becomes 4 x -2 = -8.
  wide->AddChannelValue(0, 1);  // wraps
  wide->MultiplyChannelValue(1, -2);
  EXPECT_THAT(Values(*wide), ElementsAre(kInt32Min, -6, -8, -8));
  auto packed = MakeWith(24, 2, {9, 100, -9, 50});
  // Channel 0 becomes 9 / 2 = 4 and -9 / 2 = -4. Channel 1 is set to -2 and reads -2 after the
  // sign extension in Values.
  packed->DivideChannelValue(0, 2);
  packed->SetChannelValue(1, -2);
  EXPECT_THAT(Values(*packed), ElementsAre(4, -2, -4, -2));
}

// 8-bit AddValue and SubtractValue act on raw bytes and saturate: 200 + 100 gives 255, and 10 - 20
// gives 0. 16-bit 20000 x 3 saturates at 32767. 16-bit DivideValue rounds 3.5 to 4. 24-bit
// AddValue wraps, while 32-bit SubtractValue holds at kInt32Min.
TEST(KVAudioBufferFill, ValuesOnTheWholeBufferFollowTheWidthRules) {
  const struct {
    std::int32_t Bits;
    void (TKVAudioBuffer::*Operation)(std::int32_t);
    std::int32_t Value;
    std::vector<std::int32_t> Before;
    std::vector<std::int32_t> After;
  } cases[] = {
      {8, &TKVAudioBuffer::AddValue, 100, {200, 10}, {255, 110}},  // raw bytes, saturated
      {8, &TKVAudioBuffer::SubtractValue, 20, {10, 127}, {0, 107}},
      {16, &TKVAudioBuffer::MultiplyValue, 3, {20000, -5}, {32767, -15}},
      {16, &TKVAudioBuffer::DivideValue, 2, {7, -7}, {4, -4}},           // rounded, halves to even
      {24, &TKVAudioBuffer::AddValue, 1, {8388607, -1}, {-8388608, 0}},  // wraps
      {24, &TKVAudioBuffer::DivideValue, -3, {9, -10}, {-3, 3}},
      {32, &TKVAudioBuffer::SubtractValue, 5, {kInt32Min, 5}, {kInt32Min, 0}},
      {32, &TKVAudioBuffer::DivideValue, 4, {-9, 9}, {-2, 2}},
  };
  for (const auto& c : cases)
    for (bool shared : {false, true}) {
      auto buffer = MakeWith(c.Bits, 1, c.Before);
      auto holder = shared ? TKVAudioBuffer::CreateCopy(buffer) : nullptr;
      ((*buffer).*c.Operation)(c.Value);
      EXPECT_EQ(Values(*buffer), c.After) << c.Bits << " bits, shared " << shared;
      if (holder) {
        EXPECT_EQ(Values(*holder), c.Before);
      }
    }
}

// Operations with identity values must not copy the block: the container address stays the one the
// holder sees.
TEST(KVAudioBufferFill, ValuesThatChangeNothingKeepTheBlockShared) {
  auto buffer = MakeWith(16, 2, {1, 2});
  auto holder = TKVAudioBuffer::CreateCopy(buffer);
  buffer->AddValue(0);
  buffer->MultiplyChannelValue(1, 1);
  buffer->DivideValue(1);
  buffer->ScaleBy(1.0);
  EXPECT_EQ(&buffer->GetDataContainer(), &holder->GetDataContainer());
  // An 8- or 16-bit zero divisor leaves the samples as they are, even from a shared block.
  buffer->DivideValue(0);
  EXPECT_THAT(Values(*buffer), ElementsAre(1, 2));
}

// 24- and 32-bit zero divisors raise EDivByZero. The partner's zero sits in the second frame, yet
// the first frame's 10 and 20 are untouched, so the divisors are checked before any write.
TEST(KVAudioBufferFill, DivisionByZeroRaisesBeforeAnySampleChanges) {
  for (std::int32_t bits : {24, 32}) {
    auto buffer = MakeWith(bits, 2, {10, 20, 30, 40});
    auto zero = MakeWith(bits, 2, {1, 1, 0, 1});
    EXPECT_THROW(buffer->Divide(zero), EDivByZero) << bits;
    EXPECT_THROW(buffer->DivideValue(0), EDivByZero) << bits;
    EXPECT_THROW(buffer->DivideChannelValue(1, 0), EDivByZero) << bits;
    EXPECT_THAT(Values(*buffer), ElementsAre(10, 20, 30, 40)) << bits;
  }
  // kInt32Min / -1 overflows and is raised as EDivByZero too. The 6 before it stays 6, so this
  // check also precedes every write.
  auto lowest = MakeWith(32, 1, {6, kInt32Min});
  EXPECT_THROW(lowest->DivideValue(-1), EDivByZero);
  EXPECT_THROW(lowest->DivideChannelValue(0, -1), EDivByZero);
  EXPECT_THROW(lowest->Divide(MakeWith(32, 1, {-1, -1})), EDivByZero);
  EXPECT_THAT(Values(*lowest), ElementsAre(6, kInt32Min));
}

// ---------------------------------------------------------------------------------------------
// ScaleBy

TEST(KVAudioBufferScale, RoundsTiesToEvenAndWraps) {
  const struct {
    std::int32_t Bits;
    double Factor;
    std::vector<std::int32_t> Before;
    std::vector<std::int32_t> After;
  } cases[] = {
      {16, 0.5, {3, -3, 5}, {2, -2, 2}},
      {16, 2.0, {20000, -20000, 1}, {-25536, 25536, 2}},  // wraps, no clipping
      {8, 0.5, {127, 255, 3}, {64, 128, 2}},              // raw bytes
      {8, 0.0, {127, 200, 0}, {0, 0, 0}},                 // 0, not silence
      {24, 2.0, {5000000, -3, 4194304}, {-6777216, -6, -8388608}},
      {32, 2.0, {kInt32Max, -7, 3}, {-2, -14, 6}},
      {32, -1.0, {kInt32Min, 1, 0}, {kInt32Min, -1, 0}},
      {16, std::numeric_limits<double>::quiet_NaN(), {5, -5, 0}, {0, 0, 0}},
      {16, 1e300, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases)
    for (bool shared : {false, true}) {
      auto buffer = MakeWith(c.Bits, 1, c.Before);
      auto holder = shared ? TKVAudioBuffer::CreateCopy(buffer) : nullptr;
      buffer->ScaleBy(c.Factor);
      EXPECT_EQ(Values(*buffer), c.After) << c.Bits << " bits x " << c.Factor;
      if (holder) {
        EXPECT_EQ(Values(*holder), c.Before);
      }
    }
}

// Long 16-bit buffers (the mixer's) against the rule computed sample by sample.
std::vector<std::int32_t> RandomSamples16(unsigned seed, std::size_t count) {
  // The fixed seed makes the samples repeatable. Each draw is truncated to int16, so every value
  // is a valid 16-bit sample.
  std::mt19937 random(seed);
  std::vector<std::int32_t> values(count);
  for (auto& value : values) value = static_cast<std::int16_t>(random());
  // Needs count of at least 3: the first three values are forced to both 16-bit extremes and a
  // tie.
  values[0] = -32768;
  values[1] = 32767;
  values[2] = 3;  // 0.5 x 3: a tie
  return values;
}

TEST(KVAudioBufferScale, LongSixteenBitBuffersFollowTheRuleSampleBySample) {
  // 2 x 37 values give 37 stereo frames.
  const auto before = RandomSamples16(7, 2 * 37);
  for (double factor : {0.5, -1.5, 2.0, 0.3, 1000.5, -0.0001, 32767.5, 40000.0, 0.0}) {
    auto buffer = MakeWith(16, 2, before);
    buffer->ScaleBy(factor);
    std::vector<std::int32_t> expected;
    // The reference rounds with nearbyint, ties to even in the default mode, then wraps through
    // int16. It must match ScaleBy on every sample.
    for (std::int32_t x : before)
      expected.push_back(
          static_cast<std::int16_t>(static_cast<std::int64_t>(std::nearbyint(factor * x))));
    EXPECT_EQ(Values(*buffer), expected) << factor;
  }
}

// ---------------------------------------------------------------------------------------------
// Buffer with buffer

TEST(KVAudioBufferArithmetic, LongSixteenBitSumsSaturateSampleBySample) {
  const auto left = RandomSamples16(1, 2 * 37);
  auto right = RandomSamples16(2, 2 * 37);
  right[0] = -1;  // -32768 - (-1) stays in range; -32768 + -1 saturates
  for (bool subtract : {false, true}) {
    auto buffer = MakeWith(16, 2, left);
    if (subtract)
      buffer->Subtract(MakeWith(16, 2, right));
    else
      buffer->Add(MakeWith(16, 2, right));
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < left.size(); ++i)
      expected.push_back(
          std::clamp(subtract ? left[i] - right[i] : left[i] + right[i], -32768, 32767));
    EXPECT_EQ(Values(*buffer), expected) << subtract;
  }
}

// 16-bit results saturate: 300 x 300 gives 32767, and 9 / 0 gives 32767. 8-bit rows work around
// 127 and wrap. For 200 + 200: 73 + 73 = 146, plus 127 is 273, and mod 256 that is 17. Dividing
// 8-bit 200 by 127, a zero, gives 127. 24-bit -7 / 2 gives -3. 32-bit 65536 x 65536 wraps to 0.
TEST(KVAudioBufferArithmetic, SixteenBitsSaturateOthersWrap) {
  const struct {
    std::int32_t Bits;
    void (TKVAudioBuffer::*Operation)(const std::shared_ptr<IKVAudioBuffer>&);
    std::vector<std::int32_t> This;
    std::vector<std::int32_t> Other;
    std::vector<std::int32_t> Result;
  } cases[] = {
      {16, &TKVAudioBuffer::Add, {20000, -20000}, {20000, -20000}, {32767, -32768}},
      {16, &TKVAudioBuffer::Subtract, {-20000, 5}, {20000, 7}, {-32768, -2}},
      {16, &TKVAudioBuffer::Multiply, {300, -4}, {300, 5}, {32767, -20}},
      {16, &TKVAudioBuffer::Divide, {7, 9}, {2, 0}, {4, 32767}},
      {8, &TKVAudioBuffer::Add, {200, 127}, {200, 130}, {17, 130}},
      {8, &TKVAudioBuffer::Subtract, {10, 127}, {200, 127}, {193, 127}},
      {8, &TKVAudioBuffer::Multiply, {137, 127}, {137, 200}, {227, 127}},
      {8, &TKVAudioBuffer::Divide, {200, 27}, {127, 117}, {127, 137}},
      {24, &TKVAudioBuffer::Add, {8388607, -8388608}, {1, -1}, {-8388608, -1}},
      {24, &TKVAudioBuffer::Divide, {-7, 100}, {2, -10}, {-3, -10}},
      {32, &TKVAudioBuffer::Add, {kInt32Max, 1}, {1, 2}, {kInt32Min, 3}},
      {32, &TKVAudioBuffer::Multiply, {65536, -3}, {65536, 3}, {0, -9}},
  };
  for (const auto& c : cases) {
    auto buffer = MakeWith(c.Bits, 1, c.This);
    ((*buffer).*c.Operation)(MakeWith(c.Bits, 1, c.Other));
    EXPECT_EQ(Values(*buffer), c.Result) << c.Bits << " bits";
  }
}

// The partner's single channel is added to both channels of each frame.
TEST(KVAudioBufferArithmetic, MonoPartnerFeedsEveryChannel) {
  auto stereo = MakeWith(16, 2, {1, 2, 3, 4});
  stereo->Add(MakeWith(16, 1, {10, 20}));
  EXPECT_THAT(Values(*stereo), ElementsAre(11, 12, 23, 24));
}

// Frame 0 becomes (1 + 10, 2, 3 + 30), and frame 1 becomes (4 + 40, 5, 6 + 60).
TEST(KVAudioBufferArithmetic, ChannelsMatchBySpeaker) {
  // Front left + front center into front left + right + center: channel 1 has no partner.
  auto target = MakeWith(16, 3, {1, 2, 3, 4, 5, 6}, 0x7);
  target->Add(MakeWith(16, 2, {10, 30, 40, 60}, 0x5));
  EXPECT_THAT(Values(*target), ElementsAre(11, 2, 33, 44, 5, 66));

  // Stereo into 5.1: only the front pair changes.
  auto surround = MakeWith(32, 6, std::vector<std::int32_t>(12, 1), kFiveOne);
  // Front pair of frame 0: 1 - 1 = 0 and 1 - 2 = -1. Frame 1: 1 - 3 = -2 and 1 - 4 = -3. The other
  // four channels stay 1.
  surround->Subtract(MakeWith(32, 2, {1, 2, 3, 4}, kStereo));
  EXPECT_THAT(Values(*surround), ElementsAre(0, -1, 1, 1, 1, 1, -2, -3, 1, 1, 1, 1));
}

// Only the partner's 100 frames are summed into the 1024-frame target. Frames 100 and later keep
// 0.
TEST(KVAudioBufferArithmetic, ShorterPartnerChangesItsFramesOnly) {
  auto target = Make(16, 2, 1024);
  auto partner = Make(16, 2, 100);
  partner->SetValue(5);
  target->Add(partner);
  for (std::uint32_t i : {0u, 99u}) EXPECT_EQ(target->GetSample(i, 1), 5);
  for (std::uint32_t i : {100u, 1023u}) EXPECT_EQ(target->GetSample(i, 0), 0);
  // Read back, frames 0 to 99 of the target hold 5, so the partner's 5 becomes 10 in every frame.
  partner->Add(target);  // the longer partner is read over the shorter length
  EXPECT_TRUE(partner->IsEqualToValue(10));
}

// The message names the partner's width. A null partner raises EAssertionFailed rather than a
// range error.
TEST(KVAudioBufferArithmetic, PartnerOfAnotherWidthIsRefused) {
  auto buffer = MakeWith(16, 1, {1});
  ExpectRangeError([&] { buffer->Add(MakeWith(8, 1, {1})); }, "Sample width mismatch = 8");
  EXPECT_THROW(buffer->Add(nullptr), EAssertionFailed);
  // Adding the buffer to itself doubles each sample: 1 becomes 2.
  buffer->Add(buffer);  // itself
  EXPECT_THAT(Values(*buffer), ElementsAre(2));
}

// ---------------------------------------------------------------------------------------------
// CopyTo

TEST(KVAudioBufferCopy, StereoIntoFiveOneFillsTheOtherChannelsWithZero) {
  auto stereo = MakeWith(16, 2, {1, 2, 3, 4, 5, 6});
  auto surround = Make(16, 6, 4, kFiveOne);
  surround->SetValue(9);
  stereo->CopyTo(1, surround, 2, 2);
  EXPECT_THAT(Values(*surround), ElementsAre(9, 9, 9, 9, 9, 9,  //
                                             9, 9, 9, 9, 9, 9,  //
                                             3, 4, 0, 0, 0, 0,  //
                                             5, 6, 0, 0, 0, 0));
}

// The unmatched 8-bit channel gets a raw 0, not silence 127.
TEST(KVAudioBufferCopy, MonoIntoStereoSilencesTheRightChannel) {
  auto mono = MakeWith(8, 1, {200, 50});
  auto stereo = Make(8, 2, 2);
  stereo->SetValue(3);
  mono->CopyTo(0, stereo, 0, 2);
  EXPECT_THAT(Values(*stereo), ElementsAre(200, 0, 50, 0));  // raw 0 in 8 bits
}

TEST(KVAudioBufferCopy, MatchingStopsAtTheChannelCount) {
  // Two channels whose mask names three speakers: the third has no samples to read.
  std::vector<std::int16_t> samples = {1, 2, 3, 4};
  // Built from caller memory holding two 16-bit channels, with mask 0x7.
  auto source = TKVAudioBuffer::CreateDataEx(samples.data(), 44100, 16, 2, 2, 0x7);
  auto target = MakeWith(16, 3, {7, 7, 7, 7, 7, 7}, 0x7);
  source->CopyTo(0, target, 0, 2);
  EXPECT_THAT(Values(*target), ElementsAre(1, 2, 0, 3, 4, 0));
  auto sum = MakeWith(16, 3, {7, 7, 7, 7, 7, 7}, 0x7);
  // Add leaves the third channel at 7, whereas the copy above wrote 0 there.
  sum->Add(source);
  EXPECT_THAT(Values(*sum), ElementsAre(8, 9, 7, 10, 11, 7));
}

// The extremes map to extremes, and the 24-, 16- and 8-bit rows show each case. 16 to 32 sends 1
// to 65538. 24 to 16 and 32 to 16 send the lowest value to -32767, and small values drop to 0.
// 8-bit sources are raw bytes: 127 becomes 0 in 24 bits but -129 in 16 bits.
TEST(KVAudioBufferCopy, WidthConversionsScaleFullScaleAndSaturate) {
  const struct {
    std::int32_t From;
    std::int32_t To;
    std::vector<std::int32_t> Before;
    std::vector<std::int32_t> After;
  } cases[] = {
      {16, 24, {32767, 0, -32767, -32768}, {8388607, 0, -8388607, -8388608}},
      {8, 24, {127, 255, 0, 1}, {0, 8388607, -8388607, -8322554}},
      {16, 32, {32767, -32768, 1, -1}, {kInt32Max, kInt32Min, 65538, -65538}},
      {24, 32, {8388607, -8388608, 1, 0}, {kInt32Max, kInt32Min, 256, 0}},
      {24, 16, {8388607, -8388608, 256, -255}, {32767, -32767, 0, 0}},
      {32, 16, {kInt32Max, kInt32Min, 65540, 0}, {32767, -32767, 1, 0}},
      {32, 24, {kInt32Max, kInt32Min, 1024, 0}, {8388607, -8388607, 3, 0}},
      {24, 8, {8388607, -8388608, 0, 66053}, {254, 0, 127, 128}},
      {8, 16, {0, 255, 128, 127}, {-32768, 32767, 128, -129}},
      {16, 8, {-32768, 32767, 0, 128}, {0, 255, 128, 128}},
      {8, 32, {0, 255, 1, 254}, {kInt32Min, kInt32Max, -2130640639, 2130640638}},
      {32, 8, {kInt32Min, kInt32Max, 0, -1}, {0, 255, 128, 127}},
      {24, 24, {-1, 8388607, 5, -5}, {-1, 8388607, 5, -5}},
  };
  for (const auto& c : cases) {
    auto source = MakeWith(c.From, 2, c.Before);
    auto target = Make(c.To, 2, 2);
    source->CopyTo(0, target, 0, 2);
    EXPECT_EQ(Values(*target), c.After) << c.From << " -> " << c.To;
  }
}

// The reported value is the first frame past the end: 8 + 3 runs past frame 9 and reports 10, and
// the target's 2 + 3 reports 4. A start past the end fails even with count 0. The huge start is
// reported as itself rather than wrapping.
TEST(KVAudioBufferCopy, RangesAreCheckedAgainstBothBuffers) {
  auto source = Make(16, 2, 10);
  auto target = Make(24, 2, 4);
  ExpectRangeError([&] { source->CopyTo(8, target, 0, 3); }, "Index out of range = 10");
  ExpectRangeError([&] { source->CopyTo(12, target, 0, 0); }, "Index out of range = 12");
  ExpectRangeError([&] { source->CopyTo(0, target, 2, 3); }, "Index out of range = 4");
  ExpectRangeError([&] { source->CopyTo(0xFFFFFFFFu, target, 0, 2); },
                   "Index out of range = 4294967295");
  EXPECT_THROW(source->CopyTo(0, nullptr, 0, 1), EAssertionFailed);
  // None of the failed calls wrote anything, so the target is still all zero.
  EXPECT_THAT(Bytes(*target), Each(0));
}

// The result 1, 1, 2, 3, 4 shows the copy behaves as if the source were read before the target is
// written, like memmove.
TEST(KVAudioBufferCopy, OverlappingCopyWithinOneBufferReadsTheOldFrames) {
  auto buffer = MakeWith(16, 1, {1, 2, 3, 4, 5});
  buffer->CopyTo(0, buffer, 1, 4);
  EXPECT_THAT(Values(*buffer), ElementsAre(1, 1, 2, 3, 4));
}

// For this kind of target, start and count are in bytes. The samples are stored as 02 01 04 03.
// Bytes 1 to 3 are 01 04 03, and the target's last byte stays 0.
TEST(KVAudioBufferCopy, IntoAnotherBufferKindCopiesSampleBytes) {
  auto buffer = MakeWith(16, 1, {0x0102, 0x0304});
  auto bytes = TNXLinearMemoryBuffer::CreateSize(4);
  buffer->CopyTo(1, bytes, 0, 3);
  EXPECT_THAT(std::vector<std::uint8_t>(bytes->ByteRead(), bytes->ByteRead() + 4),
              ElementsAre(0x01, 0x04, 0x03, 0x00));
}

// ---------------------------------------------------------------------------------------------
// One channel into an integer or real buffer

TEST(KVAudioBufferExtract, ChannelBecomesUnscaledValues) {
  const struct {
    std::int32_t Bits;
    std::vector<std::int32_t> Samples;  // stereo; channel 1 is extracted
    std::vector<std::int32_t> Values;
  } cases[] = {
      {8, {1, 0, 1, 127, 1, 255}, {-127, 0, 128}},
      {16, {0, -32768, 0, 32767, 0, 5}, {-32768, 32767, 5}},
      {24, {0, -8388608, 0, 8388607, 0, -2}, {-8388608, 8388607, -2}},
      {32, {0, kInt32Min, 0, kInt32Max, 0, 7}, {kInt32Min, kInt32Max, 7}},
  };
  for (const auto& c : cases) {
    auto buffer = MakeWith(c.Bits, 2, c.Samples);
    auto integers = buffer->ChannelToIntegerBuffer(1);
    auto reals = buffer->ChannelToRealBuffer(1);
    ASSERT_NE(integers, nullptr);
    ASSERT_NE(reals, nullptr);
    EXPECT_EQ(std::vector<std::int32_t>(integers->Read(), integers->Read() + integers->GetSize()),
              c.Values)
        << c.Bits;
    EXPECT_EQ(std::vector<double>(reals->Read(), reals->Read() + reals->GetSize()),
              std::vector<double>(c.Values.begin(), c.Values.end()))
        << c.Bits;
  }
  // A zero-frame buffer yields an empty buffer, not null.
  EXPECT_EQ(Make(16, 2, 0)->ChannelToRealBuffer(0)->GetSize(), 0u);
  EXPECT_EQ(Make(16, 2, 0)->ChannelToIntegerBuffer(1)->GetSize(), 0u);
  ExpectRangeError([] { Make(16, 2, 4)->ChannelToRealBuffer(2); }, "Channel out of range = 2");
  ExpectRangeError([] { Make(8, 1, 4)->ChannelToIntegerBuffer(1); }, "Channel out of range = 1");
}

// ---------------------------------------------------------------------------------------------
// No access leaves the block: random formats and masks (run under AddressSanitizer).

TEST(KVAudioBufferBounds, RandomFormatsAndMasksStayInsideTheirBlocks) {
  // The fixed seed makes every round repeatable.
  std::mt19937 random(20261212);
  const auto pick = [&random](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
  };
  const auto randomBuffer = [&](std::int32_t bits) {
    const auto channels = static_cast<std::int32_t>(pick(1, 32));
    const std::uint32_t frames = pick(0, 40);
    // Masks with more, fewer or higher bits than channels, stored as given.
    const std::uint32_t mask = pick(0, 3) == 0 ? 0 : static_cast<std::uint32_t>(random());
    // Sized by container width, KVContainerBits, so odd widths get whole-container storage.
    std::vector<std::uint8_t> data(std::size_t{frames} * channels * KVContainerBits(bits) / 8);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    const std::uint8_t dummy = 0;
    // An empty vector may have no data pointer, so a one-byte dummy is passed for zero frames.
    return TKVAudioBuffer::CreateDataEx(data.empty() ? &dummy : data.data(), 8000, bits, channels,
                                        frames, mask);
  };
  for (int round = 0; round < 400; ++round) {
    const auto bits = static_cast<std::int32_t>(pick(1, 32));
    auto buffer = randomBuffer(bits);
    auto partner = randomBuffer(bits);
    // `other` usually has a different width, so its CopyTo calls exercise conversion.
    auto other = randomBuffer(static_cast<std::int32_t>(pick(1, 32)));
    auto holder = TKVAudioBuffer::CreateCopy(buffer);  // every write goes through copy-on-write
    buffer->Add(partner);
    buffer->Multiply(partner);
    partner->Subtract(buffer);
    buffer->ScaleBy(0.75);
    buffer->AddValue(3);
    // Channels are at least 1, so GetChannels() - 1 cannot wrap.
    const std::uint32_t channel = pick(0, buffer->GetChannels() - 1);
    buffer->MultiplyChannelValue(channel, -2);
    buffer->SetChannelValue(channel, 1);
    buffer->IsChannelEqualToValue(channel, 1);
    EXPECT_EQ(buffer->ChannelToRealBuffer(channel)->GetSize(), buffer->GetSize());
    EXPECT_EQ(buffer->ChannelToIntegerBuffer(channel)->GetSize(), buffer->GetSize());
    const std::uint32_t count = std::min(buffer->GetSize(), other->GetSize());
    // The span fits both buffers, and each start is at most size minus span, so every copy stays
    // in range.
    const std::uint32_t span = pick(0, count);
    buffer->CopyTo(pick(0, buffer->GetSize() - span), other, pick(0, other->GetSize() - span),
                   span);
    other->CopyTo(0, buffer, 0, std::min(count, pick(0, 5)));
    // Resize to 1 to 50 frames, with a random flag, before the final fills.
    buffer->Resize(pick(1, 50), pick(0, 1) == 1);
    buffer->SetValue(-1);
    buffer->Zero();
    // After Zero, a buffer reporting width 8 reads 127, and every other width reads 0.
    EXPECT_TRUE(buffer->IsEqualToValue(buffer->GetSampleBitWidth() == 8 ? 127 : 0));
  }
}

}  // namespace
