/*
 * Turns the overlay state into rectangles and text appended to the UI renderer's vertex list, back
 * to front, with every position and size measured in u (the UI scale) so the layout follows the
 * window size. DrawHud stacks the FPS panel and the frame graph down from the top left and puts
 * the connection read-out where ConnectionHudPanel places it. DrawMenu draws the backdrop, title,
 * tabs, either the rows or the multiplayer columns, the hint and the footer, and last the
 * confirmation dialog. Rectangles come from the same MenuLayout the mouse handler receives, so
 * hover highlights line up with what a click hits.
 */
#include "ui/overlay_draw.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "config/settings.h"
#include "ui/hud.h"
#include "ui/online_pages.h"
#include "ui/overlay.h"
#include "ui/ui_render.h"

namespace ps4::ui {
namespace {

// RGBA bytes; the tab and row highlights have low alpha so text shows through them, and the dialog
// shade is nearly opaque.
const UiColor kTitle = UiColorFromBytes(240, 242, 248, 255);
const UiColor kDim = UiColorFromBytes(158, 166, 186, 255);
const UiColor kGold = UiColorFromBytes(248, 206, 52, 255);
const UiColor kGreen = UiColorFromBytes(72, 214, 122, 255);
const UiColor kRed = UiColorFromBytes(238, 82, 83, 255);
const UiColor kTabHighlight = UiColorFromBytes(128, 158, 198, 65);
const UiColor kRowHighlight = UiColorFromBytes(144, 171, 208, 65);
const UiColor kDialogShade = UiColorFromBytes(6, 8, 14, 220);
const UiColor kDialogBox = UiColorFromBytes(15, 27, 43, 255);
const UiColor kHudPanel = UiColorFromBytes(12, 14, 20, 200);
const UiColor kHudFrame = UiColorFromBytes(74, 82, 110, 255);
const UiColor kGraphLine = UiColorFromBytes(72, 214, 122, 120);
const UiColor kHudText = UiColorFromBytes(222, 225, 232, 255);

// Indexed by page number 0 to 5, so the order must follow OverlayPage.
constexpr const char* kTabLabels[kOptionsPages] = {"GRAPHICS", "DISPLAY", "AUDIO",
                                                   "CONTROLS", "NETWORK", "HUD"};

// Any tone not listed here draws gold.
UiColor ToneColor(Tone tone) {
  switch (tone) {
    case Tone::kTitle:
      return kTitle;
    case Tone::kDim:
      return kDim;
    case Tone::kGreen:
      return kGreen;
    case Tone::kRed:
      return kRed;
    default:
      return kGold;
  }
}

// Drops characters from the end until the text fits, with no ellipsis; text that can never fit
// comes back empty.
std::string Shortened(std::string text, float size, float maxWidth) {
  while (!text.empty() && MeasureUiText(size, text) > maxWidth) text.pop_back();
  return text;
}

void TextCentred(float centreX, float y, float size, UiColor color, const std::string& text) {
  AppendUiText(centreX - MeasureUiText(size, text) / 2, y, size, color, text);
}

void FramedPanel(float x, float y, float w, float h, float u) {
  AppendUiRect(x, y, w, h, kHudPanel);
  AppendUiFrame(x, y, w, h, u, kHudFrame);
}

UiColor BarColor(float millis) {
  switch (FrameBarTone(millis)) {
    case BarTone::kGreen:
      return kGreen;
    case BarTone::kGold:
      return kGold;
    default:
      return kRed;
  }
}

void DrawFrameGraph(const HudTiming& timing, float y, float u) {
  // Bar k sits at x = 14u + 2ku and is 1.6u wide, leaving a 0.4u gap between bars.
  FramedPanel(12 * u, y, 248 * u, 44 * u, u);
  float bottom = y + 44 * u, full = 38 * u;
  AppendUiRect(14 * u, bottom - 0.50015f * full - 2 * u, 244 * u, u, kGraphLine);
  for (uint32_t k = 0; k < kFrameTimeSamples; ++k) {
    // Reading from writeIndex onward puts the oldest sample on the left and the newest on the
    // right of the ring buffer.
    float millis = timing.frameMillis[(timing.writeIndex + k) % kFrameTimeSamples];
    float h = FrameBarHeight(millis, full);
    AppendUiRect(14 * u + 2 * k * u, bottom - 2 * u - h, 1.6f * u, h, BarColor(millis));
  }
}

void DrawConnectionHud(const Settings& settings, uint32_t width, uint32_t height, float u) {
  LobbyView lobby = CurrentLobbyView();
  std::string text = ConnectionHudText(settings, lobby);
  if (text.empty()) return;
  HudPanel panel = ConnectionHudPanel(settings, u, width, height, MeasureUiText(1, text));
  // The percentage is turned into a byte before it becomes a float alpha; for an integer setting
  // of 50 this gives 127/255.
  float alpha = static_cast<float>(settings.netHudOpacity * 255 / 100) / 255;
  AppendUiRect(panel.x, panel.y, panel.width, panel.height,
               UiColor{8 / 255.0f, 10 / 255.0f, 15 / 255.0f, alpha});
  AppendUiText(panel.x + 8 * panel.size, panel.y + 6 * panel.size, panel.size,
               lobby.desyncDetected ? kRed : kHudText, text);
}

void DrawTabs(const MenuLayout& layout, float u) {
  const OverlayState& state = overlayState();
  for (int32_t tab = 0; tab < kOptionsPages; ++tab) {
    LayoutRect rect = TabRect(layout, tab);
    // A tab is lit when it is the current page or lies under the mouse.
    bool lit = tab == state.page || rect.Contains(state.mouseX, state.mouseY);
    if (lit) AppendUiRect(rect.x, rect.y, rect.width - 3 * u, rect.height, kTabHighlight);
    TextCentred(rect.x + rect.width / 2, 190 * u, u, lit ? kTitle : kDim, kTabLabels[tab]);
  }
}

void DrawRows(uint32_t height, const MenuLayout& layout, const std::vector<MenuItem>& items,
              float u) {
  const OverlayState& state = overlayState();
  float left = layout.panelLeft, width = layout.panelWidth;
  int32_t count = static_cast<int32_t>(items.size());
  // Only the scrolled window is drawn: rows from firstRow on, at most visibleRows of them, fewer
  // near the end of the list.
  int32_t shown = std::min(layout.visibleRows, count - layout.firstRow);
  for (int32_t i = 0; i < shown; ++i) {
    int32_t index = layout.firstRow + i;
    const MenuItem& item = items[index];
    LayoutRect row = RowRect(layout, i);
    bool selected = index == state.item;
    if (selected || row.Contains(state.mouseX, state.mouseY)) {
      AppendUiRect(row.x, row.y, row.width, row.height, kRowHighlight);
    }
    AppendUiText(left + 12 * u, row.y + 10 * u, u, selected ? kTitle : kDim,
                 Shortened(item.label, u, 0.56f * width - 20 * u));
    // Rows without an action are stepped values and show arrows, such as < High >; action rows
    // show the value bare.
    std::string value = item.action ? item.value : "< " + item.value + " >";
    value = Shortened(value, u, 0.4f * width);
    AppendUiText(left + width - 12 * u - MeasureUiText(u, value), row.y + 10 * u, u,
                 ToneColor(item.tone), value);
  }
  // UP shows when rows are scrolled off the top and MORE when rows remain below the window.
  if (layout.firstRow > 0) AppendUiText(left + width - 45 * u, 202 * u, u, kDim, "UP");
  if (layout.firstRow + shown < count) {
    AppendUiText(left + width - 72 * u, static_cast<float>(height) - 88 * u, u, kDim, "MORE");
  }
}

// Page 6: the actions on the left, the public sessions on the right.
void DrawMultiplayerColumns(const MenuLayout& layout, const std::vector<MenuItem>& items,
                            float u) {
  const OverlayState& state = overlayState();
  float column = layout.panelLeft + 0.4f * layout.panelWidth;
  AppendUiText(column, 190 * u, u, kGold, "PUBLIC SESSIONS");
  int32_t count = static_cast<int32_t>(items.size());
  for (int32_t i = 0; i < count; ++i) {
    // Rows with no place at the current scroll position get no rectangle and are skipped.
    std::optional<LayoutRect> row = MultiplayerRowRect(layout, i, count, state.item);
    if (!row) continue;
    bool selected = i == state.item;
    if (selected || row->Contains(state.mouseX, state.mouseY)) {
      AppendUiRect(row->x, row->y, row->width, row->height, kRowHighlight);
    }
    UiColor label = selected ? kTitle : kDim;
    // The first kMultiplayerActionRows items are actions in larger text; the rest are sessions
    // with a label and a smaller detail line under it.
    if (i < kMultiplayerActionRows) {
      AppendUiText(row->x + 12 * u, row->y + 10 * u, 1.2f * u, label,
                   Shortened(items[i].label, 1.2f * u, row->width - 20 * u));
      continue;
    }
    AppendUiText(row->x + 12 * u, row->y + 8 * u, u, label,
                 Shortened(items[i].label, u, row->width - 20 * u));
    AppendUiText(row->x + 12 * u, row->y + 27 * u, 0.7f * u, kDim, items[i].value);
  }
}

void DrawConfirmation(uint32_t height, const MenuLayout& layout, float u) {
  float left = layout.panelLeft, width = layout.panelWidth;
  // The shade covers the whole panel column from top to bottom, so the menu reads as disabled
  // behind the dialog.
  AppendUiRect(left, 0, width, static_cast<float>(height), kDialogShade);
  float boxWidth = 320 * u, boxHeight = 110 * u;
  float x = left + (width - boxWidth) / 2, y = (static_cast<float>(height) - boxHeight) / 2;
  AppendUiRect(x, y, boxWidth, boxHeight, kDialogBox);
  AppendUiFrame(x, y, boxWidth, boxHeight, 2 * u, kGold);
  char countdown[64];
  // The countdown is filled from RevertSecondsLeft each frame, so the number falls as the deadline
  // nears.
  std::snprintf(countdown, sizeof countdown, "Reverting automatically in %d seconds...",
                RevertSecondsLeft());
  AppendUiText(x + 14 * u, y + 14 * u, u, kGold, "KEEP DISPLAY SETTINGS?");
  AppendUiText(x + 14 * u, y + 38 * u, u, kTitle, countdown);
  AppendUiText(x + 14 * u, y + 62 * u, u, kGreen, "[ENTER] Keep Changes");
  AppendUiText(x + 14 * u, y + 82 * u, u, kRed, "[ESC]   Revert Now");
}

bool CompactFooter(const OverlayState& state) {
  // Pages 6 and 7 and the online flow cannot switch tabs, so the footer leaves out the tab hint
  // there.
  return state.page >= kPageMultiplayer || state.onlineFlow;
}

}  // namespace

void DrawHud(uint32_t width, uint32_t height, float scale, bool pictureHidden) {
  if (pictureHidden) return;
  const Settings& settings = LiveSettings();
  const HudTiming& timing = hudTiming();
  float u = scale, y = 12 * u;
  if (settings.showFps) {
    std::string text = FpsText(timing, settings.renderScale);
    FramedPanel(12 * u, y, MeasureUiText(u, text) + 16 * u, 16 * u, u);
    AppendUiText(20 * u, y + 4 * u, u, kGold, text);
    // Each panel shown moves the next one down by 22u.
    y += 22 * u;
  }
  if (settings.showFrameGraph) DrawFrameGraph(timing, y, u);
  if (settings.showNetStats) DrawConnectionHud(settings, width, height, u);
}

void DrawMatchStartBanner(uint32_t width, uint32_t height, float scale) {
  float w = static_cast<float>(width), h = static_cast<float>(height);
  AppendUiBackdrop(w, h, scale);
  TextCentred(w / 2, 0.4f * h, 1.5f * scale, kTitle, "STARTING MATCH");
  TextCentred(w / 2, 0.52f * h, scale, kDim, "Connecting players...");
}

void DrawMenu(uint32_t width, uint32_t height, const MenuLayout& layout,
              const std::vector<MenuItem>& items) {
  const OverlayState& state = overlayState();
  float u = layout.scale, w = static_cast<float>(width), h = static_cast<float>(height);
  float left = layout.panelLeft, panelWidth = layout.panelWidth;
  AppendUiBackdrop(w, h, u);
  TextCentred(w / 2, 133 * u, 1.5f * u, kTitle, PageTitle(state.page));
  std::string back = "BACK  [ESC / B]";
  // The back label is right-aligned against the panel's right edge.
  AppendUiText(left + panelWidth - 24 * u - MeasureUiText(u, back), 26 * u, u, kDim, back);
  if (layout.tabBar) DrawTabs(layout, u);
  if (state.page == kPageMultiplayer) {
    DrawMultiplayerColumns(layout, items, u);
  } else {
    DrawRows(height, layout, items, u);
  }
  // The hint line turns red while the online page has an error shown.
  bool failed = state.page == kPageOnline && onlinePages().errorShown;
  AppendUiText(left + 10 * u, h - 48 * u, u, failed ? kRed : kDim,
               Shortened(PageHint(state.page), u, panelWidth - 32 * u));
  AppendUiText(left + 12 * u, h - 74 * u, u, kDim,
               CompactFooter(state)
                   ? "ARROWS / D-PAD: SELECT   ENTER / A: CONFIRM"
                   : "TAB / LB RB: CATEGORY   ARROWS: SELECT   ENTER / A: CONFIRM");
  // Drawn last so the dialog and its shade sit above everything else in the menu.
  if (state.confirmationPending) DrawConfirmation(height, layout, u);
}

}  // namespace ps4::ui
