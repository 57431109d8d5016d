// The UI primitives: each one is a few quads appended to the shared vertex list.
#include "ui/ui_render.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace ps4::ui {
namespace {

// A default layout gives every glyph the built-in 8 x 8 metrics and both crop flags false. This
// lets the primitives work before any atlas is set.
struct UiRenderState {
  std::vector<UiVertex> vertices;
  UiAtlasLayout layout;
  UiClockSource clockSource = nullptr;
};

UiRenderState& State() {
  static UiRenderState state;
  return state;
}

constexpr int kGlyphCellSize = 16;
constexpr int kGlyphCellsPerRow = 16;
constexpr float kLineFeedTexels = 12;

// The rect uv stays inside the 8 x 8 white block at the atlas origin.
constexpr float kWhiteUvLow = 1.0f / 1024;
// On u these bounds are texels 2 to 4 of the 2048-wide atlas; on v they are rows 1 to 2. Both stay
// well inside the 8 x 8 block, so point sampling reads only white.
constexpr float kWhiteUvHigh = 2.0f / 1024;

void AppendVertex(float x, float y, float u, float v, UiColor color) {
  State().vertices.push_back(UiVertex{x, y, u, v, color.r, color.g, color.b, color.a});
}

// Byte 200 and the line feed both map to 63 ('?'), which keeps MetricsOf's index inside the 95
// glyphs.
int DrawnCode(unsigned char byte) {
  return byte >= kFirstGlyphCode && byte <= kLastGlyphCode ? byte : '?';
}

// Code 65 ('A') reads index 33. DrawnCode keeps every caller in 32..126, so at() never throws
// here.
const GlyphMetrics& MetricsOf(int code) {
  return State().layout.glyphs.at(static_cast<size_t>(code - kFirstGlyphCode));
}

// The background tile's 320 x 192 region at (256, 0), drifting right at 8 pixels a second.
void AppendBackgroundTiles(float width, float height, float scale) {
  constexpr float kDriftPixelsPerSecond = 8;
  const float tileWidth = 640 * scale;
  const float tileHeight = 384 * scale;
  const UiColor tint = UiColorFromBytes(140, 172, 226, 18);
  // The fmod keeps the offset below one tile. At scale 1 after 100 s, 800 mod 640 = 160, so the
  // columns start at x = -480.
  const float drift = static_cast<float>(
      std::fmod(UiClockSeconds() * kDriftPixelsPerSecond, static_cast<double>(tileWidth)));
  // Rows and columns start one tile off-screen, so the drifting grid leaves no gap at the top or
  // left edge.
  for (float y = -tileHeight; y < height; y += tileHeight) {
    for (float x = drift - tileWidth; x < width; x += tileWidth) {
      // A 320 x 192 atlas region stretched over 640 x 384 * scale pixels, i.e. doubled at scale 1.
      AppendUiQuad(x, y, tileWidth, tileHeight, 256 / kUiAtlasWidth, 0, 576 / kUiAtlasWidth,
                   192 / kUiAtlasHeight, tint);
    }
  }
}

// The ground strip and its blades of grass, whose heights come from a fixed linear congruential
// sequence so every frame and every machine draws the same lawn.
void AppendGround(float width, float height, float scale) {
  const UiColor ground = UiColorFromBytes(171, 144, 18, 255);
  const float groundTop = height - 22 * scale;
  AppendUiRect(0, groundTop, width, 22 * scale, ground);
  // The count works out to 1 + trunc(width / (3 * scale)). At width 1280 and scale 1 that is 427
  // blades, the last starting at 1278 and running past the right edge.
  const int bladeCount = 1 - static_cast<int>(width / (-3 * scale));
  for (int i = 0; i < bladeCount; ++i) {
    uint32_t m = static_cast<uint32_t>(i) * 1664525u + 1013904223u;
    // Each blade is 3 to 16 units tall times scale, depends only on i, and grows upward from
    // groundTop.
    float bladeHeight = static_cast<float>((m ^ (m >> 13)) % 14 + 3) * scale;
    AppendUiRect(3 * scale * static_cast<float>(i), groundTop - bladeHeight, 3 * scale, bladeHeight,
                 ground);
  }
}

// The gold title panel with its saw teeth above and below, then the logo or its stand-in text.
void AppendTitlePanel(float width, float scale) {
  constexpr int kTeeth = 52;
  const UiColor gold = UiColorFromBytes(255, 210, 12, 255);
  const UiColor darkGold = UiColorFromBytes(255, 185, 12, 255);
  const float panelWidth = 410 * scale;
  const float x0 = (width - panelWidth) / 2;
  AppendUiRect(x0, 22 * scale, panelWidth, 90 * scale, gold);
  const float toothWidth = panelWidth / kTeeth;
  for (int j = 0; j < kTeeth; ++j) {
    // Tooth heights run 2 to 8 units; for j = 1, 19 % 7 + 2 = 7. Top teeth rise from the panel's
    // top edge at 22; bottom teeth hang from its bottom edge at 112 (22 + 90).
    float toothHeight = static_cast<float>((19 * j) % 7 + 2) * scale;
    float x = x0 + static_cast<float>(j) * panelWidth / kTeeth;
    AppendUiRect(x, 22 * scale - toothHeight, toothWidth, toothHeight, gold);
    AppendUiRect(x, 112 * scale, toothWidth, toothHeight, darkGold);
  }
  const UiColor black = UiColorFromBytes(0, 0, 0, 255);
  if (CurrentUiAtlasLayout().logoLoaded) {
    AppendUiQuad(x0 + 8 * scale, 20 * scale, 394 * scale, 94 * scale, 576 / kUiAtlasWidth, 0,
                 735 / kUiAtlasWidth, 39 / kUiAtlasHeight, black);
  } else {
    AppendUiText(x0 + 70 * scale, 49 * scale, 3 * scale, black, "QUELMAR");
  }
}

// The epoch is taken on the first call, so that call returns 0.
double MonotonicSecondsSinceFirstCall() {
  static const auto epoch = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
}

}  // namespace

UiColor UiColorFromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return UiColor{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

void SetUiAtlasLayout(const UiAtlasLayout& layout) {
  State().layout = layout;
}
const UiAtlasLayout& CurrentUiAtlasLayout() {
  return State().layout;
}

GlyphCell GlyphCellOf(int code) {
  // Code 32 lands in cell 1 at (16, 0), code 47 in cell 16 at (0, 16), and code 126 in cell 95 at
  // (240, 80).
  int cell = code - (kFirstGlyphCode - 1);
  return GlyphCell{(cell % kGlyphCellsPerRow) * kGlyphCellSize,
                   (cell / kGlyphCellsPerRow) * kGlyphCellSize};
}

void ClearUiVertexList() {
  State().vertices.clear();
}
// The span is invalidated when an append reallocates the vector, so take it after the frame's last
// append.
std::span<const UiVertex> UiVertexList() {
  return State().vertices;
}

void AppendUiQuad(float x, float y, float w, float h, float ua, float va, float ub, float vb,
                  UiColor color) {
  AppendVertex(x, y, ua, va, color);
  AppendVertex(x + w, y, ub, va, color);
  AppendVertex(x + w, y + h, ub, vb, color);
  AppendVertex(x, y, ua, va, color);
  AppendVertex(x + w, y + h, ub, vb, color);
  AppendVertex(x, y + h, ua, vb, color);
}

void AppendUiRect(float x, float y, float w, float h, UiColor color) {
  AppendUiQuad(x, y, w, h, kWhiteUvLow, kWhiteUvLow, kWhiteUvHigh, kWhiteUvHigh, color);
}

// The four corner squares are covered twice, so a translucent colour shows them darker.
void AppendUiFrame(float x, float y, float w, float h, float thickness, UiColor color) {
  AppendUiRect(x, y, w, thickness, color);
  AppendUiRect(x, y + h - thickness, w, thickness, color);
  AppendUiRect(x, y, thickness, h, color);
  AppendUiRect(x + w - thickness, y, thickness, h, color);
}

void AppendUiText(float x, float y, float size, UiColor color, std::string_view text) {
  // At size 1 a default 8-texel glyph spans 16 pixels and a line feed drops 24 pixels. xOffset
  // shifts only the quad; the pen advances by the advance alone.
  const float texel = 2 * size;
  float penX = x;
  float penY = y;
  for (char byte : text) {
    if (byte == '\n') {
      penX = x;
      penY += kLineFeedTexels * texel;
      continue;
    }
    int code = DrawnCode(static_cast<unsigned char>(byte));
    const GlyphMetrics& glyph = MetricsOf(code);
    GlyphCell cell = GlyphCellOf(code);
    float ua = static_cast<float>(cell.x) / kUiAtlasWidth;
    float va = static_cast<float>(cell.y) / kUiAtlasHeight;
    AppendUiQuad(penX + static_cast<float>(glyph.xOffset) * texel, penY,
                 static_cast<float>(glyph.width) * texel, static_cast<float>(glyph.height) * texel,
                 ua, va, ua + static_cast<float>(glyph.width) / kUiAtlasWidth,
                 va + static_cast<float>(glyph.height) / kUiAtlasHeight, color);
    penX += static_cast<float>(glyph.advance) * texel;
  }
}

float MeasureUiText(float size, std::string_view text) {
  float width = 0;
  for (char byte : text) {
    // The total never resets at a line feed, so multi-line text measures as the sum of its lines.
    // "AB" at size 1 with default metrics gives 32.
    width += static_cast<float>(MetricsOf(DrawnCode(static_cast<unsigned char>(byte))).advance) *
             2 * size;
  }
  return width;
}

void AppendUiBackdrop(float width, float height, float scale) {
  // List order is draw order: fill, drifting tiles, ground, then the title panel on top.
  AppendUiRect(0, 0, width, height, UiColorFromBytes(27, 54, 96, 255));
  if (CurrentUiAtlasLayout().backgroundLoaded) AppendBackgroundTiles(width, height, scale);
  AppendGround(width, height, scale);
  AppendTitlePanel(width, scale);
}

void SetUiClockSource(UiClockSource source) {
  State().clockSource = source;
}
double UiClockSeconds() {
  UiClockSource source = State().clockSource;
  // With no source set, the monotonic clock is used.
  return source != nullptr ? source() : MonotonicSecondsSinceFirstCall();
}

size_t UiVertexCapacityFor(size_t capacity, size_t vertexCount) {
  // Capacity 1324 with 1000 vertices stays 1324; with 1400 it becomes 2424.
  return capacity >= vertexCount ? capacity : vertexCount + kUiVertexHeadroom;
}

}  // namespace ps4::ui
