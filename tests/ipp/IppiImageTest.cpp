// Image kernels over rows with byte steps, including one-pixel columns of interleaved frames at
// odd byte offsets (the audio buffers' channel columns).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ippi.h"

namespace {

// Reads or writes a 16-bit value at any byte offset.
Ipp16s ShortAt(const std::vector<Ipp8u>& bytes, std::size_t offset) {
  Ipp16s value;
  // memcpy reads the two bytes at any offset, odd ones included, without an Ipp16s access through
  // a misaligned pointer; the value is in host byte order, as the kernels store it.
  std::memcpy(&value, bytes.data() + offset, 2);
  return value;
}
void PutShort(std::vector<Ipp8u>& bytes, std::size_t offset, Ipp16s value) {
  std::memcpy(bytes.data() + offset, &value, 2);
}

// Three interleaved 24-bit channels: frames of 9 bytes; channel 1 starts at byte 3 (odd address
// for its 16-bit part when the frame index is odd).
TEST(IppiImage, ColumnsAtAnyByteStepAndOffset) {
  const int frames = 4;
  const int step = 9;
  std::vector<Ipp8u> source(frames * step, 0);
  // Channel 1's first two bytes get 1000, 2000, 3000 and 4000 at byte offsets 3, 12, 21 and 30, so
  // rows alternate between odd and even addresses. Its third byte and the other channels stay 0.
  for (int f = 0; f < frames; ++f) PutShort(source, f * step + 3, Ipp16s(1000 * (f + 1)));
  // 0xEE marks every byte the kernels must leave alone.
  std::vector<Ipp8u> destination(frames * step, 0xEE);
  const IppiSize column{1, frames};
  // Width 1 and a step of 9 make each row a single Ipp16s, 9 bytes after the last. Both pointers
  // start at byte 3, so source and destination rows line up.
  ASSERT_EQ(ippiCopy_16s_C1R(reinterpret_cast<const Ipp16s*>(source.data() + 3), step,
                             reinterpret_cast<Ipp16s*>(destination.data() + 3), step, column),
            ippStsNoErr);
  for (int f = 0; f < frames; ++f) {
    EXPECT_EQ(ShortAt(destination, f * step + 3), 1000 * (f + 1));
    EXPECT_EQ(destination[f * step + 5], 0xEE);  // the third byte is another copy's job
    EXPECT_EQ(destination[f * step], 0xEE);      // other channels untouched
  }
  // These are channel 2's first two bytes, at offset 6 of each frame. For frame 2 that is byte 24,
  // right after channel 1's third byte, so the next check shows that the neighbouring column kept
  // its 3000.
  ippiSet_16s_C1R(-7, reinterpret_cast<Ipp16s*>(destination.data() + 6), step, column);
  EXPECT_EQ(ShortAt(destination, 2 * step + 6), -7);
  EXPECT_EQ(ShortAt(destination, 2 * step + 3), 3000);
}

TEST(IppiImage, SixteenBitImageArithmeticSaturatesAndDivides) {
  // A 3 x 2 image of Ipp16s with a 6-byte step. The in-place forms compute image op other, element
  // by element, and clamp results outside the Ipp16s range.
  std::vector<Ipp16s> image{30000, -30000, 7, 9, 100, 0};
  const std::vector<Ipp16s> other{10000, 10000, 2, 0, -3, 0};
  const IppiSize roi{3, 2};
  const int step = 3 * sizeof(Ipp16s);
  std::vector<Ipp16s> sum = image;
  ippiAdd_16s_C1IRSfs(other.data(), step, sum.data(), step, roi, 0);
  // 30000 + 10000 = 40000 clamps to 32767, -30000 + 10000 = -20000, and 100 + -3 = 97.
  EXPECT_EQ(sum, (std::vector<Ipp16s>{32767, -20000, 9, 9, 97, 0}));
  std::vector<Ipp16s> difference = image;
  ippiSub_16s_C1IRSfs(other.data(), step, difference.data(), step, roi, 0);
  // The in-place difference is image minus other: -30000 - 10000 = -40000 clamps to -32768, and
  // 100 - -3 = 103.
  EXPECT_EQ(difference, (std::vector<Ipp16s>{20000, -32768, 5, 9, 103, 0}));
  std::vector<Ipp16s> product = image;
  // Scale factor 1 halves each product: 100 * -3 = -300 gives -150, and 30000 * 10000 / 2 still
  // lies far outside the range and clamps.
  ippiMul_16s_C1IRSfs(other.data(), step, product.data(), step, roi, 1);
  EXPECT_EQ(product,
            (std::vector<Ipp16s>{32767, -32768, 7, 0, -150, 0}));  // 7 halves to even... 14/2
  std::vector<Ipp16s> quotient = image;
  // A zero divisor is only a warning status. Every element is still written: 9 / 0 clamps to 32767
  // by the dividend's sign, and 0 / 0 gives 0.
  EXPECT_EQ(ippiDiv_16s_C1IRSfs(other.data(), step, quotient.data(), step, roi, 0),
            ippStsDivByZero);
  EXPECT_EQ(quotient, (std::vector<Ipp16s>{3, -3, 4, 32767, -33, 0}));  // 3.5 -> 4, -33.3 -> -33
}

TEST(IppiImage, ConstantFormsInPlaceAndFromSourceOverAColumn) {
  std::vector<Ipp8u> frames{10, 1, 250, 2, 127, 3};  // column 0 of two-byte frames
  const IppiSize column{1, 3};
  std::vector<Ipp8u> out(6, 0);
  // Step 2 with width 1 touches only the even bytes, so the odd bytes belong to no pixel and stay
  // as they are. Here 250 + 10 = 260 clamps to 255.
  ippiAddC_8u_C1RSfs(frames.data(), 2, 10, out.data(), 2, column, 0);
  EXPECT_EQ(out, (std::vector<Ipp8u>{20, 0, 255, 0, 137, 0}));
  // In place, 10 - 20 clamps to 0.
  ippiSubC_8u_C1IRSfs(20, frames.data(), 2, column, 0);
  EXPECT_EQ(frames, (std::vector<Ipp8u>{0, 1, 230, 2, 107, 3}));
  // 230 * 2 = 460 clamps to 255, and 107 * 2 = 214.
  ippiMulC_8u_C1IRSfs(2, frames.data(), 2, column, 0);
  EXPECT_EQ(frames, (std::vector<Ipp8u>{0, 1, 255, 2, 214, 3}));
  ippiDivC_8u_C1IRSfs(4, frames.data(), 2, column, 0);
  EXPECT_EQ(frames, (std::vector<Ipp8u>{0, 1, 64, 2, 54, 3}));  // 63.75 -> 64, 53.5 -> 54
  // A zero constant divisor is an error status, unlike the warning of the vector division above.
  EXPECT_EQ(ippiDivC_8u_C1IRSfs(0, frames.data(), 2, column, 0), ippStsDivByZeroErr);
  std::vector<Ipp16s> shorts{-32000, 5, 1000, 6};
  std::vector<Ipp16s> shortsOut(4, 0);
  // The 4-byte step picks elements 0 and 2 of the shorts. -32000 - 1000 = -33000 clamps to -32768,
  // and the skipped output elements stay 0.
  ippiSubC_16s_C1RSfs(shorts.data(), 4, 1000, shortsOut.data(), 4, IppiSize{1, 2}, 0);
  EXPECT_EQ(shortsOut, (std::vector<Ipp16s>{-32768, 0, 0, 0}));
  // -32000 * -3 = 96000 clamps to 32767, and 1000 * -3 = -3000.
  ippiMulC_16s_C1IRSfs(-3, shorts.data(), 4, IppiSize{1, 2}, 0);
  ippiDivC_16s_C1RSfs(shorts.data(), 4, 7, shortsOut.data(), 4, IppiSize{1, 2}, 0);
  EXPECT_EQ(shorts, (std::vector<Ipp16s>{32767, 5, -3000, 6}));
  EXPECT_EQ(shortsOut, (std::vector<Ipp16s>{4681, 0, -429, 0}));  // 4681.0, -428.57
  // Scale factor 1 halves after adding: (32767 + 1) / 2 = 16384, and (-3000 + 1) / 2 rounds half
  // to even.
  ippiAddC_16s_C1IRSfs(1, shorts.data(), 4, IppiSize{1, 2}, 1);
  EXPECT_EQ(shorts, (std::vector<Ipp16s>{16384, 5, -1500, 6}));  // 16384, -1499.5 -> -1500
}

TEST(IppiImage, SetAndCopyRegions) {
  std::vector<Ipp32s> image(12, 0);
  // A 16-byte step makes rows of 4 Ipp32s. Starting at element 1, the 2 x 3 region covers columns
  // 1 and 2 of all three rows.
  ippiSet_32s_C1R(9, image.data() + 1, 4 * sizeof(Ipp32s), IppiSize{2, 3});
  EXPECT_EQ(image, (std::vector<Ipp32s>{0, 9, 9, 0, 0, 9, 9, 0, 0, 9, 9, 0}));
  std::vector<Ipp32s> copy(12, -1);
  // Only the first 3 elements of rows 0 and 1 are copied, so column 3 and row 2 keep -1.
  ippiCopy_32s_C1R(image.data(), 16, copy.data(), 16, IppiSize{3, 2});
  EXPECT_EQ(copy, (std::vector<Ipp32s>{0, 9, 9, -1, 0, 9, 9, -1, -1, -1, -1, -1}));
  std::vector<Ipp8u> bytes(8, 0);
  // This writes bytes 0 and 4. The copy then repeats them at bytes 2 and 6.
  ippiSet_8u_C1R(5, bytes.data(), 4, IppiSize{1, 2});
  ippiCopy_8u_C1R(bytes.data(), 4, bytes.data() + 2, 4, IppiSize{1, 2});
  EXPECT_EQ(bytes, (std::vector<Ipp8u>{5, 0, 5, 0, 5, 0, 5, 0}));
  const Ipp8u pixel[4] = {1, 2, 3, 4};
  std::vector<Ipp8u> pixels(3 * 4 * 2, 0);
  // With four-channel pixels and a 12-byte step, row 0 covers bytes 4..11 and leaves bytes 12..15
  // as padding; row 1 covers bytes 16..23.
  ippiSet_8u_C4R(pixel, pixels.data() + 4, 12, IppiSize{2, 2});
  EXPECT_EQ(pixels[4], 1);
  EXPECT_EQ(pixels[11], 4);
  EXPECT_EQ(pixels[12], 0);
  EXPECT_EQ(pixels[23], 4);
  // A zero step and a zero width each return their own error status.
  EXPECT_EQ(ippiSet_8u_C1R(1, bytes.data(), 0, IppiSize{1, 1}), ippStsStepErr);
  EXPECT_EQ(ippiSet_8u_C1R(1, bytes.data(), 4, IppiSize{0, 1}), ippStsSizeErr);
}

TEST(IppiImage, ScaleMapsWholeRangesOntoEachOther) {
  const std::vector<Ipp8u> bytes{0, 127, 128, 255};
  std::vector<Ipp16s> shorts(4);
  // Each byte v maps to v * 257 - 32768, which stretches 0..255 over the whole Ipp16s range: 127
  // gives -129 and 128 gives 128. The 8-byte destination step holds one row of 4 shorts.
  ippiScale_8u16s_C1R(bytes.data(), 4, shorts.data(), 8, IppiSize{4, 1});
  EXPECT_EQ(shorts, (std::vector<Ipp16s>{-32768, -129, 128, 32767}));
  std::vector<Ipp32s> ints(4);
  // The 32-bit scale likewise sends 0 and 255 to the Ipp32s limits.
  ippiScale_8u32s_C1R(bytes.data(), 4, ints.data(), 16, IppiSize{4, 1});
  EXPECT_EQ(ints.front(), INT32_MIN);
  EXPECT_EQ(ints.back(), INT32_MAX);
  std::vector<Ipp8u> back(4);
  // Both reverse scales recover the original bytes exactly.
  ippiScale_16s8u_C1R(shorts.data(), 8, back.data(), 4, IppiSize{4, 1}, ippAlgHintFast);
  EXPECT_EQ(back, bytes);
  ippiScale_32s8u_C1R(ints.data(), 16, back.data(), 4, IppiSize{4, 1}, ippAlgHintFast);
  EXPECT_EQ(back, bytes);
  const std::vector<Ipp16s> zero{0};
  ippiScale_16s8u_C1R(zero.data(), 2, back.data(), 1, IppiSize{1, 1}, ippAlgHintAccurate);
  EXPECT_EQ(back[0], 128);  // 32768 * 255 / 65535 = 127.5 -> 128 (even)
}

TEST(IppiImage, AlphaOverComposesInPlaceOnTheSecondSource) {
  // Opaque, transparent and half-transparent pictures over an opaque background.
  const std::vector<Ipp8u> picture{200, 100, 0, 255, 50, 60, 70, 0, 255, 0, 0, 128};
  // Each pixel is RGBA with alpha last. The picture's alphas are 255, 0 and 128, and the
  // background is opaque.
  std::vector<Ipp8u> background{10, 20, 30, 255, 10, 20, 30, 255, 0, 0, 255, 255};
  // Passing the background as both the second source and the destination composes in place. For
  // the half-transparent third pixel, red comes out 255 * 128 / 255 = 128 and blue 255 * 127 / 255
  // = 127.
  ASSERT_EQ(ippiAlphaComp_8u_AC4R(picture.data(), 12, background.data(), 12, background.data(), 12,
                                  IppiSize{3, 1}, ippAlphaOver),
            ippStsNoErr);
  EXPECT_EQ(background, (std::vector<Ipp8u>{200, 100, 0, 255, 10, 20, 30, 255, 128, 0, 127, 255}));
  // A zero-width region returns a size error.
  EXPECT_EQ(ippiAlphaComp_8u_AC4R(picture.data(), 12, background.data(), 12, background.data(), 12,
                                  IppiSize{0, 1}, ippAlphaOver),
            ippStsSizeErr);
}

TEST(IppiImage, ResizeCenterShowsTheVisibleWindowAcrossTheDestination) {
  // A 4 x 2 source of pixels numbered 0..7 (the number in every byte).
  std::vector<Ipp8u> source(4 * 2 * 4);
  for (int i = 0; i < 8; ++i) std::memset(source.data() + 4 * i, i, 4);
  // Columns 1..2 of both rows, magnified 3 times horizontally and 2 times vertically.
  const double xStart = 1, xSpan = 2, yStart = 0, ySpan = 2;
  std::vector<Ipp8u> destination(6 * 4 * 4, 0xFF);
  // The centre is the window's middle plus 0.5, here (2.5, 1.5). By the formula traced in the next
  // test, the x origin is 2.5 - 0.5 - 6 / 2 / 3 = 1, so destination columns 0..2 read source
  // column 1 and columns 3..5 read column 2. The y origin is 0, so rows 0..1 read source row 0 and
  // rows 2..3 read source row 1.
  ASSERT_EQ(
      ippiResizeCenter_8u_C4R(source.data(), IppiSize{4, 2}, 16, IppiRect{0, 0, 4, 2},
                              destination.data(), 24, IppiSize{6, 4}, 3.0, 2.0,
                              xStart + xSpan / 2 + 0.5, yStart + ySpan / 2 + 0.5, IPPI_INTER_NN),
      ippStsNoErr);
  const int expected[4][6] = {
      {1, 1, 1, 2, 2, 2}, {1, 1, 1, 2, 2, 2}, {5, 5, 5, 6, 6, 6}, {5, 5, 5, 6, 6, 6}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(destination[y * 24 + 4 * x], expected[y][x]) << x << "," << y;
  // A window reaching past the source leaves those destination pixels unchanged.
  std::vector<Ipp8u> clipped(2 * 4, 0xAB);
  // With factor 1 and centre 4.5 the x origin is 3. Destination pixel 0 reads source column 3, and
  // pixel 1 would read column 4, outside the 4-wide region.
  ippiResizeCenter_8u_C4R(source.data(), IppiSize{4, 2}, 16, IppiRect{0, 0, 4, 2}, clipped.data(),
                          8, IppiSize{2, 1}, 1.0, 1.0, 4.5, 0.5, IPPI_INTER_NN);
  EXPECT_EQ(clipped[0], 3);
  EXPECT_EQ(clipped[4], 0xAB);
}

// The resize against the formula in its header, pixel by pixel: magnified, equal, shrunk a
// little (the display's case) and a lot, windows reaching past the source, a source region
// inside the image, and rows and pixels at byte offsets that are not multiples of 4; then the
// same scale again over other source regions (a ring's two parts), and after other scales.
TEST(IppiImage, ResizeCenterMatchesItsFormulaPixelByPixel) {
  // Each case holds the source and destination sizes, the byte offset of the destination start,
  // the source region, and the factors and centre passed to the resize.
  struct TCase {
    int srcW, srcH, dstW, dstH, offset;
    IppiRect roi;
    double xFactor, yFactor, xCenter, yCenter;
  };
  const TCase cases[] = {
      {40, 30, 123, 91, 0, {0, 0, 40, 30}, 3.0, 3.0, 20.5, 15.5},
      {64, 48, 64, 48, 1, {0, 0, 64, 48}, 1.0, 1.0, 32.5, 23.5},
      {192, 102, 180, 99, 3, {0, 0, 192, 102}, 180 / 191.0, 99 / 101.0, 96.0, 51.0},
      {192, 102, 60, 40, 2, {0, 0, 192, 102}, 60 / 192.0, 40 / 102.0, 96.5, 51.5},
      {50, 20, 70, 33, 0, {0, 0, 50, 20}, 1.7, 2.2, 41.25, 3.5},
      {50, 20, 70, 33, 1, {7, 3, 30, 12}, 0.8, 1.3, 25.0, 10.0},
      {50, 20, 70, 33, 1, {0, 0, 50, 20}, 0.8, 1.3, 25.0, 10.0},
      {50, 20, 70, 33, 0, {37, 0, 13, 20}, 0.8, 1.3, 25.0, 10.0},
      {192, 102, 180, 99, 0, {100, 0, 92, 102}, 180 / 191.0, 99 / 101.0, 96.0, 51.0},
      {40, 30, 123, 91, 2, {0, 29, 40, 1}, 3.0, 3.0, 20.5, 15.5},
      // Two resizes of new scales take every kept table; the third finds its columns' table kept
      // where its rows' new table goes.
      {50, 20, 37, 29, 0, {0, 0, 50, 20}, 0.9, 1.1, 20.0, 9.0},
      {50, 20, 41, 31, 0, {0, 0, 50, 20}, 0.95, 1.2, 21.0, 9.5},
      {50, 20, 37, 33, 0, {0, 0, 50, 20}, 0.9, 1.7, 20.0, 9.0},
  };
  for (const TCase& c : cases) {
    // The steps are padded. The destination's 4 * width + 5 moves each row's start by an odd
    // number of bytes, so most rows begin at offsets that are not multiples of 4.
    const int srcStep = 4 * c.srcW + 4, dstStep = 4 * c.dstW + 5;
    std::vector<Ipp8u> source(std::size_t(srcStep) * c.srcH);
    // The byte pattern differs between neighbouring pixels, so reading the wrong source pixel
    // changes the result.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = Ipp8u(i * 7 + i / 251);
    // 8 spare bytes cover start offsets of up to 3. 0x5A marks the bytes the resize must leave
    // alone.
    std::vector<Ipp8u> destination(std::size_t(dstStep) * c.dstH + 8, 0x5A);
    const std::vector<Ipp8u> before = destination;
    ASSERT_EQ(ippiResizeCenter_8u_C4R(source.data(), {c.srcW, c.srcH}, srcStep, c.roi,
                                      destination.data() + c.offset, dstStep, {c.dstW, c.dstH},
                                      c.xFactor, c.yFactor, c.xCenter, c.yCenter, IPPI_INTER_NN),
              ippStsNoErr);
    // This is the reference formula. The destination's left edge lies half the destination width,
    // in source units, before the centre, less 0.5. Each destination pixel then samples the source
    // pixel under its own centre, rounded down.
    const double xOrigin = c.xCenter - 0.5 - c.dstW / 2.0 / c.xFactor;
    const double yOrigin = c.yCenter - 0.5 - c.dstH / 2.0 / c.yFactor;
    std::vector<Ipp8u> expected = before;
    for (int y = 0; y < c.dstH; ++y) {
      const double sy = std::floor(yOrigin + (y + 0.5) / c.yFactor);
      // Rows and columns that map outside the source region are skipped, so the expected bytes
      // keep 0x5A there.
      if (!(sy >= c.roi.y && sy < c.roi.y + c.roi.height)) continue;
      for (int x = 0; x < c.dstW; ++x) {
        const double sx = std::floor(xOrigin + (x + 0.5) / c.xFactor);
        if (!(sx >= c.roi.x && sx < c.roi.x + c.roi.width)) continue;
        std::memcpy(expected.data() + c.offset + std::size_t(y) * dstStep + 4 * std::size_t(x),
                    source.data() + std::size_t(sy) * srcStep + 4 * std::size_t(sx), 4);
      }
    }
    EXPECT_TRUE(destination == expected)
        << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH;
  }
}

}  // namespace
