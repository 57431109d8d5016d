// The UI pass on a real GL 4.5 context (llvmpipe offscreen): pictures of the built-in and the
// demo title's atlas written by the screenshot writer, blending, the one draw call, shader
// failures and re-initialising after a release.
#include "ui/ui_gl.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <span>
#include <string>

#include "config/settings.h"
#include "gpu/gl_context.h"
#include "gpu/gl_device.h"
#include "gpu/screenshot.h"
#include "guest/png_decoder.h"
#include "runtime/log.h"
#include "sanitizer_skip.h"
#include "scratch_folder.h"
#include "ui/ui_render.h"

namespace ps4::ui {
namespace {

constexpr uint32_t kWidth = 960;
constexpr uint32_t kHeight = 680;
// Pictures written here stay after the run.
const std::string kTestOut = QUELMAR_BIN_DIR + "/../test-out";

// The UI clock stays at 0 in every test.
double ClockAtZero() {
  return 0;
}

using Rgb = std::array<int, 3>;

struct Picture {
  RgbaImage image;
  Rgb At(uint32_t x, uint32_t y) const {
    // Rows are image.width texels of four bytes; alpha is dropped.
    const uint8_t* p = &image.pixels.at((size_t{y} * image.width + x) * 4);
    return {p[0], p[1], p[2]};
  }
  // Pixels of the region within 4 of the colour on every channel.
  int Count(uint32_t x, uint32_t y, uint32_t w, uint32_t h, Rgb color) const {
    // A pixel counts when each of its three channels is within 4 of the colour; at() throws if the
    // region leaves the image.
    int count = 0;
    for (uint32_t j = y; j < y + h; ++j) {
      for (uint32_t i = x; i < x + w; ++i) {
        Rgb p = At(i, j);
        bool near = true;
        for (size_t c = 0; c < 3; ++c) near = near && std::abs(p[c] - color[c]) <= 4;
        count += near;
      }
    }
    return count;
  }
};

class UiGlTest : public test::GlContextTest {
 protected:
  void SetUp() override {
    QUELMAR_SKIP_UNDER_ASAN(
        "the GL driver's shader compiler keeps allocations in a module unloaded before the leak "
        "check");
    GlContextTest::SetUp();
    // An offscreen target, bound and cleared to opaque black, so untouched pixels read (0, 0, 0,
    // 255) in the tests.
    target_ = CreateGlRenderTarget(kWidth, kHeight);
    ASSERT_NE(target_.framebuffer, 0u);
    glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
    ClearGlRenderTarget(target_, {0, 0, 0, 1});
    SetUiClockSource(ClockAtZero);
    ClearUiVertexList();
  }
  void TearDown() override {
    // Releases the renderer and resets the asset path and clock, so the next test starts from the
    // built-in atlas with no renderer.
    ReleaseUiRenderer();
    SetSettingsAssetPath("");
    SetUiClockSource(nullptr);
    ClearUiVertexList();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DeleteGlRenderTarget(target_);
  }

  // A fresh renderer over the given game folder, as after a device change.
  static void InitialiseFor(const std::string& gameFolder) {
    // Releasing first makes InitialiseUiRenderer build the atlas again from the new folder.
    ReleaseUiRenderer();
    SetSettingsAssetPath(gameFolder);
    ASSERT_TRUE(InitialiseUiRenderer());
  }

  // The bound framebuffer through the screenshot writer, then decoded again.
  static Picture Shoot(const std::string& path) {
    Picture picture;
    // The frame goes to a PNG file and is decoded again, so the writer's row order is checked
    // along with the drawing.
    EXPECT_TRUE(WriteBackBufferPng(path, kWidth, kHeight));
    std::string file = test::ReadFile(path);
    std::span bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    EXPECT_EQ(DecodePng(bytes, &picture.image), PngError::kNone);
    return picture;
  }

  GlRenderTarget target_;
};

TEST_F(UiGlTest, BuiltinFontAndDemoLogoPictures) {
  std::filesystem::create_directories(kTestOut);
  InitialiseFor("");
  AppendUiBackdrop(kWidth, kHeight, 1);
  AppendUiText(40, 300, 1, UiColorFromBytes(248, 206, 52, 255), "F");
  uint64_t calls = UiDrawCallCount();
  DrawUiFrame(kWidth, kHeight);
  // The backdrop and the text together take exactly one draw call.
  EXPECT_EQ(UiDrawCallCount(), calls + 1);
  Picture builtin = Shoot(kTestOut + "/ui_builtin.png");
  const Rgb gold = {248, 206, 52}, black = {0, 0, 0};
  EXPECT_GE(builtin.Count(42, 300, 12, 2, gold), 22);  // row 0 of "F"
  EXPECT_EQ(builtin.Count(42, 302, 4, 2, gold), 8);    // its stem on the left: not mirrored
  EXPECT_EQ(builtin.Count(50, 302, 4, 2, gold), 0);
  EXPECT_EQ(builtin.Count(40, 314, 16, 2, gold), 0);  // the empty row at the bottom: not flipped
  EXPECT_EQ(builtin.Count(278, 40, 4, 60, {255, 210, 12}), 240);   // title panel
  EXPECT_EQ(builtin.Count(0, 662, 960, 4, {171, 144, 18}), 3840);  // ground
  EXPECT_EQ(builtin.Count(328, 50, 6, 34, black), 0);              // no logo

  InitialiseFor(QUELMAR_GAME_DIR);
  // The target and the vertex list are cleared so nothing from the first picture carries over.
  ClearGlRenderTarget(target_, {0, 0, 0, 1});
  ClearUiVertexList();
  AppendUiBackdrop(kWidth, kHeight, 1);
  DrawUiFrame(kWidth, kHeight);
  Picture demo = Shoot(kTestOut + "/ui_demo.png");
  EXPECT_GE(demo.Count(328, 50, 6, 34, black), 180);  // the recoloured logo's "Q"
  EXPECT_EQ(demo.Count(0, 662, 960, 4, {171, 144, 18}), 3840);
}

TEST_F(UiGlTest, HalfAlphaRectBlendsOverThePicture) {
  InitialiseFor("");
  ClearGlRenderTarget(target_, {0, 0, 1, 1});
  // Red at alpha 128 over blue blends to about 255 * 128 / 255 = 128 red and 255 * 127 / 255 = 127
  // blue.
  AppendUiRect(10, 20, 30, 40, UiColorFromBytes(255, 0, 0, 128));
  DrawUiFrame(kWidth, kHeight);
  std::array<uint8_t, 4> pixel{};
  // glReadPixels counts rows from the bottom, so UI row 40 is row kHeight - 1 - 40.
  glReadPixels(25, static_cast<GLint>(kHeight) - 1 - 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
               pixel.data());
  EXPECT_NEAR(pixel[0], 128, 2);
  EXPECT_NEAR(pixel[1], 0, 2);
  EXPECT_NEAR(pixel[2], 127, 2);
  // Outside the rect the picture is untouched.
  glReadPixels(45, static_cast<GLint>(kHeight) - 1 - 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
               pixel.data());
  EXPECT_EQ(pixel, (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(UiGlTest, OneDrawCallPerFrameAndNoneForAnEmptyList) {
  InitialiseFor(QUELMAR_GAME_DIR);
  uint64_t calls = UiDrawCallCount();
  // An empty vertex list adds no draw call.
  DrawUiFrame(kWidth, kHeight);  // nothing appended
  EXPECT_EQ(UiDrawCallCount(), calls);
  for (int frame = 0; frame < 3; ++frame) {
    ClearUiVertexList();
    AppendUiBackdrop(1920, 1080, 1.0f + static_cast<float>(frame));
    // Frame 2 appends 400 text lines, yet the count still grows by exactly one per frame.
    for (int row = 0; row < 200 * frame; ++row) {
      AppendUiText(12, static_cast<float>(row), 1, UiColorFromBytes(1, 2, 3, 255), "label 123");
    }
    DrawUiFrame(kWidth, kHeight);
    EXPECT_EQ(UiDrawCallCount(), calls + static_cast<uint64_t>(frame) + 1);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(UiGlTest, BrokenShaderDrawsNothingAndWarnsOnce) {
  test::ScratchFolder folder;
  const std::string logPath = folder.path() + "/quelmar.log";
  // The log goes to a scratch file so the warnings can be counted.
  openLog(logPath, false);
  ReleaseUiRenderer();
  SetUiShaderSourceForTests("this is not GLSL");
  // Two failing initialisations, yet the check below finds only one warning.
  EXPECT_FALSE(InitialiseUiRenderer());
  EXPECT_FALSE(InitialiseUiRenderer());
  EXPECT_FALSE(IsUiRendererInitialised());
  AppendUiRect(0, 0, kWidth, kHeight, UiColorFromBytes(255, 255, 255, 255));
  uint64_t calls = UiDrawCallCount();
  DrawUiFrame(kWidth, kHeight);
  EXPECT_EQ(UiDrawCallCount(), calls);
  std::array<uint8_t, 4> pixel{};
  glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ(pixel, (std::array<uint8_t, 4>{0, 0, 0, 255}));
  closeLog();
  // A null source restores the built-in shader source.
  SetUiShaderSourceForTests(nullptr);

  std::string log = test::ReadFile(logPath);
  const std::string warning = "[WARN ] [ui] shader build failed: ";
  size_t first = log.find(warning);
  ASSERT_NE(first, std::string::npos) << log;
  // Searching past the first warning finds no second one.
  EXPECT_EQ(log.find("shader build failed", first + warning.size()), std::string::npos) << log;
  // The driver's own compile log follows the warning.
  EXPECT_NE(log.find("error", first + warning.size()), std::string::npos) << log;

  // The source is back: the next frame initialises and draws.
  EXPECT_TRUE(InitialiseUiRenderer());
  DrawUiFrame(kWidth, kHeight);
  EXPECT_EQ(UiDrawCallCount(), calls + 1);
}

TEST_F(UiGlTest, ReleaseThenDrawInitialisesAgain) {
  InitialiseFor("");
  ReleaseUiRenderer();
  EXPECT_FALSE(IsUiRendererInitialised());
  AppendUiRect(0, 0, 8, 8, UiColorFromBytes(0, 255, 0, 255));
  DrawUiFrame(kWidth, kHeight);  // released: nothing drawn
  std::array<uint8_t, 4> pixel{};
  // Row kHeight - 5 is UI row 4, inside the 8 x 8 rect, which was not drawn while released.
  glReadPixels(4, static_cast<GLint>(kHeight) - 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ(pixel, (std::array<uint8_t, 4>{0, 0, 0, 255}));
  // The rect appended while released is still in the list, so the draw after re-initialising shows
  // it green.
  ASSERT_TRUE(InitialiseUiRenderer());
  DrawUiFrame(kWidth, kHeight);
  glReadPixels(4, static_cast<GLint>(kHeight) - 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  EXPECT_EQ(pixel, (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

}  // namespace
}  // namespace ps4::ui
