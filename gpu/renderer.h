// The OpenGL renderer: draws each guest frame into the master texture and presents it in the
// window. Other subsystems hook into the frame and the present through the seams below.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace ps4 {

// Present step 9: draws the overlay onto the bound default framebuffer.
using OverlayDrawHook = void (*)(SDL_Window* window, uint32_t backBufferWidth,
                                 uint32_t backBufferHeight, bool newFrame);
void SetOverlayDrawHook(OverlayDrawHook hook);
void SetPictureHiddenHook(bool (*hook)());   // overlay hides the game picture (default false)
void SetSimulatedFrameHook(void (*hook)());  // once per rendered guest frame (the HUD counts it)
void SetUiReleaseHook(void (*hook)());       // UI renderer release at teardown/shutdown

}  // namespace ps4
