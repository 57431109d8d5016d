// One player's pad state from the keyboard, a controller and the autopress script.
#pragma once

#include <cstdint>

namespace ps4 {

// Pad button bits the runtime produces (the console's layout).
enum PadButton : uint32_t {
  kPadOptions = 0x0008,
  kPadUp = 0x0010,
  kPadRight = 0x0020,
  kPadDown = 0x0040,
  kPadLeft = 0x0080,
  kPadL2 = 0x0100,
  kPadR2 = 0x0200,
  kPadL1 = 0x0400,
  kPadR1 = 0x0800,
  kPadTriangle = 0x1000,
  kPadCircle = 0x2000,
  kPadCross = 0x4000,
  kPadSquare = 0x8000,
};

constexpr uint8_t kStickCentre = 128;

// Left X, left Y, right X, right Y: 0 is left or up, 255 right or down.
struct PadSticks {
  uint8_t leftX = kStickCentre;
  uint8_t leftY = kStickCentre;
  uint8_t rightX = kStickCentre;
  uint8_t rightY = kStickCentre;
};

// What keeps the game from the keyboard and controllers: the QA-unfocused switch (only the
// autopress script plays) and the overlay menu being open.
struct SampleGates {
  bool qaUnfocused = false;
  bool overlayOpen = false;
};

// Player 1 or 2 on the current guest frame. The sticks stay centred unless a controller is read.
uint32_t SamplePlayer(int player, PadSticks& sticks, SampleGates gates);
// The same with the runtime's own gates.
uint32_t SamplePlayer(int player, PadSticks& sticks);

}  // namespace ps4
