// The input filter between the sampled pad and the game: player 2 is silenced while the menu is
// open, the autopress buttons drive the open menu, the game waits for every button to be released
// after the menu closed by back, player 1's answer holds for the whole frame, and the legacy test
// variable or an online match lets everything through.
#include "overlay_fixture.h"
#include "input/sampling.h"
#include "ui/menu_bridge.h"
#include "ui/overlay_pages.h"

namespace ps4::test {
namespace {

using ui::overlayState;

class MenuBridge : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ui::menuBridge() = ui::MenuBridge{};
  }
  void TearDown() override {
    ui::SetLobbyViewSource(nullptr);
    OverlayTest::TearDown();
  }
  // Player 1's buttons at the next guest frame, as the game gets them.
  uint32_t Next(uint32_t buttons) { return ui::FilterPadButtons(1, buttons, ++frame_, false); }

  uint64_t frame_ = 100;
};

TEST_F(MenuBridge, PlayerTwoGetsNothingWhileTheMenuIsOpenWhateverTheRoom) {
  for (const char* room : {"rMainMenu", "rCastle", "rLogos", ""}) {
    g_world.room = room;
    ui::OpenOverlay(ui::kPageAudio);
    EXPECT_EQ(ui::FilterPadButtons(2, kPadCross | kPadOptions, 7, false), 0u) << room;
    ui::ToggleOverlay();
    EXPECT_EQ(ui::FilterPadButtons(2, kPadCross | kPadOptions, 8, false), kPadCross | kPadOptions)
        << room;
  }
}

TEST_F(MenuBridge, ClosingByBackHoldsTheGameUntilEveryButtonIsReleased) {
  ui::OpenOverlay(ui::kPageGraphics);
  EXPECT_EQ(Next(kPadCircle), 0u);  // back closes the menu
  EXPECT_FALSE(overlayState().open);
  EXPECT_TRUE(overlayState().waitForRelease);
  EXPECT_EQ(Next(kPadCircle), 0u);
  EXPECT_EQ(Next(kPadCircle | kPadCross), 0u);
  EXPECT_EQ(Next(kPadCross), 0u);
  EXPECT_TRUE(overlayState().waitForRelease);
  EXPECT_EQ(Next(0), 0u);
  EXPECT_FALSE(overlayState().waitForRelease);
  EXPECT_EQ(Next(kPadCross), kPadCross);
}

TEST_F(MenuBridge, CrossKeepsAndCircleRevertsAPendingDisplayConfirmation) {
  struct Case {
    uint32_t button;
    int32_t displayMode;
  };
  for (Case c : {Case{kPadCross, 1}, Case{kPadCircle, 0}}) {
    LiveSettings().displayMode = 0;
    ui::OpenOverlay(ui::kPageDisplay);
    EXPECT_EQ(Next(kPadRight), 0u);  // Windowed -> Borderless, pending
    for (int i = 0; i < 4; ++i) {
      Next(0);
      Next(kPadDown);
    }
    Next(0);
    Next(kPadCross);  // apply
    ASSERT_TRUE(overlayState().confirmationPending) << c.button;
    Next(0);
    EXPECT_EQ(Next(c.button), 0u);
    EXPECT_FALSE(overlayState().confirmationPending) << c.button;
    EXPECT_EQ(LiveSettings().displayMode, c.displayMode) << c.button;
    EXPECT_EQ(Saved().displayMode, c.displayMode) << c.button;
    EXPECT_TRUE(overlayState().open) << c.button;
    ui::ToggleOverlay();
    Next(0);
  }
}

TEST_F(MenuBridge, ShouldersStepTheOptionsPagesWithL1WinningOverR1) {
  struct Case {
    uint32_t buttons;
    int32_t page;
  };
  for (Case c : {Case{kPadL1, ui::kPageDisplay}, Case{kPadR1, ui::kPageControls},
                 Case{kPadL1 | kPadR1, ui::kPageDisplay}}) {
    ui::OpenOverlay(ui::kPageAudio);
    overlayState().item = 2;
    Next(c.buttons);
    EXPECT_EQ(overlayState().page, c.page) << c.buttons;
    EXPECT_EQ(overlayState().item, 0) << c.buttons;
    Next(0);
  }
}

TEST_F(MenuBridge, OnlyNewlyPressedButtonsMoveTheSelection) {
  ui::OpenOverlay(ui::kPageHud);
  Next(kPadDown);
  Next(kPadDown);
  EXPECT_EQ(overlayState().item, 1);
  Next(kPadDown | kPadUp);  // UP is new, DOWN held
  EXPECT_EQ(overlayState().item, 0);
  Next(0);
  Next(kPadUp);
  EXPECT_EQ(overlayState().item, 14);  // wraps
  Next(kPadUp | kPadRight);  // Right on "Quit to Desktop" is not a confirm
  EXPECT_FALSE(g_world.quitRequested);
  Next(kPadUp | kPadRight | kPadCross);
  EXPECT_TRUE(g_world.quitRequested);
}

TEST_F(MenuBridge, PlayerOnesAnswerHoldsForTheWholeFrame) {
  EXPECT_EQ(ui::FilterPadButtons(1, kPadUp, 5, false), kPadUp);
  EXPECT_EQ(ui::FilterPadButtons(1, kPadDown, 5, false), kPadUp);
  EXPECT_EQ(ui::FilterPadButtons(1, kPadDown, 6, false), kPadDown);
  ui::OpenOverlay(ui::kPageHud);
  EXPECT_EQ(ui::FilterPadButtons(1, 0, 7, false), 0u);
  EXPECT_EQ(ui::FilterPadButtons(1, kPadDown, 8, false), 0u);
  EXPECT_EQ(ui::FilterPadButtons(1, kPadDown, 8, false), 0u);
  EXPECT_EQ(overlayState().item, 1);  // the second read of frame 8 did not move it again
}

TEST_F(MenuBridge, TheLegacyVariableAndAnOnlineMatchLetEverythingThrough) {
  struct Case {
    bool legacy;
    ui::LobbyState lobby;
  };
  for (Case c : {Case{true, ui::LobbyState::kIdle}, Case{false, ui::LobbyState::kInMatch}}) {
    static ui::LobbyState lobby;
    lobby = c.lobby;
    ui::SetLobbyViewSource([] { return ui::LobbyView{lobby}; });
    ui::OpenOverlay(ui::kPageGraphics);
    overlayState().waitForRelease = true;
    for (int32_t handle : {1, 2}) {
      uint32_t buttons = kPadCross | kPadOptions;
      EXPECT_EQ(ui::FilterPadButtons(handle, buttons, 9, c.legacy), buttons) << c.legacy;
    }
    EXPECT_EQ(overlayState().item, 0) << c.legacy;
    EXPECT_TRUE(overlayState().waitForRelease) << c.legacy;
    ui::ToggleOverlay();
  }
}

}  // namespace
}  // namespace ps4::test
