/* The renderer's picture: PM4 draws in the title's 1920 x 1080 space on a grid of 240 x 270
   cells over a background fill, each cell showing one rule (index kinds, texture formats, blend,
   write mask, viewport, depth clipping, offscreen targets, pending clears, feedback, rejected
   draws, missing textures). Submits 3 and 4 batch ten quads with equal or alternating state, 6
   has no draws; 5 and later change one texel of the checker. */
#include "gfx.h"

#include "demo.h"

DEMO_SCENE("gfx", run_gfx);

/* Cells of 240 x 270 give 8 columns and 4 rows over 1920 x 1080. */
enum {
  kCellWidth = 240,
  kCellHeight = 270,
  /* write_picture uses 26 quad slots and write_ten_quads uses 10; quads_used restarts at 0 on
     every submit. */
  kMaxQuads = 48,
  kFillRecords = 256,
  kTargetSide = 256,
  kFormat565 = 16,
  kFormat1555 = 17,
  kFormatUncached = 6,
  kNumberSrgb = 9,
  kBlendAlphaOverDest = 1u << 30 | 5u << 8 | 4u, /* src alpha, inv src alpha */
  kOtherVertexProgram = 0x40100020,
};

struct target {
  const void* base;
  float width, height;
};

static uint32_t commands[16384] __attribute__((aligned(256)));
static uint32_t tables[kMaxQuads][12] __attribute__((aligned(16)));
/* Each slot has room for six vertices, for auto-index quads; indexed quads fill only the first
   four. */
static float positions[kMaxQuads][6][4];
static float colors[kMaxQuads][6][4];
static float uvs[kMaxQuads][6][2];
static int quads_used;

static uint32_t main_buffer[64] __attribute__((aligned(256)));
static uint32_t offscreen[3][64] __attribute__((aligned(256)));
static uint32_t checker[4] __attribute__((aligned(256)));
static uint32_t srgb_texel[1] __attribute__((aligned(256))) = {0xFFBCBCBC};
static uint16_t texel_565[2] __attribute__((aligned(256))) = {0xF800};
static uint16_t texel_1555[2] __attribute__((aligned(256))) = {0x801F};
static uint32_t uncached_texels[4] __attribute__((aligned(256))) = {1, 2, 3, 4};

static const struct target kMain = {main_buffer, 1920, 1080};
static const struct target kTargets[3] = {{offscreen[0], kTargetSide, kTargetSide},
                                          {offscreen[1], kTargetSide, kTargetSide},
                                          {offscreen[2], kTargetSide, kTargetSide}};

static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
/* Triangles (0,1,2) and (2,1,3) over the corners top left, top right, bottom left, bottom right,
   the same order make_quad uses when expanding. */
static const uint16_t quad16[6] = {0, 1, 2, 2, 1, 3};
static const uint32_t quad32[6] = {0, 1, 2, 2, 1, 3};
/* Index 65536 points past the four vertices that a quad binds. */
static const uint32_t beyond_limit[6] = {0, 1, 2, 2, 1, 65536};
static const uint32_t point_sampler[4] = {0, 0, 0, 0};

static const float kRed[4] = {1, 0, 0, 1}, kGreen[4] = {0, 1, 0, 1}, kBlue[4] = {0, 0, 1, 1};
static const float kWhite[4] = {1, 1, 1, 1}, kHalfWhite[4] = {1, 1, 1, 0.5f};
static const float kMagentaColor[4] = {1, 0, 1, 1}, kYellowColor[4] = {1, 1, 0, 1};
static const float kCyan[4] = {0, 1, 1, 1}, kHalfGrey[4] = {0.5f, 0.5f, 0.5f, 1};
static const uint32_t kBackground = 0xFF604020; /* (32, 64, 96) */
static const uint32_t kMagenta = 0xFFFF00FF, kYellow = 0xFF00FFFF;

/* Four corners (top left, top right, bottom left, bottom right) in clip space; expanded writes
   the six vertices of the two triangles in draw order, for auto-index draws. */
static int make_quad(float left, float top, float right, float bottom, float z, const float rgba[4],
                     int expanded) {
  static const int kCornerOrder[6] = {0, 1, 2, 2, 1, 3};
  const float corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
  const float corner_uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  /* Claims the next slot; the caller binds the quad by the returned index. */
  int q = quads_used++;
  int count = expanded ? 6 : 4;
  for (int v = 0; v < count; v++) {
    int corner = expanded ? kCornerOrder[v] : v;
    positions[q][v][0] = corners[corner][0];
    positions[q][v][1] = corners[corner][1];
    positions[q][v][2] = z;
    positions[q][v][3] = 1;
    for (int c = 0; c < 4; c++) colors[q][v][c] = rgba[c];
    uvs[q][v][0] = corner_uv[corner][0];
    uvs[q][v][1] = corner_uv[corner][1];
  }
  return q;
}

/* Pixels of the target to clip space: x right, y down from the top row. */
static int pixel_quad(const struct target* t, float x0, float y0, float x1, float y1, float z,
                      const float rgba[4], int expanded) {
  float hw = t->width / 2, hh = t->height / 2;
  /* On kMain the half sizes are 960 and 540, so pixels 240..480 by 0..270 become x -0.75..-0.5 and
     y 1..0.5. */
  return make_quad(x0 / hw - 1, 1 - y0 / hh, x1 / hw - 1, 1 - y1 / hh, z, rgba, expanded);
}

static void bind_quad(struct pm4_writer* w, int q) {
  /* Strides are 16, 16 and 8 bytes: four floats of position, four of colour and two of uv per
     vertex. */
  gfx_streams(w, tables[q], positions[q], 16, colors[q], 16, uvs[q], 8);
}

static void use_target(struct pm4_writer* w, const struct target* t) {
  /* The width is passed in units of eight pixels, less one: 1920 gives 239 and 256 gives 31. */
  gfx_target(w, t->base, (uint32_t)t->width / 8 - 1, 0);
  gfx_viewport(w, t->width / 2, t->width / 2, -t->height / 2, t->height / 2);
}

static void solid(struct pm4_writer* w, const struct target* t, float x0, float y0, float x1,
                  float y1, float z, const float rgba[4]) {
  bind_quad(w, pixel_quad(t, x0, y0, x1, y1, z, rgba, 0));
  gfx_quad(w, quad16);
}

/* Column c, row r: cell(w, 2, 0, ...) covers x 480..720, y 0..270. */
static void cell(struct pm4_writer* w, int c, int r, const float rgba[4]) {
  float x = (float)(c * kCellWidth), y = (float)(r * kCellHeight);
  solid(w, &kMain, x, y, x + kCellWidth, y + kCellHeight, 0.5f, rgba);
}

static void texture_rgba8(struct pm4_writer* w, const void* texels, uint32_t side) {
  gfx_texture(w, texels, side, side, kGfxFormat8888, 0, side);
}

/* Every submit starts here, so no state carries over from the end of the previous one. */
static void base_state(struct pm4_writer* w) {
  gfx_vertex_program(w, kGfxVertexProgram);
  gfx_transform(w, identity, 0);
  gfx_blend(w, 0, 0xF);
  gfx_no_texture(w);
  gfx_sampler(w, point_sampler);
  use_target(w, &kMain);
}

static void draw_index_kinds(struct pm4_writer* w) {
  /* Row 0, columns 1 to 3: an expanded quad drawn by auto index, then a 16-bit indexed quad, then
     a 32-bit one. Column 0 keeps the background. */
  bind_quad(w, pixel_quad(&kMain, 240, 0, 480, 270, 0.5f, kRed, 1));
  pm4_draw_auto(w, 6);
  cell(w, 2, 0, kGreen);
  bind_quad(w, pixel_quad(&kMain, 720, 0, 960, 270, 0.5f, kBlue, 0));
  gfx_indexed32(w, quad32, 6);
}

static void draw_texture_formats(struct pm4_writer* w) {
  /* Row 0, columns 4 to 7: a white quad per texture so the texel colour shows. */
  texture_rgba8(w, checker, 2);
  cell(w, 4, 0, kWhite);
  gfx_texture(w, srgb_texel, 1, 1, kGfxFormat8888, kNumberSrgb, 1);
  cell(w, 5, 0, kWhite);
  gfx_texture(w, texel_565, 1, 1, kFormat565, 0, 1);
  cell(w, 6, 0, kWhite);
  gfx_texture(w, texel_1555, 1, 1, kFormat1555, 0, 1);
  cell(w, 7, 0, kWhite);
  gfx_no_texture(w);
}

static void draw_output_state(struct pm4_writer* w) {
  cell(w, 0, 1, kRed);
  /* The half-white quad is blended over the red one in the same cell (0, 1). */
  gfx_blend(w, kBlendAlphaOverDest, 0xF);
  cell(w, 0, 1, kHalfWhite);
  /* White drawn through write mask 0x2 over cell (1, 1). */
  gfx_blend(w, 0, 0x2);
  cell(w, 1, 1, kWhite);
  gfx_blend(w, 0, 0xF);
  /* The cell's top-left quarter as the viewport of a quad covering all of clip space. */
  gfx_viewport(w, 60, 540, -67.5f, 337.5f);
  /* Read in use_target's argument order, clip x -1..1 lands on 540 ± 60, which is x 480..600. Clip
     y 1..-1 lands on 337.5 ∓ 67.5, which is y 270..405. Together they make a 120 x 135 quarter of
     column 2, row 1. */
  bind_quad(w, make_quad(-1, 1, 1, -1, 0.5f, kMagentaColor, 0));
  gfx_quad(w, quad16);
  /* Restores the full-target viewport changed above. */
  use_target(w, &kMain);
  /* Three quads on one spot in column 3, row 1, in red, green, blue order. Their z values are -0.5
     and 1.5, either side of the 0.5 used elsewhere, then 0.5. */
  solid(w, &kMain, 720, 270, 840, 540, -0.5f, kRed);
  solid(w, &kMain, 720, 270, 840, 540, 1.5f, kGreen);
  solid(w, &kMain, 720, 270, 840, 540, 0.5f, kBlue);
}

static void sample_target(struct pm4_writer* w, int target, int c) {
  /* Switches back to the main target, since draw_offscreen leaves an offscreen target bound before
     each sampled cell. */
  use_target(w, &kMain);
  texture_rgba8(w, offscreen[target], kTargetSide);
  cell(w, c, 1, kWhite);
  gfx_no_texture(w);
}

static void draw_offscreen(struct pm4_writer* w) {
  use_target(w, &kTargets[0]);
  solid(w, &kTargets[0], 0, 0, kTargetSide, kTargetSide, 0.5f, kYellowColor);
  sample_target(w, 0, 4);

  gfx_fill(w, &kMagenta, offscreen[1], kFillRecords);
  use_target(w, &kTargets[1]);
  /* Target 1 gets a magenta fill and then green over its top half only, so cell 5 samples both the
     fill and the draw. */
  solid(w, &kTargets[1], 0, 0, kTargetSide, kTargetSide / 2, 0.5f, kGreen);
  sample_target(w, 1, 5);

  gfx_fill(w, &kYellow, offscreen[2], kFillRecords);
  use_target(w, &kTargets[2]);
  /* Target 2 is bound as the texture while it is also the render target, so the grey quad samples
     the target it draws into. */
  texture_rgba8(w, offscreen[2], kTargetSide);
  solid(w, &kTargets[2], 0, 0, kTargetSide, kTargetSide, 0.5f, kHalfGrey);
  sample_target(w, 2, 6);
}

static void draw_rejected(struct pm4_writer* w) {
  /* Column 7, row 1: a red quad whose indices reach past its vertices, then the same bound quad
     drawn under another vertex program. */
  bind_quad(w, pixel_quad(&kMain, 1680, 270, 1920, 540, 0.5f, kRed, 0));
  gfx_indexed32(w, beyond_limit, 6);
  gfx_vertex_program(w, kOtherVertexProgram);
  gfx_quad(w, quad16);
  gfx_vertex_program(w, kGfxVertexProgram);
  gfx_texture(w, uncached_texels, 2, 2, kFormatUncached, 0, 2);
  for (int k = 0; k < 4; k++) {
    /* Four cyan quarters of cell (0, 2): k = 3 gives x 120..240, y 675..810. */
    float x = (float)(k % 2) * 120, y = 540 + (float)(k / 2) * 135;
    solid(w, &kMain, x, y, x + 120, y + 135, 0.5f, kCyan);
  }
  gfx_no_texture(w);
}

static void write_picture(struct pm4_writer* w) {
  base_state(w);
  /* This red cell is queued before the background fill, so the fill follows it in the stream over
     the same buffer. */
  cell(w, 1, 2, kRed);
  gfx_fill(w, &kBackground, main_buffer, kFillRecords);
  draw_index_kinds(w);
  draw_texture_formats(w);
  draw_output_state(w);
  draw_offscreen(w);
  draw_rejected(w);
}

/* Ten quads along the bottom row; with two textures they alternate and no two join. */
static void write_ten_quads(struct pm4_writer* w, int alternate) {
  base_state(w);
  texture_rgba8(w, checker, 2);
  for (int k = 0; k < 10; k++) {
    if (alternate) {
      /* Odd k gets the sRGB texel and even k the checker, so texture state changes between every
         pair of neighbouring quads. */
      if (k % 2) {
        gfx_texture(w, srgb_texel, 1, 1, kGfxFormat8888, kNumberSrgb, 1);
      } else {
        texture_rgba8(w, checker, 2);
      }
    }
    float x = (float)k * 96;
    /* Each quad is 96 wide at y 810..1080, so the ten together span x 0..960. */
    solid(w, &kMain, x, 810, x + 96, 1080, 0.5f, kWhite);
  }
}

static int32_t submit(int kind) {
  struct pm4_writer w;
  pm4_begin(&w, commands);
  quads_used = 0;
  /* Kind 6 passes no commands; the writer is begun but never used. */
  if (kind == 6) return demo_submit(0, 0, 0, (int64_t)demo_submit_count());
  if (kind == 3 || kind == 4) {
    write_ten_quads(&w, kind == 4);
  } else {
    /* Only texel 0 changes: kinds 5 and above, including 7 from play_frame, get the second value.
       The other three texels are set once in run_gfx. */
    checker[0] = kind >= 5 ? 0xFF000000u : 0xFF0000FFu;
    write_picture(&w);
  }
  return demo_submit_one(&w, (int64_t)demo_submit_count());
}

static void play_frame(void) {
  int32_t result = submit(7);
  if (result != 0) DEMO_EXPECT_EQ("submit", result, 0);
}

static void run_gfx(void) {
  static uint32_t open_parameters[8];
  DEMO_EXPECT_EQ("open", ps_sceVideoOutOpen(255, 0, 0, open_parameters), 1);
  checker[1] = 0xFF00FF00u; /* green */
  checker[2] = 0xFFFF0000u; /* blue */
  checker[3] = 0xFFFFFFFFu;
  /* Kinds 1 to 6 run once each, in order, before the frame loop. */
  for (int kind = 1; kind <= 6; kind++) {
    DEMO_EXPECT_EQ("submit", submit(kind), 0);
  }
  demo_loop_frames(play_frame);
}
