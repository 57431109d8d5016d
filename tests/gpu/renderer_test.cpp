// The renderer: picture rectangles, batch joining and buffer growth as plain logic; the frame
// walk and the present program on a real GL context.
#include "gpu/renderer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <vector>

#include "config/settings.h"
#include "draw_fixture.h"
#include "gl_context.h"
#include "gpu/present.h"
#include "gpu/resource_cache.h"
#include "sanitizer_skip.h"

namespace ps4 {
namespace {

struct RectangleCase {
  uint32_t width, height;
  int32_t aspectMode;
  PictureRect expected;
};

TEST(PictureRectangleTest, IntegerScaleAndSixteenByNineFit) {
  // Base picture 480 x 270. For 2560 x 1440, k = 5 gives 2400 x 1350, centred at (80, 45). A fit
  // keeps 16:9: for 1920 x 800, 800 * 16 / 9 = 1422 wide at left 249. For 479 x 1000, 479 * 9 / 16
  // = 269 high at top 365, with halves rounded down.
  const RectangleCase cases[] = {
      {2560, 1440, 1, {80, 45, 2400, 1350}},  // k = 5
      {1280, 1024, 0, {0, 152, 1280, 720}},   // taller than 16:9: full width
      {400, 300, 1, {0, 37, 400, 225}},       // too small for integer scale
      {1024, 768, 0, {0, 96, 1024, 576}},    {1000, 700, 1, {20, 80, 960, 540}},  // k = 2
      {1920, 800, 0, {249, 0, 1422, 800}},  // wider than 16:9: full height
      {479, 1000, 1, {0, 365, 479, 269}},   // below 480 wide: the fit
  };
  for (const RectangleCase& c : cases) {
    PictureRect got = PictureRectangle(c.width, c.height, c.aspectMode);
    EXPECT_EQ(got.left, c.expected.left) << c.width << "x" << c.height;
    EXPECT_EQ(got.top, c.expected.top) << c.width << "x" << c.height;
    EXPECT_EQ(got.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(got.height, c.expected.height) << c.width << "x" << c.height;
  }
}

TEST(BatchTest, BuffersGrowByHalfAgainTheirNeedAndNeverShrink) {
  // Growth is to one and a half times the need, never below the minimum: 10 needed from 0 gives
  // 256, 300 gives 450, and 1000 gives 1500. A need that already fits, 200 in 256 or 20 in 1500,
  // keeps the capacity.
  EXPECT_EQ(GrownCapacity(0, 10, 256), 256u);
  EXPECT_EQ(GrownCapacity(256, 200, 256), 256u);
  EXPECT_EQ(GrownCapacity(256, 300, 256), 450u);
  EXPECT_EQ(GrownCapacity(384, 1000, 384), 1500u);
  EXPECT_EQ(GrownCapacity(1500, 20, 384), 1500u);
}

TEST(BatchTest, OnlyAnEqualStateJoinsANonEmptyBatch) {
  GlBlendState blendA, blendB;
  FrameBatch batch;
  // The fields in order: framebuffer, texture, sampler, blend state pointer, blend constant, and
  // viewport.
  batch.state = {1, 2, 3, &blendA, {0, 0, 0, 0}, {0, 0, 960, 540, 0, 1}};
  // Even a state equal to its own does not join an empty batch.
  EXPECT_TRUE(StartsNewBatch(batch, batch.state)) << "an empty batch has no state to join";
  batch.nonEmpty = true;
  EXPECT_FALSE(StartsNewBatch(batch, batch.state));
  using Change = void (*)(BatchState&, const GlBlendState*);
  // Each lambda changes one field of the state; every single change must start a new batch.
  const Change changes[] = {
      [](BatchState& s, const GlBlendState*) { s.framebuffer = 9; },
      [](BatchState& s, const GlBlendState*) { s.texture = 9; },
      [](BatchState& s, const GlBlendState*) { s.sampler = 9; },
      [](BatchState& s, const GlBlendState* other) { s.blend = other; },
      [](BatchState& s, const GlBlendState*) { s.blendConstant[3] = 0.5f; },
      [](BatchState& s, const GlBlendState*) { s.viewport.left = 1; },
      [](BatchState& s, const GlBlendState*) { s.viewport.maxDepth = 0.5f; },
  };
  for (size_t k = 0; k < std::size(changes); ++k) {
    BatchState other = batch.state;
    changes[k](other, &blendB);
    EXPECT_TRUE(StartsNewBatch(batch, other)) << "change " << k;
  }
}

// A quad over the whole picture in one colour, its data in GPU memory.
struct QuadDraw {
  test::DrawFixture fixture;
  explicit QuadDraw(test::GpuMemory& memory, const float rgba[4], const void* target,
                    uint32_t lastIndex = 3) {
    // Four vertices of four floats (x, y, z, w) each, in the order top-left, top-right,
    // bottom-left, bottom-right.
    auto* positions = memory.Allocate<float>(16);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    auto* colors = memory.Allocate<float>(16);
    for (int v = 0; v < 4; ++v) {
      float position[4] = {corners[v][0], corners[v][1], 0.5f, 1};
      std::memcpy(positions + 4 * v, position, sizeof position);
      std::memcpy(colors + 4 * v, rgba, 4 * sizeof(float));
    }
    // A stream table with stream 0 for positions and stream 1 for colours.
    auto* table = memory.Allocate<uint32_t>(12);
    test::WriteStream(table, 0, positions, 16);
    test::WriteStream(table, 1, colors, 16);
    auto* transform = memory.Allocate<float>(16);
    std::memcpy(transform, test::kIdentity, sizeof test::kIdentity);
    auto* indices = memory.Allocate<uint32_t>(6);
    // Two triangles over the four vertices. A lastIndex past the vertex data, such as 65536, gives
    // a draw the renderer rejects.
    const uint32_t quad[6] = {0, 1, 2, 2, 1, lastIndex};
    std::memcpy(indices, quad, sizeof quad);
    fixture.Set(kSpiShaderPgmLoVs, kRecognisedVertexProgram);
    fixture.SetStreamTable(table);
    fixture.SetTransform(transform, 0);
    // The colour target is given by its address shifted right 8 bits.
    fixture.Set(kCbColor0Base, static_cast<uint32_t>(reinterpret_cast<uint64_t>(target) >> 8));
    fixture.draw.count = 6;
    fixture.draw.indexSize = 1;
    fixture.draw.indexAddress = reinterpret_cast<uint64_t>(indices);
  }
};

class RendererGlTest : public test::GlContextTest {
 protected:
  // Every test draws into a 320 x 180 master target made here; the fixture assert stops the test
  // if GL objects cannot be created.
  void SetUp() override {
    test::GlContextTest::SetUp();
    ASSERT_TRUE(CreateDeviceObjects(device));
    ASSERT_TRUE(EnsureMasterTarget(device, 320, 180));
  }
  void TearDown() override {
    ReleaseResourceCaches(caches);
    ReleaseDeviceObjects(device);
  }
  uint32_t MasterPixel(uint32_t x, uint32_t y) {
    // Reads the whole master texture and picks one RGBA8 word; red is in the low byte, so
    // 0xFF00FF00 is opaque green.
    return ReadTextureRgba8(device.master.texture, 320, 180)[y * 320 + x];
  }
  RenderDevice device;
  GpuResourceCaches caches;
  Settings settings = DefaultSettings();
};

constexpr float kRedColor[4] = {1, 0, 0, 1}, kGreenColor[4] = {0, 1, 0, 1};

TEST_F(RendererGlTest, EqualStateDrawsShareOneDrawCallWithTheirIndicesOffset) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  test::GpuMemory memory(1 << 16);
  void* target = memory.Allocate(256);
  QuadDraw first(memory, kRedColor, target), second(memory, kGreenColor, target);
  std::vector<CapturedDraw> draws = {first.fixture.draw, second.fixture.draw};
  DrawFrame(device, caches, draws, settings);
  EXPECT_EQ(device.statistics.batches, 1u);
  // Four vertices from each quad go into one shared vertex buffer.
  EXPECT_EQ(device.statistics.vertices, 8u);
  // The second quad's indices point at its own vertices: it is drawn green over the red.
  EXPECT_EQ(MasterPixel(160, 90), 0xFF00FF00u);
}

TEST_F(RendererGlTest, ARejectedDrawStillSetsTheStateTheNextDrawJoins) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  test::GpuMemory memory(1 << 16);
  void* target = memory.Allocate(256);
  QuadDraw red(memory, kRedColor, target);
  QuadDraw rejected(memory, kGreenColor, target, 65536);
  QuadDraw green(memory, kGreenColor, target);
  // The last two share a blend constant the first lacks: another state.
  constexpr GpuRegister kBlendAlpha = {kSpaceContext, kCbBlendRed.offset + 3};
  // Only the rejected draw and the green one get blend alpha 0.5, so red has one state and the
  // other two share another.
  rejected.fixture.SetFloat(kBlendAlpha, 0.5f);
  green.fixture.SetFloat(kBlendAlpha, 0.5f);
  std::vector<CapturedDraw> draws = {red.fixture.draw, rejected.fixture.draw, green.fixture.draw};
  DrawFrame(device, caches, draws, settings);
  // Two batches, red and then green. The rejected draw adds no vertices but still starts the batch
  // that green joins, giving 8 vertices in total.
  EXPECT_EQ(device.statistics.batches, 2u);
  EXPECT_EQ(device.statistics.vertices, 8u);
  EXPECT_EQ(MasterPixel(10, 10), 0xFF00FF00u);
}

TEST_F(RendererGlTest, AFillOfTheMainTargetClearsWhatWasDrawnBefore) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  test::GpuMemory memory(1 << 16);
  void* target = memory.Allocate(256);
  QuadDraw red(memory, kRedColor, target);
  auto* color = memory.Allocate<uint32_t>(1);
  *color = 0xFF604020;
  // A compute dispatch with the fill program, aimed at the same target address as the red quad.
  test::DrawFixture fill(kDrawDispatch);
  fill.Set(kComputePgmLo, kFillProgram);
  fill.Set(ComputeUserData(4), test::Low(color));
  fill.Set(ComputeUserData(5), test::High(color));
  fill.Set(ComputeUserData(8), test::Low(target));
  // The fill's target address, with only the low 8 bits of its high half kept.
  fill.Set(ComputeUserData(9), test::High(target) & 0xFF);
  fill.Set(ComputeUserData(10), 256);
  std::vector<CapturedDraw> draws = {red.fixture.draw, fill.draw};
  DrawFrame(device, caches, draws, settings);
  // Only the red quad makes a batch; the fill is carried out directly on the target and overwrites
  // the red.
  EXPECT_EQ(device.statistics.batches, 1u);
  EXPECT_EQ(MasterPixel(160, 90), 0xFF604020u);
}

TEST_F(RendererGlTest, AProgramThatDoesNotCompileGivesTheCompilerLog) {
  std::string log;
  // A failed compile returns program 0 and fills the log with the compiler's message; the second
  // call shows that a valid program is built.
  EXPECT_EQ(BuildGlProgram("void main() { undeclared = 1; }", &log), 0u);
  EXPECT_NE(log.find("undeclared"), std::string::npos) << log;
  uint32_t program = BuildGlProgram("void main() {}", &log);
  EXPECT_NE(program, 0u) << log;
  DeleteGlProgram(program);
}

// The present program into a texture of width x height covering the whole of it.
class PresentProgramTest : public RendererGlTest {
 protected:
  void SetUp() override {
    // Skips before any GL context is made for these tests.
    QUELMAR_SKIP_UNDER_ASAN(
        "the GL driver's lasting allocations in a module unloaded at exit fail its leak check");
    RendererGlTest::SetUp();
  }
  std::vector<uint32_t> PresentInto(uint32_t width, uint32_t height) {
    GlRenderTarget screen = CreateGlRenderTarget(width, height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, screen.framebuffer);
    // Lower-left origin with a zero-to-one depth range, no blending, and all channels written, so
    // DrawPicture's output reaches the texture unchanged.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glDisablei(GL_BLEND, 0);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewportIndexedf(0, 0, 0, static_cast<float>(width), static_cast<float>(height));
    DrawPicture(device, settings);
    std::vector<uint32_t> pixels = ReadTextureRgba8(screen.texture, width, height);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    DeleteGlRenderTarget(screen);
    return pixels;
  }
  void FillMaster(const std::vector<uint32_t>& texels) {
    // RGBA8 rows of 320 texels are 1280 bytes, a multiple of 4, so the texels arrive packed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureSubImage2D(device.master.texture, 0, 0, 0, 320, 180, GL_RGBA, GL_UNSIGNED_BYTE,
                        texels.data());
  }
};

bool Pure(uint32_t pixel) {
  // Looks only at the red, green and blue bytes; alpha is not checked.
  for (int c = 0; c < 3; ++c) {
    uint32_t value = (pixel >> (8 * c)) & 0xFF;
    if (value != 0 && value != 255) return false;
  }
  return true;
}

struct FilterCase {
  int32_t filter;
  uint32_t impureInRow;  // along one row through texel interiors, away from the edges
};

TEST_F(PresentProgramTest, CheckerAtFourTimesPerFilter) {
  std::vector<uint32_t> checker(320 * 180);
  for (uint32_t y = 0; y < 180; ++y) {
    for (uint32_t x = 0; x < 320; ++x) checker[y * 320 + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
  }
  FillMaster(checker);
  // Point: all pure. Sharp bilinear: one blended pixel per texel edge (319 in a row). Bilinear:
  // nothing pure away from the clamped border.
  const FilterCase cases[] = {{0, 0}, {1, 319}, {2, 1280 - 4}};
  for (const FilterCase& c : cases) {
    settings.textureFilter = c.filter;
    // 320 x 180 presented at 1280 x 720 is exactly 4 pixels per texel.
    std::vector<uint32_t> pixels = PresentInto(1280, 720);
    // The second pixel row of a texel row, counted from the top as the window shows it (GL's
    // rows count from the bottom): inside the texel for every filter.
    uint32_t row = 720 - 1 - (4 * 90 + 1);
    uint32_t impure = 0;
    // Columns 2 to 1277 are 1276 pixels, the 1280 - 4 that bilinear leaves impure.
    for (uint32_t x = 2; x < 1278; ++x) impure += Pure(pixels[row * 1280 + x]) ? 0 : 1;
    EXPECT_EQ(impure, c.impureInRow) << "filter " << c.filter;
  }
}

TEST_F(PresentProgramTest, ScanlinesDarkenRowsDownTo83Percent) {
  FillMaster(std::vector<uint32_t>(320 * 180, 0xFFFFFFFF));
  settings.postScanlines = true;
  std::vector<uint32_t> pixels = PresentInto(1024, 576);
  for (uint32_t r = 0; r < 576; ++r) {
    // The brightness is 1 - 0.17 s, so it drops to 0.83 where s = 1. For row 0, uvY * 1080 =
    // 0.9375, which gives s of about 0.038 and an expected red of about 253.
    double uvY = (r + 0.5) / 576;
    double s = 0.5 - 0.5 * std::cos(uvY * 1080 * 6.2831853);
    double expected = 255 * (1 - 0.17 * s);
    double red = pixels[r * 1024 + 512] & 0xFF;
    EXPECT_NEAR(red, expected, 2) << "row " << r;
  }
}

}  // namespace
}  // namespace ps4
