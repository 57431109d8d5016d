// Small PNG files for the UI tests, written with libpng's low-level writer.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ps4::test {

// RGBA rows top first; with headerOnly the file ends after the header, which is all a reader
// that checks the size first ever looks at.
inline bool WritePngFile(const std::string& path, uint32_t width, uint32_t height,
                         const std::vector<uint8_t>& rgba, bool headerOnly = false) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (!headerOnly) {
    for (uint32_t y = 0; y < height; ++y) {
      png_write_row(png, &rgba[size_t{y} * width * 4]);
    }
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace ps4::test
