// The heads-up display's timing and read-outs: the frame-time ring, the presentation and
// simulation rates, the FPS text, the graph's bars and the connection HUD's text and place.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "ui/online_pages.h"

namespace ps4::ui {

constexpr size_t kFrameTimeSamples = 120;

struct HudTiming {
  std::array<float, kFrameTimeSamples> frameMillis{};
  uint32_t writeIndex = 0;
  uint64_t previous = 0;  // microseconds; 0 before the first frame
  uint64_t windowStart = 0;
  bool windowStarted = false;
  uint32_t windowFrames = 0;
  uint32_t windowSimulated = 0;
  double presentRate = 0;
  double simulationRate = 0;
};

HudTiming& hudTiming();
// The renderer's count of rendered guest frames.
void CountSimulatedFrame();
// Once per overlay frame with the time in microseconds.
void UpdateHudTiming(HudTiming& timing, uint64_t nowMicros);

// A side of the 1920 x 1080 picture at the internal render scale, rounded to the nearest pixel.
uint32_t InternalSize(uint32_t size, float renderScale);
std::string FpsText(const HudTiming& timing, float renderScale);

enum class BarTone : uint8_t { kGreen, kGold, kRed };
// The graph shows 0 .. 33.33 ms over the full height.
float FrameBarHeight(float millis, float fullHeight);
BarTone FrameBarTone(float millis);

// Empty when the lobby is idle or every part is switched off.
std::string ConnectionHudText(const Settings& settings, const LobbyView& lobby);

struct HudPanel {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  float size = 0;  // text size s
};
// The connection HUD's panel for a text that measures textWidthAtOne at size 1.
HudPanel ConnectionHudPanel(const Settings& settings, float uiScale, uint32_t width,
                            uint32_t height, float textWidthAtOne);

}  // namespace ps4::ui
