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
/* What drawing needs of a fighter. */
struct game_body {
  int32_t x;
  int32_t y;
  bool flash;
  uint8_t colour[3];
};
void game_fight_body(uint32_t player, struct game_body* body);
/* Draws the room and submits the frame; target is the picture the fill covers. */
void game_draw(enum game_room room, void* target);
/* FNV-1a over everything the simulation keeps. */
uint32_t game_state_hash(enum game_room room);

enum game_sound { kSoundJump, kSoundHit, kSoundMenu, kSoundCount };
/* Starts the audio worker: the music plays from now on. */
void game_audio_start(void);
/* Queues an effect for the audio worker; nothing of it ever comes back to the simulation. */
void game_sound(enum game_sound sound);

/* Wins per player and stage in /savedata0/records.dat. */
struct game_records {
  uint32_t wins[kPlayers][kStages];
};
void game_records_load(struct game_records* records);
void game_records_save(const struct game_records* records);

#pragma GCC visibility pop
