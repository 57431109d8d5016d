// What the main window's events do: keys and focus feed the key table, controllers come and
// go, closing the window asks the runtime to quit, and the global hotkeys act.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace ps4 {

// For the window's event pump, on the main thread.
void HandleWindowEvent(const SDL_Event& event);

// Alt+Enter's next display mode: windowed becomes borderless, anything else windowed.
int32_t ToggledDisplayMode(int32_t displayMode);

}  // namespace ps4
