/*
 * Draws into an RGBA image held as one flat byte vector and saves it through libpng's simplified
 * writer. Every drawing routine ends in SetPixel, which drops coordinates outside the image, so
 * rectangles, discs and text may hang off the canvas.
 */
#include "tools/rgba_image.h"

#include <png.h>

#include "tools/font_5x7.h"

namespace ps4::tools {

RgbaImage MakeImage(int width, int height, Rgba fill) {
  RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  FillRect(image, 0, 0, width, height, fill);
  return image;
}

void SetPixel(RgbaImage& image, int x, int y, Rgba color) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  // Pixel (x, y) starts at byte (y * width + x) * 4, so in a 10-pixel-wide image (2, 1) starts at
  // byte 48.
  uint8_t* pixel = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  pixel[0] = color.r;
  pixel[1] = color.g;
  pixel[2] = color.b;
  pixel[3] = color.a;
}

Rgba GetPixel(const RgbaImage& image, int x, int y) {
  // Outside the image the answer is transparent black.
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return {0, 0, 0, 0};
  const uint8_t* pixel = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

void FillRect(RgbaImage& image, int x, int y, int width, int height, Rgba color) {
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) SetPixel(image, column, row, color);
  }
}

void FillDisc(RgbaImage& image, int centerX, int centerY, int radius, Rgba color) {
  // Only offsets within the radius are set, so radius 0 sets just the centre and a negative radius
  // sets nothing.
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      if (dx * dx + dy * dy <= radius * radius) SetPixel(image, centerX + dx, centerY + dy, color);
    }
  }
}

void DrawText(RgbaImage& image, int x, int y, int scale, const std::string& text, Rgba color) {
  for (char code : text) {
    auto rows = GlyphRows(code);
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (rows[row] & (1 << (kGlyphWidth - 1 - column))) {
          FillRect(image, x + column * scale, y + row * scale, scale, scale, color);
        }
      }
    }
    // The advance is the glyph width plus one blank column, scaled. At scale 3 each glyph covers
    // 15 x 21 pixels and the next starts 18 pixels on.
    x += (kGlyphWidth + 1) * scale;
  }
}

bool WritePng(const std::string& path, const RgbaImage& image) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(image.width);
  info.height = static_cast<png_uint_32>(image.height);
  info.format = PNG_FORMAT_RGBA;
  // The row stride of 0 lets libpng take it from the width; a zero result from the library means
  // failure.
  return png_image_write_to_file(&info, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

}  // namespace ps4::tools
