// Window events: keys reach the key table, focus changes, closing asks to quit, and the global
// hotkeys change and save their settings.
#include "input/window_events.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "config/user_dir.h"
#include "guest/lifecycle.h"
#include "input/host_input.h"
#include "scratch_folder.h"
#include "ui/overlay.h"

namespace {

// Builds only the SDL fields the handler reads. The repeat flag lets tests send the auto-repeat
// copies that SDL emits while a key is held.
SDL_Event KeyDown(SDL_Keycode key, SDL_Scancode scancode, uint16_t mod = 0, bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event WindowEvent(SDL_WindowEventID id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = id;
  return event;
}

// Settings and the user directory are global. SetUp points saves into a fresh scratch folder and
// starts from defaults, and TearDown restores defaults so no change leaks into a later test.
class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ps4::setUserDirectoryOverride(folder.path());
    ps4::LiveSettings() = ps4::DefaultSettings();
  }
  void TearDown() override { ps4::LiveSettings() = ps4::DefaultSettings(); }

  // A substring search of the saved settings file. It proves the change was written to disk, not
  // only applied in memory.
  bool SavedAs(const std::string& text) {
    return folder.Read("config/settings.json").find(text) != std::string::npos;
  }

  ps4::test::ScratchFolder folder;
};

TEST_F(WindowEvents, KeysAndFocusReachTheKeyTable) {
  ps4::HandleWindowEvent(WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  ps4::HandleWindowEvent(KeyDown(SDLK_w, SDL_SCANCODE_W));
  EXPECT_TRUE(ps4::inputHost().isWindowFocused());
  EXPECT_TRUE(ps4::inputHost().isKeyDown(87));
  // A key-up is the same event with its type and state flipped, so it names the same key as the
  // press.
  SDL_Event up = KeyDown(SDLK_w, SDL_SCANCODE_W);
  up.type = SDL_KEYUP;
  up.key.state = SDL_RELEASED;
  ps4::HandleWindowEvent(up);
  EXPECT_FALSE(ps4::inputHost().isKeyDown(87));
  // The key is pressed again before focus is lost, to show that losing focus releases held keys
  // without any key-up event.
  ps4::HandleWindowEvent(KeyDown(SDLK_w, SDL_SCANCODE_W));
  ps4::HandleWindowEvent(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  EXPECT_FALSE(ps4::inputHost().isWindowFocused());
  EXPECT_FALSE(ps4::inputHost().isKeyDown(87));
}

TEST_F(WindowEvents, F3TogglesTheConnectionHudAndSavesRepeatsDoNothing) {
  ps4::HandleWindowEvent(KeyDown(SDLK_F3, SDL_SCANCODE_F3));
  EXPECT_TRUE(ps4::LiveSettings().showNetStats);
  EXPECT_TRUE(SavedAs("\"showNetStats\": true"));
  // An auto-repeat F3 must not toggle again. Otherwise holding the key would flicker the setting.
  ps4::HandleWindowEvent(KeyDown(SDLK_F3, SDL_SCANCODE_F3, 0, true));
  EXPECT_TRUE(ps4::LiveSettings().showNetStats);
  ps4::HandleWindowEvent(KeyDown(SDLK_F3, SDL_SCANCODE_F3));
  EXPECT_FALSE(ps4::LiveSettings().showNetStats);
  EXPECT_TRUE(SavedAs("\"showNetStats\": false"));
}

TEST_F(WindowEvents, AltEnterSwitchesBetweenWindowedAndBorderless) {
  // Each pair is a display mode before Alt+Enter and the mode expected after it: 0 becomes 1, and
  // both 1 and 2 become 0.
  const std::pair<int32_t, int32_t> modes[] = {{0, 1}, {1, 0}, {2, 0}};
  for (auto [before, after] : modes) {
    ps4::LiveSettings().displayMode = before;
    // Right Alt is used here and left Alt in a later test, so either Alt side counts for the
    // hotkey.
    ps4::HandleWindowEvent(KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_RALT));
    EXPECT_EQ(ps4::LiveSettings().displayMode, after) << before;
    EXPECT_TRUE(SavedAs("\"displayMode\": " + std::to_string(after))) << before;
  }
  ps4::LiveSettings().displayMode = 0;
  ps4::HandleWindowEvent(KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN));
  EXPECT_EQ(ps4::LiveSettings().displayMode, 0) << "Enter alone is no hotkey";
}

TEST_F(WindowEvents, OtherKeysChangeNoSetting) {
  for (SDL_Scancode scancode : {SDL_SCANCODE_F1, SDL_SCANCODE_F10, SDL_SCANCODE_F2}) {
    // Compares the whole settings struct, so any field changed by these Alt+F-key presses fails
    // the test.
    ps4::HandleWindowEvent(KeyDown(SDL_SCANCODE_TO_KEYCODE(scancode), scancode, KMOD_LALT));
  }
  EXPECT_EQ(ps4::LiveSettings(), ps4::DefaultSettings());
}

TEST_F(WindowEvents, F1AndF10ToggleTheOverlayWhichThenTakesTheKeys) {
  ps4::HandleWindowEvent(KeyDown(SDLK_F1, SDL_SCANCODE_F1));
  EXPECT_TRUE(ps4::ui::IsOverlayOpen());
  ps4::HandleWindowEvent(KeyDown(SDLK_F1, SDL_SCANCODE_F1, 0, true));
  EXPECT_TRUE(ps4::ui::IsOverlayOpen()) << "a held F1 acts once";
  ps4::HandleWindowEvent(KeyDown(SDLK_DOWN, SDL_SCANCODE_DOWN));
  // One Down press while the menu is open moves the selection to item 1, which shows the overlay
  // receives the keys.
  EXPECT_EQ(ps4::ui::overlayState().item, 1);
  ps4::HandleWindowEvent(KeyDown(SDLK_F10, SDL_SCANCODE_F10));
  EXPECT_FALSE(ps4::ui::IsOverlayOpen());
  ps4::HandleWindowEvent(KeyDown(SDLK_DOWN, SDL_SCANCODE_DOWN));
  EXPECT_EQ(ps4::ui::overlayState().item, 1) << "a closed menu takes no keys";
  // The overlay state is global and the fixture does not reset it, so the test clears it itself.
  ps4::ui::overlayState() = ps4::ui::OverlayState{};
}

TEST_F(WindowEvents, AltEnterKeepsTheSettingsItChangesAsTheRevertCopy) {
  // The revert copy must hold the settings from before the switch, the old mode 0 and the width
  // set here, while the live settings carry the new mode 1.
  ps4::LiveSettings().displayWidth = 1280;
  ps4::HandleWindowEvent(KeyDown(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT));
  EXPECT_EQ(ps4::ui::displayRevertCopy().displayMode, 0);
  EXPECT_EQ(ps4::ui::displayRevertCopy().displayWidth, 1280u);
  EXPECT_EQ(ps4::LiveSettings().displayMode, 1);
}

TEST_F(WindowEvents, ClosingTheWindowAsksToQuit) {
  // ASSERT rather than EXPECT, because a quit request left from earlier would make the check after
  // the close event meaningless.
  ASSERT_FALSE(ps4::isQuitRequested());
  ps4::HandleWindowEvent(WindowEvent(SDL_WINDOWEVENT_CLOSE));
  EXPECT_TRUE(ps4::isQuitRequested());
}

}  // namespace
