/*
 * Combines three sources into one player's button bits: the keyboard bindings, one controller slot
 * chosen in the settings, and the autopress script. Keyboard and controller are both skipped while
 * either gate is set, and the keyboard also while the window lacks focus. The autopress buttons
 * are added in every case. Sticks are reset to centre on each call and filled only from a
 * controller reading.
 */
#include "input/sampling.h"

#include <array>

#include "config/settings.h"
#include "guest/dispatch.h"
#include "guest/lifecycle.h"
#include "input/autopress.h"
#include "input/host_input.h"
#include "ui/overlay.h"

namespace ps4 {
namespace {

constexpr uint32_t kTriangleKey = 69;  // E, player 1 only
constexpr uint8_t kTriggerThreshold = 64;

// The buttons of a player's first eight bindings (Up, Down, Left, Right, Jump, Attack, Back,
// Start); the first six also have an alternate binding six fields later.
constexpr std::array<uint32_t, 8> kBindingButtons = {
    kPadUp, kPadDown, kPadLeft, kPadRight, kPadCross, kPadSquare, kPadCircle, kPadOptions};
// Bindings 0 to 5 also count as held through field i + kAlternateOffset, e.g. Jump at 4 through
// field 12; Back and Start have no alternate.
constexpr size_t kBindingsWithAlternate = 6;
constexpr size_t kAlternateOffset = 8;

struct ControllerBit {
  uint16_t controller;
  uint32_t pad;
};

constexpr ControllerBit kControllerBits[] = {
    {kControllerStart, kPadOptions},    {kControllerDpadUp, kPadUp},
    {kControllerDpadRight, kPadRight},  {kControllerDpadDown, kPadDown},
    {kControllerDpadLeft, kPadLeft},    {kControllerLeftShoulder, kPadL1},
    {kControllerRightShoulder, kPadR1}, {kControllerY, kPadTriangle},
    {kControllerB, kPadCircle},         {kControllerA, kPadCross},
    {kControllerX, kPadSquare},
};

// A key code of 0 marks an unbound field and is never held.
bool BindingHeld(InputHost& host, uint32_t virtualKey) {
  return virtualKey != 0 && host.isKeyDown(virtualKey);
}

uint32_t KeyboardButtons(InputHost& host, const Settings& settings, int player) {
  // player is 1 or 2; each fields[i] is a member pointer into Settings that holds a virtual-key
  // code.
  const PlayerBindingFields& fields = kBindingFields[player - 1];
  uint32_t buttons = 0;
  for (size_t i = 0; i < kBindingButtons.size(); ++i) {
    bool held =
        BindingHeld(host, settings.*fields[i]) ||
        (i < kBindingsWithAlternate && BindingHeld(host, settings.*fields[i + kAlternateOffset]));
    if (held) buttons |= kBindingButtons[i];
  }
  if (player == 1 && host.isKeyDown(kTriangleKey)) buttons |= kPadTriangle;
  return buttons;
}

// Shifts -32768..32767 to 0..65535 and keeps the top byte: -32768 gives 0, 0 gives 128, 32767
// gives 255.
uint8_t StickX(int16_t thumb) {
  return static_cast<uint8_t>((thumb + 32768) >> 8);
}
// Inverted so that up is small: 32767 gives 0, 0 gives 127, -32768 gives 255.
uint8_t StickY(int16_t thumb) {
  return static_cast<uint8_t>((32767 - thumb) >> 8);
}

uint32_t ControllerButtons(const ControllerReading& reading, PadSticks& sticks) {
  uint32_t buttons = 0;
  for (const ControllerBit& entry : kControllerBits) {
    if (reading.buttons & entry.controller) buttons |= entry.pad;
  }
  // A trigger must pass 64, so a reading of exactly 64 is not a press.
  if (reading.leftTrigger > kTriggerThreshold) buttons |= kPadL2;
  if (reading.rightTrigger > kTriggerThreshold) buttons |= kPadR2;
  sticks = {StickX(reading.thumbLX), StickY(reading.thumbLY), StickX(reading.thumbRX),
            StickY(reading.thumbRY)};
  return buttons;
}

}  // namespace

uint32_t SamplePlayer(int player, PadSticks& sticks, SampleGates gates) {
  sticks = PadSticks{};
  const Settings& settings = LiveSettings();
  InputHost& host = inputHost();
  bool devicesAllowed = !gates.qaUnfocused && !gates.overlayOpen;
  uint32_t buttons = 0;
  if (devicesAllowed && host.isWindowFocused()) buttons |= KeyboardButtons(host, settings, player);
  // A negative or out-of-range slot means no controller is read for this player.
  int32_t controller = player == 1 ? settings.p1Controller : settings.p2Controller;
  ControllerReading reading;
  if (devicesAllowed && controller >= 0 && controller < static_cast<int32_t>(kControllerSlots) &&
      host.readController(static_cast<uint32_t>(controller), reading)) {
    buttons |= ControllerButtons(reading, sticks);
  }
  // Added after the gates, so the script still plays while QA-unfocused or with the overlay open.
  return buttons | AutopressButtons(player, guestFrameNumber());
}

uint32_t SamplePlayer(int player, PadSticks& sticks) {
  // While the overlay menu is open the game sees neither keyboard nor controller.
  return SamplePlayer(player, sticks, {runtimeKnobs().qaUnfocused, ui::IsOverlayOpen()});
}

}  // namespace ps4
