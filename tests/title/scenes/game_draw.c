/* Drawing a game frame through the shared draw-state writers: the room colour fills the picture,
   then textured quads, one indexed draw per sheet (background, sprites, text, in that order).
   Positions are picture pixels; the transform maps them to clip space. Outside fights nothing
   is drawn from y 160 to 680, so the room colour shows there whatever the picture is scaled to;
   in a fight only jumping fighters and their sparks reach into it, never above y 340. Only the
   fighters' sprites hold the body colours. */
#include "game.h"
#include "gfx.h"

enum {
  kPictureWidth = 1920,
  kPictureHeight = 1080,
  kFillRecords = kPictureWidth * kPictureHeight,
  kColourPitchField = kPictureWidth / 8 - 1,
  kColourSliceField = kFillRecords / 64 - 1,
  kMaxQuads = 512,
  kCommandDwords = 1024,
  kCell = 32, /* sprite cells of atlas/0.png */
  kSpriteScale = 4,
  kTextScale = 4,
  kLowerTop = 700, /* menus and the logo start here, below the empty band */
  kLineHeight = 48,
  kGround = 800,
  kSkyTop = 680,
  kMaxSparks = 16,
  kBarWidth = 640,
  kBarHeight = 28,
};

/* Sprite cells: column in atlas/0.png (all in its top row). */
enum {
  kCellFighter1 = 0,
  kCellFighter2 = 32,
  kCellGrass = 64,
  kCellSpark = 96,
  kCellStone = 128,
  kCellFlash = 160,
  kCellWhite = 192
};

/* Pixels of the picture to clip space, y downwards: x·row0 + y·row1 + row3. */
static const float kPixelsToClip[16] = {
    2.0f / kPictureWidth, 0, 0, 0, 0, -2.0f / kPictureHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1,
};
static const uint32_t kPointClampSampler[4] = {2 | 2 << 3 | 2 << 6, 0, 0, 0};
static const uint32_t kAlphaBlend = 1u << 30 | 5u << 8 | 4u; /* src alpha, one minus src alpha */
static const uint8_t kRoomColours[kRoomCount][3] = {
    {24, 24, 64},   {64, 24, 88}, {24, 88, 80},    {72, 72, 72},
    {112, 72, 136}, {96, 64, 32}, {128, 192, 240}, {48, 128, 56},
};
static const float kWhite[4] = {1, 1, 1, 1};
static const float kGold[4] = {1, 0.82f, 0.05f, 1};
static const float kGrey[4] = {0.72f, 0.72f, 0.78f, 1};
static const float kBarBack[4] = {0.16f, 0.16f, 0.16f, 1};
static const float kBarFill[4] = {0.3f, 0.8f, 0.35f, 1};

static const char* const kMenuNames[] = {"HOW TO PLAY", "RECORDS", "VERSUS",
                                         "CONTROLS",    "OPTIONS", "CREDITS"};
static const char* const kStageNames[kStages] = {"CASTLE", "MINES", "CLOUDS", "WILDS"};
static const uint32_t kStageOrder[kStages] = {0, 3, 1, 2};

/* One sheet's quads this frame: vertex streams and indices the GPU reads during the submit. */
struct batch {
  float positions[kMaxQuads * 4][4];
  float colours[kMaxQuads * 4][4];
  float uvs[kMaxQuads * 4][2];
  uint16_t indices[kMaxQuads * 6];
  uint32_t stream_table[12] __attribute__((aligned(16)));
  uint32_t quads;
};

static struct batch batches[kTextureCount];
static uint32_t commands[kCommandDwords] __attribute__((aligned(256)));
static uint32_t fill_colour;
static volatile uint64_t frame_label;

struct rect {
  float x, y, width, height;
};

/* Texels (x, y, width, height) of a sheet onto picture pixels, tinted; mirrored turns it
   left for right. */
static void add_quad(enum game_texture_id sheet, struct rect to, struct rect from,
                     const float tint[4], bool mirrored) {
  const struct game_texture* texture = game_texture(sheet);
  struct batch* b = &batches[sheet];
  if (b->quads == kMaxQuads || !texture->texels) return;
  uint32_t first = b->quads * 4;
  for (uint32_t corner = 0; corner < 4; corner++) {
    bool right = corner & 1, bottom = corner & 2;
    float* position = b->positions[first + corner];
    position[0] = to.x + (right ? to.width : 0);
    position[1] = to.y + (bottom ? to.height : 0);
    position[2] = 0;
    position[3] = 1;
    for (int c = 0; c < 4; c++) b->colours[first + corner][c] = tint[c];
    b->uvs[first + corner][0] = (from.x + (right != mirrored ? from.width : 0)) / texture->width;
    b->uvs[first + corner][1] = (from.y + (bottom ? from.height : 0)) / texture->height;
  }
  static const uint16_t kCorners[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; i++) b->indices[b->quads * 6 + i] = (uint16_t)(first + kCorners[i]);
  b->quads++;
}

static void add_sprite(uint32_t cell, struct rect to, const float tint[4], bool mirrored) {
  add_quad(kTextureSprites, to, (struct rect){(float)cell, 0, kCell, kCell}, tint, mirrored);
}

static float text_width(const char* text, uint32_t scale) {
  float width = 0;
  for (; *text; text++) {
    const struct game_glyph* glyph = game_glyph(*text);
    if (glyph) width += (float)(glyph->advance * scale);
  }
  return width;
}

static void add_text(float x, float y, uint32_t scale, const float tint[4], const char* text) {
  for (; *text; text++) {
    const struct game_glyph* glyph = game_glyph(*text);
    if (!glyph) continue;
    struct rect to = {x + (float)(glyph->x_offset * scale), y, (float)(glyph->width * scale),
                      (float)(glyph->height * scale)};
    struct rect from = {glyph->x, glyph->y, glyph->width, glyph->height};
    if (*text != ' ') add_quad(kTextureFont, to, from, tint, false);
    x += (float)(glyph->advance * scale);
  }
}

static void add_centred_text(float y, uint32_t scale, const float tint[4], const char* text) {
  add_text((kPictureWidth - text_width(text, scale)) / 2, y, scale, tint, text);
}

/* The heading of a room, in the top strip above the empty band. */
static void add_heading(const char* text) {
  add_centred_text(60, kTextScale, kWhite, text);
}

static void add_lines(const char* const* lines, uint32_t count, uint32_t selected) {
  for (uint32_t i = 0; i < count; i++) {
    add_centred_text((float)(kLowerTop + i * kLineHeight), kTextScale,
                     i == selected ? kGold : kWhite, lines[i]);
  }
}

static void draw_logos(void) {
  add_heading("A TWO-PLAYER DEMO");
  const float width = 159 * kSpriteScale, height = 39 * kSpriteScale;
  add_quad(kTextureSprites, (struct rect){(kPictureWidth - width) / 2, kLowerTop, width, height},
           (struct rect){56, 540, 159, 39}, kWhite, false);
}

/* The panels behind the menu entries; records and versus have screens of their own. */
static const char* const kPanels[][5] = {
    {"WALK: LEFT AND RIGHT", "JUMP: CROSS", "HIT: SQUARE", "PAUSE: OPTIONS", "CIRCLE: BACK"},
    {"", "", "", "", "CIRCLE: BACK"},
    {"", "", "", "", "CIRCLE: BACK"},
    {"PLAYER 1: FIRST CONTROLLER", "PLAYER 2: SECOND CONTROLLER", "KEYS: SEE THE README", "",
     "CIRCLE: BACK"},
    {"NOTHING TO SET YET", "", "", "", "CIRCLE: BACK"},
    {"A QUELMAR RUNTIME DEMO", "ART AND SOUND MADE BY ITS TOOLS", "", "", "CIRCLE: BACK"},
};

static void draw_records(const struct game_records* records) {
  char lines[kStages][48];
  const char* shown[kStages + 1];
  for (uint32_t i = 0; i < kStages; i++) {
    uint32_t stage = kStageOrder[i];
    ps_snprintf(lines[i], sizeof lines[i], "%-6s  P1 %u  P2 %u", kStageNames[stage],
                records->wins[0][stage], records->wins[1][stage]);
    shown[i] = lines[i];
  }
  shown[kStages] = "CIRCLE: BACK";
  add_lines(shown, kStages + 1, ~0u);
}

static void draw_main_menu(const struct game_view* view) {
  add_heading("MAIN MENU");
  if (!view->armed) {
    if (view->room_frames / 30 % 2 == 0) add_centred_text(kLowerTop + 100, 6, kGold, "PRESS CROSS");
  } else if (view->versus_open) {
    static const char* const kVersus[] = {"LOCAL", "ONLINE"};
    add_lines(kVersus, 2, view->versus_cursor);
  } else if (view->panel_open && view->cursor == 1) {
    draw_records(view->records);
  } else if (view->panel_open) {
    add_lines(kPanels[view->cursor], 5, ~0u);
  } else {
    add_lines(kMenuNames, 6, view->cursor);
  }
}

static void draw_level_select(const struct game_view* view) {
  add_heading("SELECT STAGE");
  const char* names[kStages];
  uint32_t selected = 0;
  for (uint32_t i = 0; i < kStages; i++) {
    names[i] = kStageNames[kStageOrder[i]];
    if (kStageOrder[i] == view->level_cursor) selected = i;
  }
  add_lines(names, kStages, selected);
}

static void draw_lobbies(void) {
  add_heading("ONLINE");
  static const char* const kLines[] = {"WAITING FOR LOBBIES", "CIRCLE: BACK"};
  add_lines(kLines, 2, ~0u);
}

static void add_bar(float x, int32_t health) {
  float fill = (float)(health < 0 ? 0 : health) * kBarWidth / 100;
  add_sprite(kCellWhite, (struct rect){x, 30, kBarWidth, kBarHeight}, kBarBack, false);
  add_sprite(kCellWhite, (struct rect){x, 30, fill, kBarHeight}, kBarFill, false);
}

/* The lower edge of the sky sheet, stretched to the picture's width, between the empty band and
   the ground; then the ground in tiles. */
static void draw_stage_ground(void) {
  const struct game_texture* sky = game_texture(kTextureBackground);
  const float shown = kGround - kSkyTop;
  float rows = shown * (float)sky->width / kPictureWidth;
  add_quad(kTextureBackground, (struct rect){0, kSkyTop, kPictureWidth, shown},
           (struct rect){0, (float)sky->height - rows, (float)sky->width, rows}, kWhite, false);
  const float tile = kCell * kSpriteScale;
  for (float y = kGround; y < kPictureHeight; y += tile) {
    for (float x = 0; x < kPictureWidth; x += tile) {
      add_sprite(y == kGround ? kCellGrass : kCellStone, (struct rect){x, y, tile, tile}, kWhite,
                 false);
    }
  }
}

static void draw_fight(const struct game_view* view) {
  draw_stage_ground();
  const float size = kCell * kSpriteScale;
  for (uint32_t p = 0; p < kPlayers; p++) {
    struct game_body body;
    game_fight_body(p, &body);
    uint32_t cell = body.flash ? kCellFlash : p == 0 ? kCellFighter1 : kCellFighter2;
    add_sprite(cell, (struct rect){(float)body.x - size / 2, (float)body.y - size, size, size},
               kWhite, body.facing_left);
    add_bar(p == 0 ? 40 : kPictureWidth - 40 - kBarWidth, body.health);
    add_text(p == 0 ? 40 : kPictureWidth - 40 - 2 * 6 * kTextScale, 76, kTextScale, kWhite,
             p == 0 ? "P1" : "P2");
  }
  int32_t sparks[kMaxSparks][2];
  uint32_t count = game_fight_sparks(sparks, kMaxSparks);
  for (uint32_t i = 0; i < count; i++) {
    add_sprite(kCellSpark,
               (struct rect){(float)sparks[i][0] - 16, (float)sparks[i][1] - 16, 32, 32}, kWhite,
               false);
  }
  add_centred_text(30, 3, kGrey, kStageNames[game_stage_of(view->room)]);
  uint32_t winner = game_fight_winner();
  if (winner)
    add_centred_text(116, kTextScale, kGold, winner == 1 ? "PLAYER 1 WINS" : "PLAYER 2 WINS");
  else if (view->paused)
    add_centred_text(116, kTextScale, kGold, "PAUSED");
}

static void draw_room(const struct game_view* view) {
  switch (view->room) {
    case kRoomLogos:
      draw_logos();
      break;
    case kRoomMainMenu:
      draw_main_menu(view);
      break;
    case kRoomLevelSelect:
      draw_level_select(view);
      break;
    case kRoomShowLobbies:
      draw_lobbies();
      break;
    default:
      draw_fight(view);
      break;
  }
}

/* What every sheet's draw shares: the picture as target, the one vertex program, the transform,
   the whole-picture viewport and alpha blending. */
static void write_draw_state(struct pm4_writer* w, void* picture) {
  gfx_target(w, picture, kColourPitchField, kColourSliceField);
  gfx_vertex_program(w, kGfxVertexProgram);
  gfx_transform(w, kPixelsToClip, 0);
  gfx_viewport(w, kPictureWidth / 2, kPictureWidth / 2, -kPictureHeight / 2, kPictureHeight / 2);
  gfx_blend(w, kAlphaBlend, 0xF);
  gfx_sampler(w, kPointClampSampler);
}

static void write_batch(struct pm4_writer* w, enum game_texture_id sheet) {
  struct batch* b = &batches[sheet];
  const struct game_texture* texture = game_texture(sheet);
  if (b->quads == 0) return;
  gfx_streams(w, b->stream_table, b->positions, sizeof b->positions[0], b->colours,
              sizeof b->colours[0], b->uvs, sizeof b->uvs[0]);
  gfx_texture(w, texture->texels, texture->width, texture->height, kGfxFormat8888, 0,
              texture->width);
  gfx_triangles(w, b->indices, b->quads * 6);
}

void game_draw(const struct game_view* view, void* picture) {
  for (int sheet = 0; sheet < kTextureCount; sheet++) batches[sheet].quads = 0;
  draw_room(view);
  struct pm4_writer w;
  pm4_begin(&w, commands);
  const uint8_t* rgb = kRoomColours[view->room];
  fill_colour = 0xFF000000u | (uint32_t)rgb[2] << 16 | (uint32_t)rgb[1] << 8 | rgb[0];
  if (picture) {
    gfx_fill(&w, &fill_colour, picture, kFillRecords);
    write_draw_state(&w, picture);
    for (int sheet = 0; sheet < kTextureCount; sheet++)
      write_batch(&w, (enum game_texture_id)sheet);
  }
  pm4_eop(&w, &frame_label, game_frame() + 1);
  int32_t result = demo_submit_one(&w, (int64_t)game_frame());
  if (result != 0)
    ps_printf("DEMO game submit=%d frame=%llu\n", result, (unsigned long long)game_frame());
}
