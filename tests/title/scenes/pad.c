/* Pads and the user service: every slot's answer once, then two players' pads read each frame,
   printing a line whenever a reading changes, with a rumble on each pad along the way (handle 1
   at frame 70, handle 2 at frame 80). */
#include "demo.h"
#include "pm4.h"

/* run_pad is the function registered for the scene named "pad"; it does its one-time checks and
   then hands pad_frame to the frame loop. */
DEMO_SCENE("pad", run_pad);

/* The three negative codes are the exact answers the checks expect from a refused read, a refused
   open and a refused initial-user query; kPadDataBytes is the size of one record that
   ps_scePadRead fills. */
enum {
  kPadReadFailed = (int32_t)0x80920003,
  kPadOpenFailed = (int32_t)0x80920004,
  kInitialUserFailed = (int32_t)0x80552C00,
  kPadDataBytes = 120,
};

/* Spans kPadDataBytes: 4 bytes of buttons and 4 stick bytes leave 112 bytes for rest, so rest[i]
   is byte i + 8 of the record. */
struct pad_data {
  uint32_t buttons;
  uint8_t sticks[4];
  uint8_t rest[kPadDataBytes - 8];
};

static void check_open(void) {
  /* Each open is expected to return a handle equal to its user number, and a third user is
     refused; these are the two logged-in users that check_user_service's login list expects. */
  DEMO_EXPECT_EQ("open-user-1", ps_scePadOpen(1, 0, 0, 0), 1);
  DEMO_EXPECT_EQ("open-user-2", ps_scePadOpen(2, 0, 0, 0), 2);
  DEMO_EXPECT_EQ("open-user-3", ps_scePadOpen(3, 0, 0, 0), kPadOpenFailed);
}

static void check_user_names(void) {
  /* The buffer is prefilled so that a call which writes nothing cannot pass the string check. */
  char name[16] = "unchanged";
  DEMO_EXPECT_EQ("name-result", ps_sceUserServiceGetUserName(0, name, sizeof name), 0);
  DEMO_EXPECT_STR("name-user-0", name, "Player 1");
  char short_name[8] = "xxxxxxx";
  /* A size of 4 leaves room for three characters and the terminator, so the name is expected to
     become "Pla". */
  ps_sceUserServiceGetUserName(2, short_name, 4);
  DEMO_EXPECT_STR("name-truncated", short_name, "Pla");
}

DEMO_LOW_CODE static int32_t initial_user_from_low_code(int32_t* user) {
  return ps_sceUserServiceGetInitialUser(user);
}

static void check_user_service(void) {
  int32_t low_user = 0, high_user = 0;
  /* The same query is expected to succeed with user 1 when called from low code, and from ordinary
     code to fail while leaving the user at 0. */
  int32_t low = initial_user_from_low_code(&low_user);
  DEMO_EXPECT("initial-user-low", low == 0 && low_user == 1, "result %d user %d", low, low_user);
  int32_t high = ps_sceUserServiceGetInitialUser(&high_user);
  DEMO_EXPECT("initial-user-high", high == kInitialUserFailed && high_user == 0,
              "result 0x%x user %d", (uint32_t)high, high_user);

  int32_t users[4] = {0, 0, 0, 0};
  ps_sceUserServiceGetLoginUserIdList(users);
  /* Slots past the two logged-in users are expected to read -1. */
  DEMO_EXPECT("login-list", users[0] == 1 && users[1] == 2 && users[2] == -1 && users[3] == -1,
              "%d %d %d %d", users[0], users[1], users[2], users[3]);
  /* Every bit starts set, so the check passes only if the call returns 1 and clears the event to
     0. */
  uint64_t event = ~0ull;
  DEMO_EXPECT("event", ps_sceUserServiceGetEvent(&event) == 1 && event == 0, "event %llx",
              (unsigned long long)event);
}

static void check_reads(void) {
  struct pad_data data;
  /* These three reads are all expected to fail with kPadReadFailed: handle 3 was never opened, a
     count of 0 asks for nothing, and the buffer is null. */
  DEMO_EXPECT_EQ("read-handle-3", ps_scePadRead(3, &data, 1), kPadReadFailed);
  DEMO_EXPECT_EQ("read-count-0", ps_scePadRead(1, &data, 0), kPadReadFailed);
  DEMO_EXPECT_EQ("read-null", ps_scePadRead(1, 0, 1), kPadReadFailed);
  /* Filling with 0xEE makes the bytes the read writes distinguishable from bytes it leaves alone. */
  for (size_t i = 0; i < sizeof data; ++i) ((uint8_t*)&data)[i] = 0xEE;
  int32_t read = ps_scePadRead(2, &data, 4);
  /* rest[40 - 8] is byte 40 of the record, expected to be 1 and printed as connected; rest[0] is
     byte 8, expected to be 0. Asking for 4 records still returns 1. */
  DEMO_EXPECT("read-record", read == 1 && data.rest[40 - 8] == 1 && data.rest[0] == 0,
              "result %d connected %u", read, data.rest[40 - 8]);
}

/* The last reading printed per handle; a handle not yet printed has none. */
struct reading {
  bool printed;
  uint32_t buttons;
  uint8_t sticks[4];
};
/* One slot per handle, indexed by handle - 1, so only handles 1 and 2 fit. */
static struct reading g_readings[2];

static bool same_reading(const struct reading* last, const struct pad_data* data) {
  for (int i = 0; i < 4; ++i) {
    if (last->sticks[i] != data->sticks[i]) return false;
  }
  /* The result stays false until printed is set, so the first successful reading of a handle
     always prints, even when its sticks match the zeroed slot. */
  return last->printed && last->buttons == data->buttons;
}

static void report_reading(int32_t handle, uint64_t frame) {
  struct pad_data data;
  /* A read that does not return exactly one record is skipped and leaves the stored reading
     untouched. */
  if (ps_scePadRead(handle, &data, 1) != 1) return;
  struct reading* last = &g_readings[handle - 1];
  if (same_reading(last, &data)) return;
  ps_printf("DEMO pad frame=%llu h=%d buttons=0x%04x sticks=%u,%u,%u,%u\n",
            (unsigned long long)frame, handle, data.buttons, data.sticks[0], data.sticks[1],
            data.sticks[2], data.sticks[3]);
  last->printed = true;
  last->buttons = data.buttons;
  for (int i = 0; i < 4; ++i) last->sticks[i] = data.sticks[i];
}

static void vibrate(int32_t handle, uint8_t large, uint8_t small) {
  /* The large motor goes in byte 0 and the small one in byte 1. */
  const uint8_t motors[2] = {large, small};
  ps_scePadSetVibration(handle, motors);
}

/* Reads after the n-th submit belong to guest frame n. */
static void pad_frame(void) {
  /* The count is read before this frame's submit, so the call that runs after 70 submits rumbles
     handle 1 and the one after 80 rumbles handle 2, once each. */
  uint64_t frame = demo_submit_count();
  if (frame == 70) vibrate(1, 255, 128);
  if (frame == 80) vibrate(2, 10, 20);
  report_reading(1, frame);
  report_reading(2, frame);
  /* The empty submit closes the frame, so the next pad_frame reads a count one higher. */
  demo_submit(0, 0, 0, 0);
}

static void run_pad(void) {
  /* The window: keyboard, focus and controller events arrive through its event pump. */
  static uint32_t open_parameters[8];
  ps_sceVideoOutOpen(255, 0, 0, open_parameters);
  ps_scePadInit();
  ps_sceUserServiceInitialize(0);
  /* Must come before check_reads, which reads handles 1 and 2 and expects handle 3 to be unopened. */
  check_open();
  check_user_names();
  check_user_service();
  check_reads();
  demo_loop_frames(pad_frame);
}
