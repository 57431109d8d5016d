/* The in-process reset seen from inside the title. Boot 1 changes everything a reset must undo;
   every later boot checks that it was undone, then changes it all again. A boot whose random
   state word differs from its image value was seeded for a match and checks the seeding too.
   The boot number lives in /savedata0/boot.txt, which the reset does not touch. */
#include "demo.h"
#include "pm4.h"

DEMO_SCENE("reset", run_reset);

enum {
  kImageRandomState = 0x2545F491,
  kMainRandomSeed = 0x13579BDF,
  kDataGlobalImage = 0x600DDA7A,
  kOpenDescriptors = 20,
  kDirectBlock = 0x10000,
  kProtReadWrite = 0x32,
  kClockMatchStart = 1000000,
};

static const char kBootFile[] = "/savedata0/boot.txt";
static const char kStreamFile[] = "/savedata0/stream.txt";
static const char kStreamText[] = "stream text left open";

static uint32_t data_global = kDataGlobalImage;
static volatile uint64_t worker_bumps;
static ps_handle worker_mutex;
static uint32_t frame_buffer[64] __attribute__((aligned(256)));
static volatile uint64_t frame_label;

/* rand() as the runtime's main stream draws it, for checks that know the state it starts from. */
static int32_t expected_rand(uint32_t* state) {
  *state = *state * 214013u + 2531011u;
  return (int32_t)((*state >> 16) & 0x7FFF);
}

static uint32_t read_number(const char* path) {
  ps_FILE* file = ps_fopen(path, "rb");
  if (!file) return 0;
  char text[16] = {0};
  ps_fread(text, 1, sizeof text - 1, file);
  ps_fclose(file);
  uint32_t value = 0;
  for (const char* c = text; *c >= '0' && *c <= '9'; c++) value = value * 10 + (uint32_t)(*c - '0');
  return value;
}

static void write_number(const char* path, uint32_t value) {
  ps_FILE* file = ps_fopen(path, "wb");
  if (!file) return;
  char text[16];
  int length = ps_snprintf(text, sizeof text, "%u", value);
  ps_fwrite(text, 1, (size_t)length, file);
  ps_fclose(file);
}

static bool file_holds(const char* path, const char* expected) {
  ps_FILE* file = ps_fopen(path, "rb");
  if (!file) return false;
  char text[64] = {0};
  ps_fread(text, 1, sizeof text - 1, file);
  ps_fclose(file);
  return demo_streq(text, expected);
}

/* Workers bump a shared count through platform calls; one holds a guest mutex across several. */
static void* bump_forever(void* holds_mutex) {
  for (;;) {
    if (holds_mutex) ps_scePthreadMutexLock(&worker_mutex);
    for (int i = 0; i < 3; i++) {
      worker_bumps = worker_bumps + 1;
      ps_usleep(1000);
    }
    if (holds_mutex) ps_scePthreadMutexUnlock(&worker_mutex);
    ps_usleep(1000);
  }
  return 0;
}

static void* direct_block(void) {
  ps_off_t physical = -1;
  if (ps_sceKernelAllocateDirectMemory(0, 0x80000000ll, kDirectBlock, 0, 3, &physical) != 0) {
    return 0;
  }
  void* address = 0;
  if (ps_sceKernelMapDirectMemory(&address, kDirectBlock, kProtReadWrite, 0, physical, 0) != 0) {
    return 0;
  }
  return address;
}

static void submit_frame(void) {
  struct pm4_writer w;
  pm4_begin(&w, frame_buffer);
  pm4_draw_auto(&w, 3);
  pm4_eop(&w, &frame_label, demo_submit_count());
  demo_submit_one(&w, (int64_t)demo_submit_count());
}

/* Everything a reset must undo, except the room (announced only by boot 1). */
static void change_everything(void) {
  data_global = 0xBAD0DA7A;
  demo_random_state = 0xBAD5EED;
  for (int i = 0; i < 5; i++) ps_rand();
  ps_FILE* stream = ps_fopen(kStreamFile, "wb");
  if (stream) ps_fwrite(kStreamText, 1, sizeof kStreamText - 1, stream);
  for (int i = 0; i < kOpenDescriptors; i++) ps_open("/app0/Data/Font.csv", 0, 0);
  uint8_t* block = direct_block();
  if (block) {
    for (uint32_t i = 0; i < kDirectBlock; i++) block[i] = 0xAB;
  }
  ps_sceVideoOutOpen(255, 0, 0, 0);
  submit_frame();
  ps_sceNpGetNpId(0, 0); /* unimplemented: reported once per process */
  ps_handle worker = 0;
  ps_scePthreadCreate(&worker, 0, bump_forever, (void*)1, "bumper-locked");
  ps_scePthreadCreate(&worker, 0, bump_forever, 0, "bumper");
  ps_usleep(20000);
}

/* The first draws of this boot: from the runtime's start value, or from the match seed. */
static void check_first_rand(uint32_t start) {
  uint32_t state = start;
  int32_t first = expected_rand(&state);
  int32_t second = expected_rand(&state);
  int32_t got = ps_rand();
  DEMO_EXPECT("first-rand", got == first && ps_rand() == second, "first draw %d want %d from %08x",
              got, first, start);
}

static void check_undone(void) {
  DEMO_EXPECT_EQ("data-global", data_global, kDataGlobalImage);
  DEMO_EXPECT("stream-on-disk", file_holds(kStreamFile, kStreamText), "stream.txt lacks its text");
  int32_t descriptor = ps_open("/app0/Data/Font.csv", 0, 0);
  DEMO_EXPECT_EQ("descriptor-3", descriptor, 3);
  ps_close(descriptor);
  ps_off_t physical = -1;
  ps_sceKernelAllocateDirectMemory(0, 0x80000000ll, kDirectBlock, 0, 3, &physical);
  DEMO_EXPECT_EQ("direct-offset-0", physical, 0);
  void* address = 0;
  ps_sceKernelMapDirectMemory(&address, kDirectBlock, kProtReadWrite, 0, physical, 0);
  const uint8_t* bytes = address;
  bool zero = bytes != 0;
  for (uint32_t i = 0; zero && i < kDirectBlock; i++) zero = bytes[i] == 0;
  DEMO_EXPECT("direct-zero", zero, "block at %p not zero", address);
  static uint64_t status[8];
  ps_sceVideoOutGetFlipStatus(1, status);
  DEMO_EXPECT_EQ("flip-count-0", status[0], 0);
  uint64_t before = worker_bumps;
  ps_usleep(100000);
  DEMO_EXPECT_EQ("old-workers-still", worker_bumps, before);
}

static volatile uint64_t worker_clock[2];

static void* read_clock_twice(void* argument) {
  worker_clock[0] = ps_sceKernelGetProcessTime();
  ps_usleep(5000);
  worker_clock[1] = ps_sceKernelGetProcessTime();
  return argument;
}

/* Seeded for a match: the two pinned call sites answer the seed, the main thread's clock stands
   at the match start while a worker's runs on, and the title's "match start" reseeds its word. */
static void check_seeded(uint32_t seed) {
  DEMO_EXPECT("seeded-call-sites",
              demo_seeded_rand_a() == (int32_t)seed && demo_seeded_rand_b() == (int32_t)seed,
              "call sites differ from %08x", seed);
  ps_handle worker = 0;
  ps_scePthreadCreate(&worker, 0, read_clock_twice, 0, "clock-reader");
  uint64_t main_clock = ps_sceKernelGetProcessTime();
  submit_frame();
  uint64_t main_clock_later = ps_sceKernelGetProcessTime();
  ps_scePthreadJoin(worker, 0);
  DEMO_EXPECT("seeded-clock",
              main_clock == kClockMatchStart && main_clock_later == kClockMatchStart &&
                  worker_clock[1] > worker_clock[0],
              "main clock %llu then %llu, worker %llu then %llu", (unsigned long long)main_clock,
              (unsigned long long)main_clock_later, (unsigned long long)worker_clock[0],
              (unsigned long long)worker_clock[1]);
  demo_random_state = ~seed;
  ps_printf("match start\n");
  DEMO_EXPECT_EQ("match-start-reseeds", demo_random_state, seed);
}

static void run_reset(void) {
  uint32_t boot = read_number(kBootFile) + 1;
  write_number(kBootFile, boot);
  ps_printf("DEMO reset boot=%u\n", boot);
  /* Only a reset for a match seeds the title's own word: it differs from its image value then. */
  uint32_t seed = demo_random_state;
  bool seeded = seed != kImageRandomState;
  check_first_rand(seeded ? seed : kMainRandomSeed);
  if (boot > 1) check_undone();
  if (seeded) check_seeded(seed);
  change_everything();
  if (boot == 1) ps_printf("Created room rCastle\n");
  demo_loop_frames(submit_frame);
}
