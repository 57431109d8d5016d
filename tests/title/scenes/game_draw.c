/* Drawing a game frame through the shared draw-state writers: the room colour fills the
   picture, then the fighters' bodies as quads in their own colours. */
#include "game.h"
#include "gfx.h"

enum {
  kPictureWidth = 1920,
  kPictureHeight = 1080,
  kFillRecords = kPictureWidth * kPictureHeight,
  kBodyWidth = 64,
  kBodyHeight = 96,
  kCommandDwords = 1024,
};

static const uint8_t kRoomColours[kRoomCount][3] = {
    {24, 24, 64},   {64, 24, 88}, {24, 88, 80},    {72, 72, 72},
    {112, 72, 136}, {96, 64, 32}, {128, 192, 240}, {48, 128, 56},
};
static const uint16_t kQuad[6] = {0, 1, 2, 2, 1, 3};
static const float kUvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

static uint32_t commands[kCommandDwords] __attribute__((aligned(256)));
static uint32_t stream_tables[kPlayers][12] __attribute__((aligned(16)));
static float positions[kPlayers][4][4];
static float colours[kPlayers][4][4];
static uint32_t fill_colour;
static volatile uint64_t frame_label;

/* Picture pixels to clip space, y downwards. */
static float clip_x(int32_t x) {
  return (float)x * 2.0f / kPictureWidth - 1.0f;
}
static float clip_y(int32_t y) {
  return 1.0f - (float)y * 2.0f / kPictureHeight;
}

static void body_quad(struct pm4_writer* w, uint32_t p, const struct game_body* body) {
  int32_t left = body->x - kBodyWidth / 2, top = body->y - kBodyHeight;
  for (int corner = 0; corner < 4; corner++) {
    positions[p][corner][0] = clip_x(left + (corner & 1 ? kBodyWidth : 0));
    positions[p][corner][1] = clip_y(top + (corner & 2 ? kBodyHeight : 0));
    positions[p][corner][2] = 0;
    positions[p][corner][3] = 1;
    for (int c = 0; c < 3; c++) {
      colours[p][corner][c] = body->flash ? 1.0f : (float)body->colour[c] / 255.0f;
    }
    colours[p][corner][3] = 1;
  }
  gfx_streams(w, stream_tables[p], positions[p], 16, colours[p], 16, kUvs, 8);
  gfx_quad(w, kQuad);
}

void game_draw(enum game_room room, void* target) {
  struct pm4_writer w;
  pm4_begin(&w, commands);
  const uint8_t* rgb = kRoomColours[room];
  fill_colour = 0xFF000000u | (uint32_t)rgb[2] << 16 | (uint32_t)rgb[1] << 8 | rgb[0];
  if (target) gfx_fill(&w, &fill_colour, target, kFillRecords);
  if (game_is_stage(room)) {
    gfx_vertex_program(&w, kGfxVertexProgram);
    gfx_transform(&w, kIdentity, 0);
    gfx_viewport(&w, kPictureWidth / 2, kPictureWidth / 2, -kPictureHeight / 2, kPictureHeight / 2);
    for (uint32_t p = 0; p < kPlayers; p++) {
      struct game_body body;
      game_fight_body(p, &body);
      body_quad(&w, p, &body);
    }
  }
  pm4_eop(&w, &frame_label, game_frame() + 1);
  demo_submit_one(&w, (int64_t)game_frame());
}
