// What the overlay frame puts in the UI vertex list: the HUD's panels and bars, hidden while the
// menu covers the game, the menu's rows with their value colours, and the confirmation dialog.
#include <algorithm>

#include "overlay_fixture.h"
#include "ui/hud.h"
#include "ui/overlay_draw.h"
#include "ui/ui_render.h"

namespace ps4::test {
namespace {

// Quads (six vertices each) of exactly this colour.
size_t QuadsOf(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  ui::UiColor want = ui::UiColorFromBytes(r, g, b, a);
  std::span<const ui::UiVertex> list = ui::UiVertexList();
  size_t count = std::count_if(list.begin(), list.end(), [&](const ui::UiVertex& v) {
    return v.r == want.r && v.g == want.g && v.b == want.b && v.a == want.a;
  });
  return count / 6;
}

class OverlayDraw : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ui::hudTiming() = ui::HudTiming{};
  }
};

TEST_F(OverlayDraw, GraphBarsTakeTheirColourAndTheMenuHidesTheHud) {
  LiveSettings().showFrameGraph = true;
  LiveSettings().showFps = true;
  ui::HudTiming& timing = ui::hudTiming();
  timing.frameMillis.fill(16);
  timing.frameMillis[0] = 20;
  timing.frameMillis[1] = 50;
  timing.frameMillis[2] = 50;
  ui::DrawHud(960, 680, 1, false);
  EXPECT_EQ(QuadsOf(238, 82, 83), 2u);     // red
  EXPECT_EQ(QuadsOf(72, 214, 122), 117u);  // green
  EXPECT_EQ(QuadsOf(74, 82, 110), 8u);     // two framed panels
  ui::ClearUiVertexList();
  ui::OpenOverlay(0);
  Frame();
  EXPECT_EQ(QuadsOf(74, 82, 110), 0u);
  ui::ToggleOverlay();
  Frame();
  EXPECT_EQ(QuadsOf(74, 82, 110), 8u);
}

TEST_F(OverlayDraw, RowsShowTheirValueColoursAndTheDialogCoversThem) {
  ui::OpenOverlay(ui::kPageAudio);
  Frame();
  EXPECT_EQ(QuadsOf(238, 82, 83), 0u);
  size_t greenBefore = QuadsOf(72, 214, 122);
  EXPECT_GT(greenBefore, 0u);  // "< Unmuted >"
  ui::AdjustSettingRow(ui::kPageAudio, 3, 1, true);
  Frame();
  EXPECT_EQ(QuadsOf(238, 82, 83), std::string("< Muted >").size());
  ui::OpenOverlay(ui::kPageDisplay);
  ui::AdjustSettingRow(ui::kPageDisplay, 4, 1, true);
  Frame();
  EXPECT_EQ(QuadsOf(15, 27, 43), 1u);  // the dialog box
  EXPECT_EQ(QuadsOf(6, 8, 14, 220), 1u);
}

}  // namespace
}  // namespace ps4::test
