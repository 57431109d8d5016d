/*
 * Turns the back-buffer size and the current selection into pixel rectangles for the panel, the
 * tab bar and the rows, then hit-tests the overlay's mouse position against them. LayOutMenu runs
 * first each frame. TabRect, RowRect and MultiplayerRowRect all build on its scale and panel
 * edges. HandleMenuMouse reads and writes the shared overlayState and hands clicks to ActivateRow.
 */
#include "ui/overlay_layout.h"

#include <algorithm>
#include <cmath>

#include "ui/online_pages.h"
#include "ui/overlay.h"
#include "ui/overlay_input.h"

namespace ps4::ui {
namespace {

// Lengths here are in UI units and are multiplied by the scale u to get pixels; the column
// constants are fractions of the panel width.
constexpr float kMaxPanelWidth = 1040;
constexpr float kPanelMargin = 64;
constexpr float kTabTop = 180;
constexpr float kTabHeight = 32;
constexpr float kRowTop = 225;
constexpr float kRowPitch = 34;
constexpr float kRowHeight = 32;
constexpr float kRowsReserved = 290;
constexpr int32_t kMaxVisibleRows = 12;
constexpr float kColumnPitch = 48;
constexpr float kActionColumn = 0.35f;
constexpr float kRoomColumnLeft = 0.4f;
constexpr float kRoomColumn = 0.6f;
constexpr float kRoomRowHeight = 44;
constexpr int32_t kVisibleRooms = 6;
// A click this far into an adjustable row lands on the value's left arrow.
constexpr float kLowerFrom = 0.72f;
constexpr float kLowerTo = 0.86f;

// Switching tab starts at item 0 and drops any text entry, so typing cannot carry on into a field
// of the page that was left; the online page also goes back to its options sub-page.
void SelectTab(int32_t tab) {
  OverlayState& state = overlayState();
  state.page = tab;
  state.item = 0;
  state.textEntry = kTextNone;
  if (tab == kPageOnline) onlinePages().subPage = OnlineSubPage::kOptions;
}

}  // namespace

MenuLayout LayOutMenu(uint32_t width, uint32_t height, int32_t item, int32_t itemCount,
                      bool tabBar) {
  MenuLayout layout;
  layout.scale = UiScale(width, height);
  float u = layout.scale;
  // The panel is at most 1040 units wide and leaves 64 units of the width free. Example: 1920
  // pixels at u = 1 gives min(1040, 1856) = 1040 and a left edge of floor(880 / 2) = 440; 800
  // pixels gives 736 and 32.
  float panelUnits = std::min(kMaxPanelWidth, static_cast<float>(width) / u - kPanelMargin);
  layout.panelWidth = panelUnits * u;
  layout.panelLeft = std::floor((static_cast<float>(width) - layout.panelWidth) / 2);
  // Rows that fit below the 290 reserved units at 34 units each, truncated, then clamped to 1..12.
  // Example: 1080 pixels at u = 1 gives (1080 - 290) / 34 = 23, clamped to 12.
  int32_t fits = static_cast<int32_t>((static_cast<float>(height) / u - kRowsReserved) / kRowPitch);
  layout.visibleRows = std::clamp(fits, 1, kMaxVisibleRows);
  // Scrolling keeps the selection near the middle of the window without running past either end.
  // Example: 20 items, 12 rows, item 15 gives 15 - 6 = 9, clamped to 8, so rows 8..19 show. With
  // no more items than rows, firstRow stays 0.
  if (itemCount > layout.visibleRows) {
    layout.firstRow = std::clamp(item - layout.visibleRows / 2, 0, itemCount - layout.visibleRows);
  }
  layout.tabBar = tabBar;
  return layout;
}

LayoutRect TabRect(const MenuLayout& layout, int32_t tab) {
  float u = layout.scale;
  float tabWidth = layout.panelWidth / kOptionsPages;
  return {layout.panelLeft + tab * tabWidth, kTabTop * u, tabWidth, kTabHeight * u};
}

LayoutRect RowRect(const MenuLayout& layout, int32_t visibleIndex) {
  float u = layout.scale;
  // Rows are 34 units apart but only 32 high, so a point in the 2-unit gap between them hits no
  // row.
  return {layout.panelLeft, (kRowTop + kRowPitch * visibleIndex) * u, layout.panelWidth,
          kRowHeight * u};
}

std::optional<LayoutRect> MultiplayerRowRect(const MenuLayout& layout, int32_t index,
                                             int32_t itemCount, int32_t selected) {
  float u = layout.scale;
  // The first six rows stack in the left column at a 48-unit pitch, each 35% of the panel wide.
  if (index < kMultiplayerActionRows) {
    return LayoutRect{layout.panelLeft, (kRowTop + kColumnPitch * index) * u,
                      kActionColumn * layout.panelWidth, kRowHeight * u};
  }
  int32_t rooms = itemCount - kMultiplayerActionRows;
  // The room window starts three rooms above the selected one and stops where the last six rooms
  // fill it. Example: 10 rooms, selected item 12 (room 6): 12 - 9 = 3, within 0..4, so rooms 3..8
  // show. A selection among the left rows gives a negative start, clamped to 0.
  int32_t first = std::clamp(selected - kMultiplayerActionRows - 3, 0,
                             std::max(0, rooms - kVisibleRooms));
  int32_t shown = index - kMultiplayerActionRows - first;
  if (shown < 0 || shown >= kVisibleRooms) return std::nullopt;
  return LayoutRect{layout.panelLeft + kRoomColumnLeft * layout.panelWidth,
                    (kRowTop + kColumnPitch * shown) * u, kRoomColumn * layout.panelWidth,
                    kRoomRowHeight * u};
}

bool ShowsTabBar(int32_t page, bool onlineFlow) {
  return page < kPageMultiplayer && !(page == kPageOnline && onlineFlow);
}

// Where this frame shows a row of the page; nothing when it is scrolled out of view.
std::optional<LayoutRect> ShownRowRect(const MenuLayout& layout, int32_t page, int32_t item,
                                       int32_t itemCount, int32_t selected) {
  if (page == kPageMultiplayer) return MultiplayerRowRect(layout, item, itemCount, selected);
  int32_t shown = item - layout.firstRow;
  if (shown < 0 || shown >= layout.visibleRows) return std::nullopt;
  return RowRect(layout, shown);
}

void HandleMenuMouse(const MenuLayout& layout, const std::vector<MenuItem>& items) {
  OverlayState& state = overlayState();
  // While a confirmation is pending, the mouse neither selects nor clicks anything.
  if (state.confirmationPending) return;
  float x = static_cast<float>(state.mouseX), y = static_cast<float>(state.mouseY);
  // Tabs cannot be clicked while a binding waits for its key, which is when remapPosition is 0 or
  // above.
  if (layout.tabBar && state.clicked && state.remapPosition < 0) {
    for (int32_t tab = 0; tab < kOptionsPages; ++tab) {
      if (TabRect(layout, tab).Contains(x, y)) return SelectTab(tab);
    }
  }
  int32_t count = static_cast<int32_t>(items.size());
  // Hit tests use the selection this frame was drawn with, so the room window is placed exactly as
  // it appears on screen.
  int32_t selected = state.item;
  for (int32_t item = 0; item < count; ++item) {
    std::optional<LayoutRect> row = ShownRowRect(layout, state.page, item, count, selected);
    if (!row || !row->Contains(x, y)) continue;
    // Only a moving cursor selects: a resting one must not pin the keys' selection.
    if (state.mouseMoved || state.clicked) state.item = item;
    if (!state.clicked) return;
    // along is the click's fraction of the row width. On a row that is not an action, a click
    // between 72% and 86% of the width steps the value down (-1). Any other click steps up or
    // confirms with +1.
    float along = (x - row->x) / row->width;
    bool lower = !items[item].action && along >= kLowerFrom && along <= kLowerTo;
    ActivateRow(lower ? -1 : 1, true);
    return;
  }
}

}  // namespace ps4::ui
