/*
 * Sits between pad reads and the game. For player 1 it derives the newly pressed buttons each
 * frame and feeds them to the overlay's navigation while a menu is open. After a close it holds
 * the game's input until release. Results are cached per guest frame, so every read of a frame
 * gets one answer and menu actions run once.
 */
#include "ui/menu_bridge.h"

#include <cstdlib>

#include "input/sampling.h"
#include "ui/online_pages.h"
#include "ui/overlay.h"
#include "ui/overlay_input.h"

namespace ps4::ui {
namespace {

MenuBridge g_bridge;

// The menu's own navigation from the buttons pressed this frame (only the autopress script
// reaches here: the devices are not sampled while the menu is open).
void DriveOverlay(uint32_t pressed) {
  const OverlayState& state = overlayState();
  if (state.confirmationPending) {
    if (pressed & kPadCross) KeepDisplay();
    if (pressed & kPadCircle) RevertDisplay();
    return;
  }
  // L1 wins over R1 when both are pressed on the same frame.
  if (pressed & kPadL1) {
    StepOptionsPage(-1);
  } else if (pressed & kPadR1) {
    StepOptionsPage(1);
  }
  if (pressed & kPadUp) MoveSelection(-1);
  if (pressed & kPadDown) MoveSelection(1);
  if (pressed & kPadCross) ActivateRow(1, true);
  if (pressed & kPadCircle) OverlayBack();
  if (pressed & kPadLeft) ActivateRow(-1, false);
  if (pressed & kPadRight) ActivateRow(1, false);
}

uint32_t FilterPlayer1(uint32_t buttons) {
  MenuBridge& bridge = g_bridge;
  // The previous buttons are updated even while the menu is closed, so a button already held when
  // it opens is not seen as a press. Holding 0x5 and then 0x6 gives a press of 0x2 only.
  uint32_t pressed = buttons & ~bridge.previousButtons;
  bridge.previousButtons = buttons;
  OverlayState& state = overlayState();
  if (state.open) {
    DriveOverlay(pressed);
    return 0;
  }
  if (state.waitForRelease) {
    // The frame on which every button comes up still returns 0; the game gets input from the next
    // frame.
    if (buttons == 0) state.waitForRelease = false;
    return 0;
  }
  return buttons;
}

}  // namespace

MenuBridge& menuBridge() {
  return g_bridge;
}

bool LegacyMenuTest() {
  static const bool set = std::getenv("QUELMAR_LEGACY_MENU_TEST") != nullptr;
  return set;
}

uint32_t FilterPadButtons(int32_t handle, uint32_t buttons, uint64_t frame, bool legacyMenuTest) {
  if (legacyMenuTest || CurrentLobbyView().state == LobbyState::kInMatch) return buttons;
  // Other pads get no edge tracking: they get nothing while the overlay is open and their raw
  // buttons otherwise.
  if (handle != 1) return IsOverlayOpen() ? 0 : buttons;
  MenuBridge& bridge = g_bridge;
  if (bridge.cached && bridge.cachedFrame == frame) return bridge.cachedResult;
  bridge.cached = true;
  bridge.cachedFrame = frame;
  bridge.cachedResult = FilterPlayer1(buttons);
  return bridge.cachedResult;
}

uint32_t FilterPadButtons(int32_t handle, uint32_t buttons, uint64_t frame) {
  return FilterPadButtons(handle, buttons, frame, LegacyMenuTest());
}

}  // namespace ps4::ui
