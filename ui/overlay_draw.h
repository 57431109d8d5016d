// Drawing the overlay through the UI renderer's vertex list: the heads-up display, the
// match-start banner and the open menu with its pages and the display confirmation.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/overlay_layout.h"
#include "ui/overlay_pages.h"

namespace ps4::ui {

// The read-outs of the HUD over a W x H back buffer; nothing while the picture is hidden.
void DrawHud(uint32_t width, uint32_t height, float scale, bool pictureHidden);
void DrawMatchStartBanner(uint32_t width, uint32_t height, float scale);
void DrawMenu(uint32_t width, uint32_t height, const MenuLayout& layout,
              const std::vector<MenuItem>& items);

}  // namespace ps4::ui
