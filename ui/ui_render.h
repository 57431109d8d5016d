// The overlay's immediate-mode 2D drawing: every widget of a frame appends textured, coloured
// quads to one process-wide vertex list, which the GL pass (ui/ui_gl.h) uploads and draws with a
// single call. Coordinates are window pixels, origin top left. Everything samples one 2048 x 1024
// atlas (ui/ui_atlas.h); its glyph metrics and crop results reach the primitives through
// `SetUiAtlasLayout`. No GL here, so tests and the overlay's logic run without a context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ps4::ui {

inline constexpr float kUiAtlasWidth = 2048;
inline constexpr float kUiAtlasHeight = 1024;

// Laid out as the shader's attributes read it: POSITION at 0, TEXCOORD at 8, COLOR at 16.
struct UiVertex {
  float x, y;
  float u, v;
  float r, g, b, a;
};
static_assert(sizeof(UiVertex) == 32, "the vertex stride the GL pass declares");

struct UiColor {
  float r, g, b, a;
};
UiColor UiColorFromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Font texels of one glyph; the built-in 8 x 8 font's metrics are the defaults.
struct GlyphMetrics {
  int32_t width = 8;
  int32_t height = 8;
  int32_t advance = 8;
  int32_t xOffset = 0;
};

inline constexpr int kFirstGlyphCode = 32;
inline constexpr int kLastGlyphCode = 126;
inline constexpr int kGlyphCount = kLastGlyphCode - kFirstGlyphCode + 1;

// What the primitives need to know of the atlas that was built.
struct UiAtlasLayout {
  std::array<GlyphMetrics, kGlyphCount> glyphs{};  // code 32 first
  bool backgroundLoaded = false;
  bool logoLoaded = false;
};
void SetUiAtlasLayout(const UiAtlasLayout& layout);
const UiAtlasLayout& CurrentUiAtlasLayout();

// Atlas pixel position of a code's 16 x 16 cell; cell 0 holds the white block, so code 32 is 1.
struct GlyphCell {
  int32_t x, y;
};
GlyphCell GlyphCellOf(int code);

// The vertex list: emptied at the start of every overlay frame, drawn at its end.
void ClearUiVertexList();
std::span<const UiVertex> UiVertexList();

// Six vertices, two triangles: (x, y) (x+w, y) (x+w, y+h), then (x, y) (x+w, y+h) (x, y+h).
void AppendUiQuad(float x, float y, float w, float h, float ua, float va, float ub, float vb,
                  UiColor color);
// A quad sampling inside the atlas's white block.
void AppendUiRect(float x, float y, float w, float h, UiColor color);
// Four rects of the given thickness along the inside of the box: top, bottom, left, right.
void AppendUiFrame(float x, float y, float w, float h, float thickness, UiColor color);
// One quad per byte, 2 * size screen pixels per font texel; a line feed returns to x, 12 font
// texels lower. Bytes outside 32..126 draw as "?".
void AppendUiText(float x, float y, float size, UiColor color, std::string_view text);
// The pen advance of the same text, every byte counted (a line feed as "?").
float MeasureUiText(float size, std::string_view text);
// The launcher and menu background over a W x H target at UI scale u, moving with the UI clock.
void AppendUiBackdrop(float width, float height, float scale);

// Seconds since the first call. Tests replace the source to freeze time; nullptr restores the
// monotonic clock.
using UiClockSource = double (*)();
void SetUiClockSource(UiClockSource source);
double UiClockSeconds();

// Vertices of headroom each time the vertex buffer has to grow.
inline constexpr size_t kUiVertexHeadroom = 1024;
// The vertex buffer's capacity after a frame of vertexCount vertices: kept while it holds them,
// else the count plus headroom. Never shrinks.
size_t UiVertexCapacityFor(size_t capacity, size_t vertexCount);

}  // namespace ps4::ui
