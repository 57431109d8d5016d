// A small RGBA canvas for the generated art, written out as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ps4::tools {

struct Rgba {
  uint8_t r, g, b, a;
};

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // rows top to bottom, 4 bytes per pixel
};

RgbaImage MakeImage(int width, int height, Rgba fill);
// Out-of-range pixels are ignored, so shapes may overlap the edges.
void SetPixel(RgbaImage& image, int x, int y, Rgba color);
Rgba GetPixel(const RgbaImage& image, int x, int y);
void FillRect(RgbaImage& image, int x, int y, int width, int height, Rgba color);
void FillDisc(RgbaImage& image, int centerX, int centerY, int radius, Rgba color);
// Text in the 5x7 font, each font pixel drawn as a scale x scale block; advance 6 pixels.
void DrawText(RgbaImage& image, int x, int y, int scale, const std::string& text, Rgba color);

bool WritePng(const std::string& path, const RgbaImage& image);

}  // namespace ps4::tools
