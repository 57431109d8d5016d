// The overlay menu's input: keyboard, characters and mouse from the window's events (after the
// global hotkeys), the controller polled each overlay frame, and pasting from the clipboard.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ps4::ui {

// One window event; true when the menu consumed it. While the menu is closed nothing is.
bool HandleOverlayEvent(const SDL_Event& event);

struct OverlayKey {
  uint32_t virtualKey = 0;  // 0 when the key has none
  bool repeat = false;
  bool shift = false;
  bool ctrl = false;
};
bool HandleOverlayKey(const OverlayKey& key);
void HandleOverlayText(const char* text);

// Player 1's controller buttons with the left stick folded into the D-pad; nothing when no
// controller is assigned or it cannot be read.
std::optional<uint16_t> ReadOverlayPadButtons();
// Each overlay frame: Back+Start toggles the menu, the rest navigates it.
void PollOverlayController();

// Row activation from keys, buttons and clicks, with the online pages in between.
void ActivateRow(int32_t direction, bool confirm);
void MoveSelection(int32_t step);
// The next (step +1) or previous options page, item 0; only on pages 0-5 outside the online flow.
void StepOptionsPage(int32_t step);

// What a text field accepts of a pasted or typed text: the room code takes letters and digits,
// upper-cased; the others bytes 32-126. Stops at the field's limit.
std::string AppendToField(int32_t field, std::string current, const std::string& text);
size_t TextFieldLimit(int32_t field);

}  // namespace ps4::ui
