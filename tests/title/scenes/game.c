/* The playable game: logo, main menu, level select and a two-player fight on one PC. Every
   frame reads pad 1, then pad 2, steps the current room, draws it and submits once. */
#include "game.h"

#include "pm4.h"

DEMO_SCENE("game", run_game);

/* A held direction repeats every 10 frames, a state line is printed every 60 submitted frames, and
   a finished fight stays on screen for 180 frames. Stick axes run 0 to 255 around a centre of 128,
   so 64 and 192 are the quarter-travel marks. */
enum {
  kMenuEntries = 6,
  kMenuVersus = 2,
  kMenuOptions = 4,
  kMenuRepeatFrames = 10,
  kStickLow = 64,
  kStickHigh = 192,
  kStateEveryFrames = 60,
  kStepReportFromFrame = 10,
  kAfterWinFrames = 180,
  kDirections = kButtonUp | kButtonRight | kButtonDown | kButtonLeft,
};

/* The table is indexed by enum game_room, so its order must follow the enum. parse_room matches
   these names for start=, and enter_room prints them. */
static const char* const kRoomNames[kRoomCount] = {
    "rLogos", "rMainMenu", "rLevelSelect", "rShowLobbies", "rCastle", "rMines", "rSky", "rWilds",
};
/* Level select lists the stages in this order; each entry is a stage index. */
static const uint32_t kStageOrder[kStages] = {0, 3, 1, 2};
/* Maps a stage index to its room. game_stage_of searches it in reverse, and level select enters
   kStageRooms[level_cursor]. */
static const enum game_room kStageRooms[kStages] = {kRoomCastle, kRoomMines, kRoomSky, kRoomWilds};

/* Kept per player across frames: the buttons held last frame, and how many frames in a row the
   same set of directions has stayed held. */
struct pad_memory {
  uint32_t held;
  uint32_t direction_frames;
};

struct game_state {
  struct game_view view; /* the rooms and menus, as drawing shows them */
  /* Frames counted since the fight produced a winner; it reaches 180 before the game goes back to
     level select. */
  uint32_t after_win_frames;
  /* Set once the current fight's win is counted, so each fight adds at most one win. */
  bool win_recorded;
  /* The last stick position logged by report_stick, so it only logs changes. */
  uint8_t stick_x;
  uint8_t stick_y;
  uint64_t last_clock;
  /* The largest frame time seen in this room; enter_room resets it to zero. */
  uint64_t step_max;
  /* Read from desync= in demo.cfg and handed to every game_fight_start. */
  uint64_t desync_frame;
  struct game_records records;
};

static struct game_state game;
static void* picture; /* the display buffer the game draws into */
static struct pad_memory pad_memory[kPlayers];

/* game_draw submits exactly once per run_frame, so this count is the number of frames completed so
   far. */
uint64_t game_frame(void) {
  return demo_submit_count();
}

const char* game_room_name(enum game_room room) {
  return kRoomNames[room];
}

bool game_is_stage(enum game_room room) {
  return room >= kRoomCastle && room < kRoomCount;
}

/* A room that is not a stage also yields 0, the same as Castle, so only pass stage rooms. */
uint32_t game_stage_of(enum game_room room) {
  for (uint32_t s = 0; s < kStages; s++) {
    if (kStageRooms[s] == room) return s;
  }
  return 0;
}

static unsigned long long frame_number(void) {
  return (unsigned long long)game_frame();
}

/* Every entry resets all menu state and puts the main-menu cursor on Versus (entry 2). A stage
   room also clears win tracking and starts a new fight before its first step. */
static void enter_room(enum game_room room) {
  game.view.room = room;
  game.view.room_frames = 0;
  game.view.armed = false;
  game.view.cursor = kMenuVersus;
  game.view.panel_open = false;
  game.view.versus_open = false;
  game.view.level_cursor = 0;
  game.view.paused = false;
  game.step_max = 0;
  demo_hashed_bytes[0] = (uint8_t)room;
  ps_printf("Created room %s\n", kRoomNames[room]);
  demo_room_transition_hook();
  if (game_is_stage(room)) {
    game.after_win_frames = 0;
    game.win_recorded = false;
    game_fight_start(room, game.desync_frame);
  }
}

/* The left stick pushed past a quarter of its travel acts as the D-pad. */
static uint32_t stick_directions(uint8_t x, uint8_t y) {
  /* Example: x = 30, y = 128 gives Left only; the centred value 128 sets nothing. */
  uint32_t buttons = 0;
  if (x < kStickLow) buttons |= kButtonLeft;
  if (x > kStickHigh) buttons |= kButtonRight;
  if (y < kStickLow) buttons |= kButtonUp;
  if (y > kStickHigh) buttons |= kButtonDown;
  return buttons;
}

/* If the read fails, buttons stay 0 and the stick is centred, so that pad contributes nothing that
   frame. */
static void read_pad(int32_t handle, struct game_pad* pad, struct pad_memory* memory) {
  uint8_t data[120] = {0};
  uint32_t buttons = 0;
  pad->stick_x = pad->stick_y = 128;
  if (ps_scePadRead(handle, data, 1) == 1) {
    buttons = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
              (uint32_t)data[3] << 24;
    pad->stick_x = data[4];
    pad->stick_y = data[5];
  }
  buttons |= stick_directions(pad->stick_x, pad->stick_y);
  pad->held = buttons;
  /* Only bits that were not held on the previous frame count as pressed. */
  pad->pressed = buttons & ~memory->held;
  uint32_t directions = buttons & kDirections;
  /* A change in the set of directions, such as Down becoming Down+Left, resets the count, so
     repeats restart from the new press. */
  bool same = directions && directions == (memory->held & kDirections);
  memory->direction_frames = same ? memory->direction_frames + 1 : 0;
  /* Holding Down: the press frame resets the count to 0 and fires through pressed. Frames 1 to 9
     count up and stay silent. Frame 10 has 10 % 10 == 0 and repeats, and so on every 10 frames
     after. */
  bool repeat = same && memory->direction_frames % kMenuRepeatFrames == 0;
  pad->menu = (pad->pressed & kDirections) | (repeat ? directions : 0);
  memory->held = buttons;
}

static void report_stick(const struct game_pad* pad) {
  if (pad->stick_x == game.stick_x && pad->stick_y == game.stick_y) return;
  game.stick_x = pad->stick_x;
  game.stick_y = pad->stick_y;
  ps_printf("DEMO menu stick=%u,%u frame=%llu\n", game.stick_x, game.stick_y, frame_number());
}

/* Down wins when both directions fire. Example with count 6: value 0 and Up gives (0 + 5) % 6 = 5,
   and value 5 and Down gives 0. */
static uint32_t wrap_step(uint32_t value, uint32_t count, const struct game_pad* pad) {
  if (pad->menu & kButtonDown) return (value + 1) % count;
  if (pad->menu & kButtonUp) return (value + count - 1) % count;
  return value;
}

static void step_logos(const struct game_pad* pad) {
  if (pad->pressed & kButtonCross) enter_room(kRoomMainMenu);
}

/* Versus cursor 0 means local play and leads to level select; 1 means online and leads to the
   lobby room. Circle only closes the sub-menu. */
static void step_versus(const struct game_pad* pad) {
  game.view.versus_cursor = wrap_step(game.view.versus_cursor, 2, pad);
  if (pad->pressed & kButtonCircle) {
    game.view.versus_open = false;
  } else if (pad->pressed & kButtonCross) {
    if (game.view.versus_cursor == 0) {
      ps_printf("DEMO versus local frame=%llu\n", frame_number());
      enter_room(kRoomLevelSelect);
    } else {
      enter_room(kRoomShowLobbies);
    }
  }
}

/* Versus opens its own sub-menu on Local. Every other entry, Options included, opens the panel
   that draw_main_menu shows for that cursor. */
static void select_entry(void) {
  ps_printf("DEMO menu select=%u frame=%llu\n", game.view.cursor, frame_number());
  if (game.view.cursor == kMenuVersus) {
    game.view.versus_open = true;
    game.view.versus_cursor = 0;
    return;
  }
  if (game.view.cursor == kMenuOptions)
    ps_printf("DEMO menu own-options frame=%llu\n", frame_number());
  game.view.panel_open = true;
}

/* The Cross that arms the menu returns at once, so it cannot also select an entry. After that an
   open versus menu takes input first, then an open panel, and only then the cursor. */
static void step_main_menu(const struct game_pad* pad) {
  if (!game.view.armed) {
    if (pad->pressed & kButtonCross) {
      game.view.armed = true;
      ps_printf("DEMO menu armed frame=%llu\n", frame_number());
    }
    return;
  }
  if (game.view.versus_open) {
    step_versus(pad);
    return;
  }
  if (game.view.panel_open) {
    if (pad->pressed & kButtonCircle) game.view.panel_open = false;
    return;
  }
  uint32_t cursor = wrap_step(game.view.cursor, kMenuEntries, pad);
  if (cursor != game.view.cursor) {
    game.view.cursor = cursor;
    ps_printf("DEMO menu cursor=%u frame=%llu\n", cursor, frame_number());
  }
  if (pad->pressed & kButtonCross) select_entry();
}

/* Finds where level_cursor sits in the display order; this relies on level_cursor always being a
   stage index. Example: level_cursor 3 is at position 1, and Down moves to position 2, which is
   stage 1. */
static void step_level_select(const struct game_pad* pad) {
  uint32_t position = 0;
  while (kStageOrder[position] != game.view.level_cursor) position++;
  position = wrap_step(position, kStages, pad);
  if (kStageOrder[position] != game.view.level_cursor) {
    game.view.level_cursor = kStageOrder[position];
    ps_printf("DEMO level cursor=%u frame=%llu\n", game.view.level_cursor, frame_number());
  }
  /* This runs after the move, so Cross pressed in the same frame as a direction enters the newly
     chosen stage. */
  if (pad->pressed & kButtonCircle) {
    enter_room(kRoomMainMenu);
  } else if (pad->pressed & kButtonCross) {
    enter_room(kStageRooms[game.view.level_cursor]);
  }
}

static void step_lobbies(const struct game_pad* pad) {
  if (pad->pressed & kButtonCircle) enter_room(kRoomMainMenu);
}

/* Winner 1 or 2 selects row 0 or 1. The records are saved after every win. */
static void record_win(void) {
  uint32_t winner = game_fight_winner();
  game.records.wins[winner - 1][game_stage_of(game.view.room)]++;
  game_records_save(&game.records);
  game.win_recorded = true;
}

/* Options on either pad toggles pause once, even if both press it in the same frame. While paused
   nothing advances, including the after-win countdown. */
static void step_fight(const struct game_pad pads[kPlayers]) {
  if ((pads[0].pressed | pads[1].pressed) & kButtonOptions) {
    game.view.paused = !game.view.paused;
    ps_printf("DEMO game own-pause %s frame=%llu\n", game.view.paused ? "on" : "off",
              frame_number());
  }
  if (game.view.paused) return;
  /* The fight keeps stepping after a winner exists, until the countdown leaves for level select. */
  game_fight_step(pads);
  if (!game_fight_winner()) return;
  if (!game.win_recorded) record_win();
  if (++game.after_win_frames >= kAfterWinFrames) enter_room(kRoomLevelSelect);
}

/* Menus click on every press they listen to. */
static void menu_input(const struct game_pad* pad) {
  report_stick(pad);
  if (pad->menu || (pad->pressed & (kButtonCross | kButtonCircle))) game_sound(kSoundMenu);
}

static void step_room(const struct game_pad pads[kPlayers]) {
  /* Menus read only pad 1; fights get both pads. */
  if (!game_is_stage(game.view.room)) menu_input(&pads[0]);
  switch (game.view.room) {
    case kRoomLogos:
      step_logos(&pads[0]);
      break;
    case kRoomMainMenu:
      step_main_menu(&pads[0]);
      break;
    case kRoomLevelSelect:
      step_level_select(&pads[0]);
      break;
    case kRoomShowLobbies:
      step_lobbies(&pads[0]);
      break;
    default:
      step_fight(pads);
      break;
  }
}

/* Diagnostics only: the guest clock never feeds the simulation. */
static void report_step_time(void) {
  /* Measures the time between successive calls, which is one whole frame including drawing and
     submission. Only new maxima after a stage's tenth frame are logged. */
  uint64_t now = ps_sceKernelGetProcessTime();
  uint64_t step = now - game.last_clock;
  game.last_clock = now;
  if (!game_is_stage(game.view.room) || game.view.room_frames < kStepReportFromFrame) return;
  if (step <= game.step_max) return;
  game.step_max = step;
  ps_printf("DEMO game step-max-us=%llu frame=%llu\n", (unsigned long long)step, frame_number());
}

/* Order matters: both pads are read before stepping. room_frames counts up after a room change, so
   a new room's first drawn frame sees 1. game_draw submits, so the frame numbers below already
   include this frame. */
static void run_frame(void) {
  struct game_pad pads[kPlayers];
  read_pad(1, &pads[0], &pad_memory[0]);
  read_pad(2, &pads[1], &pad_memory[1]);
  step_room(pads);
  game.view.room_frames++;
  game_draw(&game.view, picture);
  report_step_time();
  if (game_frame() % kStateEveryFrames == 0) {
    ps_printf("DEMO game frame=%llu state=%08x\n", frame_number(), game_state_hash(game.view.room));
  }
}

/* Reads leading decimal digits and stops at the first other character; no digits gives 0. */
static uint64_t parse_number(const char* text) {
  uint64_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (uint64_t)(*text++ - '0');
  return value;
}

/* A name matches only when followed by the end of text, a line break or a space, so longer words
   do not match. With no match, *room is left as it was. */
static bool parse_room(const char* text, enum game_room* room) {
  for (int r = 0; r < kRoomCount; r++) {
    size_t length = demo_strlen(kRoomNames[r]);
    char end = text[length];
    if (demo_starts_with(text, kRoomNames[r]) &&
        (end == 0 || end == '\n' || end == '\r' || end == ' ')) {
      *room = (enum game_room)r;
      return true;
    }
  }
  return false;
}

/* demo.cfg may go on after its scene line: start=ROOM and desync=F. */
static void read_options(enum game_room* start) {
  char text[256];
  ps_FILE* file = ps_fopen("/savedata0/demo.cfg", "rb");
  if (!file) file = ps_fopen("/app0/Data/demo.cfg", "rb");
  if (!file) return;
  size_t got = ps_fread(text, 1, sizeof text - 1, file);
  ps_fclose(file);
  text[got < sizeof text ? got : 0] = 0;
  for (const char* line = text; *line;) {
    if (demo_starts_with(line, "start=")) parse_room(line + 6, start);
    if (demo_starts_with(line, "desync=")) game.desync_frame = parse_number(line + 7);
    while (*line && *line != '\n') line++;
    if (*line) line++;
  }
}

/* One 1920 x 1080 buffer of 4 bytes per pixel is registered. Pads 1 and 2 are opened here for
   read_pad. */
static void open_devices(void) {
  static uint32_t open_parameters[8];
  static uint32_t attribute[8];
  int32_t video = ps_sceVideoOutOpen(255, 0, 0, open_parameters);
  picture = game_direct_memory(1920 * 1080 * 4);
  ps_sceVideoOutSetBufferAttribute(attribute, 0x80000000, 0, 0, 1920, 1080, 1920);
  ps_sceVideoOutRegisterBuffers(video, 0, &picture, 1, attribute);
  ps_scePadInit();
  ps_scePadOpen(1, 0, 0, 0);
  ps_scePadOpen(2, 0, 0, 0);
}

/* Options come before enter_room so start= and desync= take effect. Records load before the view
   points at them. Missing art is only logged. Stick and clock are primed so the first frame
   neither logs a centred stick nor times from zero. */
static void run_game(void) {
  enum game_room start = kRoomLogos;
  read_options(&start);
  game_records_load(&game.records);
  open_devices();
  if (!game_art_load()) ps_printf("DEMO game art-missing frame=%llu\n", frame_number());
  game_audio_start();
  game.view.records = &game.records;
  game.stick_x = game.stick_y = 128;
  game.last_clock = ps_sceKernelGetProcessTime();
  enter_room(start);
  demo_loop_frames(run_frame);
}
