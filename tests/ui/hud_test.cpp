// The HUD's timing, FPS text, graph bars and the connection HUD's text and corner.
#include <gtest/gtest.h>

#include "ui/hud.h"

namespace ps4::ui {
namespace {

// 30 calls 16667 us apart give 29 intervals, about 0.483 s, so no rate closes yet.
TEST(HudTiming, RatesCloseEveryHalfSecondAndTheRingKeepsFrameTimes) {
  HudTiming timing;
  uint64_t now = 1000000;
  for (int frame = 0; frame < 30; ++frame) {
    if (frame % 2 == 0) ++timing.windowSimulated;
    UpdateHudTiming(timing, now);
    now += 16667;
  }
  EXPECT_EQ(timing.presentRate, 0);  // 29 intervals: not yet half a second
  UpdateHudTiming(timing, now);
  // The 31st call ends 30 × 16667 us = 0.50001 s after the first, so 31 presented frames count
  // over that span.
  EXPECT_NEAR(timing.presentRate, 31 / 0.50001, 0.01);
  // windowSimulated was bumped on the even frames 0 through 28, 15 times.
  EXPECT_NEAR(timing.simulationRate, 15 / 0.50001, 0.01);
  EXPECT_EQ(timing.windowFrames, 0u);
  // 31 calls leave 30 frame times in the ring.
  EXPECT_EQ(timing.writeIndex, 30u);
  EXPECT_FLOAT_EQ(timing.frameMillis[0], 16.667f);
  UpdateHudTiming(timing, now);  // no time passed: nothing stored
  EXPECT_EQ(timing.writeIndex, 30u);
}

TEST(HudTiming, FpsTextShowsTheInternalSize) {
  HudTiming timing;
  timing.presentRate = 59.94;
  timing.simulationRate = 60;
  // Scale 1.25 gives INT 2400x1350, i.e. 1920x1080 × 1.25; 59.94 prints as a padded 59.9.
  EXPECT_EQ(FpsText(timing, 1.25f), "PRES  59.9 FPS | SIM 60.0 Hz | INT 2400x1350");
}

TEST(HudGraph, BarsByFrameTime) {
  struct BarCase {
    float millis;
    BarTone tone;
    float height;  // of a 38-pixel graph
  };
  // Height is millis over 33.33 ms of a 38-pixel graph, so 16 ms gives about 18.24 px, 50 ms
  // clamps to 38 and a negative time to 0.
  const BarCase cases[] = {
      {16, BarTone::kGreen, 38 * 16 / 33.33f},
      {18, BarTone::kGreen, 38 * 18 / 33.33f},
      {20, BarTone::kGold, 38 * 20 / 33.33f},
      {26.5f, BarTone::kRed, 38 * 26.5f / 33.33f},
      {50, BarTone::kRed, 38},
      {-1, BarTone::kGreen, 0},
  };
  for (const BarCase& c : cases) {
    EXPECT_EQ(FrameBarTone(c.millis), c.tone) << c.millis;
    EXPECT_FLOAT_EQ(FrameBarHeight(c.millis, 38), c.height) << c.millis;
  }
}

TEST(ConnectionHud, TextJoinsTheEnabledParts) {
  Settings settings = DefaultSettings();
  LobbyView lobby{LobbyState::kInMatch, 2, 3, 41.6, false, true};
  // Defaults show only the ping, and 41.6 ms rounds to 42.
  EXPECT_EQ(ConnectionHudText(settings, lobby), "PING 42 ms");
  settings.netShowDelay = settings.netShowTransport = settings.netShowSync = true;
  EXPECT_EQ(ConnectionHudText(settings, lobby), "PING 42 ms   DELAY 3f   DIRECT   SYNC OK");
  // Mode 4 turns DIRECT into RELAY.
  lobby.mode = 4;
  lobby.desyncDetected = true;
  settings.netShowPing = false;
  EXPECT_EQ(ConnectionHudText(settings, lobby), "DELAY 3f   RELAY   OUT OF SYNC");
  settings.netShowDelay = settings.netShowTransport = settings.netShowSync = false;
  EXPECT_EQ(ConnectionHudText(settings, lobby), "");
  settings.netShowPing = true;
  lobby.state = LobbyState::kIdle;
  // Outside a match the text is empty even with ping enabled.
  EXPECT_EQ(ConnectionHudText(settings, lobby), "");
}

TEST(ConnectionHud, PanelSitsInItsCornerAtItsSize) {
  struct CornerCase {
    int32_t corner;
    int32_t scale;
    float u;
    uint32_t width, height;
    HudPanel panel;
  };
  // The text measures 100 pixels at size 1.
  const CornerCase cases[] = {
      {3, 150, 1, 960, 680, {960 - 174 - 18, 680 - 30 - 18, 174, 30, 1.5f}},
      {0, 100, 0.65f, 960, 680, {12, 12, 116, 20, 1}},
      {1, 150, 3, 3840, 2160, {3840 - 348 - 36, 36, 348, 60, 3}},
      {2, 75, 1, 960, 680, {9, 680 - 15 - 9, 87, 15, 0.75f}},
  };
  for (const CornerCase& c : cases) {
    Settings settings = DefaultSettings();
    settings.netHudCorner = c.corner;
    settings.netHudScale = c.scale;
    HudPanel panel = ConnectionHudPanel(settings, c.u, c.width, c.height, 100);
    EXPECT_FLOAT_EQ(panel.x, c.panel.x) << c.corner;
    EXPECT_FLOAT_EQ(panel.y, c.panel.y) << c.corner;
    EXPECT_FLOAT_EQ(panel.width, c.panel.width) << c.corner;
    EXPECT_FLOAT_EQ(panel.height, c.panel.height) << c.corner;
    EXPECT_FLOAT_EQ(panel.size, c.panel.size) << c.corner;
  }
}

}  // namespace
}  // namespace ps4::ui
