/*
 * Checks the guest PNG slots for header parsing, handle creation and decoding, using a small image
 * encoded with libpng's simplified write API as input. Decode packs the source and destination
 * into a PngDecodeParameters block and passes its address as the second argument; the header test
 * passes a PngSourceRecord instead. Destination buffers start filled with 0xEE, so any byte
 * written where the decoder should have refused, or outside the image rows, stands out.
 * PageBeforeGuard puts a buffer flush against unreadable memory to check that the decoder tests
 * exactly the range it will write.
 */
#include "guest/clib_png.h"

#include <png.h>

#include <vector>

#include "clib_test_support.h"

namespace {

enum Slot : uint32_t { kParseHeader = 20, kCreate = 22, kDecode = 23 };
constexpr uint32_t kWidth = 3;
constexpr uint32_t kHeight = 2;

// A 3 x 2 RGBA image whose pixel (x, y) is (x, y, x + y, 255 - x).
std::vector<uint8_t> SmallPng() {
  std::vector<uint8_t> pixels;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      pixels.insert(pixels.end(), {uint8_t(x), uint8_t(y), uint8_t(x + y), uint8_t(255 - x)});
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only reports the size needed; the second writes the data, and
  // resize trims to the size actually written.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::vector<uint8_t> png(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr));
  png.resize(size);
  return png;
}

uint64_t Decode(const std::vector<uint8_t>& png, void* image, uint32_t imageSize, uint32_t pitch) {
  ps4::PngDecodeParameters block{reinterpret_cast<uint64_t>(png.data()),
                                 reinterpret_cast<uint64_t>(image),
                                 static_cast<uint32_t>(png.size()),
                                 imageSize,
                                 0,
                                 0,
                                 pitch};
  ClibCall call;
  call.SetInteger(1, 1);
  call.SetPointer(2, &block);
  return call.Run(kDecode);
}

TEST(ClibPng, HeaderGivesTheDimensions) {
  std::vector<uint8_t> png = SmallPng();
  ps4::PngSourceRecord source{reinterpret_cast<uint64_t>(png.data()),
                              static_cast<uint32_t>(png.size()), 0};
  // Every field starts as ~0, so any field the parser leaves unwritten fails its check.
  uint32_t info[4] = {~0u, ~0u, ~0u, ~0u};
  ClibCall call;
  call.SetPointer(1, &source);
  call.SetPointer(2, info);
  EXPECT_EQ(call.Run(kParseHeader), 0u);
  EXPECT_EQ(info[0], kWidth);
  EXPECT_EQ(info[1], kHeight);
  EXPECT_EQ(info[2], 3u | (8u << 16));
  EXPECT_EQ(info[3], 0u);

  call.SetPointer(2, nullptr);
  EXPECT_EQ(call.Run(kParseHeader), ps4::kPngBadArgument);
  call.SetPointer(2, info);
  // Eight bytes hold only the PNG signature, not the header, so parsing fails.
  source.size = 8;
  EXPECT_EQ(call.Run(kParseHeader), ps4::kPngBadHeader);
  // A null address fails as a bad header too, even with the full size given.
  source.address = 0;
  source.size = static_cast<uint32_t>(png.size());
  EXPECT_EQ(call.Run(kParseHeader), ps4::kPngBadHeader);
}

TEST(ClibPng, DecodeWritesRgbaRowsAtThePitch) {
  std::vector<uint8_t> png = SmallPng();
  // A pitch of 5 pixels against a width of 3 leaves columns 3 and 4 of each row as padding that
  // must keep 0xEE.
  constexpr uint32_t kPitch = 5;
  std::vector<uint8_t> image(kPitch * 4 * kHeight, 0xEE);
  ASSERT_EQ(Decode(png, image.data(), image.size(), kPitch), 0u);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kPitch; ++x) {
      const uint8_t* pixel = &image[(y * kPitch + x) * 4];
      if (x < kWidth) {
        EXPECT_EQ(pixel[0], x);
        EXPECT_EQ(pixel[1], y);
        EXPECT_EQ(pixel[2], x + y);
        EXPECT_EQ(pixel[3], 255 - x);
      } else {
        EXPECT_EQ(pixel[0], 0xEE) << "padding at " << x << "," << y;
      }
    }
  }
}

TEST(ClibPng, DecodeRefusesBuffersThatCannotHoldTheImage) {
  std::vector<uint8_t> png = SmallPng();
  std::vector<uint8_t> image(kWidth * 4 * kHeight, 0xEE);
  // One byte short of 3 × 4 × 2 = 24 is refused before anything is written, so image[0] is
  // unchanged.
  EXPECT_EQ(Decode(png, image.data(), image.size() - 1, 0), ps4::kPngDecodeFailed);
  EXPECT_EQ(image[0], 0xEE);
  EXPECT_EQ(Decode(png, nullptr, image.size(), 0), ps4::kPngDecodeFailed);
  EXPECT_EQ(Decode(png, image.data(), image.size(), 1),
            ps4::kPngDecodeFailed);  // pitch below the width
  std::vector<uint8_t> broken = png;
  // Changing one signature byte makes the data unreadable as PNG.
  broken[1] = 'X';
  EXPECT_EQ(Decode(broken, image.data(), image.size(), 0), ps4::kPngDecodeFailed);
}

// The guest claims a big enough buffer but the last row would run into memory it does not have.
TEST(ClibPng, DecodeTestsTheExactDestinationRange) {
  std::vector<uint8_t> png = SmallPng();
  PageBeforeGuard guard;
  ASSERT_TRUE(guard.Ready());
  uint32_t exact = kWidth * 4 * kHeight;
  // With pitch 0, exactly 24 bytes ending at the guard are enough; starting one byte later puts
  // the last byte on the guarded page.
  EXPECT_EQ(Decode(png, guard.End() - exact, exact, 0), 0u);
  EXPECT_EQ(Decode(png, guard.End() - exact + 1, exact, 0), ps4::kPngDecodeFailed);
  // A claimed size of 0xFFFFFFFF and a huge pitch put the rows far past the guard, so the decode
  // fails even though the size claims enough room.
  EXPECT_EQ(Decode(png, guard.End() - exact, 0xFFFFFFFF, 0xFFFFFFF), ps4::kPngDecodeFailed);
}

TEST(ClibPng, CreateHandsOutConsecutiveHandles) {
  uint64_t first = ~0ull;
  uint64_t second = ~0ull;
  ClibCall call;
  // The new handle is written through the fourth argument, and the next call's handle is one
  // higher.
  call.SetPointer(4, &first);
  EXPECT_EQ(call.Run(kCreate), 0u);
  call.SetPointer(4, &second);
  call.Run(kCreate);
  EXPECT_EQ(second, first + 1);
}

}  // namespace
