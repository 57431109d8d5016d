// Presenting: the master picture scaled into the window with letterbox or integer scale, the
// overlay on top, the limiter and the sync interval deciding when.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace ps4 {

struct PictureRect {
  uint32_t left = 0;
  uint32_t top = 0;  // rows from the window's top
  uint32_t width = 0;
  uint32_t height = 0;
};
// Integer multiples of 480 x 270 with `aspectMode` 1 when they fit, else the largest 16:9 fit,
// centred.
PictureRect PictureRectangle(uint32_t backBufferWidth, uint32_t backBufferHeight,
                             int32_t aspectMode);

// The 32-byte constant block of the present program.
struct PresentParams {
  float texSize[2];
  float invTexSize[2];
  int32_t filterMode;
  int32_t scanlines;
  float pad[2];
};
static_assert(sizeof(PresentParams) == 32);

struct RenderDevice;
struct Settings;
// The picture into the bound framebuffer's viewport: the constants, the sampler the filter
// setting asks for and the one triangle (unless the overlay hides the picture).
void DrawPicture(RenderDevice& device, const Settings& settings);

// Shows the master picture; frameId numbers new frames for the screenshot switch. False when
// nothing was presented (no device, or the limiter held it back).
bool Present(SDL_Window* window, uint64_t frameId, bool newFrame);
// The last picture again while the simulation waits, after the window's events.
bool PresentLastPicture(SDL_Window* window);

}  // namespace ps4
