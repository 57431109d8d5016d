// Draw decoding on hand-built draws: which draws are drawn, the vertex fetch and its bounds, the
// transform, target and viewport arithmetic, and the blend, texture and sampler tables.
#include "gpu/draw_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "draw_fixture.h"

namespace ps4 {
namespace {

using test::DrawFixture;
using test::kIdentity;
using test::WriteStream;

// An indexed draw over vertices whose vertex v sits at (v, 2v, 3v), coloured (v, 0.5, 0.25, 1)
// with uv (v, -v), all in GPU-addressable memory.
struct IndexedDraw {
  // Declared before fixture, so it is built first and destroyed last; the stream table and the
  // draw's registers hold raw addresses into it.
  test::GpuMemory memory;
  float* positions;
  float* colors;
  float* uvs;
  uint32_t* table;
  DrawFixture fixture;

  IndexedDraw(uint32_t vertices, const std::vector<uint32_t>& indices, bool wide)
      : memory(size_t{vertices} * 40 + indices.size() * 4 + 4096) {
    positions = memory.Allocate<float>(size_t{vertices} * 4);
    colors = memory.Allocate<float>(size_t{vertices} * 4);
    uvs = memory.Allocate<float>(size_t{vertices} * 2);
    // Three four-word stream entries, for streams 0 to 2, laid out as WriteStream writes them.
    table = memory.Allocate<uint32_t>(12);
    for (uint32_t v = 0; v < vertices; ++v) {
      float f = static_cast<float>(v);
      // Position w is stored as 0, yet the fetch tests expect 1 in the output w, so this stored w
      // never reaches the batch.
      float position[4] = {f, 2 * f, 3 * f, 0}, color[4] = {f, 0.5f, 0.25f, 1}, uv[2] = {f, -f};
      std::memcpy(positions + v * 4, position, sizeof position);
      std::memcpy(colors + v * 4, color, sizeof color);
      std::memcpy(uvs + v * 2, uv, sizeof uv);
    }
    // The strides match the packing above: four floats for position and colour, two for uv.
    WriteStream(table, 0, positions, 16);
    WriteStream(table, 1, colors, 16);
    WriteStream(table, 2, uvs, 8);
    fixture.SetStreamTable(table);
    uint8_t* indexBytes = memory.Allocate(indices.size() * 4);
    for (size_t i = 0; i < indices.size(); ++i) {
      // Narrow draws pack 16-bit indices two bytes apart. On a little-endian host, copying the
      // first two bytes of each uint32_t keeps its low half.
      std::memcpy(indexBytes + i * (wide ? 4 : 2), &indices[i], wide ? 4 : 2);
    }
    fixture.draw.count = static_cast<uint32_t>(indices.size());
    fixture.draw.indexAddress = reinterpret_cast<uint64_t>(indexBytes);
    // indexSize 1 selects 32-bit indices and 0 selects 16-bit, matching the width written above.
    fixture.draw.indexSize = wide ? 1 : 0;
  }
};

// Builds the identity transform from kIdentity, whose sixteen values fill the rows in order.
Transform Identity() {
  Transform transform;
  std::memcpy(transform.rows, kIdentity, sizeof transform.rows);
  return transform;
}

TEST(VertexFetch, RebasesIndicesOntoTheBatchForBothIndexSizes) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  for (bool wide : {false, true}) {
    IndexedDraw draw(16, {12, 10, 11}, wide);
    DrawBatch batch;
    // The batch already holds 100 vertices and 7 indices, so the fetch must append after them
    // instead of starting at zero.
    batch.vertices.resize(100);
    batch.indices.assign(7, 0);
    ASSERT_TRUE(FetchVertices(draw.fixture.draw, Identity(), batch)) << wide;
    ASSERT_EQ(batch.vertices.size(), 103u);
    // Only vertices 10 to 12 are copied. Indices rebase by the lowest index and the existing
    // vertex count, so 12 becomes 100 + (12 - 10) = 102, 10 becomes 100 and 11 becomes 101. The
    // seven old indices stay in front.
    EXPECT_EQ(batch.indices, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 102, 100, 101}));
    for (uint32_t v = 10; v <= 12; ++v) {
      const DrawVertex& out = batch.vertices[100 + v - 10];
      float f = static_cast<float>(v);
      EXPECT_EQ(out.position[0], f);
      EXPECT_EQ(out.position[1], 2 * f);
      EXPECT_EQ(out.position[2], 3 * f);
      // The output w is 1 whatever w the stream stored.
      EXPECT_EQ(out.position[3], 1.0f);
      EXPECT_EQ(out.color[0], f);
      EXPECT_EQ(out.color[2], 0.25f);
      EXPECT_EQ(out.uv[1], -f);
    }
  }
}

TEST(VertexFetch, AcceptsIndex65535AndRejects65536) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  for (auto [top, accepted] : {std::pair{65535u, true}, std::pair{65536u, false}}) {
    // Indices 0 and top span top + 1 vertices. For 65535 that is 65536, which is accepted; for
    // 65536 it is 65537, which is refused with the batch left empty.
    IndexedDraw draw(top + 1, {0, top, 1}, true);
    DrawBatch batch;
    EXPECT_EQ(FetchVertices(draw.fixture.draw, Identity(), batch), accepted) << top;
    EXPECT_EQ(batch.vertices.size(), accepted ? top + 1 : 0u);
    EXPECT_EQ(batch.indices.size(), accepted ? 3u : 0u);
  }
}

TEST(VertexFetch, TransformsByTheRowsAndFillsAbsentStreams) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  IndexedDraw draw(4, {3}, false);
  WriteStream(draw.table, 1, draw.colors, 0);  // stride 0: no colour stream
  WriteStream(draw.table, 2, nullptr, 8);      // base 0: no uv stream
  // Row 3 acts as the translation. The 2 in row 0 feeds x into y, so y = 3 * 2 + 6 * 1 + 20 = 32,
  // and z = 9 * 2 + 30 = 48.
  Transform m = {{{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}, {10, 20, 30, 1}}};
  DrawBatch batch;
  ASSERT_TRUE(FetchVertices(draw.fixture.draw, m, batch));
  const DrawVertex& out = batch.vertices[0];
  // (3, 6, 9): x row0 + y row1 + z row2 + row3.
  EXPECT_EQ(std::vector<float>(out.position, out.position + 4),
            (std::vector<float>{13, 32, 48, 1}));
  // A stride-0 colour stream falls back to all ones, and a null uv stream falls back to zeros.
  EXPECT_EQ(std::vector<float>(out.color, out.color + 4), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(std::vector<float>(out.uv, out.uv + 2), (std::vector<float>{0, 0}));
}

TEST(VertexFetch, AutoIndexDrawsCountFromZero) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  // No indices are written, so the index address points at an empty allocation. After the switch
  // to kDrawAuto, the fetch succeeds without reading it.
  IndexedDraw draw(3, {}, false);
  draw.fixture.draw.kind = kDrawAuto;
  draw.fixture.draw.count = 3;
  DrawBatch batch;
  batch.vertices.resize(5);
  ASSERT_TRUE(FetchVertices(draw.fixture.draw, Identity(), batch));
  // Auto indices 0 to count - 1 are rebased onto the 5 vertices already in the batch, giving 5, 6
  // and 7. Vertex 7 is source vertex 2, so its x is 2.
  EXPECT_EQ(batch.indices, (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_EQ(batch.vertices[7].position[0], 2.0f);
}

TEST(VertexFetch, RejectsWithoutTouchingTheBatch) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  struct Case {
    const char* name;
    void (*spoil)(IndexedDraw&);
  };
  // Each case breaks one input of an otherwise valid draw. A refusal must leave the two existing
  // vertices and no indices, so nothing is appended before validation fails.
  const Case cases[] = {
      {"no table", [](IndexedDraw& d) { d.fixture.SetStreamTable(nullptr); }},
      {"position stride 0", [](IndexedDraw& d) { WriteStream(d.table, 0, d.positions, 0); }},
      {"position base 0", [](IndexedDraw& d) { WriteStream(d.table, 0, nullptr, 16); }},
      {"count 0", [](IndexedDraw& d) { d.fixture.draw.count = 0; }},
      {"index address 0", [](IndexedDraw& d) { d.fixture.draw.indexAddress = 0; }},
      {"auto count 0",
       [](IndexedDraw& d) {
         d.fixture.draw.kind = kDrawAuto;
         d.fixture.draw.count = 0;
       }},
  };
  for (const Case& c : cases) {
    // A fresh draw per case, because spoil changes the table or the registers in place.
    IndexedDraw draw(4, {0, 1, 2}, false);
    c.spoil(draw);
    DrawBatch batch;
    batch.vertices.resize(2);
    EXPECT_FALSE(FetchVertices(draw.fixture.draw, Identity(), batch)) << c.name;
    EXPECT_EQ(batch.vertices.size(), 2u) << c.name;
    EXPECT_TRUE(batch.indices.empty()) << c.name;
  }
}

// A stride below the element still reads the whole last element: the readable span must cover
// it, whichever stream it is.
TEST(VertexFetch, StreamSpansCoverTheLastWholeElement) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  struct Case {
    int stream;
    uint32_t element;  // bytes read per vertex
  };
  // The elements are 12 position bytes (three floats), 16 colour bytes and 8 uv bytes; the stride
  // of 4 is smaller than each.
  for (Case c : {Case{0, 12}, Case{1, 16}, Case{2, 8}}) {
    IndexedDraw draw(4, {0, 1, 2, 3}, false);
    // End() is only meaningful once the mapping has succeeded.
    ASSERT_TRUE(draw.memory.Ready());
    // Stride 4 over vertices 0..3: (hi + 1) * stride = 16 bytes, but the last element ends at
    // 3 * 4 + element.
    uint8_t* fits = draw.memory.End() - (3 * 4 + c.element);
    // One byte later, the last element's final byte lands on the faulting guard page.
    uint8_t* overruns = fits + 1;
    WriteStream(draw.table, c.stream, fits, 4);
    DrawBatch batch;
    ASSERT_TRUE(FetchVertices(draw.fixture.draw, Identity(), batch)) << c.stream;
    // The memory is zero-filled: a stream in use reads zeros where its default would not.
    if (c.stream == 1) {
      EXPECT_EQ(batch.vertices[3].color[0], 0.0f);
    }
    WriteStream(draw.table, c.stream, overruns, 4);
    // Reset so that the second fetch starts from an empty batch.
    batch = {};
    bool accepted = FetchVertices(draw.fixture.draw, Identity(), batch);
    if (c.stream == 0) {
      EXPECT_FALSE(accepted);
    } else {
      // An unreadable optional stream falls back to its default instead.
      ASSERT_TRUE(accepted);
      // Only the spoiled stream falls back. With uv spoiled, colour still reads vertex 3's value
      // of 3, and with colour spoiled, uv still reads 3.
      EXPECT_EQ(batch.vertices[3].color[0], c.stream == 1 ? 1.0f : 3.0f);
      EXPECT_EQ(batch.vertices[3].uv[0], c.stream == 2 ? 0.0f : 3.0f);
    }
  }
}

TEST(Transform, ZeroStrideReadsRowsSixteenBytesApart) {
  float rows[16];
  // The rows hold 1 to 16 in order.
  std::iota(rows, rows + 16, 1.0f);
  DrawFixture fixture;
  fixture.SetTransform(rows, 0);
  std::optional<Transform> transform = DecodeTransform(fixture.draw);
  ASSERT_TRUE(transform);
  // Stride field 0 puts row 1 at byte 16, which is rows[4] = 5; row 3 column 3 is rows[15] = 16.
  EXPECT_EQ(transform->rows[1][0], 5.0f);
  EXPECT_EQ(transform->rows[3][3], 16.0f);
}

TEST(Transform, TestsTheWholeSpanOfAWideStride) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  // One readable page of 4096 bytes, followed by a guard page at End().
  test::GpuMemory page(64);
  ASSERT_TRUE(page.Ready());
  DrawFixture fixture;
  // Stride 32: the last row ends 3 * 32 + 16 = 112 bytes in, though 64 bytes are readable at
  // once below the guard.
  fixture.SetTransform(page.End() - 112, 32);
  EXPECT_TRUE(DecodeTransform(fixture.draw));
  // Starting one byte later pushes the last row's final byte onto the guard page.
  fixture.SetTransform(page.End() - 111, 32);
  EXPECT_FALSE(DecodeTransform(fixture.draw));
  // Zero stride needs 64 contiguous bytes, but only 48 lie before the guard.
  fixture.SetTransform(page.End() - 48, 0);  // fewer than 64 bytes
  EXPECT_FALSE(DecodeTransform(fixture.draw));
  fixture.SetTransform(nullptr, 0);
  EXPECT_FALSE(DecodeTransform(fixture.draw));
}

TEST(DrawRecognition, DrawsTheTitleVertexProgramOrNone) {
  struct Case {
    uint32_t kind, program;
    bool drawn;
  };
  // Program 0 and the recognised vertex program are drawn for either draw kind. Any other program
  // is not drawn, and neither is a dispatch, even with program 0.
  for (Case c : {Case{kDrawIndexed, 0, true}, Case{kDrawAuto, kRecognisedVertexProgram, true},
                 Case{kDrawIndexed, 0x40100020, false}, Case{kDrawDispatch, 0, false}}) {
    DrawFixture fixture(c.kind);
    fixture.Set(kSpiShaderPgmLoVs, c.program);
    EXPECT_EQ(IsDrawnDraw(fixture.draw), c.drawn) << c.kind << " " << c.program;
  }
}

TEST(DrawRecognition, MainTargetIsTheLastDrawnDrawWithATarget) {
  DrawFixture first, skipped, unnamed;
  first.Set(kCbColor0Base, 0x401000);
  skipped.Set(kCbColor0Base, 0x402000);
  skipped.Set(kSpiShaderPgmLoVs, 0x40100020);
  // first is drawn and names 0x401000. skipped names a target but runs another program, so it is
  // not drawn. unnamed is drawn, but its base is 0. The result is first's base shifted left 8
  // bits, 0x40100000, and an empty list gives 0.
  std::vector<CapturedDraw> draws = {first.draw, skipped.draw, unnamed.draw};
  EXPECT_EQ(MainTargetAddress(draws), 0x40100000ull);
  EXPECT_EQ(MainTargetAddress({}), 0u);
}

TEST(Target, OffscreenSizeFromViewportOrPitchAndSlice) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float xScale, yScale;
    uint32_t pitchField, sliceField;
    std::optional<std::pair<uint32_t, uint32_t>> size;
  };
  // The viewport size is twice each scale's magnitude, so 128 and -64 give 256 by 128. A positive
  // viewport wins over pitch and slice: the huge scale saturates and is refused rather than
  // replaced. NaN is not positive, so it falls through to pitch and slice. A width of 14 and a
  // width of 4097 are refused, while 4096 is accepted.
  const Case cases[] = {
      {"viewport", 128, -64, 0, 0, std::pair{256u, 128u}},
      // Pitch (31 + 1) * 8 = 256 texels; slice (1023 * 64 + 64) / 256 = 256 rows.
      {"pitch and slice", 0, 0, 31, 1023, std::pair{256u, 256u}},
      {"huge scale saturates and is refused", 1e30f, -64, 31, 1023, std::nullopt},
      {"NaN is not positive", kNaN, kNaN, 31, 1023, std::pair{256u, 256u}},
      {"too small", 7, -64, 0, 0, std::nullopt},
      {"4096 fits", 2048, -2048, 0, 0, std::pair{4096u, 4096u}},
      {"4097 does not", 2048.5f, -64, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    DrawFixture fixture;
    fixture.Set(kCbColor0Base, 0x401234);
    fixture.SetFloat(kPaClVportXScale, c.xScale);
    fixture.SetFloat(kPaClVportYScale, c.yScale);
    fixture.Set(kCbColor0Pitch, c.pitchField);
    fixture.Set(kCbColor0Slice, c.sliceField);
    std::optional<OffscreenTarget> target = DecodeOffscreenTarget(fixture.draw, 0x40000000);
    ASSERT_EQ(target.has_value(), c.size.has_value()) << c.name;
    if (!target) continue;
    // The base register counts 256-byte units: 0x401234 << 8 = 0x40123400, which differs from the
    // main target 0x40000000.
    EXPECT_EQ(target->address, 0x40123400u) << c.name;
    EXPECT_EQ(std::pair(target->width, target->height), *c.size) << c.name;
  }
}

TEST(Target, MainPictureWhenNoOtherTargetIsNamed) {
  DrawFixture fixture;
  fixture.SetFloat(kPaClVportXScale, 64);
  fixture.SetFloat(kPaClVportYScale, -64);
  EXPECT_FALSE(DecodeOffscreenTarget(fixture.draw, 0x40000000));  // no base
  // 0x400000 << 8 equals the main target address passed below.
  fixture.Set(kCbColor0Base, 0x400000);
  EXPECT_FALSE(DecodeOffscreenTarget(fixture.draw, 0x40000000));  // the main target itself
  EXPECT_FALSE(DecodeOffscreenTarget(fixture.draw, 0));           // no main target
}

TEST(Target, SaturatingConversion) {
  // NaN and negatives clamp to 0, values past the range clamp to 0xFFFFFFFF, and a positive
  // fraction is dropped.
  EXPECT_EQ(SaturatingU32(std::nan("")), 0u);
  EXPECT_EQ(SaturatingU32(-5), 0u);
  EXPECT_EQ(SaturatingU32(1e30), 0xFFFFFFFFu);
  EXPECT_EQ(SaturatingU32(4096.7), 4096u);
}

TEST(Viewport, ScalesTheTitleSpaceOntoTheMasterTarget) {
  struct Case {
    const char* name;
    float xScale, xOffset, yScale, yOffset;
    bool offscreen;
    Viewport want;
  };
  // The rectangle is left = offset - scale and top = offset - |yScale|, with each size twice its
  // scale, multiplied by 1.5 onto 2880x1620. Quarter: 720 - 240 = 480 and 480 * 1.5 = 720, then
  // 405 - 135 = 270 and 270 * 1.5 = 405. Offscreen skips the factor (64 - 64 = 0, width 128). A
  // positive y scale gives the whole target.
  const Case cases[] = {
      {"full screen", 960, 960, -540, 540, false, {0, 0, 2880, 1620, 0, 1}},
      {"quarter", 240, 720, -135, 405, false, {720, 405, 720, 405, 0, 1}},
      {"offscreen is unscaled", 64, 64, -32, 32, true, {0, 0, 128, 64, 0, 1}},
      {"flipped y gives the whole target", 960, 960, 540, 540, true, {0, 0, 2880, 1620, 0, 1}},
  };
  for (const Case& c : cases) {
    DrawFixture fixture;
    fixture.SetFloat(kPaClVportXScale, c.xScale);
    fixture.SetFloat(kPaClVportXOffset, c.xOffset);
    fixture.SetFloat(kPaClVportYScale, c.yScale);
    fixture.SetFloat(kPaClVportYOffset, c.yOffset);
    Viewport v = DecodeViewport(fixture.draw, c.offscreen, 2880, 1620);
    EXPECT_EQ(std::vector<float>({v.left, v.top, v.width, v.height, v.minDepth, v.maxDepth}),
              std::vector<float>({c.want.left, c.want.top, c.want.width, c.want.height,
                                  c.want.minDepth, c.want.maxDepth}))
        << c.name;
  }
}

TEST(Blend, FactorsOverAllThirtyTwoCodes) {
  using F = BlendFactor;
  // Colour and alpha readings of codes 0..31.
  const std::pair<F, F> want[32] = {
      {F::kZero, F::kZero},
      {F::kOne, F::kOne},
      {F::kSrcColor, F::kSrcAlpha},
      {F::kInvSrcColor, F::kInvSrcAlpha},
      {F::kSrcAlpha, F::kSrcAlpha},
      {F::kInvSrcAlpha, F::kInvSrcAlpha},
      {F::kDestAlpha, F::kDestAlpha},
      {F::kInvDestAlpha, F::kInvDestAlpha},
      {F::kDestColor, F::kDestAlpha},
      {F::kInvDestColor, F::kInvDestAlpha},
      {F::kSrcAlphaSat, F::kSrcAlphaSat},
      {F::kOne, F::kOne},
      {F::kOne, F::kOne},
      {F::kBlendFactor, F::kBlendFactor},
      {F::kInvBlendFactor, F::kInvBlendFactor},
      {F::kOne, F::kOne},
      {F::kOne, F::kOne},
      {F::kOne, F::kOne},
      {F::kOne, F::kOne},
      {F::kBlendFactor, F::kBlendFactor},
      {F::kInvBlendFactor, F::kInvBlendFactor},
  };
  for (uint32_t code = 0; code < 32; ++code) {
    // Codes 21 to 31 all read as one. The alpha reading turns the colour factors of codes 2, 3, 8
    // and 9 into their alpha forms.
    std::pair<F, F> expected = code < 21 ? want[code] : std::pair{F::kOne, F::kOne};
    EXPECT_EQ(DecodeBlendFactor(code, false), expected.first) << code;
    EXPECT_EQ(DecodeBlendFactor(code, true), expected.second) << code;
  }
}

TEST(Blend, OperationsOverAllEightCodes) {
  using O = BlendOp;
  // Codes 5 to 7 fall back to add.
  const O want[8] = {O::kAdd, O::kSubtract, O::kMin, O::kMax, O::kReverseSubtract,
                     O::kAdd, O::kAdd,      O::kAdd};
  for (uint32_t code = 0; code < 8; ++code) EXPECT_EQ(DecodeBlendOp(code), want[code]) << code;
}

TEST(Blend, DescriptionFromControlAndMask) {
  using F = BlendFactor;
  DrawFixture fixture;
  // Enabled, source 4, destination 5, separate alpha off; no target mask.
  fixture.Set(kCbBlend0Control, 1u << 30 | 5u << 8 | 4u);
  // Bit 30 enables blending, bits from 0 give the source colour and bits from 8 the destination.
  // With separate alpha off, the alpha factors copy the colour ones, and a target mask of 0 yields
  // all four channels, 0xF.
  BlendDescription blend = DrawBlend(fixture.draw);
  EXPECT_TRUE(blend.enabled);
  EXPECT_EQ(blend.srcColor, F::kSrcAlpha);
  EXPECT_EQ(blend.destColor, F::kInvSrcAlpha);
  EXPECT_EQ(blend.srcAlpha, F::kSrcAlpha);
  EXPECT_EQ(blend.destAlpha, F::kInvSrcAlpha);
  EXPECT_EQ(blend.writeMask, 0xFu);

  // Separate alpha: one / zero with max, colour src colour / dest colour with subtract.
  fixture.Set(kCbBlend0Control, 1u << 29 | 0u << 24 | 3u << 21 | 1u << 16 | 8u << 8 | 1u << 5 | 2u);
  // Bit 29 is set and bit 30 clear: separate alpha with blending disabled. The alpha op 3 sits at
  // bit 21, alpha source 1 at 16, alpha destination 0 at 24, colour op 1 at 5, colour destination
  // 8 at 8 and source 2 at 0. Only the low nibble 0x6 of 0x36 reaches writeMask.
  fixture.Set(kCbTargetMask, 0x36);
  blend = DrawBlend(fixture.draw);
  EXPECT_FALSE(blend.enabled);
  EXPECT_EQ(blend.srcColor, F::kSrcColor);
  EXPECT_EQ(blend.destColor, F::kDestColor);
  EXPECT_EQ(blend.colorOp, BlendOp::kSubtract);
  EXPECT_EQ(blend.srcAlpha, F::kOne);
  EXPECT_EQ(blend.destAlpha, F::kZero);
  EXPECT_EQ(blend.alphaOp, BlendOp::kMax);
  EXPECT_EQ(blend.writeMask, 0x6u);

  // Setting this one float register fills the third component; the other three read zero from the
  // file.
  fixture.SetFloat({kSpaceContext, 0x107}, 0.5f);
  EXPECT_EQ(DrawBlendConstant(fixture.draw), (std::array<float, 4>{0, 0, 0.5f, 0}));
}

// A T# naming address 0x12_3456_7800, 100 x 50, data format df, number format nf, tiling 13,
// type 9, and a pitch field of 127 (128 texels).
std::array<uint32_t, 8> TextureWords(uint32_t df, uint32_t nf, uint32_t pitchField = 127) {
  // Word 0 and the low bits of word 1 (here 0x12) form an address in 256-byte units. The formats
  // sit at bits 20 and 26 of word 1, width and height minus one at bits 0 and 14 of word 2, tiling
  // and type at bits 20 and 28 of word 3, and the pitch field at bit 13 of word 4.
  return {0x12345678,
          0x12 | df << 20 | nf << 26,
          99 | 49 << 14,
          13u << 20 | 9u << 28,
          pitchField << 13,
          0,
          0,
          0};
}

TEST(Texture, DescriptorFields) {
  TextureDescriptor d = DecodeTextureDescriptor(TextureWords(10, 9));
  // (0x12 << 32 | 0x12345678) << 8.
  EXPECT_EQ(d.address, 0x1212345678ull << 8);
  EXPECT_EQ(d.width, 100u);
  EXPECT_EQ(d.height, 50u);
  EXPECT_EQ(d.pitch, 128u);
  EXPECT_EQ(d.dataFormat, 10u);
  EXPECT_EQ(d.numberFormat, 9u);
  EXPECT_EQ(d.tilingIndex, 13u);
  EXPECT_EQ(d.type, 9u);
  EXPECT_EQ(d.words, TextureWords(10, 9));
  // A pitch field below the width, or none, gives the width.
  EXPECT_EQ(DecodeTextureDescriptor(TextureWords(10, 0, 50)).pitch, 100u);
  EXPECT_EQ(DecodeTextureDescriptor(TextureWords(10, 0, 0)).pitch, 100u);
}

TEST(Texture, FormatTable) {
  using H = HostTextureFormat;
  struct Row {
    uint32_t df, nf, bytes;
    H host;
  };
  // Number format 7 picks float and 9 picks sRGB where the data format has them. Data formats 6,
  // 7, 9 and 19 have a texel size but no host format; 0, 15 and 63 have neither.
  const Row rows[] = {
      {1, 0, 1, H::kR8},      {2, 7, 2, H::kR16Float},     {2, 0, 2, H::kR16},
      {3, 0, 2, H::kRG8},     {4, 7, 4, H::kR32Float},     {5, 7, 4, H::kRG16Float},
      {5, 0, 4, H::kRG16},    {8, 0, 4, H::kRGB10A2},      {10, 9, 4, H::kRGBA8Srgb},
      {10, 0, 4, H::kRGBA8},  {11, 7, 8, H::kRG32Float},   {12, 7, 8, H::kRGBA16Float},
      {12, 0, 8, H::kRGBA16}, {13, 7, 12, H::kRGB32Float}, {14, 7, 16, H::kRGBA32Float},
      {16, 0, 2, H::kB5G6R5}, {17, 0, 2, H::kB5G5R5A1},    {6, 0, 4, H::kNone},
      {7, 0, 4, H::kNone},    {9, 0, 4, H::kNone},         {19, 0, 2, H::kNone},
      {0, 0, 0, H::kNone},    {15, 0, 0, H::kNone},        {63, 7, 0, H::kNone},
  };
  for (const Row& row : rows) {
    TextureDescriptor d = DecodeTextureDescriptor(TextureWords(row.df, row.nf));
    TextureFormat format = DecodeTextureFormat(d.dataFormat, d.numberFormat);
    EXPECT_EQ(format.bytesPerTexel, row.bytes) << row.df << "/" << row.nf;
    EXPECT_EQ(format.host, row.host) << row.df << "/" << row.nf;
  }
}

TEST(Sampler, FilterFromTheFieldsAndTheAnisotropyLevel) {
  using S = SamplerFilter;
  struct Case {
    uint32_t mag, min, level;
    S want;
  };
  // In these cases odd field values read as linear and even ones as point. A level of 2 or more
  // makes a filter with any linear side anisotropic, level 1 does not, and all-point stays point
  // at any level.
  const Case cases[] = {
      {1, 1, 0, S::kLinear},       {3, 3, 1, S::kLinear},      {0, 1, 0, S::kMinLinear},
      {1, 2, 0, S::kMagLinear},    {0, 0, 0, S::kPoint},       {2, 2, 0, S::kPoint},
      {1, 0, 16, S::kAnisotropic}, {0, 3, 2, S::kAnisotropic}, {0, 0, 16, S::kPoint},
  };
  for (const Case& c : cases) {
    // Magnification sits at bit 20 of word 2 and minification at bit 22.
    std::array<uint32_t, 4> words = {0, 0, c.mag << 20 | c.min << 22, 0};
    SamplerDescription sampler = DecodeSampler(words, c.level);
    EXPECT_EQ(sampler.filter, c.want) << c.mag << c.min << " level " << c.level;
    // maxAnisotropy is the level, raised to at least 1.
    EXPECT_EQ(sampler.maxAnisotropy, std::max(c.level, 1u));
  }
}

TEST(Sampler, AddressModesAndLevel) {
  using A = SamplerAddress;
  const A want[8] = {A::kWrap,  A::kMirror, A::kClamp,  A::kMirrorOnce,
                     A::kClamp, A::kClamp,  A::kBorder, A::kClamp};
  for (uint32_t mode = 0; mode < 8; ++mode) {
    // u, v and w take three-bit fields at bits 0, 3 and 6. Each holds a different mode, so a
    // swapped field would show.
    std::array<uint32_t, 4> words = {mode | ((mode + 1) & 7) << 3 | ((mode + 2) & 7) << 6, 0, 0, 0};
    SamplerDescription sampler = DecodeSampler(words, 0);
    EXPECT_EQ(sampler.u, want[mode]);
    EXPECT_EQ(sampler.v, want[(mode + 1) & 7]);
    EXPECT_EQ(sampler.w, want[(mode + 2) & 7]);
  }
  EXPECT_EQ(AnisotropyLevel(3, 40), 16u);
  EXPECT_EQ(AnisotropyLevel(3, 0), 1u);
  EXPECT_EQ(AnisotropyLevel(2, 8), 0u);
}

TEST(Sampler, KeyMixesWordsAndLevel) {
  std::array<uint32_t, 4> words = {0x12, 0x345, 0x00600000, 0xFFFF};
  // Word 0 is multiplied by a 64-bit constant. Word 2, with the level placed at bit 24, moves to
  // the high half, and word 1 is xored in low. Levels 8 and 16 land on different bits, so their
  // keys differ.
  uint64_t want = (0x12ull * 0x100000001B3ull) ^ ((0x00600000ull ^ (8ull << 24)) << 32) ^ 0x345;
  EXPECT_EQ(SamplerKey(words, 8), want);
  EXPECT_NE(SamplerKey(words, 8), SamplerKey(words, 16));
  words[3] = 0;  // the fourth word does not enter the key
  EXPECT_EQ(SamplerKey(words, 8), want);
}

// A fill dispatch of colour 0x6633_00FF to 0x40_0000 over 256 records, with one register
// changed (none when it names the config space).
DrawFixture FillDispatch(const uint8_t* color, GpuRegister changed = {kSpaceConfig, 0},
                         uint32_t value = 0) {
  DrawFixture fixture(kDrawDispatch);
  fixture.Set(kComputePgmLo, kFillProgram);
  // The colour pointer is split over user data 4 and 5; the decoder reads its four bytes from that
  // address.
  fixture.Set(ComputeUserData(4), test::Low(color));
  fixture.Set(ComputeUserData(5), test::High(color));
  // The destination goes in user data 8 with its high part in 9, and the record count goes in 10.
  fixture.Set(ComputeUserData(8), 0x00400000);
  fixture.Set(ComputeUserData(9), 0x100);  // only the low byte is address
  fixture.Set(ComputeUserData(10), 256);
  // The config-space default means no extra register is changed.
  if (changed.space != kSpaceConfig) fixture.Set(changed, value);
  return fixture;
}

TEST(Fill, ColourAndDestinationOfTheFillProgram) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  // The colour must sit at a GPU-range address, because the user data carries only its address.
  test::GpuMemory memory(4);
  ASSERT_TRUE(memory.Ready());
  uint8_t* color4 = memory.Allocate(4);
  const uint8_t color[4] = {255, 0, 51, 102};
  std::memcpy(color4, color, 4);
  DrawFixture fill = FillDispatch(color4);
  std::optional<FillCommand> command = DecodeFill(fill.draw);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->destination, 0x400000ull);
  // Each byte is divided by 255: 51 / 255 = 0.2 and 102 / 255 = 0.4.
  EXPECT_EQ(command->color, (std::array<float, 4>{1.0f, 0.0f, 0.2f, 0.4f}));

  struct Change {
    GpuRegister reg;
    uint32_t value;
  };
  // Each change alone makes the dispatch unrecognised: another program, 255 records instead of
  // 256, or a zero destination.
  for (Change change : {Change{kComputePgmLo, kRecognisedVertexProgram},
                        Change{ComputeUserData(10), 255}, Change{ComputeUserData(8), 0}}) {
    EXPECT_FALSE(DecodeFill(FillDispatch(color4, change.reg, change.value).draw))
        << change.reg.offset;
  }
  // A null colour pointer is refused as well.
  EXPECT_FALSE(DecodeFill(FillDispatch(nullptr).draw));
  DrawFixture indexed = FillDispatch(color4);
  // Only the dispatch kind is decoded as a fill.
  indexed.draw.kind = kDrawIndexed;
  EXPECT_FALSE(DecodeFill(indexed.draw));
}

}  // namespace
}  // namespace ps4
