// Display modes and monitors: the monitor list the settings screen and the window placement use,
// and applying `displayMode` (windowed, borderless, exclusive fullscreen) to the main window.
//
// The logic runs over `DisplayHost`, so that tests drive it without a display; the runtime uses
// `SdlDisplayHost()`. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;

namespace ps4 {

struct Settings;

struct DisplayModeEntry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;  // Hz
};

struct MonitorInfo {
  uint32_t index = 0;  // position in the list
  std::string name;
  int32_t left = 0;
  int32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t primary = 0;  // 1 when at (0, 0)
  std::vector<DisplayModeEntry> modes;
};

// One display as the host reports it, every mode included (refresh 0 = unknown).
struct HostDisplay {
  std::string name;
  int32_t left = 0;
  int32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<DisplayModeEntry> modes;
};

struct BorderSizes {
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
};

struct DisplayHost {
  std::vector<HostDisplay> (*displays)();
  bool (*hasGlContext)();
  void (*leaveExclusiveFullscreen)(SDL_Window*);
  BorderSizes (*borders)(SDL_Window*);  // zero where the window manager does not say
  // Bordered, resizable, not on top, with this client rectangle.
  void (*placeWindowed)(SDL_Window*, int32_t left, int32_t top, uint32_t width, uint32_t height);
  // Covers the whole display.
  void (*placeBorderless)(SDL_Window*, uint32_t display, const MonitorInfo& monitor);
  bool (*enterExclusive)(SDL_Window*, uint32_t display, uint32_t width, uint32_t height);
  void (*drawableSize)(SDL_Window*, uint32_t* width, uint32_t* height);
};

const DisplayHost& SdlDisplayHost();

// Only modes of at least 640 x 360, one per size at its highest refresh, in first-seen order;
// a single 1920 x 1080 "Primary Display" when there is no display at all.
std::vector<MonitorInfo> MonitorsFromDisplays(std::span<const HostDisplay> displays);
std::vector<MonitorInfo> ListMonitors(const DisplayHost& host = SdlDisplayHost());

// Applies `displayMode`, `monitorIndex` and the display size to the window. Exclusive fullscreen
// refused falls back to borderless and stores `displayMode` 1 in settings (not on disk). While a
// present runs, the change waits for the next present.
void ApplyDisplayMode(SDL_Window* window, Settings& settings,
                      const DisplayHost& host = SdlDisplayHost());
void ApplyDisplayMode(SDL_Window* window);

// The present's side: a mode change asked for meanwhile waits for the next present.
void SetPresenting(bool presenting);
void ApplyPendingDisplayMode(SDL_Window* window, Settings& settings,
                             const DisplayHost& host = SdlDisplayHost());

// The default framebuffer as the runtime sees it. GL has no buffer count to change: `swapBuffers`
// is recorded and reported only, and the resize cannot fail.
struct BackBuffer {
  bool exists = false;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t buffers = 0;
};
const BackBuffer& backBuffer();
// Sizes below 16 become 16, buffers 2 or 3. Logs the new size unless nothing changed and the
// caller did not force it.
bool ResizeBackBuffer(uint32_t width, uint32_t height, int32_t swapBuffers, bool force = false);

}  // namespace ps4
