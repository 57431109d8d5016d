// The UI atlas, built once on the CPU: the white block, the built-in font, the game's menu font
// and two crops of the game's artwork in one 2048 x 1024 RGBA image, with the glyph metrics and
// crop results the primitives need (ui/ui_render.h). No GL: the GL pass uploads the image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui_render.h"

namespace ps4::ui {

inline constexpr auto kUiAtlasColumns = static_cast<uint32_t>(kUiAtlasWidth);
inline constexpr auto kUiAtlasRows = static_cast<uint32_t>(kUiAtlasHeight);

struct UiAtlasImage {
  std::vector<uint8_t> pixels;  // kUiAtlasColumns x kUiAtlasRows RGBA, rows top first
  UiAtlasLayout layout;
};

// Reads gameFolder + "/Data/fonts/fMenu.png" and ".csv", "/Data/background/0.png" and
// "/Data/atlas/0.png"; whatever is missing, unreadable or out of bounds leaves the built-in glyph,
// the plain backdrop or the title text in its place. An empty folder name reads nothing.
UiAtlasImage BuildUiAtlas(const std::string& gameFolder);

}  // namespace ps4::ui
