/* The fight: two fighters and their hit sparks are nodes of the object list the runtime hashes,
   stepped once a frame from the pads and the two random generators alone. */
#include "game.h"

/* Sizes and speeds are in picture pixels and pixels per frame; the timers count frames. A standing
   fighter's y equals kGround. */
enum {
  kPictureWidth = 1920,
  kGround = 800,
  kBodyWidth = 64,
  kBodyHeight = 96,
  kWalkSpeed = 6,
  kJumpSpeed = 26,
  kGravity = 2,
  kReach = 120,
  kDamage = 10,
  kFullHealth = 100,
  kKnockBack = 16,
  kFlashFrames = 8,
  kAttackFrames = 8,
  kSparks = 4,
  kSparkLife = 20,
  kEffectNodes = 16,
};

/* The node layout the runtime's state hash walks: 296 bytes each. */
struct game_node {
  const void* type;
  struct game_node* next;
  /* These bytes, like type and next, lie below offset 0x80 and so stay out of game_state_hash,
     which hashes each node from player onward. */
  uint8_t unhashed[0x70];
  uint8_t player; /* 0x80: 1 or 2 for fighters, 0 for effects */
  uint8_t reserved0[0x17];
  uint8_t facing; /* 0x98: 0 right, 1 left */
  uint8_t on_ground;
  uint8_t flash;
  uint8_t dead; /* 0x9B: the runtime skips nodes with this set */
  uint8_t attack;
  uint8_t reserved1[3];
  /* Indexed by enum node_value; slots a node kind never uses stay zero. */
  int32_t values[12]; /* 0xA0 */
  uint8_t colour[12]; /* 0xD0: body colour, red, green, blue */
  uint8_t reserved2[4];
  uint8_t extra[68]; /* 0xE0 */
  uint8_t reserved3[4];
};
/* The runtime reads nodes at these fixed offsets, so any added or moved field must keep every
   assertion true. */
_Static_assert(sizeof(struct game_node) == 296, "node is 296 bytes");
_Static_assert(__builtin_offsetof(struct game_node, player) == 0x80, "player byte at 0x80");
_Static_assert(__builtin_offsetof(struct game_node, dead) == 0x9B, "dead byte at 0x9B");
_Static_assert(__builtin_offsetof(struct game_node, values) == 0xA0, "values at 0xA0");
_Static_assert(__builtin_offsetof(struct game_node, colour) == 0xD0, "colour at 0xD0");
_Static_assert(__builtin_offsetof(struct game_node, extra) == 0xE0, "extra at 0xE0");

/* kSeedRand is written only in fighter 0 and kSeedOwn only in fighter 1, once each at match start,
   so both seeds enter the hash. */
enum node_value { kX, kY, kVx, kVy, kHealth, kLife, kHits, kSeedRand, kSeedOwn };

/* Type records: their addresses inside the image tell node kinds apart. */
static const char kFighterType[16] = "fighter";
static const char kEffectType[16] = "spark";
/* Row 0 is for player 1 (index 0) and row 1 for player 2; reset_fighter copies the row into
   colour[0..2]. */
static const uint8_t kBodyColours[kPlayers][3] = {{40, 110, 230}, {220, 50, 50}};

static struct game_node fighters[kPlayers];
static struct game_node effects[kEffectNodes];
static uint32_t fight_frame;
/* Holds 0 while the fight runs, then the winning node's player byte, 1 or 2. */
static uint32_t winner;
/* A value of 0 keeps the test switch in game_fight_step off, because fight_frame is at least 1
   there. */
static uint64_t desync_at;

uint32_t game_fight_winner(void) {
  return winner;
}

uint32_t game_fight_frame(void) {
  return fight_frame;
}

/* The game's own generator: xorshift on the pinned word the runtime may seed. */
static uint32_t own_random(void) {
  uint32_t x = demo_random_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  demo_random_state = x;
  return x;
}

/* Byte 0 holds the room and bytes 1 to 3 the low 24 bits of fight_frame, low byte first: frame
   70000 (0x011170) gives 0x70, 0x11, 0x01. */
static void publish_frame(enum game_room room) {
  demo_hashed_bytes[0] = (uint8_t)room;
  demo_hashed_bytes[1] = (uint8_t)fight_frame;
  demo_hashed_bytes[2] = (uint8_t)(fight_frame >> 8);
  demo_hashed_bytes[3] = (uint8_t)(fight_frame >> 16);
}

/* The chain runs fighter 0, fighter 1, then effects 0 to 15, and ends in null: 18 nodes, dead
   sparks included. */
static void link_nodes(void) {
  fighters[0].next = &fighters[1];
  fighters[1].next = &effects[0];
  for (int i = 0; i < kEffectNodes; i++) {
    effects[i].next = i + 1 < kEffectNodes ? &effects[i + 1] : 0;
  }
  demo_object_list_head = &fighters[0];
}

/* The compound literal also clears next, so link_nodes must run after every reset. */
static void reset_fighter(struct game_node* node, uint32_t player) {
  *node = (struct game_node){0};
  node->type = kFighterType;
  node->player = (uint8_t)(player + 1);
  /* Player 0 starts facing right (0) and player 1 left (1), facing each other from x 480 and 1440,
     equally far from the middle at 960. */
  node->facing = (uint8_t)player;
  node->on_ground = 1;
  node->values[kX] = player == 0 ? 480 : 1440;
  node->values[kY] = kGround;
  node->values[kHealth] = kFullHealth;
  for (int c = 0; c < 3; c++) node->colour[c] = kBodyColours[player][c];
}

void game_fight_start(enum game_room stage, uint64_t desync_frame) {
  for (uint32_t p = 0; p < kPlayers; p++) reset_fighter(&fighters[p], p);
  for (int i = 0; i < kEffectNodes; i++) {
    effects[i] = (struct game_node){0};
    effects[i].type = kEffectType;
    effects[i].dead = 1;
  }
  link_nodes();
  fight_frame = 0;
  winner = 0;
  desync_at = desync_frame;
  demo_match_start = (uint32_t)game_frame();
  publish_frame(stage);
  ps_printf("match start\n");
  /* The runtime may have seeded both generators for this match: read them only now. */
  fighters[0].values[kSeedRand] = demo_seeded_rand_a();
  fighters[1].values[kSeedOwn] = (int32_t)(own_random() & 0x7FFFFFFF);
}

static bool overlaps(const struct game_node* a, const struct game_node* b) {
  int32_t dx = a->values[kX] - b->values[kX];
  int32_t dy = a->values[kY] - b->values[kY];
  /* The comparisons are strict: centres exactly 64 apart do not overlap, which walk relies on when
     it pushes a fighter back. */
  return (dx < 0 ? -dx : dx) < kBodyWidth && (dy < 0 ? -dy : dy) < kBodyHeight;
}

static int32_t clamp_x(int32_t x) {
  /* Keeps the centre within 32 to 1888, so the whole body stays on screen. */
  if (x < kBodyWidth / 2) return kBodyWidth / 2;
  if (x > kPictureWidth - kBodyWidth / 2) return kPictureWidth - kBodyWidth / 2;
  return x;
}

static void walk(struct game_node* self, const struct game_node* other, uint32_t held) {
  int32_t direction = (held & kButtonRight ? 1 : 0) - (held & kButtonLeft ? 1 : 0);
  self->values[kVx] = direction * kWalkSpeed;
  int32_t before = self->values[kX];
  self->values[kX] = clamp_x(before + self->values[kVx]);
  /* On overlap the walker is placed exactly one body width from the other, on the side it came
     from. For example, with the other at 1000, moving right from 940 to 946 overlaps and ends at
     936. */
  if (overlaps(self, other)) {
    self->values[kX] = before < other->values[kX] ? other->values[kX] - kBodyWidth
                                                  : other->values[kX] + kBodyWidth;
  }
  /* Equal x gives 0, so the fighter faces right. */
  self->facing = other->values[kX] < self->values[kX];
}

static void fall(struct game_node* self) {
  if (self->on_ground) return;
  /* Gravity is added before moving. A jump from vy -26 moves -24, -22 and so on, peaks 156 pixels
     up after 12 or 13 calls, and reaches y 800 again on the 25th call. */
  self->values[kVy] += kGravity;
  self->values[kY] += self->values[kVy];
  if (self->values[kY] >= kGround) {
    self->values[kY] = kGround;
    self->values[kVy] = 0;
    self->on_ground = 1;
  }
}

static void spawn_sparks(int32_t x, int32_t y) {
  int spawned = 0;
  /* Dead slots are taken in index order; with fewer than four free, fewer sparks appear and no
     live spark is replaced. */
  for (int i = 0; i < kEffectNodes && spawned < kSparks; i++) {
    struct game_node* spark = &effects[i];
    if (!spark->dead) continue;
    spark->dead = 0;
    spark->values[kX] = x;
    spark->values[kY] = y;
    /* Each spark takes one own_random value, then one seeded value, so the call order fixes both
       streams. vx falls in -6..6 and vy in -9..-2. */
    spark->values[kVx] = (int32_t)(own_random() % 13) - 6;
    spark->values[kVy] = -2 - (int32_t)(demo_seeded_rand_b() % 8);
    spark->values[kLife] = kSparkLife;
    spawned++;
  }
}

static bool in_reach(const struct game_node* self, const struct game_node* other) {
  /* Distance is measured in the facing direction. At x 500 facing right, a foe at 600 is 100 ahead
     and in reach; a foe at 400 is -100 and is never hit. */
  int32_t ahead =
      self->facing ? self->values[kX] - other->values[kX] : other->values[kX] - self->values[kX];
  int32_t dy = self->values[kY] - other->values[kY];
  return ahead > 0 && ahead <= kReach && (dy < 0 ? -dy : dy) < kBodyHeight;
}

static void attack(struct game_node* self, struct game_node* other) {
  /* The timer restarts on every press, whether it hits or misses. */
  self->attack = kAttackFrames;
  if (!in_reach(self, other)) return;
  other->values[kHealth] -= kDamage;
  other->values[kX] = clamp_x(other->values[kX] + (self->facing ? -kKnockBack : kKnockBack));
  other->flash = kFlashFrames;
  self->values[kHits]++;
  game_sound(kSoundHit);
  spawn_sparks((self->values[kX] + other->values[kX]) / 2, other->values[kY] - kBodyHeight / 2);
  demo_screen_flash_hook();
  /* Ten hits take health from 100 to 0. Only the first lethal hit sets winner. */
  if (other->values[kHealth] <= 0 && !winner) {
    winner = self->player;
    ps_printf("DEMO game winner=%u frame=%llu\n", winner, (unsigned long long)game_frame());
  }
}

static void step_fighter(uint32_t p, const struct game_pad* pad) {
  struct game_node* self = &fighters[p];
  struct game_node* other = &fighters[1 - p];
  /* The timers run down before the winner check, so flashes and attack poses still end after the
     fight is decided. */
  if (self->flash) self->flash--;
  if (self->attack) self->attack--;
  if (winner) return;
  walk(self, other, pad->held);
  if ((pad->pressed & kButtonCross) && self->on_ground) {
    self->on_ground = 0;
    self->values[kVy] = -kJumpSpeed;
    game_sound(kSoundJump);
  }
  fall(self);
  if (pad->pressed & kButtonSquare) attack(self, other);
}

static void step_effects(void) {
  for (int i = 0; i < kEffectNodes; i++) {
    struct game_node* spark = &effects[i];
    if (spark->dead) continue;
    spark->values[kX] += spark->values[kVx];
    spark->values[kY] += spark->values[kVy];
    spark->values[kVy] += 1;
    if (--spark->values[kLife] <= 0) spark->dead = 1;
  }
}

void game_fight_step(const struct game_pad pads[kPlayers]) {
  fight_frame++;
  /* Fighter 0 always steps first. If its hit decides the fight, fighter 1 returns at the winner
     check in that same frame. */
  for (uint32_t p = 0; p < kPlayers; p++) step_fighter(p, &pads[p]);
  step_effects();
  /* A test switch: this instance alone drifts from its peer at one chosen fight frame. */
  if (desync_at && fight_frame == desync_at) fighters[1].values[kHits] += 1000;
  /* Byte 0 is read back so the room set by game_fight_start stays published while the frame bytes
     advance. */
  publish_frame((enum game_room)demo_hashed_bytes[0]);
}

void game_fight_body(uint32_t player, struct game_body* body) {
  const struct game_node* node = &fighters[player];
  body->x = node->values[kX];
  body->y = node->values[kY];
  body->flash = node->flash != 0;
  body->facing_left = node->facing != 0;
  body->health = node->values[kHealth];
}

uint32_t game_fight_sparks(int32_t (*positions)[2], uint32_t max) {
  uint32_t count = 0;
  /* Stops at max, so positions must hold at least max pairs; sparks are listed in slot order. */
  for (int i = 0; i < kEffectNodes && count < max; i++) {
    if (effects[i].dead) continue;
    positions[count][0] = effects[i].values[kX];
    positions[count][1] = effects[i].values[kY];
    count++;
  }
  return count;
}

static uint32_t fnv1a(uint32_t h, const void* data, size_t size) {
  const uint8_t* bytes = data;
  /* 16777619 is the 32-bit FNV prime; together with the offset basis below, this is FNV-1a over
     bytes. */
  for (size_t i = 0; i < size; i++) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

/* The room, both frame counts, the own generator and every node's game fields (not its
   pointers, which say where the node lives rather than what it is). */
uint32_t game_state_hash(enum game_room room) {
  uint32_t h = 2166136261u;
  /* The four words are hashed as raw bytes in memory, so their order here is part of the hash. */
  uint32_t header[4] = {(uint32_t)room, fight_frame, winner, demo_random_state};
  h = fnv1a(h, header, sizeof header);
  /* Starting at 0x80 skips type, next and unhashed, leaving 168 bytes per node. The reserved bytes
     are included; they start at zero from the compound literals. */
  const size_t start = __builtin_offsetof(struct game_node, player);
  for (int p = 0; p < kPlayers; p++) {
    h = fnv1a(h, (const uint8_t*)&fighters[p] + start, sizeof fighters[p] - start);
  }
  /* Dead sparks are hashed too, so the stale values left in freed slots count. */
  for (int i = 0; i < kEffectNodes; i++) {
    h = fnv1a(h, (const uint8_t*)&effects[i] + start, sizeof effects[i] - start);
  }
  return h;
}
