// The pad and user-service slots as the dispatcher binds them, over a fake host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_input_host.h"
#include "guest/clib_test_support.h"
#include "guest/loader.h"
#include "guest/slot_table.h"
#include "guest/title.h"
#include "input/pad.h"

namespace {

// Slot indices in the dispatcher's table. kReadFailed is the result every rejected pad read
// returns.
constexpr uint32_t kPadOpen = 27, kGetUserName = 28, kSetVibration = 29, kPadRead = 31,
                   kGetInitialUser = 34, kGetLoginList = 35, kGetEvent = 36;
constexpr uint64_t kReadFailed = 0x80920003;

class PadSlots : public ps4::test::FakeHostTest {
 protected:
  // A missing handler is recorded as a test failure, and 0 is returned so the rest of the test
  // still runs.
  uint64_t Run(uint32_t slot) {
    ps4::SlotHandler handler = ps4::slotHandler(slot);
    if (handler == nullptr) {
      ADD_FAILURE() << "slot " << slot << " has no handler";
      return 0;
    }
    return handler(call.Call());
  }
  // Arguments 1 to 3 are the handle, the record buffer and the record count.
  uint64_t Read(int32_t handle, void* data, int32_t count = 1) {
    call.SetInteger(1, static_cast<uint32_t>(handle));
    call.SetPointer(2, data);
    call.SetInteger(3, static_cast<uint32_t>(count));
    return Run(kPadRead);
  }
  ClibCall call;
};

TEST_F(PadSlots, OpenGivesUsersOneAndTwoTheirHandles) {
  // Users 1 and 2 get handles equal to their numbers; any other user, including 0 and negatives,
  // gets 0x80920004.
  const std::pair<int32_t, uint64_t> cases[] = {
      {1, 1}, {2, 2}, {0, 0x80920004}, {3, 0x80920004}, {-1, 0x80920004}};
  for (auto [user, result] : cases) {
    call.SetInteger(1, static_cast<uint32_t>(user));
    EXPECT_EQ(Run(kPadOpen), result) << user;
  }
}

TEST_F(PadSlots, UserNamesAreTruncatedAsSnprintfDoes) {
  struct Case {
    int32_t user;
    uint64_t size;
    const char* name;
  };
  // User 0 and negative users are named Player 1. A size of 4 keeps three characters and the
  // terminator, and a size of 1 leaves just the terminator.
  const Case cases[] = {
      {0, 32, "Player 1"}, {-5, 32, "Player 1"}, {2, 32, "Player 2"}, {2, 4, "Pla"}, {2, 1, ""},
  };
  for (const Case& c : cases) {
    char name[32];
    memset(name, 'x', sizeof name);
    call.SetInteger(1, static_cast<uint32_t>(c.user));
    call.SetPointer(2, name);
    call.SetInteger(3, c.size);
    EXPECT_EQ(Run(kGetUserName), 0u);
    EXPECT_STREQ(name, c.name) << c.user << " into " << c.size;
  }
  // A size of 0 writes nothing, and a null buffer still returns 0.
  char untouched[4] = {'x', 'x', 'x', 'x'};
  call.SetPointer(2, untouched);
  call.SetInteger(3, 0);
  EXPECT_EQ(Run(kGetUserName), 0u);
  EXPECT_EQ(untouched[0], 'x');
  call.SetPointer(2, nullptr);
  call.SetInteger(3, 8);
  EXPECT_EQ(Run(kGetUserName), 0u);
}

TEST_F(PadSlots, UnreadableBuffersAreSkippedWithTheNormalResult) {
  // Each buffer starts too close to guard.End() to hold what the slot writes. A name needs 8
  // bytes, a read needs 120, the login list needs 16 and an event needs 8. Each result is still
  // the one a readable buffer would give.
  PageBeforeGuard guard;
  ASSERT_TRUE(guard.Ready());
  call.SetInteger(1, 1);
  call.SetPointer(2, guard.End() - 3);
  call.SetInteger(3, 8);
  EXPECT_EQ(Run(kGetUserName), 0u);
  EXPECT_EQ(Read(1, guard.End() - 100), kReadFailed);
  call.SetPointer(1, guard.End() - 12);
  EXPECT_EQ(Run(kGetLoginList), 0u);
  call.SetPointer(1, guard.End() - 4);
  EXPECT_EQ(Run(kGetEvent), 1u);
  call.SetPointer(1, nullptr);
  EXPECT_EQ(Run(kGetInitialUser), 0u);
}

TEST_F(PadSlots, UserServiceAnswers) {
  // The login list writes four entries, users 1 and 2 followed by two -1s, and leaves the fifth
  // int at 9.
  int32_t list[5] = {9, 9, 9, 9, 9};
  call.SetPointer(1, list);
  EXPECT_EQ(Run(kGetLoginList), 0u);
  EXPECT_EQ(std::vector<int32_t>(list, list + 5), (std::vector<int32_t>{1, 2, -1, -1, 9}));

  uint64_t event = ~0ull;
  call.SetPointer(1, &event);
  EXPECT_EQ(Run(kGetEvent), 1u);
  EXPECT_EQ(event, 0u);
}

// returnAddress stands for the guest call site. Below kInitialUserFailFrom the call writes user 1
// and returns 0; at or past it the call returns 0x80552C00 and leaves the 7.
TEST_F(PadSlots, InitialUserFailsFromCallSitesPastTheBoundary) {
  uint64_t base = reinterpret_cast<uint64_t>(ps4::guestImageBase());
  const std::pair<uint64_t, uint64_t> cases[] = {
      {base + ps4::title::kInitialUserFailFrom - 1, 0},
      {base + ps4::title::kInitialUserFailFrom, 0x80552C00},
      {base + 0x100000, 0x80552C00},
  };
  for (auto [site, result] : cases) {
    int32_t user = 7;
    call.returnAddress = site;
    call.SetPointer(1, &user);
    EXPECT_EQ(Run(kGetInitialUser), result) << std::hex << site - base;
    EXPECT_EQ(user, result == 0 ? 1 : 7);
  }
}

TEST_F(PadSlots, VibrationGoesToThePlayersControllerSlot) {
  // Motor bytes are widened by 257: 255 becomes 65535 and 128 becomes 32896.
  uint8_t motors[2] = {255, 128};
  struct Case {
    int32_t handle;
    int32_t p1Controller, p2Controller;
    bool vibration;
    std::vector<ps4::test::RumbleCall> sent;
  };
  // The handle chooses player 1's or player 2's controller setting as the rumble slot. A disabled
  // controller or a handle other than 1 or 2 sends nothing, and vibration switched off sends
  // zeros.
  const Case cases[] = {
      {1, 0, 1, true, {{0, 65535, 32896}}},
      {2, 0, 3, true, {{3, 65535, 32896}}},
      {2, 0, 1, false, {{1, 0, 0}}},  // off stops a running rumble
      {1, -1, 1, true, {}},
      {3, 0, 1, true, {}},
      {0, 0, 1, true, {}},
  };
  for (const Case& c : cases) {
    host.rumble.clear();
    ps4::LiveSettings().p1Controller = c.p1Controller;
    ps4::LiveSettings().p2Controller = c.p2Controller;
    ps4::LiveSettings().vibration = c.vibration;
    call.SetInteger(1, static_cast<uint32_t>(c.handle));
    call.SetPointer(2, motors);
    EXPECT_EQ(Run(kSetVibration), 0u);
    EXPECT_EQ(host.rumble, c.sent) << "handle " << c.handle;
  }
  // A null motor buffer sends no rumble and still returns 0.
  host.rumble.clear();
  call.SetInteger(1, 1);
  call.SetPointer(2, nullptr);
  EXPECT_EQ(Run(kSetVibration), 0u);
  EXPECT_TRUE(host.rumble.empty());
}

TEST_F(PadSlots, StopVibrationZeroesEverySlot) {
  ps4::StopVibration();
  // All four slots are zeroed whatever the settings say.
  EXPECT_EQ(host.rumble,
            (std::vector<ps4::test::RumbleCall>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
}

TEST_F(PadSlots, ReadWritesTheRecordAndRejectsBadArguments) {
  uint8_t data[130];
  memset(data, 0xEE, sizeof data);
  // W (Up, 0x10) and Space (Cross, 0x4000) combine to 0x4010. Only the right stick is pushed full
  // right.
  host.keys = {87, 32};
  ps4::ControllerReading reading;
  reading.thumbRX = 32767;
  host.controllers[0] = reading;
  EXPECT_EQ(Read(1, data, 5), 1u) << "one record whatever the count";
  uint32_t buttons;
  memcpy(&buttons, data, sizeof buttons);
  EXPECT_EQ(buttons, 0x4010u);
  // Left stick 128/127 is centre; the right stick's X is 255 and its Y stays 127.
  EXPECT_EQ(std::vector<uint8_t>(data + 4, data + 8), (std::vector<uint8_t>{128, 127, 255, 127}));
  // Within the 120-byte record only byte 40 is set, and nothing is written past it.
  EXPECT_EQ(data[40], 1);
  for (size_t i = 8; i < 120; ++i) {
    if (i != 40) {
      EXPECT_EQ(data[i], 0) << "byte " << i;
    }
  }
  EXPECT_EQ(data[120], 0xEE) << "nothing past the record";

  // Handles other than 1 and 2, counts below 1 and a null buffer are all rejected.
  EXPECT_EQ(Read(3, data), kReadFailed);
  EXPECT_EQ(Read(0, data), kReadFailed);
  EXPECT_EQ(Read(1, data, 0), kReadFailed);
  EXPECT_EQ(Read(1, data, -1), kReadFailed);
  EXPECT_EQ(Read(1, nullptr), kReadFailed);
}

}  // namespace
