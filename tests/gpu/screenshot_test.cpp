// The screenshot writer on a real GL back buffer: the PNG shows the window the right way up.
#include "gpu/screenshot.h"

#include <gtest/gtest.h>

#include <span>

#include "gpu/gl_context.h"
#include "guest/png_decoder.h"
#include "sanitizer_skip.h"
#include "scratch_folder.h"

namespace ps4::test {
namespace {

// Drawing leaves the driver's lasting allocations behind.
class ScreenshotTest : public GlContextTest {
 protected:
  void SetUp() override {
    QUELMAR_SKIP_UNDER_ASAN(
        "the GL driver's lasting allocations in a module unloaded at exit fail its leak check");
    GlContextTest::SetUp();
  }
};

// Row 0 of a GL framebuffer is its bottom; the window's top is the last row.
void FillBackBufferRedOverBlue(int width, int height) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, height / 2, width, height - height / 2);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 0, width, height / 2);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

TEST_F(ScreenshotTest, RedOnTopOfTheBackBufferIsRedOnTopOfThePng) {
  FillBackBufferRedOverBlue(64, 64);
  ScratchFolder folder;
  std::string path = folder.path() + "/shot_1.png";
  ASSERT_TRUE(WriteBackBufferPng(path, 64, 64));

  std::string file = folder.Read("shot_1.png");
  RgbaImage image;
  std::span bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  ASSERT_EQ(DecodePng(bytes, &image), PngError::kNone);
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 64u);
  auto pixel = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 4];
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(10, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(10, 31), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(10, 32), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(10, 63), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(ScreenshotTest, UnwritablePathOrEmptySizeFails) {
  EXPECT_FALSE(WriteBackBufferPng("/nonexistent-folder/shot.png", 64, 64));
  EXPECT_FALSE(WriteBackBufferPng("/tmp/unused.png", 0, 64));
}

}  // namespace
}  // namespace ps4::test
