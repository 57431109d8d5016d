/*
 * Keeps the HUD's timing in one shared record. The overlay calls UpdateHudTiming each frame while
 * the renderer bumps the simulated count through CountSimulatedFrame; every half second both
 * counts become rates. The other functions turn that record and the settings into the FPS line,
 * the bar heights and tones, and the connection HUD's text and panel position.
 */
#include "ui/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ps4::ui {
namespace {

constexpr uint64_t kRateWindowMicros = 500000;
constexpr float kGraphScaleMillis = 33.33f;
constexpr float kGreenUpToMillis = 18;
constexpr float kGoldUpToMillis = 26;
constexpr uint32_t kDirectMode = 2;

HudTiming g_timing;

void AddPart(std::string& text, const std::string& part) {
  if (!text.empty()) text += "   ";
  text += part;
}

}  // namespace

uint32_t InternalSize(uint32_t size, float renderScale) {
  // Adds 0.5 before flooring, so halves round up. 1920 at 0.75 gives 1440, and 1080 at 0.667 gives
  // 720.
  return static_cast<uint32_t>(std::floor(static_cast<double>(size) * renderScale + 0.5));
}

HudTiming& hudTiming() {
  return g_timing;
}

void CountSimulatedFrame() {
  ++g_timing.windowSimulated;
}

void UpdateHudTiming(HudTiming& timing, uint64_t nowMicros) {
  // The first call has no earlier time, and a clock that did not advance gives no interval, so
  // neither writes a sample. previous is still updated.
  if (timing.previous != 0 && nowMicros > timing.previous) {
    timing.frameMillis[timing.writeIndex] = static_cast<float>(nowMicros - timing.previous) / 1000;
    timing.writeIndex = (timing.writeIndex + 1) % kFrameTimeSamples;
  }
  timing.previous = nowMicros;
  ++timing.windowFrames;
  if (!timing.windowStarted) {
    timing.windowStarted = true;
    timing.windowStart = nowMicros;
    return;
  }
  // Rates are computed once at least 0.5 s has passed, then the window restarts at this frame. For
  // example, 31 frames over 0.52 s give 59.6 FPS.
  uint64_t elapsed = nowMicros - timing.windowStart;
  if (elapsed < kRateWindowMicros) return;
  double seconds = static_cast<double>(elapsed) / 1e6;
  timing.presentRate = timing.windowFrames / seconds;
  timing.simulationRate = timing.windowSimulated / seconds;
  timing.windowFrames = 0;
  timing.windowSimulated = 0;
  timing.windowStart = nowMicros;
}

std::string FpsText(const HudTiming& timing, float renderScale) {
  char text[96];
  std::snprintf(text, sizeof text, "PRES %5.1f FPS | SIM %4.1f Hz | INT %ux%u",
                timing.presentRate, timing.simulationRate, InternalSize(1920, renderScale),
                InternalSize(1080, renderScale));
  return text;
}

float FrameBarHeight(float millis, float fullHeight) {
  // At a 60-pixel full height, 16.67 ms gives a 30-pixel bar; anything over 33.33 ms fills it.
  return fullHeight * std::clamp(millis, 0.0f, kGraphScaleMillis) / kGraphScaleMillis;
}

BarTone FrameBarTone(float millis) {
  // Clamping first puts negative times in green. Up to 18 ms is green, up to 26 ms is gold, and
  // above that is red.
  float value = std::clamp(millis, 0.0f, kGraphScaleMillis);
  if (value <= kGreenUpToMillis) return BarTone::kGreen;
  return value <= kGoldUpToMillis ? BarTone::kGold : BarTone::kRed;
}

std::string ConnectionHudText(const Settings& settings, const LobbyView& lobby) {
  if (lobby.state == LobbyState::kIdle) return {};
  std::string text;
  char part[32];
  if (settings.netShowPing) {
    std::snprintf(part, sizeof part, "PING %.0f ms", lobby.rtt);
    AddPart(text, part);
  }
  if (settings.netShowDelay) {
    std::snprintf(part, sizeof part, "DELAY %df", lobby.inputDelay);
    AddPart(text, part);
  }
  if (settings.netShowTransport) AddPart(text, lobby.mode == kDirectMode ? "DIRECT" : "RELAY");
  if (settings.netShowSync) AddPart(text, lobby.desyncDetected ? "OUT OF SYNC" : "SYNC OK");
  return text;
}

HudPanel ConnectionHudPanel(const Settings& settings, float uiScale, uint32_t width,
                            uint32_t height, float textWidthAtOne) {
  HudPanel panel;
  panel.size = std::clamp(uiScale, 1.0f, 2.0f) * static_cast<float>(settings.netHudScale) / 100;
  float s = panel.size;
  panel.width = textWidthAtOne * s + 16 * s;
  panel.height = 20 * s;
  // Corner 0 is top left, 1 top right, 2 bottom left and 3 bottom right; any other value lands
  // bottom left. A UI scale of 1.5 and a HUD scale of 100 give s = 1.5, a 30-pixel-high panel and
  // 18-pixel margins.
  bool right = settings.netHudCorner == 1 || settings.netHudCorner == 3;
  bool top = settings.netHudCorner == 0 || settings.netHudCorner == 1;
  panel.x = right ? static_cast<float>(width) - panel.width - 12 * s : 12 * s;
  panel.y = top ? 12 * s : static_cast<float>(height) - panel.height - 12 * s;
  return panel;
}

}  // namespace ps4::ui
