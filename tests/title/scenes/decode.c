/* Frames for the draw decoder and the verbose dumps: one indexed quad with all three streams, an
   identity transform, a 4x4 RGBA8 texture and the full-screen viewport; a fill dispatch; and an
   auto-index draw of a vertex program the runtime does not draw. */
#include "demo.h"
#include "gfx.h"

DEMO_SCENE("decode", run_decode);

enum { kCheckedFrames = 2, kFillRecords = 256 };

static uint32_t commands[512] __attribute__((aligned(256)));
static uint32_t stream_table[12] __attribute__((aligned(16)));
static const float positions[4][4] = {{-1, -1, 0, 0}, {1, -1, 0, 0}, {-1, 1, 0, 0}, {1, 1, 0, 0}};
static const float colors[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
static const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
static const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
static uint32_t texels[16] __attribute__((aligned(256)));
static const uint32_t sampler[4] = {0, 0, 1u << 20 | 1u << 22, 0};
static uint32_t fill_target[1024] __attribute__((aligned(256)));
static const uint32_t fill_color = 0xFF336699;

static void write_frame(struct pm4_writer* w) {
  gfx_vertex_program(w, kGfxVertexProgram);
  gfx_streams(w, stream_table, positions, 16, colors, 16, uvs, 8);
  gfx_transform(w, identity, 0);
  gfx_texture(w, texels, 4, 4, kGfxFormat8888, 0, 4);
  gfx_sampler(w, sampler);
  gfx_viewport(w, 960, 960, -540, 540);
  gfx_blend(w, 1u << 30 | 5u << 8 | 4u, 0xF);
  gfx_quad(w, quad);
  gfx_fill(w, &fill_color, fill_target, kFillRecords);
  gfx_vertex_program(w, 0x40100020);
  pm4_draw_auto(w, 3);
}

static int32_t submit_frame(void) {
  struct pm4_writer w;
  pm4_begin(&w, commands);
  write_frame(&w);
  return demo_submit_one(&w, (int64_t)demo_submit_count());
}

static void play_frame(void) {
  int32_t result = submit_frame();
  if (result != 0) DEMO_EXPECT_EQ("submit", result, 0);
}

static void run_decode(void) {
  for (uint32_t i = 0; i < 16; i++) texels[i] = 0xFF000000u | i * 0x00101010u;
  for (uint32_t frame = 1; frame <= kCheckedFrames; frame++) {
    DEMO_EXPECT_EQ("submit", submit_frame(), 0);
  }
  demo_loop_frames(play_frame);
}
