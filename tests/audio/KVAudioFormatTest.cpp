/*
 * Tests the audio format classes through their public setters and the wave header they keep. The
 * header is checked byte for byte against the default, and through its derived fields after
 * out-of-range bits and channel counts. Other tests count change notifications, which fire only
 * when a stored value really changes, and check that the format survives a form write and read and
 * an Assign.
 */
#include "KVAudioFormat.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ClassRegistry.h"
#include "Form.h"

namespace {

// The header fields that the format derives, read through the header.
struct THeaderFields {
  unsigned Channels, ValidBits, ContainerBits, BlockAlign, BytesPerSecond;
  friend bool operator==(const THeaderFields&, const THeaderFields&) = default;
};

// Collects the five values the format derives into one struct, so a case compares them all with
// the defaulted equality.
THeaderFields Fields(const TKVAudioFormatBasic& format) {
  const TKVWaveFormatExtensible& header = *format.GetWaveFormat();
  return {header.Format.nChannels, header.Samples.wValidBitsPerSample, header.Format.wBitsPerSample,
          header.Format.nBlockAlign, header.Format.nAvgBytesPerSec};
}

}  // namespace

TEST(AudioFormat, ANewFormatHoldsTheDefaultHeader) {
  TKVAudioFormat format;
  // tag FFFE, 2 channels, 11025 Hz, 44100 bytes/s, align 4, 16 bits, cbSize 22, 16 valid bits,
  // mask 3, PCM sub-format.
  const std::uint8_t expected[40] = {
      0xFE, 0xFF, 2, 0, 0x11, 0x2B, 0, 0, 0x44, 0xAC, 0, 0,    4, 0, 16,   0, 22,   0,    16,  0, 3,
      0,    0,    0, 1, 0,    0,    0, 0, 0,    0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  EXPECT_EQ(std::memcmp(format.GetWaveFormat(), expected, sizeof expected), 0);
  EXPECT_EQ(format.GetBufferSize(), 1024u);
  EXPECT_EQ(format.GetChannelMask(), (TKVSpeakers{spFrontLeft, spFrontRight}));
}

TEST(AudioFormat, BitsAndChannelsAreClampedOnTheirSixteenBitFields) {
  struct TCase {
    std::uint32_t Bits, Channels;
    THeaderFields Expected;
  };
  // Values are first cut to 16 bits and then clamped: 65537 channels become 1 and 65560 bits
  // become 24. Block align is channels times container bytes, and the byte rate is block align
  // times 11025. For 24 bits in stereo that gives 2 × 3 = 6 and 6 × 11025 = 66150.
  for (const TCase& c : std::vector<TCase>{
           {12, 2, {2, 12, 16, 4, 44100}},
           {24, 2, {2, 24, 24, 6, 66150}},
           {0, 0, {1, 1, 8, 1, 11025}},
           {40, 33, {32, 32, 32, 128, 1411200}},
           {16, 65537, {1, 16, 16, 2, 22050}},
           {65560, 1, {1, 24, 24, 3, 33075}},
       }) {
    TKVAudioFormatBasic format;
    format.SetBits(c.Bits);
    format.SetCountChannels(c.Channels);
    EXPECT_EQ(Fields(format), c.Expected) << c.Bits << " bits, " << c.Channels << " channels";
    EXPECT_EQ(format.GetChannelMask().Mask(), 3u);  // not derived from the channel count
  }
}

TEST(AudioFormat, OnlyRealChangesNotifyAndSampleRateUpdatesTheByteRate) {
  int changes = 0;
  // The callback only counts, so the test can tell real changes from setters that leave the value
  // as it was.
  TKVOptionalAudioFormat format([&] { ++changes; });
  format.SetCountChannels(2);
  format.SetBits(16);
  format.SetSampleRate(11025);
  format.SetChannelMask({spFrontLeft, spFrontRight});
  format.SetBufferSize(1024);
  format.SetEnabled(false);
  // 65538 cut to 16 bits is 2, the stored count, so nothing changes.
  format.SetCountChannels(65538);  // taken as 2
  EXPECT_EQ(changes, 0);
  format.SetSampleRate(44100);
  // The byte rate follows the rate change: 44100 × block align 4.
  EXPECT_EQ(format.GetWaveFormat()->Format.nAvgBytesPerSec, 176400u);
  format.SetBufferSize(0);
  // A buffer size of 0 is stored as 1, and that counts as a change.
  EXPECT_EQ(format.GetBufferSize(), 1u);
  format.SetChannelMask({spFrontCenter});
  EXPECT_EQ(format.GetWaveFormat()->dwChannelMask, 4u);
  format.SetEnabled(true);
  // Sample rate, buffer size, channel mask and enabled each changed once; the earlier calls
  // changed nothing.
  EXPECT_EQ(changes, 4);
}

namespace {

class TFormatHost : public TLockComponent {
 public:
  explicit TFormatHost(TLockComponent* owner) : TLockComponent(owner) {}
  // The class info publishes the format as the object property "AudioFormat", which is how
  // WriteForm and CreateForm reach it.
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info =
        TClassBuilder<TFormatHost>("TFormatHost", TLockComponent::StaticClassInfo())
            .Object("AudioFormat", &TFormatHost::GetAudioFormat)
            .Build();
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  TKVOptionalAudioFormat* GetAudioFormat() { return &FAudioFormat; }

 private:
  // The format shares the host's FLock and gets an empty change callback.
  TKVOptionalAudioFormat FAudioFormat{FLock, {}};
};

}  // namespace

TEST(AudioFormat, EveryStoredPropertySurvivesAFormRoundTripAndAssign) {
  RegisterClass(TFormatHost::StaticClassInfo());
  TFormatHost host(nullptr);
  host.SetName("Host");
  // A format that still holds its defaults writes no properties.
  EXPECT_EQ(WriteForm(host), "object Host: TFormatHost {\n}\n");
  TKVOptionalAudioFormat& format = *host.GetAudioFormat();
  format.SetCountChannels(6);
  format.SetBits(20);
  format.SetSampleRate(48000);
  format.SetChannelMask(
      {spFrontLeft, spFrontRight, spFrontCenter, spSubwoofer, spSideLeft, spSideRight});
  format.SetBufferSize(512);
  format.SetEnabled(true);
  const std::string text = WriteForm(host);

  std::unique_ptr<TLockComponent> root = CreateForm(text);
  const TKVOptionalAudioFormat& read = *static_cast<TFormatHost&>(*root).GetAudioFormat();
  EXPECT_EQ(std::memcmp(read.GetWaveFormat(), format.GetWaveFormat(), 40), 0);
  EXPECT_EQ(read.GetBufferSize(), 512u);
  EXPECT_TRUE(read.GetEnabled());
  // Writing the form read back gives the same text, so no property is lost or added.
  EXPECT_EQ(WriteForm(*root), text);

  TKVOptionalAudioFormat assigned;
  // Assign copies the header and the buffer size into a format that has no host.
  assigned.Assign(format);
  EXPECT_EQ(std::memcmp(assigned.GetWaveFormat(), format.GetWaveFormat(), 40), 0);
  EXPECT_EQ(assigned.GetBufferSize(), 512u);
}
