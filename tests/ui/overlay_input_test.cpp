// The menu's keyboard, characters, clipboard, mouse and controller, and the three mends: closing
// by Resume, RESUME or Back+Start waits for release; the revert copy survives two edits; a
// resting cursor does not pin the selection.
#include <cstdio>

#include "overlay_fixture.h"
#include "ui/overlay_pages.h"

namespace ps4::test {
namespace {

using ui::overlayState;

// Virtual-key codes as HandleOverlayKey receives them; letters use their upper-case ASCII value.
constexpr uint32_t kTab = 9, kEnter = 13, kEscape = 27, kSpace = 32, kLeft = 37, kDown = 40;
constexpr uint32_t kBackspace = 8, kF1 = 112, kKeyK = 75, kKeyV = 86, kKeyS = 83;

// Motion events fill the motion member and others the button member with the left button, since
// SDL_Event is a union.
SDL_Event MouseEvent(uint32_t type, int32_t x, int32_t y) {
  SDL_Event event{};
  event.type = type;
  if (type == SDL_MOUSEMOTION) {
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
  }
  return event;
}

// The motion comes first so the hover position is the click target before down and up.
void Click(int32_t x, int32_t y) {
  ui::HandleOverlayEvent(MouseEvent(SDL_MOUSEMOTION, x, y));
  ui::HandleOverlayEvent(MouseEvent(SDL_MOUSEBUTTONDOWN, x, y));
  ui::HandleOverlayEvent(MouseEvent(SDL_MOUSEBUTTONUP, x, y));
}

void Type(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // snprintf truncates to the event's fixed text buffer and terminates it.
  snprintf(event.text.text, sizeof event.text.text, "%s", text);
  ui::HandleOverlayEvent(event);
}

class OverlayInput : public OverlayTest {};

// A closed menu returns false for every key and event, so input goes on to the game.
TEST_F(OverlayInput, ClosedMenuConsumesNothingAndF1StyleToggleOpensPageZeroAfterPageSix) {
  EXPECT_FALSE(Key(kEscape));
  EXPECT_FALSE(Key(kDown));
  EXPECT_FALSE(ui::HandleOverlayEvent(MouseEvent(SDL_MOUSEMOTION, 3, 4)));
  overlayState().page = ui::kPageMultiplayer;
  ui::ToggleOverlay();
  EXPECT_TRUE(overlayState().open);
  EXPECT_EQ(overlayState().page, ui::kPageGraphics);
  EXPECT_TRUE(ui::HandleOverlayEvent(MouseEvent(SDL_MOUSEMOTION, 3, 4)));
  ui::ToggleOverlay();
  EXPECT_FALSE(overlayState().open);
  // Closing by the toggle, unlike Escape, does not wait for release.
  EXPECT_FALSE(overlayState().waitForRelease);
}

TEST_F(OverlayInput, KeysNavigateWrapAndActivate) {
  ui::OpenOverlay(0);
  EXPECT_TRUE(Key(kTab, true));
  EXPECT_EQ(overlayState().page, ui::kPageHud);
  Key(kTab);
  EXPECT_EQ(overlayState().page, ui::kPageGraphics);
  Key(kDown);
  Key(kKeyS);
  EXPECT_EQ(overlayState().item, 2);
  overlayState().item = 0;
  Key(38);  // Up wraps to the last of ten rows
  EXPECT_EQ(overlayState().item, 9);
  Key(kTab);
  Key(kTab);  // AUDIO
  // Audio starts at 100% and moves in 5% steps, so three Lefts give 0.85, saved at once.
  for (int i = 0; i < 3; ++i) Key(kLeft);
  EXPECT_FLOAT_EQ(LiveSettings().masterVolume, 0.85f);
  EXPECT_FLOAT_EQ(Saved().masterVolume, 0.85f);
  overlayState().item = 3;
  // The second field marks a repeat, and a repeated Enter does not activate.
  ui::HandleOverlayKey({kEnter, true, false, false});  // a held Enter does not repeat
  EXPECT_FALSE(LiveSettings().mute);
  Key(kSpace);
  EXPECT_TRUE(LiveSettings().mute);
  Key(kEscape);
  EXPECT_FALSE(overlayState().open);
  EXPECT_TRUE(overlayState().waitForRelease);
}

// Row 7 starts a remap at position 4; a key with code 0 leaves it waiting, K stores the binding
// and saves it, and F1 cancels a waiting remap like Escape.
TEST_F(OverlayInput, RemapStoresTheNextKeyUnlessCancelledOrNameless) {
  ui::OpenOverlay(ui::kPageControls);
  overlayState().item = 7;  // P1 Jump / Confirm
  Key(kEnter);
  EXPECT_EQ(overlayState().remapPosition, 4);
  Key(0);  // a key without a virtual-key code
  EXPECT_EQ(overlayState().remapPosition, 4);
  Key(kKeyK);
  EXPECT_EQ(overlayState().remapPosition, -1);
  EXPECT_EQ(LiveSettings().p1_jump, kKeyK);
  EXPECT_EQ(Saved().p1_jump, kKeyK);
  EXPECT_EQ(ui::PageItems(3)[7].value, "K");
  EXPECT_EQ(ui::PageHint(3), "CONFLICT: P1 Jump & P2 Down both bound to [K]!");
  Key(kEnter);
  Key(kEscape);
  EXPECT_EQ(LiveSettings().p1_jump, kKeyK);
  EXPECT_TRUE(overlayState().open);  // Esc only cancelled the remap
  Key(kEnter);
  Key(kF1);
  EXPECT_EQ(overlayState().remapPosition, -1);
}

// Non-alphanumerics are dropped, letters upper-cased and input stops at six, so "abc-12xy" becomes
// "ABC12X"; Ctrl+V pastes through the same filter.
TEST_F(OverlayInput, RoomCodeTakesLettersAndDigitsUpperCasedUpToSix) {
  overlayState().open = true;
  overlayState().textEntry = ui::kTextRoomCode;
  for (const char* c : {"a", "b", "c", "-", "1", "2", "x", "y"}) Type(c);
  EXPECT_EQ(overlayState().roomCode, "ABC12X");
  overlayState().roomCode.clear();
  g_world.clipboard = "ab-c12xyz";
  Key(kKeyV, false, true);
  EXPECT_EQ(overlayState().roomCode, "ABC12X");
}

// Six Backspaces clear "Fencer" (the trailing underscore is only the shown cursor); pasting drops
// the tab; the name changes live but is saved only when Enter ends the entry, and is capped at 24
// characters.
TEST_F(OverlayInput, PlayerNameIsTypedUnsavedAndSavedWhenTheEntryEnds) {
  ui::OpenOverlay(ui::kPageOnline);
  Frame();
  EXPECT_EQ(ui::PageItems(4)[0].label, "Player Name");
  Key(kEnter);
  EXPECT_EQ(overlayState().textEntry, ui::kTextPlayerName);
  EXPECT_EQ(ui::PageItems(4)[0].value, "Fencer_");
  for (int i = 0; i < 6; ++i) Key(kBackspace);
  Type("Ana");
  g_world.clipboard = "\tBo";
  Key(kKeyV, false, true);
  EXPECT_EQ(SettingsPlayerName(), "AnaBo");
  EXPECT_EQ(Saved().playerName, "Fencer");
  Key(kEnter);
  EXPECT_EQ(overlayState().textEntry, ui::kTextNone);
  EXPECT_EQ(Saved().playerName, "AnaBo");
  std::string longName(30, 'z');
  Key(kEnter);
  Type(longName.c_str());
  EXPECT_EQ(SettingsPlayerName().size(), 24u);
}

TEST_F(OverlayInput, ClicksLowerBetweenSeventyTwoAndEightySixPercentElseRaise) {
  ui::OpenOverlay(ui::kPageHud);
  Frame();
  // 960 x 680: u = 1, the panel is 896 wide from x 32; row 6 spans y 429 .. 461.
  struct ClickCase {
    int32_t x;
    int32_t scale;
  };
  // Scale starts at 100 and carries between cases: a click at 50% of the row raises it to 125, one
  // at 717/896 ≈ 80% lowers it to 100, and one at 90% raises it to 125 again.
  const ClickCase cases[] = {{32 + 448, 125}, {32 + 717, 100}, {32 + 896 * 90 / 100, 125}};
  for (const ClickCase& c : cases) {
    overlayState().item = 0;  // row 6 scrolls the list; start from the top each time
    Click(c.x, 440);
    Frame();
    EXPECT_EQ(overlayState().item, 6);
    EXPECT_EQ(LiveSettings().netHudScale, c.scale) << c.x;
  }
  Click(850, 195);  // the HUD tab's neighbour: NETWORK is tab 4, HUD tab 5
  Frame();
  EXPECT_EQ(overlayState().page, ui::kPageHud);
  // Tabs are 149 wide from x 32, so x 638 falls in tab 4, which opens the online options sub-page.
  Click(32 + 149 * 4 + 10, 195);
  Frame();
  EXPECT_EQ(overlayState().page, ui::kPageOnline);
  EXPECT_EQ(ui::onlinePages().subPage, ui::OnlineSubPage::kOptions);
}

TEST_F(OverlayInput, MultiplayerColumnsTakeHoverAndClicks) {
  ui::OpenOverlay(ui::kPageOnline);
  overlayState().page = ui::kPageMultiplayer;
  overlayState().onlineFlow = true;
  // Multiplayer rows are 48 pixels tall from y 225, so y 326 is row 2.
  ui::HandleOverlayEvent(MouseEvent(SDL_MOUSEMOTION, 60, 225 + 48 * 2 + 5));
  Frame();
  EXPECT_EQ(overlayState().item, 2);
  Click(60, 225 + 48 * 4 + 5);  // REFRESH SESSIONS
  Frame();
  EXPECT_EQ(overlayState().item, 4);
  EXPECT_EQ(ui::PageHint(ui::kPageMultiplayer), ui::kOnlineUnavailable);
  Click(32 + 896 / 2, 225 + 10);  // the right column's "NO PUBLIC GAMES" does nothing
  Frame();
  // The click moves the selection to row 6, but the menu stays open.
  EXPECT_EQ(overlayState().item, 6);
  EXPECT_TRUE(overlayState().open);
}

TEST_F(OverlayInput, HoverSelectsOnlyAfterTheCursorMoved) {
  ui::OpenOverlay(0);
  // Graphics rows are 34 pixels tall from y 225, so y 298 is row 2.
  ui::HandleOverlayEvent(MouseEvent(SDL_MOUSEMOTION, 100, 225 + 34 * 2 + 5));
  Frame();
  EXPECT_EQ(overlayState().item, 2);
  Key(kDown);
  Frame();
  EXPECT_EQ(overlayState().item, 3);  // the resting cursor leaves the keys' choice alone
}

TEST_F(OverlayInput, ControllerPrimingBackStartAndNavigation) {
  // A held while Back+Start opens the menu does not act.
  Pad(kControllerA, input);
  // A is not newly pressed here, so it does not act, and the quality preset stays at its default
  // 2.
  Pad(kControllerA | kControllerBack | kControllerStart, input);
  EXPECT_TRUE(overlayState().open);
  Pad(kControllerA, input);
  EXPECT_EQ(LiveSettings().qualityPreset, 2);
  Pad(0, input);
  Pad(kControllerRightShoulder, input);
  EXPECT_EQ(overlayState().page, ui::kPageDisplay);
  Pad(0, input);
  ControllerReading stick;
  // -20000 on the left stick's Y axis reads as Down, moving the Display page to row 1.
  stick.thumbLY = -20000;  // the stick folds into the D-pad
  input.controllers[0] = stick;
  ui::PollOverlayController();
  EXPECT_EQ(overlayState().item, 1);
  Pad(0, input);
  Pad(kControllerBack, input);
  Pad(kControllerBack | kControllerStart, input);
  EXPECT_FALSE(overlayState().open);
  EXPECT_TRUE(overlayState().waitForRelease);
  // With the QA knob set, Back+Start no longer opens the closed menu.
  g_world.qaKnob = true;
  Pad(0, input);
  Pad(kControllerBack | kControllerStart, input);
  EXPECT_FALSE(overlayState().open);
}

TEST_F(OverlayInput, ResumeRowsCloseAndWaitForRelease) {
  struct ResumeCase {
    int32_t page;
    int32_t item;
  };
  for (ResumeCase c : {ResumeCase{ui::kPageHud, 13}, ResumeCase{ui::kPagePaused, 0},
                       ResumeCase{ui::kPageMultiplayer, 0}}) {
    g_world.room = "rCastle";
    ui::OpenOverlay(0);
    overlayState().page = c.page;
    overlayState().item = c.item;
    overlayState().waitForRelease = false;
    // In a game room the open menu holds the match paused until a resume row releases it.
    EXPECT_TRUE(ui::OverlayPauseHeld());
    Key(kEnter);
    EXPECT_FALSE(overlayState().open) << c.page;
    EXPECT_FALSE(overlayState().pausedMatch) << c.page;
    EXPECT_TRUE(overlayState().waitForRelease) << c.page;
    EXPECT_FALSE(ui::OverlayPauseHeld());
  }
}

}  // namespace
}  // namespace ps4::test
