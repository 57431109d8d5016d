/*
 * Turns host displays into a filtered monitor list and applies the window mode setting through a
 * DisplayHost table of function pointers. The SDL implementation fills that table here, and tests
 * can pass their own. ApplyDisplayMode leaves exclusive fullscreen, lists the monitors, clamps the
 * monitor index, then places the window windowed, borderless or exclusive. A request made while a
 * present runs only sets a pending flag, which ApplyPendingDisplayMode acts on later. After each
 * applied mode with a GL context, the recorded back buffer is forced to the drawable size.
 */
#include "gpu/display.h"

#include <SDL.h>

#include <algorithm>

#include "config/settings.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint32_t kMinModeWidth = 640;
constexpr uint32_t kMinModeHeight = 360;
constexpr uint32_t kUnknownRefresh = 60;
constexpr uint32_t kMinBackBufferSide = 16;
// These match the values of settings.displayMode. Any other value places nothing but still resizes
// the back buffer.
constexpr int32_t kWindowed = 0;
constexpr int32_t kBorderless = 1;
constexpr int32_t kExclusive = 2;

struct DisplayState {
  bool presenting = false;
  // Set when a mode change arrives during a present. Cleared when the change is finally applied.
  bool pending = false;
  BackBuffer backBuffer;
};

DisplayState g_display;

MonitorInfo FallbackMonitor(const char* name) {
  // At the origin and marked primary, with five 16:9 modes at 60 Hz and the caller's name.
  MonitorInfo monitor{0, name, 0, 0, 1920, 1080, 1, {}};
  for (auto [width, height] :
       {std::pair{1280u, 720u}, std::pair{1600u, 900u}, std::pair{1920u, 1080u},
        std::pair{2560u, 1440u}, std::pair{3840u, 2160u}}) {
    monitor.modes.push_back({width, height, 60});
  }
  return monitor;
}

// Example: 1920x1080@60, 800x600@0, 1920x1080@144, 320x240@60 gives 1920x1080@144 and 800x600@60.
// 320x240 is dropped, and the unknown rate becomes 60 before the merge.
std::vector<DisplayModeEntry> UsableModes(std::span<const DisplayModeEntry> modes) {
  std::vector<DisplayModeEntry> usable;
  for (DisplayModeEntry mode : modes) {
    if (mode.width < kMinModeWidth || mode.height < kMinModeHeight) continue;
    if (mode.refreshRate == 0) mode.refreshRate = kUnknownRefresh;
    auto same = std::find_if(usable.begin(), usable.end(), [&](const DisplayModeEntry& entry) {
      return entry.width == mode.width && entry.height == mode.height;
    });
    if (same == usable.end()) {
      usable.push_back(mode);
    } else {
      same->refreshRate = std::max(same->refreshRate, mode.refreshRate);
    }
  }
  return usable;
}

// Zero or one monitor gives 0. Otherwise the value is clamped, so -1 gives 0 and 5 with three
// monitors gives 2.
uint32_t ChosenMonitor(int32_t monitorIndex, size_t count) {
  if (count <= 1) return 0;
  return static_cast<uint32_t>(std::clamp<int64_t>(monitorIndex, 0, count - 1));
}

// Centred on the monitor, but never starting left of or above it when larger.
void ApplyWindowed(SDL_Window* window, const Settings& settings, const MonitorInfo& monitor,
                   uint32_t index, const DisplayHost& host) {
  // A zero setting becomes 640. A monitor narrower than 640 still allows 640, because the upper
  // bound never drops below the lower one.
  uint32_t width =
      std::clamp(settings.displayWidth, kMinModeWidth, std::max(monitor.width, kMinModeWidth));
  uint32_t height =
      std::clamp(settings.displayHeight, kMinModeHeight, std::max(monitor.height, kMinModeHeight));
  BorderSizes borders = host.borders(window);
  int64_t outerWidth = int64_t{width} + borders.left + borders.right;
  int64_t outerHeight = int64_t{height} + borders.top + borders.bottom;
  // Example: a 1920x1080 monitor at (0, 0), a 1280x720 client and borders of 30 on top and 1
  // elsewhere give an outer 1282x751, corner (319, 164) and client origin (320, 194).
  int64_t left = monitor.left + std::max<int64_t>(0, (int64_t{monitor.width} - outerWidth) / 2);
  int64_t top = monitor.top + std::max<int64_t>(0, (int64_t{monitor.height} - outerHeight) / 2);
  host.placeWindowed(window, static_cast<int32_t>(left + borders.left),
                     static_cast<int32_t>(top + borders.top), width, height);
  logMessage("INFO", "[display] applied Windowed %ux%u on monitor #%d", width, height,
             static_cast<int>(index));
}

void ApplyExclusive(SDL_Window* window, Settings& settings, const MonitorInfo& monitor,
                    uint32_t index, const DisplayHost& host) {
  // Borderless is placed first, so when exclusive is refused the fallback is already in effect.
  host.placeBorderless(window, index, monitor);
  // A zero size setting means the monitor's own size.
  uint32_t width = settings.displayWidth != 0 ? settings.displayWidth : monitor.width;
  uint32_t height = settings.displayHeight != 0 ? settings.displayHeight : monitor.height;
  if (!host.hasGlContext() || !host.enterExclusive(window, index, width, height)) {
    logMessage("WARN",
               "[display] SDL Exclusive Fullscreen unavailable on current session; using "
               "Borderless Fullscreen fallback");
    // Only the in-memory settings change. Later applies use borderless directly.
    settings.displayMode = kBorderless;
    return;
  }
  logMessage("INFO", "[display] entered Exclusive Fullscreen %ux%u on monitor #%d", width, height,
             static_cast<int>(index));
}

std::vector<HostDisplay> SdlDisplays() {
  std::vector<HostDisplay> displays;
  // Without the video subsystem the list is empty, and MonitorsFromDisplays substitutes the
  // fallback monitor.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return displays;
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
    const char* name = SDL_GetDisplayName(i);
    HostDisplay display{
        name != nullptr ? name : "",     bounds.x, bounds.y, static_cast<uint32_t>(bounds.w),
        static_cast<uint32_t>(bounds.h), {}};
    int modes = SDL_GetNumDisplayModes(i);
    for (int k = 0; k < modes; ++k) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(i, k, &mode) != 0) continue;
      display.modes.push_back({static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                               static_cast<uint32_t>(std::max(mode.refresh_rate, 0))});
    }
    displays.push_back(std::move(display));
  }
  return displays;
}

bool SdlHasGlContext() {
  return SDL_GL_GetCurrentContext() != nullptr;
}

void SdlLeaveExclusiveFullscreen(SDL_Window* window) {
  // The desktop flag contains the fullscreen bit, so the masked value equals SDL_WINDOW_FULLSCREEN
  // only in real exclusive mode. Desktop fullscreen is left alone.
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(window, 0);
  }
}

BorderSizes SdlBorders(SDL_Window* window) {
  BorderSizes borders;
  if (SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom,
                               &borders.right) != 0) {
    // On failure the possibly partial values are dropped, and all four borders become zero.
    return {};
  }
  return borders;
}

void SdlPlaceWindowed(SDL_Window* window, int32_t left, int32_t top, uint32_t width,
                      uint32_t height) {
  // Fullscreen is left before sizing, so the size and position apply to a normal window.
  SDL_SetWindowFullscreen(window, 0);
  SDL_SetWindowBordered(window, SDL_TRUE);
  SDL_SetWindowResizable(window, SDL_TRUE);
  SDL_SetWindowAlwaysOnTop(window, SDL_FALSE);
  SDL_SetWindowSize(window, static_cast<int>(width), static_cast<int>(height));
  SDL_SetWindowPosition(window, left, top);
  SDL_ShowWindow(window);
}

// A bare borderless window would sit under the desktop's panels; desktop fullscreen covers them.
void SdlPlaceBorderless(SDL_Window* window, uint32_t, const MonitorInfo& monitor) {
  SDL_SetWindowPosition(window, monitor.left, monitor.top);
  SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowWindow(window);
}

bool SdlEnterExclusive(SDL_Window* window, uint32_t display, uint32_t width, uint32_t height) {
  // Refresh 0 lets SDL pick any rate. The closest mode can differ from the requested size.
  SDL_DisplayMode wanted{0, static_cast<int>(width), static_cast<int>(height), 0, nullptr};
  SDL_DisplayMode closest;
  // Short-circuits at the first failing step and reports false.
  return SDL_GetClosestDisplayMode(static_cast<int>(display), &wanted, &closest) != nullptr &&
         SDL_SetWindowDisplayMode(window, &closest) == 0 &&
         SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
}

void SdlDrawableSize(SDL_Window* window, uint32_t* width, uint32_t* height) {
  int w = 0, h = 0;
  // Negative sizes become 0, which ResizeBackBuffer then raises to 16.
  SDL_GL_GetDrawableSize(window, &w, &h);
  *width = static_cast<uint32_t>(std::max(w, 0));
  *height = static_cast<uint32_t>(std::max(h, 0));
}

// Positional initialisation: the order must follow the field order of DisplayHost.
const DisplayHost kSdlDisplayHost = {
    SdlDisplays,      SdlHasGlContext,    SdlLeaveExclusiveFullscreen, SdlBorders,
    SdlPlaceWindowed, SdlPlaceBorderless, SdlEnterExclusive,           SdlDrawableSize,
};

}  // namespace

const DisplayHost& SdlDisplayHost() {
  return kSdlDisplayHost;
}

std::vector<MonitorInfo> MonitorsFromDisplays(std::span<const HostDisplay> displays) {
  std::vector<MonitorInfo> monitors;
  for (const HostDisplay& display : displays) {
    // The index is the position in this list, and primary is set only for a display at (0, 0).
    auto index = static_cast<uint32_t>(monitors.size());
    uint8_t primary = display.left == 0 && display.top == 0 ? 1 : 0;
    monitors.push_back({index, display.name, display.left, display.top, display.width,
                        display.height, primary, UsableModes(display.modes)});
  }
  if (monitors.empty()) monitors.push_back(FallbackMonitor("Primary Display"));
  return monitors;
}

std::vector<MonitorInfo> ListMonitors(const DisplayHost& host) {
  std::vector<HostDisplay> displays = host.displays();
  return MonitorsFromDisplays(displays);
}

void ApplyDisplayMode(SDL_Window* window, Settings& settings, const DisplayHost& host) {
  if (window == nullptr) return;
  // During a present nothing is touched. ApplyPendingDisplayMode repeats the call afterwards.
  if (g_display.presenting) {
    g_display.pending = true;
    return;
  }
  // Cleared before applying, so a request made by a later present starts clean.
  g_display.pending = false;
  // Exclusive fullscreen changes the display's own size: leave it before measuring the monitors.
  host.leaveExclusiveFullscreen(window);
  std::vector<MonitorInfo> monitors = ListMonitors(host);
  uint32_t index = ChosenMonitor(settings.monitorIndex, monitors.size());
  const MonitorInfo& monitor = monitors[index];
  switch (settings.displayMode) {
    case kWindowed:
      ApplyWindowed(window, settings, monitor, index, host);
      break;
    case kBorderless:
      host.placeBorderless(window, index, monitor);
      logMessage("INFO", "[display] applied Borderless Windowed %ux%u on monitor #%d",
                 monitor.width, monitor.height, static_cast<int>(index));
      break;
    case kExclusive:
      ApplyExclusive(window, settings, monitor, index, host);
      break;
    default:
      break;
  }
  // Without a GL context the drawable size is not read, and the recorded back buffer keeps its old
  // value.
  if (!host.hasGlContext()) return;
  uint32_t width = 0, height = 0;
  host.drawableSize(window, &width, &height);
  // Forced, so each applied mode logs the size even when it did not change.
  ResizeBackBuffer(width, height, settings.swapBuffers, true);
}

void ApplyDisplayMode(SDL_Window* window) {
  ApplyDisplayMode(window, LiveSettings());
}

void SetPresenting(bool presenting) {
  g_display.presenting = presenting;
}

// Runs the full apply with the caller's settings and host, and only when a request was deferred.
void ApplyPendingDisplayMode(SDL_Window* window, Settings& settings, const DisplayHost& host) {
  if (g_display.pending) ApplyDisplayMode(window, settings, host);
}

const BackBuffer& backBuffer() {
  return g_display.backBuffer;
}

// Example: 0x0 with swapBuffers 5 records 16x16 with 3 buffers, and swapBuffers 1 gives 2. The
// function never returns false.
bool ResizeBackBuffer(uint32_t width, uint32_t height, int32_t swapBuffers, bool force) {
  BackBuffer wanted{true, std::max(width, kMinBackBufferSide), std::max(height, kMinBackBufferSide),
                    std::clamp(swapBuffers, 2, 3)};
  BackBuffer& current = g_display.backBuffer;
  if (!force && current.exists && current.width == wanted.width &&
      current.height == wanted.height && current.buffers == wanted.buffers) {
    return true;
  }
  current = wanted;
  logMessage("INFO", "[display] backbuffer resized %ux%u buffers=%d", current.width, current.height,
             current.buffers);
  return true;
}

}  // namespace ps4
