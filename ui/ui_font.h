// The runtime's built-in 8 x 8 bitmap font, the overlay's text until the game's menu font loads.
#pragma once

#include <cstdint>
#include <span>

#include "ui/ui_render.h"

namespace ps4::ui {

inline constexpr size_t kBuiltinGlyphRows = 8;

// The eight rows of a code from 32 to 126, top first, bit 7 the leftmost pixel.
std::span<const uint8_t, kBuiltinGlyphRows> BuiltinGlyphRows(int code);

}  // namespace ps4::ui
