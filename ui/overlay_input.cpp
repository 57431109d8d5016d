/*
 * Routes SDL keyboard, text and mouse events and the controller to the menu; an event handler
 * returns true when the overlay used the event. Keys go to one layer at a time, in priority order:
 * remapping, then the display confirmation, then text entry, then navigation. The controller is
 * polled once per overlay frame: the stick is folded into d-pad bits, the reading is compared with
 * the last poll so only new presses act, and Back+Start toggles the menu. The room code lives in
 * the overlay state and the name and lobby URL in the settings, and text entry saves only when it
 * ends.
 */
#include "ui/overlay_input.h"

#include <algorithm>
#include <cctype>

#include "config/settings.h"
#include "input/bindings.h"
#include "input/host_input.h"
#include "ui/online_pages.h"
#include "ui/overlay.h"
#include "ui/overlay_pages.h"

namespace ps4::ui {
namespace {

// A stick deflection past ±16000 on an axis counts as a press of that d-pad direction.
constexpr int16_t kStickFold = 16000;
// Longest text each field accepts; AppendToField stops adding at these lengths.
constexpr size_t kRoomCodeLimit = 6;
constexpr size_t kPlayerNameLimit = 24;
constexpr size_t kLobbyUrlLimit = 96;

bool IsOptionsPage(int32_t page) {
  return page < kOptionsPages;
}

// Any field other than the room code or the player name reads the lobby URL.
std::string FieldText(int32_t field) {
  switch (field) {
    case kTextRoomCode:
      return overlayState().roomCode;
    case kTextPlayerName:
      return SettingsPlayerName();
    default:
      return SettingsLobbyUrl();
  }
}

// Typing changes the field without saving; the end of the entry saves.
void SetFieldText(int32_t field, const std::string& text) {
  switch (field) {
    case kTextRoomCode:
      overlayState().roomCode = text;
      break;
    case kTextPlayerName:
      SetSettingsPlayerName(text);
      break;
    default:
      SetSettingsLobbyUrl(text);
      break;
  }
}

void TypeIntoField(const std::string& text) {
  int32_t field = overlayState().textEntry;
  SetFieldText(field, AppendToField(field, FieldText(field), text));
}

void EndTextEntry() {
  overlayState().textEntry = kTextNone;
  SaveSettings();
}

void HandleRemapKey(uint32_t virtualKey) {
  OverlayState& state = overlayState();
  if (virtualKey == 0) return;  // a key the binding model cannot name stays out of the settings
  // Escape, F1 and F10 cancel the remap and leave the binding as it was.
  bool cancel = virtualKey == kKeyEscape || virtualKey == kKeyF1 || virtualKey == kKeyF10;
  // A position with no binding ends the remap without saving anything.
  uint32_t* binding = bindingAtPosition(LiveSettings(), state.remapPosition);
  if (!cancel && binding != nullptr) {
    *binding = virtualKey;
    SaveSettings();
  }
  // The remap ends whether or not a key was bound.
  state.remapPosition = -1;
}

// While the dialog is up, all keys except Enter and Escape are ignored.
void HandleConfirmationKey(uint32_t virtualKey) {
  if (virtualKey == kKeyEnter) KeepDisplay();
  if (virtualKey == kKeyEscape) RevertDisplay();
}

void HandleTextEntryKey(const OverlayKey& key) {
  // Backspace changes the field without saving; the save comes when entry ends.
  if (key.virtualKey == kKeyBackspace) {
    std::string text = FieldText(overlayState().textEntry);
    if (!text.empty()) text.pop_back();
    SetFieldText(overlayState().textEntry, text);
  } else if (key.virtualKey == kKeyEnter || key.virtualKey == kKeyEscape) {
    EndTextEntry();
  } else if (key.ctrl && key.virtualKey == kKeyV) {
    // A paste goes through the same character filter and length limit as typing.
    TypeIntoField(overlayHost().clipboardText());
  }
}

void HandleNavigationKey(const OverlayKey& key) {
  switch (key.virtualKey) {
    case kKeyTab:
      StepOptionsPage(key.shift ? -1 : 1);
      break;
    case kKeyEnter:
    case kKeySpace:
      // Enter and Space confirm the row; left and right (or A and D) step its value without
      // confirming.
      ActivateRow(1, true);
      break;
    case kKeyEscape:
      OverlayBack();
      break;
    case kKeyLeft:
    case kKeyA:
      ActivateRow(-1, false);
      break;
    case kKeyRight:
    case kKeyD:
      ActivateRow(1, false);
      break;
    case kKeyUp:
    case kKeyW:
      MoveSelection(-1);
      break;
    case kKeyDown:
    case kKeyS:
      MoveSelection(1);
      break;
    default:
      break;
  }
}

// Motion and left clicks are recorded even while the menu is closed, so hover is correct as soon
// as it opens. These events count as consumed only while it is open; other buttons and button-up
// are ignored but are still consumed then.
bool HandleMouse(const SDL_Event& event) {
  OverlayState& state = overlayState();
  switch (event.type) {
    case SDL_MOUSEMOTION:
      state.mouseX = event.motion.x;
      state.mouseY = event.motion.y;
      state.mouseMoved = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button != SDL_BUTTON_LEFT) break;
      state.mouseX = event.button.x;
      state.mouseY = event.button.y;
      if (state.open) state.clicked = true;
      break;
    case SDL_MOUSEBUTTONUP:
      break;
    default:
      return false;
  }
  return state.open;
}

uint16_t FoldStick(const ControllerReading& reading) {
  uint16_t buttons = reading.buttons;
  if (reading.thumbLY > kStickFold) buttons |= kControllerDpadUp;
  if (reading.thumbLY < -kStickFold) buttons |= kControllerDpadDown;
  if (reading.thumbLX > kStickFold) buttons |= kControllerDpadRight;
  if (reading.thumbLX < -kStickFold) buttons |= kControllerDpadLeft;
  return buttons;
}

void NavigateWithPad(uint16_t pressed) {
  OverlayState& state = overlayState();
  // While the dialog is up only A (keep) and B (revert) act.
  if (state.confirmationPending) {
    if (pressed & kControllerA) KeepDisplay();
    if (pressed & kControllerB) RevertDisplay();
    return;
  }
  // The shoulder buttons switch tabs only on options pages outside the online flow.
  bool pageSwitching = IsOptionsPage(state.page) && !state.onlineFlow;
  if (pageSwitching && (pressed & kControllerLeftShoulder)) return StepOptionsPage(-1);
  if (pageSwitching && (pressed & kControllerRightShoulder)) return StepOptionsPage(1);
  // Only the first matching button in this order acts on each poll.
  if (pressed & kControllerDpadUp) return MoveSelection(-1);
  if (pressed & kControllerDpadDown) return MoveSelection(1);
  if (pressed & kControllerDpadLeft) return ActivateRow(-1, false);
  if (pressed & kControllerDpadRight) return ActivateRow(1, false);
  if (pressed & kControllerA) return ActivateRow(1, true);
  if (pressed & kControllerB) OverlayBack();
}

}  // namespace

size_t TextFieldLimit(int32_t field) {
  switch (field) {
    case kTextRoomCode:
      return kRoomCodeLimit;
    case kTextPlayerName:
      return kPlayerNameLimit;
    default:
      return kLobbyUrlLimit;
  }
}

// Room codes keep only letters and digits, upper-cased: pasting "ab-1c" gives "AB1C". Other fields
// accept printable ASCII from 32 to 126. Rejected characters take no room, and adding stops once
// the limit is reached.
std::string AppendToField(int32_t field, std::string current, const std::string& text) {
  size_t limit = TextFieldLimit(field);
  for (char c : text) {
    if (current.size() >= limit) break;
    unsigned char byte = static_cast<unsigned char>(c);
    if (field == kTextRoomCode) {
      if (std::isalnum(byte)) current.push_back(static_cast<char>(std::toupper(byte)));
    } else if (byte >= 32 && byte <= 126) {
      current.push_back(c);
    }
  }
  return current;
}

void MoveSelection(int32_t step) {
  OverlayState& state = overlayState();
  // The page's rows as they stand, not as last laid out: keys may come before the first
  // overlay frame of a page.
  ResolveOnlinePage();
  // Counted as at least 1 so Wrap is never given zero on an empty page.
  int32_t count = std::max(static_cast<int32_t>(PageItems(state.page).size()), 1);
  state.item = Wrap(state.item + step, count);
}

void StepOptionsPage(int32_t step) {
  OverlayState& state = overlayState();
  if (!IsOptionsPage(state.page) || state.onlineFlow) return;
  state.page = Wrap(state.page + step, kOptionsPages);
  state.item = 0;
}

void ActivateRow(int32_t direction, bool confirm) {
  const OverlayState& state = overlayState();
  AdjustSettingRow(state.page, state.item, direction, confirm);
}

bool HandleOverlayKey(const OverlayKey& key) {
  OverlayState& state = overlayState();
  if (!state.open) return false;
  // Autorepeat of a held Enter or Space is swallowed so one press confirms a row only once; other
  // keys repeat.
  if (key.repeat && (key.virtualKey == kKeyEnter || key.virtualKey == kKeySpace)) return true;
  if (state.remapPosition >= 0) {
    HandleRemapKey(key.virtualKey);
  } else if (state.confirmationPending) {
    HandleConfirmationKey(key.virtualKey);
  } else if (state.textEntry != kTextNone) {
    HandleTextEntryKey(key);
  } else {
    HandleNavigationKey(key);
  }
  // Every key counts as consumed while the menu is open, even one that no layer uses.
  return true;
}

void HandleOverlayText(const char* text) {
  if (overlayState().textEntry == kTextNone) return;
  TypeIntoField(text);
}

bool HandleOverlayEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      const SDL_Keysym& keysym = event.key.keysym;
      return HandleOverlayKey({VirtualKeyFromSdl(keysym.sym, keysym.scancode),
                               event.key.repeat != 0, (keysym.mod & KMOD_SHIFT) != 0,
                               (keysym.mod & KMOD_CTRL) != 0});
    }
    case SDL_TEXTINPUT:
      // Text input is consumed while the menu is open even when no field is being edited.
      if (!overlayState().open) return false;
      HandleOverlayText(event.text.text);
      return true;
    default:
      return HandleMouse(event);
  }
}

std::optional<uint16_t> ReadOverlayPadButtons() {
  int32_t index = LiveSettings().p1Controller;
  ControllerReading reading;
  // A negative p1Controller means no controller is assigned; a failed read also gives no buttons.
  if (index < 0 || !inputHost().readController(static_cast<uint32_t>(index), reading)) {
    return std::nullopt;
  }
  return FoldStick(reading);
}

void PollOverlayController() {
  // With QUELMAR_QA_UNFOCUSED set, the controller is not polled at all.
  if (overlayHost().qaKnobPresent()) return;
  std::optional<uint16_t> buttons = ReadOverlayPadButtons();
  if (!buttons) return;
  OverlayState& state = overlayState();
  // Only buttons that are down now and were up at the last poll count as pressed; a button held
  // across polls acts once.
  uint16_t pressed = *buttons & ~state.previousPadButtons;
  state.previousPadButtons = *buttons;
  // Back may have been held for some time, but Start must be newly pressed, so holding both
  // toggles only once.
  if ((*buttons & kControllerBack) && (pressed & kControllerStart)) {
    // Opening keeps the page; closing waits for release so the held Start stays from the game.
    bool wasOpen = state.open;
    ToggleOverlay(true);
    // OpenOverlay reads the pad again to prime it; this puts this poll's reading back as the
    // baseline.
    if (!wasOpen) state.previousPadButtons = *buttons;
    return;
  }
  // While a key is awaited for a remap, the pad does not navigate.
  if (state.open && state.remapPosition < 0) NavigateWithPad(pressed);
}

}  // namespace ps4::ui
