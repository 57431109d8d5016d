// The UI primitives' vertices: order, positions, uvs and colours, without any GL.
#include "ui/ui_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ps4::ui {
namespace {

// Solid rects sample the atlas between these two uv values on both axes, and ExpectRect checks
// exactly this.
constexpr float kWhiteLow = 1.0f / 1024;
constexpr float kWhiteHigh = 2.0f / 1024;

// One quad as the primitives append it: corners and uvs of its first and third vertex.
struct Quad {
  // Width and height are vertex 2 minus vertex 0, the opposite corner in the order the triangle
  // test pins down; the colour is read from vertex 0 only.
  float x, y, w, h, ua, va, ub, vb;
  UiColor color;
};

std::vector<Quad> Quads() {
  std::span<const UiVertex> v = UiVertexList();
  std::vector<Quad> quads;
  // Reads the list six vertices at a time; a trailing group of fewer than six would be dropped.
  for (size_t i = 0; i + 6 <= v.size(); i += 6) {
    quads.push_back(Quad{v[i].x, v[i].y, v[i + 2].x - v[i].x, v[i + 2].y - v[i].y, v[i].u, v[i].v,
                         v[i + 2].u, v[i + 2].v, UiColor{v[i].r, v[i].g, v[i].b, v[i].a}});
  }
  return quads;
}

void ExpectQuad(const Quad& quad, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(quad.x, x);
  EXPECT_FLOAT_EQ(quad.y, y);
  EXPECT_FLOAT_EQ(quad.w, w);
  EXPECT_FLOAT_EQ(quad.h, h);
}

void ExpectRect(const Quad& quad, float x, float y, float w, float h) {
  ExpectQuad(quad, x, y, w, h);
  EXPECT_FLOAT_EQ(quad.ua, kWhiteLow);
  EXPECT_FLOAT_EQ(quad.va, kWhiteLow);
  EXPECT_FLOAT_EQ(quad.ub, kWhiteHigh);
  EXPECT_FLOAT_EQ(quad.vb, kWhiteHigh);
}

void ExpectColor(const UiColor& color, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  EXPECT_FLOAT_EQ(color.r, r / 255.0f);
  EXPECT_FLOAT_EQ(color.g, g / 255.0f);
  EXPECT_FLOAT_EQ(color.b, b / 255.0f);
  EXPECT_FLOAT_EQ(color.a, a / 255.0f);
}

// Installed by SetUp, so that tile drift depends only on the seconds a test writes here.
double g_frozenSeconds = 0;
double FrozenClock() {
  return g_frozenSeconds;
}

class UiRenderTest : public ::testing::Test {
 protected:
  // Every test starts from an empty vertex list, the default atlas layout and a clock frozen at 0;
  // TearDown puts back the default clock source so later code sees real time.
  void SetUp() override {
    ClearUiVertexList();
    SetUiAtlasLayout(UiAtlasLayout{});
    g_frozenSeconds = 0;
    SetUiClockSource(FrozenClock);
  }
  void TearDown() override {
    SetUiClockSource(nullptr);
    SetUiAtlasLayout(UiAtlasLayout{});
    ClearUiVertexList();
  }
};

TEST_F(UiRenderTest, ColourBytesAreDividedBy255) {
  UiColor color = UiColorFromBytes(0, 51, 255, 128);
  EXPECT_EQ(color.r, 0.0f);
  EXPECT_FLOAT_EQ(color.g, 0.2f);
  EXPECT_EQ(color.b, 1.0f);
  EXPECT_FLOAT_EQ(color.a, 128 / 255.0f);
}

TEST_F(UiRenderTest, QuadIsTwoTrianglesInTheFixedOrder) {
  UiColor color = UiColorFromBytes(10, 20, 30, 40);
  AppendUiQuad(10, 20, 30, 40, 0.25f, 0.5f, 0.75f, 1.0f, color);
  struct Corner {
    float x, y, u, v;
  };
  // For x=10, y=20, w=30, h=40 the far corner is (40, 60); the triangles are top-left, top-right,
  // bottom-right, then top-left, bottom-right, bottom-left.
  const Corner expected[6] = {{10, 20, 0.25f, 0.5f}, {40, 20, 0.75f, 0.5f}, {40, 60, 0.75f, 1.0f},
                              {10, 20, 0.25f, 0.5f}, {40, 60, 0.75f, 1.0f}, {10, 60, 0.25f, 1.0f}};
  std::span<const UiVertex> v = UiVertexList();
  ASSERT_EQ(v.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].x, expected[i].x);
    EXPECT_EQ(v[i].y, expected[i].y);
    EXPECT_EQ(v[i].u, expected[i].u);
    EXPECT_EQ(v[i].v, expected[i].v);
    ExpectColor(UiColor{v[i].r, v[i].g, v[i].b, v[i].a}, 10, 20, 30, 40);
  }
}

TEST_F(UiRenderTest, FrameIsFourRectsInsideTheBox) {
  // Drawing a rect first shows that the frame's quads are appended after whatever the list already
  // holds.
  AppendUiRect(1, 2, 3, 4, UiColorFromBytes(1, 2, 3, 4));
  AppendUiFrame(100, 50, 200, 80, 3, UiColorFromBytes(9, 9, 9, 9));
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 5u);
  ExpectRect(q[0], 1, 2, 3, 4);
  ExpectColor(q[0].color, 1, 2, 3, 4);
  // The sides are inset by the thickness: bottom at 50 + 80 - 3 = 127, right at 100 + 200 - 3 =
  // 297; the corner areas are covered twice.
  ExpectRect(q[1], 100, 50, 200, 3);   // top
  ExpectRect(q[2], 100, 127, 200, 3);  // bottom
  ExpectRect(q[3], 100, 50, 3, 80);    // left
  ExpectRect(q[4], 297, 50, 3, 80);    // right
  for (size_t i = 1; i < q.size(); ++i) ExpectColor(q[i].color, 9, 9, 9, 9);
}

TEST_F(UiRenderTest, GlyphCellsFollowTheWhiteBlock) {
  struct Case {
    int code;
    int x, y;
  };
  // Cells are 16 texels square in 16 columns, at index code - 31 because cell 0 holds the white
  // block; 'F' (70) is cell 39, at column 7, row 2, which is (112, 32).
  for (Case c : {Case{32, 16, 0}, Case{46, 240, 0}, Case{47, 0, 16}, Case{'F', 112, 32},
                 Case{126, 240, 80}}) {
    SCOPED_TRACE(c.code);
    GlyphCell cell = GlyphCellOf(c.code);
    EXPECT_EQ(cell.x, c.x);
    EXPECT_EQ(cell.y, c.y);
  }
}

TEST_F(UiRenderTest, TextPlacesGlyphQuadsFromTheirMetrics) {
  UiAtlasLayout layout;
  // The expected quads read these as width, height, advance and x offset; at size 1.5 each unit is
  // 3 pixels, so A is 15x21, starts 3 right of the pen and advances 18.
  layout.glyphs['A' - 32] = GlyphMetrics{5, 7, 6, 1};
  layout.glyphs['B' - 32] = GlyphMetrics{4, 0, 3, -1};  // a CSV glyph of height 3, cropped to 0
  SetUiAtlasLayout(layout);
  AppendUiText(10, 20, 1.5f, UiColorFromBytes(1, 2, 3, 255), "AB\nA?\xE9");
  std::vector<Quad> q = Quads();
  ASSERT_EQ(q.size(), 5u);
  // e = 3 screen pixels per font texel.
  ExpectQuad(q[0], 13, 20, 15, 21);
  EXPECT_FLOAT_EQ(q[0].ua, 32 / 2048.0f);  // "A" is cell 34
  EXPECT_FLOAT_EQ(q[0].va, 32 / 1024.0f);
  EXPECT_FLOAT_EQ(q[0].ub, 37 / 2048.0f);
  EXPECT_FLOAT_EQ(q[0].vb, 39 / 1024.0f);
  ExpectQuad(q[1], 25, 20, 12, 0);   // draws nothing, yet advances 9
  ExpectQuad(q[2], 13, 56, 15, 21);  // line feed: back to x, 36 lower
  // '?' has no metrics in this layout yet still gets a 24x24 quad and advances 24, so the default
  // is 8 units.
  ExpectQuad(q[3], 28, 56, 24, 24);
  ExpectQuad(q[4], 52, 56, 24, 24);  // 0xE9 is drawn as "?"
  EXPECT_EQ(q[4].ua, q[3].ua);
  EXPECT_EQ(q[4].va, q[3].va);
  ExpectColor(q[4].color, 1, 2, 3, 255);
}

TEST_F(UiRenderTest, MeasureSumsAdvancesOfEveryByte) {
  UiAtlasLayout layout;
  // The width is the sum over all bytes of advance x 2 x size; 'A' at size 2 gives 6 x 2 x 2 = 24
  // per byte.
  layout.glyphs['A' - 32].advance = 6;
  layout.glyphs['?' - 32].advance = 7;
  SetUiAtlasLayout(layout);
  struct Case {
    float size;
    std::string text;
    float width;
  };
  // The newline in "A\nA" adds 14, the same as '?', and 0xE9 also measures as '?'; "xy" uses the
  // default advance of 8 units, 8 x 2 x 0.5 = 8 each.
  for (const Case& c : {Case{1, "", 0}, Case{1, "A", 12}, Case{2, "AA", 48}, Case{1, "\xE9", 14},
                        Case{1, "A\nA", 38}, Case{0.5f, "xy", 16}}) {
    SCOPED_TRACE(c.text);
    EXPECT_FLOAT_EQ(MeasureUiText(c.size, c.text), c.width);
  }
  // Measuring must not append any vertices.
  EXPECT_TRUE(UiVertexList().empty());
}

// Quads: 1 sky + tiles + 1 ground + grass + 1 panel + 104 teeth + (1 logo or 7 letters).
TEST_F(UiRenderTest, BackdropQuadCounts) {
  struct Case {
    float width, height, scale;
    bool background, logo;
    size_t quads;
  };
  // Grass has 1 + floor(width / (3 x scale)) blades, e.g. 1 + 960 / 3 = 321. Tiles appear only
  // with a background, 9 or 16 here, because the first one starts a whole tile up and to the left.
  for (const Case& c : {
           Case{960, 680, 1, false, false, 1 + 1 + 321 + 1 + 104 + 7},
           Case{960, 680, 1, true, true, 1 + 9 + 1 + 321 + 1 + 104 + 1},
           Case{1000, 680, 1, false, true, 1 + 1 + 334 + 1 + 104 + 1},
           Case{1920, 1080, 2, true, false, 1 + 9 + 1 + 321 + 1 + 104 + 7},
           Case{1920, 1080, 1, true, false, 1 + 16 + 1 + 641 + 1 + 104 + 7},
       }) {
    SCOPED_TRACE(c.width);
    UiAtlasLayout layout;
    layout.backgroundLoaded = c.background;
    layout.logoLoaded = c.logo;
    SetUiAtlasLayout(layout);
    // Each case clears the list, so the count covers one backdrop only.
    ClearUiVertexList();
    AppendUiBackdrop(c.width, c.height, c.scale);
    EXPECT_EQ(UiVertexList().size(), c.quads * 6);
  }
}

TEST_F(UiRenderTest, BackdropSkyGroundGrassAndTeeth) {
  AppendUiBackdrop(960, 680, 2);
  std::vector<Quad> q = Quads();
  ASSERT_GT(q.size(), 3u + 161 + 105);
  // With no background loaded, no tiles sit between sky and ground, so ground is q[1] and the
  // panel follows the 161 blades.
  ExpectRect(q[0], 0, 0, 960, 680);
  ExpectColor(q[0].color, 27, 54, 96, 255);
  // The ground is 22 units, 44 pixels at scale 2, and flush with the bottom: 680 - 44 = 636.
  ExpectRect(q[1], 0, 636, 960, 44);
  ExpectColor(q[1].color, 171, 144, 18, 255);
  // Blade heights 11, 5, 5, 10 font units from the fixed sequence, 6 pixels wide at scale 2.
  ExpectRect(q[2], 0, 614, 6, 22);
  ExpectRect(q[3], 6, 626, 6, 10);
  ExpectRect(q[4], 12, 626, 6, 10);
  ExpectRect(q[5], 18, 616, 6, 20);
  const size_t panel = 2 + 161;  // 1 + floor(960 / 6) blades
  ExpectRect(q[panel], 70, 44, 820, 180);
  ExpectColor(q[panel].color, 255, 210, 12, 255);
  // Tooth 1 is (19 mod 7) + 2 = 7 units high, above the panel and below it in the darker gold.
  ExpectRect(q[panel + 3], 70 + 820 / 52.0f, 44 - 14, 820 / 52.0f, 14);
  // Teeth come in pairs, top then bottom, so tooth 1 is panel + 3 and + 4; the bottom one starts
  // at 44 + 180 = 224.
  ExpectRect(q[panel + 4], 70 + 820 / 52.0f, 224, 820 / 52.0f, 14);
  ExpectColor(q[panel + 4].color, 255, 185, 12, 255);
}

TEST_F(UiRenderTest, BackdropTilesDriftEightPixelsASecond) {
  UiAtlasLayout layout;
  layout.backgroundLoaded = true;
  SetUiAtlasLayout(layout);
  struct Case {
    double seconds;
    float scale;
    float firstX;
  };
  // Tiles move 8 screen pixels a second at any scale and wrap by one tile width: at 100 s, -640 +
  // 800 = 160, minus 640 gives -480; at scale 0.5, -320 + 800 = 480, which wraps to -160.
  for (Case c : {Case{0, 1, -640}, Case{10, 1, -560}, Case{100, 1, -480}, Case{100, 0.5f, -160}}) {
    SCOPED_TRACE(c.seconds);
    g_frozenSeconds = c.seconds;
    ClearUiVertexList();
    AppendUiBackdrop(960, 680, c.scale);
    Quad tile = Quads().at(1);
    ExpectQuad(tile, c.firstX, -384 * c.scale, 640 * c.scale, 384 * c.scale);
    // These uvs cover 320x192 texels of the 2048x1024 atlas (u from 256 to 576), drawn at twice
    // that size at scale 1.
    EXPECT_FLOAT_EQ(tile.ua, 0.125f);
    EXPECT_FLOAT_EQ(tile.va, 0);
    EXPECT_FLOAT_EQ(tile.ub, 0.28125f);
    EXPECT_FLOAT_EQ(tile.vb, 0.1875f);
    ExpectColor(tile.color, 140, 172, 226, 18);
  }
}

TEST_F(UiRenderTest, BackdropLogoQuadOrTitleText) {
  UiAtlasLayout layout;
  layout.logoLoaded = true;
  SetUiAtlasLayout(layout);
  AppendUiBackdrop(960, 680, 1);
  Quad logo = Quads().back();
  // The logo is centred, (960 - 394) / 2 = 283, and its uvs span 159x39 texels.
  ExpectQuad(logo, 283, 20, 394, 94);
  EXPECT_FLOAT_EQ(logo.ua, 576 / 2048.0f);
  EXPECT_FLOAT_EQ(logo.va, 0);
  EXPECT_FLOAT_EQ(logo.ub, 735 / 2048.0f);
  EXPECT_FLOAT_EQ(logo.vb, 39 / 1024.0f);
  ExpectColor(logo.color, 0, 0, 0, 255);

  SetUiAtlasLayout(UiAtlasLayout{});
  ClearUiVertexList();
  AppendUiBackdrop(960, 680, 1);
  std::vector<Quad> q = Quads();
  // Without a logo, the title is the last seven quads, one per letter.
  std::vector<Quad> letters(q.end() - 7, q.end());
  ExpectQuad(letters[0], 345, 49, 48, 48);  // "Q" at (x0 + 70, 49), 6 pixels per texel
  // Letters are 8 units of 6 pixels, 48 wide, with no gap between them.
  ExpectQuad(letters[6], 345 + 6 * 48, 49, 48, 48);
  EXPECT_FLOAT_EQ(letters[6].ua, GlyphCellOf('R').x / 2048.0f);
  ExpectColor(letters[0].color, 0, 0, 0, 255);
}

TEST_F(UiRenderTest, VertexBufferGrowsWithHeadroomAndNeverShrinks) {
  struct Step {
    size_t vertices;
    size_t capacity;
  };
  size_t capacity = 0;
  int recreated = 0;
  // Capacity becomes the need plus 1024 only when the need exceeds it: 500 gives 1524, 9000 keeps
  // 11024, 11024 still fits and 11025 gives 12049.
  for (Step s : {Step{500, 1524}, Step{10000, 11024}, Step{9000, 11024}, Step{11024, 11024},
                 Step{11025, 12049}}) {
    size_t next = UiVertexCapacityFor(capacity, s.vertices);
    recreated += next != capacity;
    capacity = next;
    EXPECT_EQ(capacity, s.capacity) << s.vertices;
  }
  // Three of the five steps change the capacity, and each change means the buffer is recreated.
  EXPECT_EQ(recreated, 3);
}

TEST_F(UiRenderTest, ClockSeamAndMonotonicClock) {
  g_frozenSeconds = 12.5;
  EXPECT_EQ(UiClockSeconds(), 12.5);
  // With no source set, the real clock must return values that are non-negative, non-decreasing
  // and below a million seconds.
  SetUiClockSource(nullptr);
  double first = UiClockSeconds();
  double second = UiClockSeconds();
  EXPECT_GE(first, 0.0);
  EXPECT_GE(second, first);
  EXPECT_LT(second, 1e6);
}

}  // namespace
}  // namespace ps4::ui
