/*
 * Serves the guest's pad and user-service calls, bound to slot numbers by kPadBindings, for two
 * fixed players whose pad handle equals their user id. A pad read samples the player, passes the
 * buttons through ui::FilterPadButtons, offers them to the online exchange, and writes the result
 * into the guest's 120-byte pad record.
 */
#include "input/pad.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "gpu/window.h"
#include "guest/lifecycle.h"
#include "guest/loader.h"
#include "guest/memory.h"
#include "guest/title.h"
#include "input/exchange.h"
#include "input/host_input.h"
#include "input/sampling.h"
#include "input/test_input.h"
#include "input/window_events.h"
#include "ui/menu_bridge.h"

namespace ps4 {
namespace {

constexpr uint64_t kPadReadFailed = 0x80920003;
constexpr uint64_t kPadOpenFailed = 0x80920004;
constexpr uint64_t kInitialUserFailed = 0x80552C00;
constexpr uint64_t kNoUserEvent = 1;

// The pad record holds the buttons as four bytes at offset 0, four stick bytes at offset 4 and a
// connected flag at offset 40; every other byte stays zero.
constexpr size_t kPadDataBytes = 120;
constexpr size_t kPadSticksOffset = 4;
constexpr size_t kPadConnectedOffset = 40;
// Users 1 and 2 are logged in; the remaining two entries are -1.
constexpr int32_t kLoginUsers[4] = {1, 2, -1, -1};
// 255 * 257 = 65535, so a full motor byte reaches full speed and 0 stays 0.
constexpr uint32_t kMotorScale = 257;  // a motor byte to the full 16-bit speed

bool IsPlayerHandle(int32_t handle) {
  return handle == 1 || handle == 2;
}

uint64_t PadOpen(const GuestCall& call) {
  int32_t user = ArgS32(call, 1);
  // The handle is the user id itself, so PadRead and PadSetVibration accept exactly the ids opened
  // here.
  return IsPlayerHandle(user) ? static_cast<uint64_t>(user) : kPadOpenFailed;
}

uint64_t UserServiceGetUserName(const GuestCall& call) {
  int32_t user = ArgS32(call, 1);
  char* name = ArgPtr<char>(call, 2);
  uint64_t size = ArgU64(call, 3);
  if (name != nullptr && size != 0 && isGuestRangeReadable(name, size)) {
    // A user id below 1 is named "Player 1"; snprintf cuts the name to fit size, terminator
    // included.
    snprintf(name, size, "Player %d", user < 1 ? 1 : user);
  }
  return 0;
}

uint64_t PadSetVibration(const GuestCall& call) {
  int32_t handle = ArgS32(call, 1);
  const uint8_t* motors = ArgPtr<const uint8_t>(call, 2);
  if (!IsPlayerHandle(handle)) return 0;
  const Settings& settings = LiveSettings();
  // Compared unsigned, so that "no controller" (-1) falls out with the other bad slots.
  uint32_t slot =
      static_cast<uint32_t>(handle == 1 ? settings.p1Controller : settings.p2Controller);
  if (slot >= kControllerSlots || !isGuestRangeReadable(motors, 2)) return 0;
  // Off still sends zero speeds, so that turning the setting off stops a running rumble.
  uint32_t scale = settings.vibration ? kMotorScale : 0;
  // Motor byte 0 drives the low speed and byte 1 the high; a byte of 128 becomes 32896.
  inputHost().setControllerRumble(slot, static_cast<uint16_t>(motors[0] * scale),
                                  static_cast<uint16_t>(motors[1] * scale));
  return 0;
}

// The local player of an online match always plays through player 1's bindings and controller.
uint32_t UnfilteredPlayer1() {
  PadSticks ignored;
  return SamplePlayer(1, ignored);
}

uint64_t PadRead(const GuestCall& call) {
  int32_t handle = ArgS32(call, 1);
  uint8_t* data = ArgPtr<uint8_t>(call, 2);
  int32_t count = ArgS32(call, 3);
  // count is only checked to be positive; exactly one record is written and 1 is returned.
  if (!IsPlayerHandle(handle) || count <= 0 || !isGuestRangeReadable(data, kPadDataBytes)) {
    return kPadReadFailed;
  }
  memset(data, 0, kPadDataBytes);
  PadSticks sticks;
  uint64_t frame = guestFrameNumber();
  // Filtering comes before the exchange, so a handle 1 read gives the hook the filtered buttons,
  // while a handle 2 read supplies player 1's unfiltered sample instead.
  uint32_t buttons = ui::FilterPadButtons(handle, SamplePlayer(handle, sticks), frame);
  std::optional<uint32_t> exchanged =
      ExchangeButtons(static_cast<uint32_t>(handle), frame, buttons, UnfilteredPlayer1);
  if (exchanged) {
    buttons = *exchanged;
    // Only buttons are traded, so exchanged reads report zeroed sticks instead of local stick
    // values.
    sticks = PadSticks{};
  }
  memcpy(data, &buttons, sizeof buttons);
  const uint8_t stickBytes[4] = {sticks.leftX, sticks.leftY, sticks.rightX, sticks.rightY};
  memcpy(data + kPadSticksOffset, stickBytes, sizeof stickBytes);
  data[kPadConnectedOffset] = 1;
  return 1;
}

uint64_t UserServiceGetInitialUser(const GuestCall& call) {
  uint64_t failFrom = reinterpret_cast<uint64_t>(guestImageBase()) + title::kInitialUserFailFrom;
  // Calls returning to guest code at or beyond the title's offset get the failure code; earlier
  // callers get user 1.
  if (call.returnAddress >= failFrom) return kInitialUserFailed;
  StoreGuestValue(ArgPtr<int32_t>(call, 1), 1);
  return 0;
}

uint64_t UserServiceGetLoginUserIdList(const GuestCall& call) {
  void* list = ArgPtr<void>(call, 1);
  if (isGuestRangeReadable(list, sizeof kLoginUsers)) memcpy(list, kLoginUsers, sizeof kLoginUsers);
  return 0;
}

uint64_t UserServiceGetEvent(const GuestCall& call) {
  StoreGuestValue(ArgPtr<uint64_t>(call, 1), uint64_t{0});
  // There is never a user event: the out value is zeroed and the no-event result is returned.
  return kNoUserEvent;
}

constexpr SlotBinding kPadBindings[] = {
    {27, PadOpen},
    {28, UserServiceGetUserName},
    {29, PadSetVibration},
    {31, PadRead},
    {34, UserServiceGetInitialUser},
    {35, UserServiceGetLoginUserIdList},
    {36, UserServiceGetEvent},
};

}  // namespace

std::span<const SlotBinding> PadSlotBindings() {
  return kPadBindings;
}

void StartInput() {
  SetWindowEventHandler(HandleWindowEvent);
  InitHostControllers();
  StartTestInput();
  ConnectPresentControllers();
}

void StopVibration() {
  for (uint32_t slot = 0; slot < kControllerSlots; ++slot) {
    // Sends zero speeds to every slot; the SDL host ignores slots that have no controller.
    inputHost().setControllerRumble(slot, 0, 0);
  }
}

}  // namespace ps4
