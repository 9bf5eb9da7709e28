// The wave-format headers that audio devices, audio files and audio buffers share, laid out
// byte for byte as they are stored in wave files and at the start of every audio buffer's block:
// WAVEFORMATEX (18 bytes) and WAVEFORMATEXTENSIBLE (40 bytes), little-endian, packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Guid.h"

#pragma pack(push, 1)

struct WAVEFORMATEX {
  std::uint16_t wFormatTag;
  std::uint16_t nChannels;
  std::uint32_t nSamplesPerSec;
  std::uint32_t nAvgBytesPerSec;
  std::uint16_t nBlockAlign;
  std::uint16_t wBitsPerSample;
  std::uint16_t cbSize;  // bytes of format-specific data that follow this header
};

struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  union {
    std::uint16_t wValidBitsPerSample;
    std::uint16_t wSamplesPerBlock;
    std::uint16_t wReserved;
  } Samples;
  std::uint32_t dwChannelMask;
  TGUID SubFormat;
};

#pragma pack(pop)

static_assert(sizeof(TGUID) == 16);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);
static_assert(offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20);
static_assert(offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24);

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// cbSize of an extensible header: the 22 bytes after WAVEFORMATEX.
inline constexpr std::uint16_t kWaveFormatExtensibleExtraBytes = 22;

// KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00AA00389B71.
inline constexpr TGUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
