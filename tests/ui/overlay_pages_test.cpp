// Each options row's value and what a change does to it at the edges of its range; every change
// is saved at once, and the pending display rows wait for the apply.
#include <functional>

#include "overlay_fixture.h"
#include "ui/overlay_pages.h"

namespace ps4::test {
namespace {

using ui::AdjustSettingRow;
using ui::PageItems;

// before tweaks the fresh defaults, direction is the step and confirm marks an activate press; the
// two strings are the row text before and after.
struct RowCase {
  int32_t page;
  int32_t item;
  std::function<void(Settings&)> before;
  int32_t direction;
  bool confirm;
  const char* valueBefore;
  const char* valueAfter;
};

class PageRows : public OverlayTest {};

TEST_F(PageRows, ChangesAtTheEdgesAreShownAndSaved) {
  // Presets wrap (Custom to Low and back), render scale clamps at 2.00x and 0.50x and shows
  // 1920x1080 times the scale, the FPS limit steps from 240 to Unlimited, and controller slots
  // wrap through Disabled.
  const RowCase cases[] = {
      {0, 0, [](Settings& s) { s.qualityPreset = 4; }, 1, false, "Custom", "Low"},
      {0, 0, [](Settings& s) { s.qualityPreset = 0; }, -1, false, "Low", "Custom"},
      {0, 1, [](Settings& s) { s.renderScale = 2.0f; }, 1, false, "2.00x (3840x2160)",
       "2.00x (3840x2160)"},
      {0, 1, [](Settings& s) { s.renderScale = 1.1f; }, -1, false, "1.10x (2112x1188)",
       "0.75x (1440x810)"},
      {0, 1, [](Settings& s) { s.renderScale = 0.5f; }, -1, false, "0.50x (960x540)",
       "0.50x (960x540)"},
      {0, 2, [](Settings& s) { s.textureFilter = 3; }, 1, false, "Anisotropic",
       "Pixel Point (Original)"},
      {0, 3, [](Settings& s) { s.anisotropy = 3; }, 1, false, "3x", "2x"},
      {0, 3, [](Settings& s) { s.anisotropy = 1; }, -1, false, "1x", "16x"},
      {0, 4, [](Settings&) {}, -1, false, "Off", "Enabled"},
      {0, 5, [](Settings& s) { s.vsync = 0; }, -1, false, "Off (Lowest Latency)", "Adaptive"},
      {0, 6, [](Settings& s) { s.swapBuffers = 2; }, 1, true, "Double (2)", "Triple (3)"},
      {0, 6, [](Settings& s) { s.swapBuffers = 3; }, -1, false, "Triple (3)", "Double (2)"},
      {0, 7, [](Settings& s) { s.presentationFpsLimit = 240; }, 1, false, "240 FPS (Sim 60 Hz)",
       "Unlimited (Sim 60 Hz)"},
      {0, 7, [](Settings& s) { s.presentationFpsLimit = 75; }, 1, false, "75 FPS (Sim 60 Hz)",
       "120 FPS (Sim 60 Hz)"},
      {0, 8, [](Settings&) {}, 1, true, "Off", "Original"},
      {0, 9, [](Settings& s) { s.showScreenFlashes = true; }, 1, false, "Original", "Off"},
      {1, 3, [](Settings&) {}, 1, false, "Preserve 16:9 (Letterbox)", "Integer Pixel Scale"},
      {2, 0, [](Settings&) {}, 1, false, "100%", "100%"},
      {2, 1, [](Settings&) {}, 1, false, "85%", "90%"},
      {2, 2, [](Settings& s) { s.sfxVolume = 0; }, -1, false, "0%", "0%"},
      {2, 3, [](Settings&) {}, 1, true, "Unmuted", "Muted"},
      {2, 4, [](Settings&) {}, 1, false, "Default Audio Device", "Speakers"},
      {2, 4, [](Settings& s) { s.audioDeviceId = 3; }, 1, false, "Speakers",
       "Default Audio Device"},
      {2, 4, [](Settings& s) { s.audioDeviceId = 9; }, -1, false, "Default", "Speakers"},
      {3, 0, [](Settings& s) { s.p1Controller = 3; }, 1, false, "Controller 4", "Disabled"},
      {3, 1, [](Settings& s) { s.p2Controller = -1; }, -1, false, "Disabled", "Controller 4"},
      {3, 2, [](Settings&) {}, -1, false, "Enabled", "Off"},
      {3, 7, [](Settings&) {}, 1, false, "Space", "Space"},
      {3, 7, [](Settings&) {}, 1, true, "Space", ">> PRESS KEY <<"},
      {5, 0, [](Settings&) {}, 1, false, "Hidden", "Shown"},
      {5, 5, [](Settings& s) { s.netHudCorner = 3; }, 1, false, "Bottom right", "Top left"},
      {5, 5, [](Settings& s) { s.netHudCorner = 0; }, -1, false, "Top left", "Bottom right"},
      {5, 6, [](Settings& s) { s.netHudScale = 150; }, 1, false, "150%", "150%"},
      {5, 6, [](Settings&) {}, -1, false, "100%", "75%"},
      {5, 7, [](Settings& s) { s.netHudOpacity = 90; }, 1, false, "90%", "90%"},
      {5, 7, [](Settings&) {}, 1, false, "45%", "60%"},
      {5, 10, [](Settings&) {}, 1, true, "English", "English"},
      {5, 11, [](Settings&) {}, 1, false, "Show Launcher", "Direct to Game"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "page " << c.page << " row " << c.item << " from "
                                    << c.valueBefore);
    // Each case restarts from defaults, so no case depends on an earlier one.
    LiveSettings() = DefaultSettings();
    // Device and monitor rows read from g_world only after this refresh.
    ui::RefreshOverlayLists();
    c.before(LiveSettings());
    EXPECT_EQ(PageItems(c.page).at(c.item).value, c.valueBefore);
    AdjustSettingRow(c.page, c.item, c.direction, c.confirm);
    EXPECT_EQ(PageItems(c.page).at(c.item).value, c.valueAfter);
    // Starting a remap and the language row change nothing to save.
    bool saves = !(c.page == 3 && c.item >= 3) && !(c.page == 5 && c.item == 10);
    if (saves) {
      EXPECT_EQ(Saved(), LiveSettings());
    }
    // Clears the remap that the row 7 confirm case starts, so it cannot take the next case's
    // input.
    ui::overlayState().remapPosition = -1;
  }
}

// Render scale +1 from 1.00 gives 1.25 and marks the preset Custom; one step down from Custom
// picks preset 3 and applies its 2.0 scale.
TEST_F(PageRows, HandChangesOfQualityItemsMakeThePresetCustom) {
  AdjustSettingRow(0, 1, 1, false);
  EXPECT_FLOAT_EQ(LiveSettings().renderScale, 1.25f);
  EXPECT_EQ(LiveSettings().qualityPreset, kQualityPresetCustom);
  AdjustSettingRow(0, 0, -1, false);  // Custom - 1 = Ultra applies its fields
  EXPECT_EQ(LiveSettings().qualityPreset, 3);
  EXPECT_FLOAT_EQ(LiveSettings().renderScale, 2.0f);
}

// Display mode and resolution stay pending: not applied and not saved, but the next saved change,
// here on the audio page, writes them too.
TEST_F(PageRows, PendingDisplayRowsWaitForTheApplyButReachTheFileWithTheNextSave) {
  ui::RefreshOverlayLists();
  AdjustSettingRow(1, 0, 1, false);
  AdjustSettingRow(1, 2, 1, false);  // from 1920 x 1080, the first mode, to the next one
  EXPECT_EQ(PageItems(1)[0].value, "Borderless Windowed");
  EXPECT_EQ(PageItems(1)[2].value, "1280 x 720");
  EXPECT_EQ(g_world.displayApplies, 0);
  EXPECT_EQ(Saved().displayMode, 0);
  AdjustSettingRow(2, 0, -1, false);
  EXPECT_EQ(Saved().displayMode, 1);
  EXPECT_EQ(Saved().displayWidth, 1280u);
}

// One step back from the first mode wraps to the last; with no monitors the row reads Primary
// Display and the resolution row does not change.
TEST_F(PageRows, MonitorRowNamesTheMonitorAndResolutionWrapsThroughItsModes) {
  ui::RefreshOverlayLists();
  EXPECT_EQ(PageItems(1)[1].value, "#0 1920x1080");
  AdjustSettingRow(1, 2, -1, false);
  EXPECT_EQ(PageItems(1)[2].value, "960 x 680");
  g_world.monitors.clear();
  ui::RefreshOverlayLists();
  EXPECT_EQ(PageItems(1)[1].value, "Primary Display");
  AdjustSettingRow(1, 2, 1, false);  // no modes: nothing
  EXPECT_EQ(PageItems(1)[2].value, "960 x 680");
}

// P2 Down is also bound to 75, yet the hint names only the P1 Jump and P2 Up pair.
TEST_F(PageRows, ControlsHintNamesOnlyTheFirstConflict) {
  EXPECT_EQ(ui::PageHint(3),
            "Select any binding and press Enter/Click to remap. Zero key conflicts.");
  LiveSettings().p1_jump = 75;  // K, like P2 Down
  LiveSettings().p2_up = 75;
  EXPECT_EQ(ui::PageHint(3), "CONFLICT: P1 Jump & P2 Up both bound to [K]!");
}

// The controls reset on row 19 restores key bindings but leaves vibration off; the reset on page 5
// row 12 needs a confirm, keeps the asset path and applies the display once; page 7 row 3 quits.
TEST_F(PageRows, ResetsQuitAndPausedRows) {
  LiveSettings().p1_up = 1;
  LiveSettings().vibration = false;
  AdjustSettingRow(3, 19, 1, true);
  EXPECT_EQ(LiveSettings().p1_up, 87u);
  EXPECT_FALSE(LiveSettings().vibration);
  LiveSettings().assetPath = "/games/q";
  LiveSettings().showFps = true;
  AdjustSettingRow(5, 12, 1, false);  // an action row needs a confirm
  EXPECT_TRUE(LiveSettings().showFps);
  AdjustSettingRow(5, 12, 1, true);
  EXPECT_FALSE(LiveSettings().showFps);
  EXPECT_EQ(LiveSettings().assetPath, "/games/q");
  EXPECT_EQ(g_world.displayApplies, 1);
  AdjustSettingRow(7, 3, 1, true);
  EXPECT_TRUE(g_world.quitRequested);
  EXPECT_EQ(PageItems(7).size(), 4u);
  EXPECT_EQ(PageItems(5).size(), 15u);
  EXPECT_EQ(PageItems(3).size(), 20u);
}

}  // namespace
}  // namespace ps4::test
