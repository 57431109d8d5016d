// The runtime's PNG decoder on one small file per colour type and chunk that could change what a
// pixel decodes to: each must come out as the image's own 8-bit RGBA.
#include "guest/png_decoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

namespace ps4 {
namespace {

using Bytes = std::vector<uint8_t>;

// How a fixture is stored; rows are the packed sample bytes of each row as PNG stores them.
struct PngFixture {
  // Passed to SCOPED_TRACE, so a failing expectation names the fixture it came from.
  const char* name;
  int colourType;
  int bitDepth;
  // Pixels per row; the height is never stored but is rows.size(), both when the file is written
  // and when the decoded size is checked.
  uint32_t width;
  std::vector<Bytes> rows;
  Bytes expected;  // RGBA, rows top first
  std::vector<png_color> palette = {};
  Bytes paletteAlpha = {};                    // tRNS of a palette image
  const png_color_16* transparent = nullptr;  // tRNS of a grey or RGB image
  double gamma = 0;                           // a gAMA chunk when non-zero
  bool srgb = false;
  bool interlaced = false;
};

// libpng's write callback: the io pointer is the Bytes given to png_set_write_fn, so every block
// libpng emits is appended in order and the vector ends up holding the whole file.
void AppendToVector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng falls back to a stdio flush when none is given, but the io pointer here is a vector, so
// flushing must do nothing.
void FlushNothing(png_structp) {}

// Written with libpng's low-level writer, which stores exactly the samples and chunks it is given.
Bytes WriteFixture(const PngFixture& f) {
  Bytes file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &file, AppendToVector, FlushNothing);
  // Height is the row count; with interlacing on, libpng spreads the same full rows over the seven
  // Adam7 passes itself.
  png_set_IHDR(png, info, f.width, static_cast<png_uint_32>(f.rows.size()), f.bitDepth,
               f.colourType, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) {
    png_set_PLTE(png, info, f.palette.data(), static_cast<int>(f.palette.size()));
  }
  // One tRNS chunk serves both cases: a palette image passes its alpha array and count, while a
  // grey or RGB image passes a null array, a count of 0 and the key colour.
  if (!f.paletteAlpha.empty() || f.transparent != nullptr) {
    png_set_tRNS(png, info, f.paletteAlpha.empty() ? nullptr : f.paletteAlpha.data(),
                 static_cast<int>(f.paletteAlpha.size()), f.transparent);
  }
  // Zero is the "no chunk" marker, so a fixture cannot ask for a gAMA of 0.
  if (f.gamma != 0) png_set_gAMA(png, info, f.gamma);
  if (f.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  // Copied because png_write_image needs non-const row pointers while the fixture is const; the
  // pointers stay valid because rows is not resized afterwards.
  std::vector<Bytes> rows = f.rows;
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file;
}

// png_color_16 fields are index, red, green, blue, gray. grey_trns expects sample 128 to get alpha
// 0 while 0 stays opaque; rgb_trns expects (10,20,30) to get alpha 0 while (10,20,31) stays
// opaque.
const png_color_16 kGreyKey = {0, 0, 0, 0, 128};
const png_color_16 kRgbKey = {0, 10, 20, 30, 0};

std::vector<PngFixture> Fixtures() {
  // Palette entry 0 is red and 1 is blue. In palette_trns the single tRNS value 128 applies to
  // entry 0 only, and entry 1, which has no alpha entry, comes out opaque.
  const png_color red = {255, 0, 0};
  const png_color blue = {0, 0, 255};
  // Sub-byte rows pack pixels from the high bits. grey1 0x80 gives 1 and 0, so 255 and 0. grey2
  // 0x90 is 10 01, so 2×85=170 and 85. palette4 0x10 gives indexes 1 and 0, so blue then red. The
  // gamma and sRGB fixtures expect their samples unchanged.
  return {
      {"rgba8",
       PNG_COLOR_TYPE_RGBA,
       8,
       2,
       {{10, 20, 30, 40, 50, 60, 70, 80}},
       {10, 20, 30, 40, 50, 60, 70, 80}},
      {"rgb8",
       PNG_COLOR_TYPE_RGB,
       8,
       2,
       {{10, 20, 30, 200, 100, 0}},
       {10, 20, 30, 255, 200, 100, 0, 255}},
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, 2, {{0, 128}}, {0, 0, 0, 255, 128, 128, 128, 255}},
      {"grey_alpha8",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       8,
       2,
       {{128, 64, 255, 0}},
       {128, 128, 128, 64, 255, 255, 255, 0}},
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, 2, {{0x80}}, {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey2", PNG_COLOR_TYPE_GRAY, 2, 2, {{0x90}}, {170, 170, 170, 255, 85, 85, 85, 255}},
      {"palette8",
       PNG_COLOR_TYPE_PALETTE,
       8,
       2,
       {{1, 0}},
       {0, 0, 255, 255, 255, 0, 0, 255},
       {red, blue}},
      {"palette4",
       PNG_COLOR_TYPE_PALETTE,
       4,
       2,
       {{0x10}},
       {0, 0, 255, 255, 255, 0, 0, 255},
       {red, blue}},
      {"palette_trns",
       PNG_COLOR_TYPE_PALETTE,
       8,
       2,
       {{0, 1}},
       {255, 0, 0, 128, 0, 0, 255, 255},
       {red, blue},
       {128}},
      {"grey_trns",
       PNG_COLOR_TYPE_GRAY,
       8,
       2,
       {{128, 0}},
       {128, 128, 128, 0, 0, 0, 0, 255},
       {},
       {},
       &kGreyKey},
      {"rgb_trns",
       PNG_COLOR_TYPE_RGB,
       8,
       2,
       {{10, 20, 30, 10, 20, 31}},
       {10, 20, 30, 0, 10, 20, 31, 255},
       {},
       {},
       &kRgbKey},
      // 16-bit samples keep their high byte: 0x8000 is 128, not a gamma-converted 186.
      {"rgb16",
       PNG_COLOR_TYPE_RGB,
       16,
       1,
       {{0x80, 0x00, 0x12, 0xFF, 0xFF, 0xFF}},
       {0x80, 0x12, 0xFF, 255}},
      {"rgba16",
       PNG_COLOR_TYPE_RGBA,
       16,
       1,
       {{0x80, 0x00, 0x00, 0x01, 0x7F, 0xFF, 0x40, 0x00}},
       {0x80, 0x00, 0x7F, 0x40}},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16, 1, {{0x80, 0x00}}, {128, 128, 128, 255}},
      {"gamma_linear",
       PNG_COLOR_TYPE_RGB,
       8,
       1,
       {{128, 64, 200}},
       {128, 64, 200, 255},
       {},
       {},
       nullptr,
       1.0},
      {"gamma_half",
       PNG_COLOR_TYPE_GRAY,
       8,
       1,
       {{128}},
       {128, 128, 128, 255},
       {},
       {},
       nullptr,
       0.5},
      {"srgb",
       PNG_COLOR_TYPE_RGBA,
       8,
       1,
       {{128, 64, 200, 100}},
       {128, 64, 200, 100},
       {},
       {},
       nullptr,
       0,
       true},
      {"interlaced",
       PNG_COLOR_TYPE_RGB,
       8,
       3,
       {{1, 2, 3, 4, 5, 6, 7, 8, 9},
        {10, 11, 12, 13, 14, 15, 16, 17, 18},
        {19, 20, 21, 22, 23, 24, 25, 26, 27}},
       {1,  2,   3,  255, 4,  5,   6,  255, 7,  8,   9,  255, 10, 11,  12, 255, 13, 14,
        15, 255, 16, 17,  18, 255, 19, 20,  21, 255, 22, 23,  24, 255, 25, 26,  27, 255},
       {},
       {},
       nullptr,
       0,
       false,
       true},
  };
}

// SCOPED_TRACE tags failures with the fixture name. An ASSERT failure returns from the whole test,
// skipping any fixtures after it.
TEST(PngDecoder, EveryColourTypeDecodesToItsOwnRgbaValues) {
  for (const PngFixture& fixture : Fixtures()) {
    SCOPED_TRACE(fixture.name);
    Bytes file = WriteFixture(fixture);
    PngSize size;
    // The size is read on its own, before a full decode, and must match the IHDR values alone.
    ASSERT_EQ(ReadPngSize(file, &size), PngError::kNone);
    EXPECT_EQ(size.width, fixture.width);
    EXPECT_EQ(size.height, fixture.rows.size());
    RgbaImage image;
    ASSERT_EQ(DecodePng(file, &image), PngError::kNone);
    EXPECT_EQ(image.width, fixture.width);
    EXPECT_EQ(image.height, fixture.rows.size());
    EXPECT_EQ(image.pixels, fixture.expected);
  }
}

// A file cut short or damaged after a good header fails as bad data and leaves the image alone.
TEST(PngDecoder, BrokenFilesAreErrorsNotImages) {
  // Fixture 0 is rgba8, a 2×1 image.
  Bytes good = WriteFixture(Fixtures()[0]);
  // The last 20 bytes are the 12-byte IEND chunk and IDAT's last 8 bytes (four data bytes and its
  // CRC), so the signature and IHDR still parse.
  Bytes truncated(good.begin(), good.end() - 20);
  Bytes damagedData = good;
  ASSERT_GT(damagedData.size(), 20u);
  damagedData[damagedData.size() - 20] ^= 0xFF;  // inside the IDAT chunk: its CRC no longer matches
  Bytes notPng = good;
  // Changes the second byte of the 8-byte PNG signature.
  notPng[1] = 'X';
  struct Case {
    const char* name;
    Bytes file;
    PngError error;
  };
  // Without a full IHDR, the empty and signature-only files fail at the header stage; only the
  // truncated and damaged files get past it.
  const Case cases[] = {
      {"empty", {}, PngError::kBadHeader},
      {"signature_only", Bytes(good.begin(), good.begin() + 8), PngError::kBadHeader},
      {"not_png", notPng, PngError::kBadHeader},
      {"truncated", truncated, PngError::kBadData},
      {"damaged", damagedData, PngError::kBadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbaImage image;
    // A sentinel width: a failed decode must write neither width nor pixels.
    image.width = 7;
    EXPECT_EQ(DecodePng(c.file, &image), c.error);
    EXPECT_EQ(image.width, 7u);
    EXPECT_TRUE(image.pixels.empty());
  }
}

}  // namespace
}  // namespace ps4
