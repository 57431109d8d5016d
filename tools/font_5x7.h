// The demo title's own 5x7 pixel font, used to draw every bit of text in its generated art.
#pragma once

#include <array>
#include <cstdint>

namespace ps4::tools {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Rows from top to bottom; bit 4 of each row is the leftmost pixel. Codes outside 32..126 get
// the glyph of '?'.
std::array<uint8_t, kGlyphHeight> GlyphRows(char code);

}  // namespace ps4::tools
