#include "input/window_events.h"

#include "config/settings.h"
#include "gpu/display.h"
#include "gpu/window.h"
#include "guest/lifecycle.h"
#include "input/host_input.h"
#include "ui/overlay.h"
#include "ui/overlay_input.h"

namespace ps4 {
namespace {

void ToggleDisplayMode() {
  ui::FillDisplayRevertCopy();
  ChangeSetting("displayMode", ToggledDisplayMode(LiveSettings().displayMode));
  ApplyDisplayMode(mainWindow());
}

// The global hotkeys act whether the overlay is open or not; a held F1, F3 or F10 acts once.
// True when the key was one of them, so that the menu does not also take it.
bool HandleHotkey(const SDL_KeyboardEvent& key) {
  uint32_t virtualKey = VirtualKeyFromSdl(key.keysym.sym, key.keysym.scancode);
  if (virtualKey == kKeyEnter && (key.keysym.mod & KMOD_ALT) != 0) {
    ToggleDisplayMode();
    return true;
  }
  bool menuKey = virtualKey == kKeyF1 || virtualKey == kKeyF10;
  if (!menuKey && virtualKey != kKeyF3) return false;
  if (key.repeat != 0) return true;
  if (menuKey) {
    ui::ToggleOverlay();
  } else {
    ChangeSetting("showNetStats", LiveSettings().showNetStats ? 0 : 1);
  }
  return true;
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
      if (HandleHotkey(event.key)) return;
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
  // What the menu consumes needs no default handling on this host: the key table above must
  // still see every key, so the answer is not used.
  ui::HandleOverlayEvent(event);
}

}  // namespace ps4
