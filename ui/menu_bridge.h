// The overlay's input filter between the sampled pad and the game: every pad read passes its
// buttons through here. While a runtime menu is open the game gets nothing and the autopress
// buttons drive the menu instead; after a close that waits for release (back, Resume, Back+Start)
// the game gets nothing until every button is up.
#pragma once

#include <cstdint>
#include <string>

namespace ps4::ui {

struct MenuBridge {
  uint32_t previousButtons = 0;  // player 1's buttons at the last filtered frame
  bool cached = false;
  uint64_t cachedFrame = 0;
  uint32_t cachedResult = 0;
};

MenuBridge& menuBridge();

// QUELMAR_LEGACY_MENU_TEST is set (any value; read once): the bridge lets everything through.
bool LegacyMenuTest();

// The buttons the game gets for pad handle 1 or 2 at that guest frame. Player 1's answer is
// worked out once per frame; later reads of the frame get the same.
uint32_t FilterPadButtons(int32_t handle, uint32_t buttons, uint64_t frame, bool legacyMenuTest);
uint32_t FilterPadButtons(int32_t handle, uint32_t buttons, uint64_t frame);

}  // namespace ps4::ui
