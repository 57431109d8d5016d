/* The playable game scene: shared records of its rooms, pads and fighters. game.c runs the
   rooms and menus, game_fight.c the fight on the object list, game_draw.c the picture,
   game_audio.c the sound and game_save.c the records. */
#pragma once

#include "demo.h"

#pragma GCC visibility push(hidden)

enum game_room {
  kRoomLogos,
  kRoomMainMenu,
  kRoomLevelSelect,
  kRoomShowLobbies,
  kRoomCastle,
  kRoomMines,
  kRoomSky,
  kRoomWilds,
  kRoomCount,
};

enum game_button {
  kButtonOptions = 0x0008,
  kButtonUp = 0x0010,
  kButtonRight = 0x0020,
  kButtonDown = 0x0040,
  kButtonLeft = 0x0080,
  kButtonCircle = 0x2000,
  kButtonCross = 0x4000,
  kButtonSquare = 0x8000,
};

enum { kPlayers = 2, kStages = 4 };

/* One player's pad this frame: what is held, what became held (once per press), and the
   directions a menu acts on (a press, then every 10 frames while held). */
struct game_pad {
  uint32_t held;
  uint32_t pressed;
  uint32_t menu;
  uint8_t stick_x;
  uint8_t stick_y;
};

/* The frame number every game line ends with: frames submitted so far. */
uint64_t game_frame(void);
const char* game_room_name(enum game_room room);
bool game_is_stage(enum game_room room);
/* The stage index (0 Castle, 1 Mines, 2 Clouds, 3 Wilds) of a stage room. */
uint32_t game_stage_of(enum game_room room);

/* Fight: start on entering a stage room, one step a frame, and the winner (0 while running). */
void game_fight_start(enum game_room stage, uint64_t desync_frame);
void game_fight_step(const struct game_pad pads[kPlayers]);
uint32_t game_fight_winner(void);
uint32_t game_fight_frame(void);
/* What drawing needs of a fighter: its feet at (x, y). */
struct game_body {
  int32_t x;
  int32_t y;
  bool flash;
  bool facing_left;
  int32_t health; /* of 100 */
};
void game_fight_body(uint32_t player, struct game_body* body);
/* The live sparks' positions, at most max of them; returns how many. */
uint32_t game_fight_sparks(int32_t (*positions)[2], uint32_t max);

/* Wins per player and stage in /savedata0/records.dat. */
struct game_records {
  uint32_t wins[kPlayers][kStages];
};

/* Everything a frame shows besides the fight. */
struct game_view {
  enum game_room room;
  uint64_t room_frames;
  bool armed;
  uint32_t cursor;
  bool panel_open;
  bool versus_open;
  uint32_t versus_cursor;
  uint32_t level_cursor; /* a stage index */
  bool paused;
  const struct game_records* records;
};
/* Draws the view into the picture (1920 x 1080 in direct memory) and submits the frame. */
void game_draw(const struct game_view* view, void* picture);

/* The art: atlas/0.png (sprites), atlas/1.png with Font.csv (text) and background/0.png,
   decoded to direct memory once at start. */
enum game_texture_id { kTextureBackground, kTextureSprites, kTextureFont, kTextureCount };
struct game_texture {
  const void* texels; /* RGBA8 rows of width texels, null when the sheet could not be read */
  uint32_t width;
  uint32_t height;
};
struct game_glyph {
  uint16_t x, y;
  uint8_t width, height, advance, x_offset;
};
/* False when any sheet or the font's metrics are missing; the rest still loads. */
bool game_art_load(void);
const struct game_texture* game_texture(enum game_texture_id id);
/* The glyph of a printable character, or null. */
const struct game_glyph* game_glyph(char code);
/* Direct memory the GPU may read and write, 64 KiB aligned; null when none is left. */
void* game_direct_memory(size_t bytes);
/* FNV-1a over everything the simulation keeps. */
uint32_t game_state_hash(enum game_room room);

enum game_sound { kSoundJump, kSoundHit, kSoundMenu, kSoundCount };
/* Starts the audio worker: the music plays from now on. */
void game_audio_start(void);
/* Queues an effect for the audio worker; nothing of it ever comes back to the simulation. */
void game_sound(enum game_sound sound);

void game_records_load(struct game_records* records);
void game_records_save(const struct game_records* records);

#pragma GCC visibility pop
