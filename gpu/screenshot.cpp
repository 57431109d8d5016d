#include "gpu/screenshot.h"

#include <epoxy/gl.h>
#include <png.h>

#include <vector>

namespace ps4 {

bool WriteBackBufferPng(const std::string& path, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return false;
  size_t rowBytes = size_t{width} * 4;
  std::vector<uint8_t> pixels(rowBytes * height);
  while (glGetError() != GL_NO_ERROR) {
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
               GL_UNSIGNED_BYTE, pixels.data());
  if (glGetError() != GL_NO_ERROR) return false;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // GL reads rows bottom up; a negative stride tells libpng so, which puts row 0 on top.
  png_int_32 stride = -static_cast<png_int_32>(rowBytes);
  bool written = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), stride, nullptr) != 0;
  png_image_free(&image);
  return written;
}

}  // namespace ps4
