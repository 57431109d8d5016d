/* Pads and the user service: every slot's answer once, then two players' pads read each frame,
   printing a line whenever a reading changes, with a rumble on each pad along the way. */
#include "demo.h"

DEMO_SCENE("pad", run_pad);

enum {
  kPadReadFailed = (int32_t)0x80920003,
  kPadOpenFailed = (int32_t)0x80920004,
  kInitialUserFailed = (int32_t)0x80552C00,
  kPadDataBytes = 120,
};

struct pad_data {
  uint32_t buttons;
  uint8_t sticks[4];
  uint8_t rest[kPadDataBytes - 8];
};

static void check_open(void) {
  DEMO_EXPECT_EQ("open-user-1", ps_scePadOpen(1, 0, 0, 0), 1);
  DEMO_EXPECT_EQ("open-user-2", ps_scePadOpen(2, 0, 0, 0), 2);
  DEMO_EXPECT_EQ("open-user-3", ps_scePadOpen(3, 0, 0, 0), kPadOpenFailed);
}

static void check_user_names(void) {
  char name[16] = "unchanged";
  DEMO_EXPECT_EQ("name-result", ps_sceUserServiceGetUserName(0, name, sizeof name), 0);
  DEMO_EXPECT_STR("name-user-0", name, "Player 1");
  char short_name[8] = "xxxxxxx";
  ps_sceUserServiceGetUserName(2, short_name, 4);
  DEMO_EXPECT_STR("name-truncated", short_name, "Pla");
}

DEMO_LOW_CODE static int32_t initial_user_from_low_code(int32_t* user) {
  return ps_sceUserServiceGetInitialUser(user);
}

static void check_user_service(void) {
  int32_t low_user = 0, high_user = 0;
  int32_t low = initial_user_from_low_code(&low_user);
  DEMO_EXPECT("initial-user-low", low == 0 && low_user == 1, "result %d user %d", low, low_user);
  int32_t high = ps_sceUserServiceGetInitialUser(&high_user);
  DEMO_EXPECT("initial-user-high", high == kInitialUserFailed && high_user == 0,
              "result 0x%x user %d", (uint32_t)high, high_user);

  int32_t users[4] = {0, 0, 0, 0};
  ps_sceUserServiceGetLoginUserIdList(users);
  DEMO_EXPECT("login-list", users[0] == 1 && users[1] == 2 && users[2] == -1 && users[3] == -1,
              "%d %d %d %d", users[0], users[1], users[2], users[3]);
  uint64_t event = ~0ull;
  DEMO_EXPECT("event", ps_sceUserServiceGetEvent(&event) == 1 && event == 0, "event %llx",
              (unsigned long long)event);
}

static void check_reads(void) {
  struct pad_data data;
  DEMO_EXPECT_EQ("read-handle-3", ps_scePadRead(3, &data, 1), kPadReadFailed);
  DEMO_EXPECT_EQ("read-count-0", ps_scePadRead(1, &data, 0), kPadReadFailed);
  DEMO_EXPECT_EQ("read-null", ps_scePadRead(1, 0, 1), kPadReadFailed);
  for (size_t i = 0; i < sizeof data; ++i) ((uint8_t*)&data)[i] = 0xEE;
  int32_t read = ps_scePadRead(2, &data, 4);
  DEMO_EXPECT("read-record", read == 1 && data.rest[40 - 8] == 1 && data.rest[0] == 0,
              "result %d connected %u", read, data.rest[40 - 8]);
}

static void run_pad(void) {
  ps_scePadInit();
  ps_sceUserServiceInitialize(0);
  check_open();
  check_user_names();
  check_user_service();
  check_reads();
}
