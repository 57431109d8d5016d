#include "gpu/screenshot.h"

#include <epoxy/gl.h>
#include <png.h>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

#include "config/user_dir.h"
#include "gpu/gl_device.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

struct ScreenshotSwitch {
  std::vector<uint64_t> numbers;
  std::string folder;
};

const ScreenshotSwitch& screenshotSwitch() {
  static const ScreenshotSwitch settings = [] {
    std::string folder = EnvironmentValue("QUELMAR_SCREENSHOT_DIR");
    return ScreenshotSwitch{ParseScreenshotList(EnvironmentValue("QUELMAR_SCREENSHOT")),
                            folder.empty() ? "work" : folder};
  }();
  return settings;
}

std::vector<std::string> g_requestedShots;

// folder/fileName from the back buffer; logged when written, skipped silently otherwise.
void SaveShot(const std::string& fileName, uint32_t width, uint32_t height) {
  const std::string& folder = screenshotSwitch().folder;
  if (!createDirectories(folder)) return;
  std::string path = folder;
  path += "/";
  path += fileName;
  if (WriteBackBufferPng(path, width, height)) logMessage("INFO", "[gl] saved %s", path.c_str());
}

}  // namespace

std::vector<uint64_t> ParseScreenshotList(const std::string& text) {
  std::vector<uint64_t> numbers;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    uint64_t number = 0;
    auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
    if (error != std::errc() || end != item.data() + item.size() || item.empty()) break;
    if (number != 0) numbers.push_back(number);
  }
  return numbers;
}

void CheckScreenshot(uint64_t presentNumber, uint32_t width, uint32_t height) {
  const ScreenshotSwitch& wanted = screenshotSwitch();
  if (std::find(wanted.numbers.begin(), wanted.numbers.end(), presentNumber) ==
      wanted.numbers.end()) {
    return;
  }
  SaveShot("shot_" + std::to_string(presentNumber) + ".png", width, height);
}

void RequestBackBufferShot(const std::string& fileName) {
  g_requestedShots.push_back(fileName);
}

void WriteRequestedShots(uint32_t width, uint32_t height) {
  for (const std::string& fileName : g_requestedShots) SaveShot(fileName, width, height);
  g_requestedShots.clear();
}

bool WriteBackBufferPng(const std::string& path, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return false;
  size_t rowBytes = size_t{width} * 4;
  std::vector<uint8_t> pixels(rowBytes * height);
  TakeGlError();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
               GL_UNSIGNED_BYTE, pixels.data());
  if (TakeGlError() != GL_NO_ERROR) return false;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // The shot is written inside the present, so the game waits for it: no row filters and light
  // compression write a 960 x 680 picture about five times faster, for a somewhat larger file.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // GL reads rows bottom up; a negative stride tells libpng so, which puts row 0 on top.
  png_int_32 stride = -static_cast<png_int_32>(rowBytes);
  bool written =
      png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), stride, nullptr) != 0;
  png_image_free(&image);
  return written;
}

}  // namespace ps4
