#include "input/window_events.h"

#include "config/settings.h"
#include "guest/lifecycle.h"
#include "input/host_input.h"

namespace ps4 {
namespace {

constexpr uint32_t kEnterKey = 13;
constexpr uint32_t kF1Key = 112;
constexpr uint32_t kF3Key = 114;
constexpr uint32_t kF10Key = 121;

void ToggleDisplayMode() {
  // The overlay will check here that no display confirmation is pending and keep the settings
  // as the display revert copy.
  ChangeSetting("displayMode", ToggledDisplayMode(LiveSettings().displayMode));
  // The display-mode operation will apply the new mode to the window here.
}

// The global hotkeys act whether the overlay is open or not; a held F1, F3 or F10 acts once.
void HandleHotkey(const SDL_KeyboardEvent& key) {
  uint32_t virtualKey = VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode);
  if (virtualKey == kEnterKey && (key.keysym.mod & KMOD_ALT) != 0) {
    ToggleDisplayMode();
  } else if (key.repeat != 0) {
    return;
  } else if (virtualKey == kF1Key || virtualKey == kF10Key) {
    // The overlay menu will open or close here.
  } else if (virtualKey == kF3Key) {
    ChangeSetting("showNetStats", LiveSettings().showNetStats ? 0 : 1);
  }
}

void HandleWindowChange(const SDL_WindowEvent& window) {
  switch (window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      SetWindowFocused(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      SetWindowFocused(false);
      break;
    // Closing the window only asks to quit: the shutdown destroys it.
    case SDL_WINDOWEVENT_CLOSE:
      requestQuit();
      break;
    default:
      break;
  }
}

}  // namespace

int32_t ToggledDisplayMode(int32_t displayMode) {
  return displayMode == 0 ? 1 : 0;
}

void HandleWindowEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      RecordKeyEvent(event.key);
      HandleHotkey(event.key);
      break;
    case SDL_KEYUP:
      RecordKeyEvent(event.key);
      break;
    case SDL_WINDOWEVENT:
      HandleWindowChange(event.window);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      ConnectController(event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      DisconnectController(event.cdevice.which);
      break;
    // Also raised by SIGINT and SIGTERM.
    case SDL_QUIT:
      requestQuit();
      break;
    default:
      break;
  }
  // The overlay's own handler will see every event after the hotkeys, to navigate its menus.
}

}  // namespace ps4
