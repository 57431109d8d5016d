// The display modes on a real SDL window with a GL context, under the headless offscreen driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/settings.h"
#include "gpu/display.h"
#include "gpu/pacing.h"
#include "runtime/log.h"
#include "sanitizer_skip.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

class DisplayOnSdl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips under AddressSanitizer because of leak reports from the GL driver.
    QUELMAR_SKIP_UNDER_ASAN(
        "the GL driver's lasting allocations in a module unloaded at exit fail its leak check");
    // Only the offscreen driver is accepted, so the test runs without a real display and is
    // skipped otherwise.
    const char* driver = SDL_getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || strcmp(driver, "offscreen") != 0) {
      GTEST_SKIP() << "needs SDL_VIDEODRIVER=offscreen";
    }
    // If an ASSERT stops SetUp, window_ or context_ stays null; TearDown checks both before
    // freeing them.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("display test", 0, 0, 800, 600, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    context_ = SDL_GL_CreateContext(window_);
    ASSERT_NE(context_, nullptr) << SDL_GetError();
    // Exclusive mode is expected at exactly this 1920x1080, and every backbuffer line is expected
    // to report buffers=3.
    settings_.displayWidth = 1920;
    settings_.displayHeight = 1080;
    settings_.swapBuffers = 3;
  }

  void TearDown() override {
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Reopens the scratch log around a single ApplyDisplayMode call and returns everything written
  // to it.
  std::string Apply(int32_t mode) {
    settings_.displayMode = mode;
    openLog(scratch_.path() + "/quelmar.log", false);
    ApplyDisplayMode(window_, settings_);
    closeLog();
    return scratch_.Read("quelmar.log");
  }

  // The expected backbuffer line is built from the size the driver actually reports, not from the
  // requested size.
  std::string Drawable() {
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    return std::to_string(width) + "x" + std::to_string(height);
  }

  test::ScratchFolder scratch_;
  Settings settings_;
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
};

TEST_F(DisplayOnSdl, EveryModeTakesAndTheBackBufferFollows) {
  // The windowed and borderless lines are built from the first monitor's own size rather than a
  // fixed number.
  MonitorInfo monitor = ListMonitors()[0];
  std::string size = std::to_string(monitor.width) + "x" + std::to_string(monitor.height);
  struct Case {
    int32_t mode;
    std::string line;
  };
  for (const Case& c :
       {Case{0, "[display] applied Windowed " + size + " on monitor #0\n"},
        Case{1, "[display] applied Borderless Windowed " + size + " on monitor #0\n"},
        Case{2, "[display] entered Exclusive Fullscreen 1920x1080 on monitor #0\n"},
        Case{0, "[display] applied Windowed " + size + " on monitor #0\n"}}) {
    SCOPED_TRACE(c.mode);
    std::string log = Apply(c.mode);
    EXPECT_NE(log.find(c.line), std::string::npos) << c.line << log;
    // Each mode is kept as requested, with no fallback rewriting it.
    EXPECT_EQ(settings_.displayMode, c.mode);
    EXPECT_NE(log.find("[display] backbuffer resized " + Drawable() + " buffers=3\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(DisplayOnSdl, SwapIntervalsTheContextTakes) {
  PresentLimiter limiter;
  // Turns SDL's zero-on-success result into the boolean UpdateSwapInterval expects.
  auto set = [](int32_t interval) { return SDL_GL_SetSwapInterval(interval) == 0; };
  EXPECT_TRUE(UpdateSwapInterval(limiter, 0, set));
  EXPECT_TRUE(UpdateSwapInterval(limiter, 1, set));
  EXPECT_EQ(SDL_GL_GetSwapInterval(), 1);
}

}  // namespace
}  // namespace ps4
