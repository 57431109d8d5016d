/*
 * Tests display mode logic against a DisplayHost made of capture-free lambdas that record requests
 * into the global g_fake instead of calling SDL. Monitor listing turns host displays into
 * MonitorInfo entries with filtered, merged modes. ApplyDisplayMode is driven through
 * DisplayApply, whose SetUp resets g_fake and the settings before each test. Apply clears the
 * recorded calls and returns the log lines from one call. The order of recorded calls shows the
 * sequence: every mode first leaves the current one, then places windowed, borderless or
 * exclusive. Deferral while presenting and back-buffer resizing are checked last.
 */
#include "gpu/display.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "config/settings.h"
#include "runtime/log.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

// The first fields are inputs the host returns, and the rest record what the logic asked for;
// display keeps its initial value unless a borderless or exclusive call sets it.
struct FakeDisplays {
  std::vector<HostDisplay> displays;
  bool glContext = false;
  bool exclusiveAccepted = true;
  BorderSizes borders;
  uint32_t drawableWidth = 0, drawableHeight = 0;
  // What the logic asked for.
  std::vector<std::string> calls;
  int32_t windowedLeft = 0, windowedTop = 0;
  uint32_t windowedWidth = 0, windowedHeight = 0;
  uint32_t display = 99;
  uint32_t exclusiveWidth = 0, exclusiveHeight = 0;
};

// The lambdas capture nothing, so they reach the fake only through this global.
FakeDisplays g_fake;

// The entries are positional: display list, GL context query, leave, borders, windowed,
// borderless, exclusive (returning whether it was accepted) and drawable size.
const DisplayHost kFakeHost = {
    [] { return g_fake.displays; },
    [] { return g_fake.glContext; },
    [](SDL_Window*) { g_fake.calls.push_back("leave"); },
    [](SDL_Window*) { return g_fake.borders; },
    [](SDL_Window*, int32_t left, int32_t top, uint32_t width, uint32_t height) {
      g_fake.calls.push_back("windowed");
      g_fake.windowedLeft = left;
      g_fake.windowedTop = top;
      g_fake.windowedWidth = width;
      g_fake.windowedHeight = height;
    },
    [](SDL_Window*, uint32_t display, const MonitorInfo&) {
      g_fake.calls.push_back("borderless");
      g_fake.display = display;
    },
    [](SDL_Window*, uint32_t display, uint32_t width, uint32_t height) {
      g_fake.calls.push_back("exclusive");
      g_fake.display = display;
      g_fake.exclusiveWidth = width;
      g_fake.exclusiveHeight = height;
      return g_fake.exclusiveAccepted;
    },
    [](SDL_Window*, uint32_t* width, uint32_t* height) {
      *width = g_fake.drawableWidth;
      *height = g_fake.drawableHeight;
    },
};

HostDisplay Display(const char* name, int32_t left, int32_t top, uint32_t width, uint32_t height) {
  // Each display offers one mode at its own size and 60 Hz.
  return {name, left, top, width, height, {{width, height, 60}}};
}

class DisplayApply : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = FakeDisplays{};
    g_fake.displays = {Display("one", 0, 0, 1920, 1080), Display("two", 1920, 0, 2560, 1440)};
    settings_.displayMode = 0;
    settings_.displayWidth = 1280;
    settings_.displayHeight = 720;
    settings_.swapBuffers = 2;
  }

  // The log lines the action wrote.
  template <typename Action>
  std::string Logged(Action action) {
    openLog(scratch_.path() + "/quelmar.log", false);
    action();
    closeLog();
    return scratch_.Read("quelmar.log");
  }

  std::string Apply() {
    g_fake.calls.clear();
    return Logged([&] { ApplyDisplayMode(window_, settings_, kFakeHost); });
  }

  test::ScratchFolder scratch_;
  Settings settings_;
  int windowStandIn_ = 0;
  // The fake host only passes this pointer through and never reads what it points at.
  SDL_Window* window_ = reinterpret_cast<SDL_Window*>(&windowStandIn_);
};

// As the expected list shows, the three 1920x1080 entries merge at the first one's position with
// 60 Hz, a 0 Hz rate reads as 60, and 640x350, 639x480 and 1024x359 are dropped.
TEST(MonitorList, ModesAreFilteredAndMergedInFirstSeenOrder) {
  HostDisplay display{"DP-1",
                      0,
                      0,
                      1920,
                      1080,
                      {{1920, 1080, 59},
                       {800, 600, 75},
                       {640, 350, 70},
                       {1920, 1080, 60},
                       {1280, 720, 0},
                       {1920, 1080, 50},
                       {639, 480, 60},
                       {1024, 359, 60}}};
  std::vector<MonitorInfo> monitors = MonitorsFromDisplays(std::vector{display});
  ASSERT_EQ(monitors.size(), 1u);
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> modes;
  for (const DisplayModeEntry& mode : monitors[0].modes) {
    modes.emplace_back(mode.width, mode.height, mode.refreshRate);
  }
  EXPECT_EQ(modes, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
                       {1920, 1080, 60}, {800, 600, 75}, {1280, 720, 60}}));
}

// Indices and names follow the input order; only the display at (0,0), index 1 here, is expected
// to be primary.
TEST(MonitorList, RectanglesNamesAndPrimary) {
  std::vector<HostDisplay> displays = {Display("left", -1280, 0, 1280, 1024),
                                       Display("main", 0, 0, 1920, 1080),
                                       {"headless", 1920, 0, 1024, 768, {{0, 0, 0}}}};
  std::vector<MonitorInfo> monitors = MonitorsFromDisplays(displays);
  ASSERT_EQ(monitors.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(monitors[i].index, i);
    EXPECT_EQ(monitors[i].name, displays[i].name);
    EXPECT_EQ(monitors[i].left, displays[i].left);
    EXPECT_EQ(monitors[i].width, displays[i].width);
    EXPECT_EQ(monitors[i].primary, i == 1 ? 1 : 0);
  }
  // A display whose only mode is 0 x 0 is listed with no mode to offer.
  EXPECT_TRUE(monitors[2].modes.empty());
}

// With no displays, the fallback offers five 60 Hz modes, from 1280 wide up to 2160 high.
TEST(MonitorList, NoDisplayGivesTheFallbackMonitor) {
  std::vector<MonitorInfo> monitors = MonitorsFromDisplays({});
  ASSERT_EQ(monitors.size(), 1u);
  const MonitorInfo& monitor = monitors[0];
  EXPECT_EQ(monitor.name, "Primary Display");
  EXPECT_EQ(monitor.width, 1920u);
  EXPECT_EQ(monitor.height, 1080u);
  EXPECT_EQ(monitor.primary, 1);
  ASSERT_EQ(monitor.modes.size(), 5u);
  EXPECT_EQ(monitor.modes[0].width, 1280u);
  EXPECT_EQ(monitor.modes[4].height, 2160u);
  for (const DisplayModeEntry& mode : monitor.modes) EXPECT_EQ(mode.refreshRate, 60u);
}

TEST_F(DisplayApply, MonitorIndexIsClamped) {
  settings_.displayMode = 1;
  struct Case {
    int32_t index;
    size_t displays;
    uint32_t chosen;
    const char* line;
  };
  // Out-of-range indices clamp: 5 with two displays gives #1, -3 gives #0, 3 with one display
  // gives #0, and with no displays the fallback monitor is #0.
  for (Case c : {Case{5, 2, 1, "applied Borderless Windowed 2560x1440 on monitor #1"},
                 Case{-3, 2, 0, "applied Borderless Windowed 1920x1080 on monitor #0"},
                 Case{1, 2, 1, "on monitor #1"}, Case{3, 1, 0, "on monitor #0"},
                 Case{2, 0, 0, "applied Borderless Windowed 1920x1080 on monitor #0"}}) {
    SCOPED_TRACE(c.index);
    // Resizing either drops trailing displays or pads the list with 1920x1080 copies.
    g_fake.displays.resize(c.displays, Display("one", 0, 0, 1920, 1080));
    settings_.monitorIndex = c.index;
    std::string log = Apply();
    EXPECT_EQ(g_fake.display, c.chosen);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
}

TEST_F(DisplayApply, WindowedClientSizeAndPlacement) {
  struct Case {
    HostDisplay monitor;
    uint32_t width, height;
    BorderSizes borders;
    uint32_t clientWidth, clientHeight;
    int32_t left, top;
  };
  // The first border value is the top one. For 100x100, the client is raised to 640x360, and the
  // outer 644x392 is centred: left (1920-644)/2+2=640, top (1080-392)/2+30=374. A window that does
  // not fit sits at the monitor origin plus its borders.
  for (const Case& c : {
           Case{Display("m", 0, 0, 1920, 1080), 3840, 2160, {30, 2, 2, 2}, 1920, 1080, 2, 30},
           Case{Display("m", 0, 0, 1920, 1080), 100, 100, {30, 2, 2, 2}, 640, 360, 640, 374},
           Case{Display("m", 0, 0, 1920, 1080), 1280, 720, {}, 1280, 720, 320, 180},
           Case{Display("m", -1280, -200, 1280, 1024), 1280, 720, {}, 1280, 720, -1280, -48},
           Case{Display("m", 100, 50, 600, 300), 1920, 1080, {10, 1, 1, 1}, 640, 360, 101, 60},
       }) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " on " << c.monitor.width);
    g_fake.displays = {c.monitor};
    g_fake.borders = c.borders;
    settings_.displayWidth = c.width;
    settings_.displayHeight = c.height;
    std::string log = Apply();
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"leave", "windowed"}));
    EXPECT_EQ(g_fake.windowedWidth, c.clientWidth);
    EXPECT_EQ(g_fake.windowedHeight, c.clientHeight);
    EXPECT_EQ(g_fake.windowedLeft, c.left);
    EXPECT_EQ(g_fake.windowedTop, c.top);
    std::string line = "[INFO ] [display] applied Windowed " + std::to_string(c.clientWidth) + "x" +
                       std::to_string(c.clientHeight) + " on monitor #0\n";
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

TEST_F(DisplayApply, ExclusiveRefusedFallsBackToBorderless) {
  const char* warning =
      "[WARN ] [display] SDL Exclusive Fullscreen unavailable on current session; using "
      "Borderless Fullscreen fallback\n";
  struct Case {
    bool context;
    bool accepted;
    std::vector<std::string> calls;
  };
  // Without a GL context, exclusive is never tried; with one, a refusal comes after the borderless
  // call. Either way, only the warning is logged and the mode becomes 1.
  for (const Case& c : {Case{false, true, {"leave", "borderless"}},
                        Case{true, false, {"leave", "borderless", "exclusive"}}}) {
    SCOPED_TRACE(c.context);
    g_fake.glContext = c.context;
    g_fake.exclusiveAccepted = c.accepted;
    settings_.displayMode = 2;
    std::string log = Apply();
    EXPECT_EQ(g_fake.calls, c.calls);
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find("applied Borderless"), std::string::npos);
    EXPECT_EQ(log.find("entered Exclusive"), std::string::npos);
    EXPECT_EQ(settings_.displayMode, 1);
  }
}

TEST_F(DisplayApply, ExclusiveEnteredAtTheRequestedSize) {
  g_fake.glContext = true;
  g_fake.drawableWidth = 2560;
  g_fake.drawableHeight = 1440;
  settings_.displayMode = 2;
  settings_.monitorIndex = 1;
  // Width 0 takes the monitor's 2560 while the requested height 1200 is kept.
  settings_.displayWidth = 0;
  settings_.displayHeight = 1200;
  std::string log = Apply();
  EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"leave", "borderless", "exclusive"}));
  EXPECT_EQ(g_fake.display, 1u);
  EXPECT_EQ(g_fake.exclusiveWidth, 2560u);
  EXPECT_EQ(g_fake.exclusiveHeight, 1200u);
  EXPECT_EQ(settings_.displayMode, 2);
  EXPECT_NE(log.find("[display] entered Exclusive Fullscreen 2560x1200 on monitor #1\n"),
            std::string::npos);
  EXPECT_EQ(log.find("WARN"), std::string::npos);
  // The back buffer follows the drawable, reported even when its size did not change.
  EXPECT_NE(log.find("[display] backbuffer resized 2560x1440 buffers=2\n"), std::string::npos);
  // A second apply at the same drawable size still logs the resize line.
  EXPECT_NE(Apply().find("[display] backbuffer resized 2560x1440 buffers=2\n"), std::string::npos);
}

TEST_F(DisplayApply, UnknownModePlacesNothingAndNoContextResizesNothing) {
  // An unknown mode only leaves the current one; with no GL context, no backbuffer line is logged
  // either.
  settings_.displayMode = 7;
  std::string log = Apply();
  EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"leave"}));
  EXPECT_EQ(log.find("[display]"), std::string::npos) << log;
}

TEST_F(DisplayApply, ChangeDuringAPresentWaitsForTheNextPresent) {
  // While presenting, the change is held back; the next ApplyPendingDisplayMode after presenting
  // applies it once, and a further call does nothing.
  SetPresenting(true);
  std::string log = Apply();
  EXPECT_TRUE(g_fake.calls.empty());
  SetPresenting(false);
  ApplyPendingDisplayMode(window_, settings_, kFakeHost);
  EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"leave", "windowed"}));
  g_fake.calls.clear();
  ApplyPendingDisplayMode(window_, settings_, kFakeHost);
  EXPECT_TRUE(g_fake.calls.empty());
}

TEST_F(DisplayApply, BackBufferResizeClampsAndSkipsUnchanged) {
  struct Case {
    uint32_t width, height;
    int32_t buffers;
    bool force;
    const char* line;  // null: nothing logged
  };
  // 8x4 is raised to 16x16, and buffer counts clamp to 2..3. A repeat at the same size and clamped
  // count logs nothing unless forced, yet every call returns true.
  for (Case c : {Case{8, 4, 5, false, "resized 16x16 buffers=3"}, Case{16, 16, 3, false, nullptr},
                 Case{16, 16, 9, false, nullptr}, Case{16, 16, 3, true, "resized 16x16 buffers=3"},
                 Case{800, 600, 1, false, "resized 800x600 buffers=2"}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.buffers);
    bool resized = false;
    std::string log =
        Logged([&] { resized = ResizeBackBuffer(c.width, c.height, c.buffers, c.force); });
    EXPECT_TRUE(resized);
    if (c.line == nullptr) {
      EXPECT_EQ(log.find("resized"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
    }
  }
  // The back buffer keeps the last call's 800x600 with 2 buffers.
  EXPECT_TRUE(backBuffer().exists);
  EXPECT_EQ(backBuffer().width, 800u);
  EXPECT_EQ(backBuffer().buffers, 2);
}

}  // namespace
}  // namespace ps4
