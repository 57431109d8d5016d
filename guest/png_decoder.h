// The runtime's one PNG decoder: the C library's PNG slots and every later reader of PNG files
// (the UI atlas) decode through it, so all of them see the same pixels. Frame 0 of the file as
// 8-bit RGBA with the image's own values: no gamma or colour-space handling of any kind.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ps4 {

enum class PngError {
  kNone,
  kBadHeader,    // not a PNG, or its header cannot be read
  kBadData,      // the header is fine but the image data is truncated or corrupt
  kOutOfMemory,  // the decoded image does not fit in memory
};

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Rows top first, each width * 4 bytes of R, G, B, A.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The dimensions from the file's header, without decoding any pixel.
PngError ReadPngSize(std::span<const uint8_t> file, PngSize* size);

// The whole image: palettes and grey expanded, 16-bit samples cut to their high byte, an opaque
// alpha added where the file has none (a tRNS chunk gives alpha as the file says).
PngError DecodePng(std::span<const uint8_t> file, RgbaImage* image);

}  // namespace ps4
