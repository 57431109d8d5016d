// The records the title hands the PNG decoder, as they lie in guest memory.
#pragma once

#include <cstdint>

namespace ps4 {

constexpr uint64_t kPngBadArgument = 0x80690001;
constexpr uint64_t kPngBadHeader = 0x80690002;
constexpr uint64_t kPngDecodeFailed = 0x80690004;

// Where the PNG file lies.
struct PngSourceRecord {
  uint64_t address;
  uint32_t size;
  uint32_t padding;
};
static_assert(sizeof(PngSourceRecord) == 16);

// What header parsing reports.
struct PngImageInfo {
  uint32_t width;
  uint32_t height;
  uint16_t colourSpace;
  uint16_t bitDepth;
  uint32_t flags;
};
static_assert(sizeof(PngImageInfo) == 16);

struct PngDecodeParameters {
  uint64_t pngAddress;
  uint64_t imageAddress;
  uint32_t pngSize;
  uint32_t imageSize;
  uint16_t pixelFormat;
  uint16_t alpha;
  uint32_t pitch;  // in pixels; 0 means the width
};
static_assert(sizeof(PngDecodeParameters) == 32);

}  // namespace ps4
