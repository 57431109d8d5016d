// QUELMAR_TEST_INPUT: scripted keyboard, focus and controller events for machines without input
// devices. Comma-separated "N:action" items, each applied in guest frame N just before that
// frame's window events are pumped (clicks and controller buttons, and what follows them, wait
// until the overlay had a frame since the previous frame's clicks and buttons):
//   key:K        K pressed in N, released in N + 1 (an SDL key name, optionally after ctrl+,
//                shift+ or alt+)
//   hold:K:F     K pressed in N, released in N + F
//   focus, blur  the window gains or loses the keyboard focus
//   pad:B, padhold:B:F, axis:A:V
//                a button (SDL controller names; several joined with "+" go down together)
//                pressed for 1 or F frames, an axis set to V; "@P" at the end picks virtual
//                controller P (default 0)
//   text:S       the characters S typed
//   click:X:Y    the mouse moved to (X, Y), the left button pressed and released there
//   dump         the overlay's state and rows to the log
//   shot         the window's next picture, overlay included, to input_<N as written>.png in
//                the screenshot folder
// "oN" in place of N counts overlay frames (every present) instead of guest frames; such steps
// apply just before that present pumps its events, so the same present sees them, and a dump or
// shot in overlay frame N itself.
// Every controller named is attached at start as a virtual one, in the slots 0, 1, ...
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ps4 {

enum class TestInputKind : uint8_t {
  kKey,
  kFocus,
  kBlur,
  kPadButton,
  kPadAxis,
  kText,
  kClick,
  kDump,
  kShot,
};

struct TestInputStep {
  uint64_t frame = 0;
  TestInputKind kind = TestInputKind::kKey;
  bool down = false;  // keys and buttons
  SDL_Keycode key = SDLK_UNKNOWN;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  uint16_t modifiers = KMOD_NONE;
  int pad = 0;
  int control = 0;    // SDL_GameControllerButton or SDL_GameControllerAxis
  int16_t value = 0;  // the raw joystick value sent for an axis
  bool overlayFrame = false;  // frame counts overlay frames
  std::string text;           // typed characters; for a shot, N as written
  int32_t x = 0;              // click position
  int32_t y = 0;
};

struct TestInputPlan {
  std::vector<TestInputStep> steps;     // in frame order, guest and overlay frames apart
  int virtualPads = 0;                  // controllers 0 .. virtualPads - 1 are named
  std::vector<std::string> unreadable;  // items skipped
};

TestInputPlan ParseTestInput(std::string_view text);

// The raw joystick value whose trigger reading is exactly value (0-32767): SDL stretches the
// joystick's -32768..32767 over the trigger's 0..32767.
int16_t RawTriggerValue(int32_t value);

// Start-up: reads the variable, reports unreadable items and attaches the virtual controllers.
void StartTestInput();
// The steps of the frame, before its events are pumped.
void ApplyTestInput(uint64_t frame);
// Before a present pumps its events: the input steps up to the overlay frame it will run, once
// each.
void ApplyOverlayTestInput();
// In overlay frame N: the dumps and shots up to it, once each.
void RunOverlayFrameTestSteps(uint64_t overlayFrame);
// What "dump" runs and where the overlay frames are counted; the overlay installs both.
void SetTestInputDump(void (*dump)());
void SetTestInputOverlayFrames(uint64_t (*overlayFrames)());

}  // namespace ps4
