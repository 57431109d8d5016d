// The menu's list layout in back-buffer pixels: the panel, the tab bar and the visible window of
// rows, which the drawing and the mouse both use.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/overlay_pages.h"

namespace ps4::ui {

struct LayoutRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool Contains(float px, float py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

struct MenuLayout {
  float scale = 1;        // u
  float panelLeft = 0;    // L
  float panelWidth = 0;   // X, in pixels
  int32_t visibleRows = 1;
  int32_t firstRow = 0;
  bool tabBar = false;
};

MenuLayout LayOutMenu(uint32_t width, uint32_t height, int32_t item, int32_t itemCount,
                      bool tabBar);
// One tab per options page.
LayoutRect TabRect(const MenuLayout& layout, int32_t tab);
// The visible row at that position of the window (0 the first shown).
LayoutRect RowRect(const MenuLayout& layout, int32_t visibleIndex);

// Page 6's two columns: its first six rows on the left, the room rows on the right (at most six
// shown, from three above the selection). Nothing for a room row scrolled out of view.
constexpr int32_t kMultiplayerActionRows = 6;
std::optional<LayoutRect> MultiplayerRowRect(const MenuLayout& layout, int32_t index,
                                             int32_t itemCount, int32_t selected);

// The tab bar shows on the options pages outside the online flow.
bool ShowsTabBar(int32_t page, bool onlineFlow);

// Hover and clicks against this frame's layout.
void HandleMenuMouse(const MenuLayout& layout, const std::vector<MenuItem>& items);

}  // namespace ps4::ui
