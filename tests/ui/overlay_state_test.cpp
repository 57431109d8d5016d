// Opening and closing, start-up requests, the pause hold, the display confirmation with its
// revert copy and deadline, and the multiplayer page standing in for online play.
#include "overlay_fixture.h"
#include "ui/overlay_pages.h"

namespace ps4::test {
namespace {

using ui::overlayState;

// Virtual-key codes fed through Key(); in the confirmation tests below, Enter keeps the applied
// display and Escape reverts it.
constexpr uint32_t kEnter = 13, kEscape = 27;

// Helpers that drive page 1, the display page, through AdjustSettingRow with the page number first
// and the row second, as the key handling would.
class OverlayState : public OverlayTest {
 protected:
  // Page 1 with the display mode moved on by one and, optionally, the resolution.
  void EditDisplay(int32_t modeSteps) {
    ui::OpenOverlay(ui::kPageDisplay);
    // Row 0 of page 1 is the display mode; each call steps it by +1, so EditDisplay(2) from mode 0
    // leaves mode 2, which the revert-copy test checks.
    for (int32_t i = 0; i < modeSteps; ++i) ui::AdjustSettingRow(1, 0, 1, false);
  }
  // Activating row 4 of page 1 saves the settings, applies the display once (displayApplies goes
  // up by one) and raises the confirmation with its deadline.
  void Apply() { ui::AdjustSettingRow(1, 4, 1, true); }
};

TEST_F(OverlayState, OpeningInAFightRoomHoldsThePausedMatch) {
  struct RoomCase {
    const char* room;
    bool paused;
  };
  // The two fight rooms expect the hold and the menu and boot rooms do not; page 9 is asked for in
  // every case, and the overlay is expected to land on page 5.
  for (RoomCase c : {RoomCase{"rCastle", true}, RoomCase{"rSkyHigh", true},
                     RoomCase{"rMainMenu", false}, RoomCase{"boot", false}}) {
    g_world.room = c.room;
    ui::OpenOverlay(9);
    EXPECT_EQ(overlayState().page, 5) << c.room;
    EXPECT_EQ(ui::OverlayPauseHeld(), c.paused) << c.room;
    // Closing the overlay drops the hold in each room, so no case carries it into the next.
    ui::ToggleOverlay();
    EXPECT_FALSE(ui::OverlayPauseHeld()) << c.room;
  }
}

TEST_F(OverlayState, TheLobbyOutsideIdleOrInRoomReleasesThePauseHold) {
  g_world.room = "rMines";
  ui::OpenOverlay(0);
  // With the overlay open in a fight room, a lobby in kInRoom keeps the hold while kInMatch
  // releases it.
  ui::SetLobbyViewSource([] { return ui::LobbyView{ui::LobbyState::kInRoom}; });
  EXPECT_TRUE(ui::OverlayPauseHeld());
  ui::SetLobbyViewSource([] { return ui::LobbyView{ui::LobbyState::kInMatch}; });
  EXPECT_FALSE(ui::OverlayPauseHeld());
  // The lobby source is reset so later tests see no lobby at all.
  ui::SetLobbyViewSource(nullptr);
}

TEST_F(OverlayState, StartupRequestsActOnceAfterGuestFrameFour) {
  // At guest frame 4 the graphics request, the second flag, is not acted on; at frame 5 it opens
  // the graphics page.
  g_world.guestFrame = 4;
  ui::RunStartupRequests({false, true});
  EXPECT_FALSE(overlayState().open);
  g_world.guestFrame = 5;
  ui::RunStartupRequests({false, true});
  EXPECT_TRUE(overlayState().open);
  EXPECT_EQ(overlayState().page, ui::kPageGraphics);
  // After closing, the same request at a later frame does not open the overlay again: each request
  // acts only once.
  ui::ToggleOverlay();
  ui::RunStartupRequests({false, true});
  EXPECT_FALSE(overlayState().open);
}

TEST_F(OverlayState, OnlineStartShowsTheMultiplayerStandIn) {
  g_world.guestFrame = 20;
  // The first flag asks for online play; the next Frame() runs it and shows the multiplayer page,
  // number 6, in the online flow.
  ui::RunStartupRequests({true, false});
  Frame();
  EXPECT_EQ(overlayState().page, ui::kPageMultiplayer);
  EXPECT_TRUE(overlayState().onlineFlow);
  EXPECT_EQ(ui::PageHint(6), ui::kOnlineUnavailable);
  std::vector<ui::MenuItem> rows = ui::PageItems(6);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].label, "LOCAL VERSUS");
  EXPECT_EQ(rows[6].label, "NO PUBLIC GAMES");
  EXPECT_EQ(rows[6].value, "Host a session");
  // Fresh online state with lastRefresh set to now makes the next frame show the normal hint
  // instead of the unavailable one.
  ui::onlinePages() = ui::OnlinePages{};
  ui::onlinePages().lastRefresh = g_world.clock;
  Frame();
  EXPECT_EQ(ui::PageHint(6), "Choose a session to join, or host a public or private game.");
  g_world.clock += 4.5;  // the list refreshes every 4 seconds while the page shows
  Frame();
  EXPECT_EQ(ui::PageHint(6), ui::kOnlineUnavailable);
  // Each of rows 1 to 4 is activated on fresh online state; every one leaves the overlay open and
  // shows the unavailable hint.
  for (int32_t row = 1; row <= 4; ++row) {
    ui::onlinePages() = ui::OnlinePages{};
    ui::AdjustSettingRow(6, row, 1, true);
    EXPECT_EQ(ui::PageHint(6), ui::kOnlineUnavailable) << row;
    EXPECT_TRUE(overlayState().open);
  }
  ui::AdjustSettingRow(6, 5, 1, true);  // BACK
  EXPECT_FALSE(overlayState().open);
}

TEST_F(OverlayState, OnlineOptionsRowsAndTheirWayBack) {
  ui::OpenOverlay(ui::kPageOnline);
  Frame();
  // Row 1 of page 4 is the region; one step up from the default saves "us-west".
  ui::AdjustSettingRow(4, 1, 1, false);
  EXPECT_EQ(Saved().region, "us-west");
  // An unknown region still steps: one step down from "mars" gives "ap-east".
  LiveSettings().region = "mars";
  ui::AdjustSettingRow(4, 1, -1, false);
  EXPECT_EQ(SettingsRegion(), "ap-east");
  // Activating row 2 and then stepping it switches from automatic to manual delay at 3 frames.
  ui::AdjustSettingRow(4, 2, 1, true);
  ui::AdjustSettingRow(4, 2, 1, false);
  EXPECT_EQ(ui::PageItems(4)[2].value, "Manual: 3 frames");
  EXPECT_FALSE(Saved().autoInputDelay);
  EXPECT_EQ(Saved().inputDelayFrames, 3);
  // One step up from 12 frames leaves the delay at 12.
  LiveSettings().inputDelayFrames = 12;
  ui::AdjustSettingRow(4, 2, 1, false);
  EXPECT_EQ(LiveSettings().inputDelayFrames, 12);
  std::vector<ui::MenuItem> rows = ui::PageItems(4);
  EXPECT_EQ(rows[4].label, "BACK TO OPTIONS");
  EXPECT_EQ(rows[4].value, "Save & Return");
  // Activating row 4 goes back to the graphics page and clears the online sub-page.
  ui::AdjustSettingRow(4, 4, 1, true);
  EXPECT_EQ(overlayState().page, ui::kPageGraphics);
  EXPECT_EQ(ui::onlinePages().subPage, ui::OnlineSubPage::kNone);
}

TEST_F(OverlayState, ApplyAsksForConfirmationAndTheDeadlineRevertsWithTheMenuClosed) {
  // A known 960 x 680 size lets the end of the test check that the revert restored the width as
  // well as the mode.
  LiveSettings().displayWidth = 960;
  LiveSettings().displayHeight = 680;
  EditDisplay(1);
  Apply();
  EXPECT_TRUE(overlayState().confirmationPending);
  EXPECT_EQ(Saved().displayMode, 1);
  EXPECT_EQ(g_world.displayApplies, 1);
  ui::ToggleOverlay();
  // At 14.5 s after the apply, RevertSecondsLeft reports 1 and the next frame still waits; at 15 s
  // the frame reverts, even with the overlay closed, saving mode 0 and applying the display a
  // second time.
  g_world.clock += 14.5;
  EXPECT_EQ(ui::RevertSecondsLeft(), 1);
  Frame();
  EXPECT_TRUE(overlayState().confirmationPending);
  g_world.clock += 0.5;
  Frame();
  EXPECT_FALSE(overlayState().confirmationPending);
  EXPECT_EQ(LiveSettings().displayMode, 0);
  EXPECT_EQ(Saved().displayMode, 0);
  EXPECT_EQ(Saved().displayWidth, 960u);
  EXPECT_EQ(g_world.displayApplies, 2);
}

TEST_F(OverlayState, KeysAnswerTheConfirmationAndNothingElseActs) {
  EditDisplay(1);
  Apply();
  Key(40);  // Down is ignored while the dialog shows
  EXPECT_EQ(overlayState().item, 0);
  // Enter keeps the applied mode 1 and ends the dialog.
  Key(kEnter);
  EXPECT_FALSE(overlayState().confirmationPending);
  EXPECT_EQ(LiveSettings().displayMode, 1);
  Apply();
  Key(kEscape);
  // The bare apply took the settings as they stood: the revert keeps Borderless.
  EXPECT_EQ(LiveSettings().displayMode, 1);
  // Answering with Escape ends only the dialog; the overlay stays open.
  EXPECT_TRUE(overlayState().open);
}

TEST_F(OverlayState, TheRevertCopyHoldsTheSettingsFromBeforeTheFirstEdit) {
  EditDisplay(2);  // two edits: Borderless, then Exclusive
  // Row 2 of page 1 is also changed, and the revert restores both it and the mode: mode 0 at width
  // 1920.
  ui::AdjustSettingRow(1, 2, 1, false);
  Apply();
  EXPECT_EQ(LiveSettings().displayMode, 2);
  Key(kEscape);
  EXPECT_EQ(LiveSettings().displayMode, 0);
  EXPECT_EQ(LiveSettings().displayWidth, 1920u);
  // After the revert, the next edit takes a fresh copy.
  ui::AdjustSettingRow(1, 0, -1, false);
  Apply();
  Key(kEscape);
  EXPECT_EQ(LiveSettings().displayMode, 0);
}

TEST_F(OverlayState, AltEnterFillsTheRevertCopyUnlessAConfirmationIsPending) {
  LiveSettings().displayMode = 1;
  ui::FillDisplayRevertCopy();
  // With no confirmation pending, the copy takes the live mode 1.
  EXPECT_EQ(ui::displayRevertCopy().displayMode, 1);
  EditDisplay(1);
  Apply();
  LiveSettings().displayMode = 0;
  ui::FillDisplayRevertCopy();
  // While the confirmation is pending, the copy keeps mode 1 and ignores the live mode 0.
  EXPECT_EQ(ui::displayRevertCopy().displayMode, 1);
}

TEST_F(OverlayState, MatchStartBannerHidesThePictureUntilAFightRoom) {
  // The banner hides the picture without opening the overlay; in a fight room it stops hiding it
  // until the overlay opens.
  ui::NoticeMatchStart();
  EXPECT_FALSE(overlayState().open);
  EXPECT_TRUE(ui::OverlayHidesGamePicture());
  g_world.room = "rWilds";
  EXPECT_FALSE(ui::OverlayHidesGamePicture());
  ui::OpenOverlay(0);
  EXPECT_TRUE(ui::OverlayHidesGamePicture());
}

TEST_F(OverlayState, UiScaleFollowsTheSmallerRatioWithinItsLimits) {
  // The scale is the smaller of width/960 and height/680, clamped to 0.65..3: 320 x 200 gives
  // 0.294, raised to 0.65; 7680 x 4320 gives 6.35, capped at 3; 1920 x 1080 gives 1.588.
  EXPECT_FLOAT_EQ(ui::UiScale(960, 680), 1.0f);
  EXPECT_FLOAT_EQ(ui::UiScale(1920, 1080), 1080.0f / 680.0f);
  EXPECT_FLOAT_EQ(ui::UiScale(320, 200), 0.65f);
  EXPECT_FLOAT_EQ(ui::UiScale(7680, 4320), 3.0f);
}

}  // namespace
}  // namespace ps4::test
