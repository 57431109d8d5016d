#include "guest/console.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>

#include "guest/clib.h"
#include "guest/loader.h"
#include "guest/title.h"
#include "input/exchange.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr size_t kCrashSafeRoomCapacity = 64;

struct RoomState {
  std::mutex lock;
  std::string name = title::kBootRoom;
};

RoomState& Room() {
  static RoomState room;
  return room;
}

using CrashSafeRoom = std::array<char, kCrashSafeRoomCapacity>;

// Cut to the buffer and always terminated.
constexpr CrashSafeRoom CrashSafeCopy(std::string_view room) {
  CrashSafeRoom copy{};
  std::copy_n(room.begin(), std::min(room.size(), copy.size() - 1), copy.begin());
  return copy;
}

// Written under the room lock, read by the crash handler without it: a torn read there can at
// worst show a mix of two room names, never run past the buffer.
constinit CrashSafeRoom g_crashSafeRoom = CrashSafeCopy(title::kBootRoom);

std::atomic<uint32_t> g_matchSeed{0};
std::atomic<uint32_t> g_onlineScreenRequests{0};

bool AsksForOnlineScreen(std::string_view text) {
  return text.find(title::kEventSteamCreateLobby) != std::string_view::npos ||
         text.find(title::kEventSteamFindLobby) != std::string_view::npos ||
         text.find(title::kEventShowLobbies) != std::string_view::npos;
}

void WriteNativeRandomState(uint32_t seed) {
  uint8_t* base = guestImageBase();
  if (base == nullptr || !isInsideGuestImage(title::kNativeRandomState, sizeof seed)) return;
  memcpy(base + title::kNativeRandomState, &seed, sizeof seed);
}

// Both generators the title draws from: the runtime's main rand() stream and its own state word.
void SeedRandomStreams(uint32_t seed) {
  WriteNativeRandomState(seed);
  SetMainRandomState(seed);
}

// The title announces the start of a match; with a running exchange both peers must continue
// from the agreed seed, whatever the title's generators did while the menus ran.
void OnMatchStart() {
  uint32_t seed = g_matchSeed.load();
  SeedRandomStreams(seed);
  // The lockstep learns the match-start frame here once online play exists.
  logMessage("INFO", "[netplay] original match-start event: synchronized native PRNG seed=%08x",
             seed);
}

// The room name runs from after the marker to the first line break, space or the end.
std::string_view RoomNameAfter(std::string_view text, size_t markerEnd) {
  std::string_view rest = text.substr(markerEnd);
  return rest.substr(0, rest.find_first_of("\n\r "));
}

void ScanForEvents(std::string_view text) {
  if (isExchangeSucceeded() && text.find(title::kEventMatchStart) != std::string_view::npos) {
    OnMatchStart();
  }
  size_t marker = text.find(title::kEventCreatedRoom);
  if (marker != std::string_view::npos) {
    std::string_view name = RoomNameAfter(text, marker + strlen(title::kEventCreatedRoom));
    if (!name.empty()) SetCurrentRoom(std::string(name));
  }
  if (AsksForOnlineScreen(text)) g_onlineScreenRequests.fetch_add(1);
}

}  // namespace

void guestConsoleWrite(const char* text, size_t length) {
  if (text == nullptr || length == 0) return;
  logRaw(text, length);
  ScanForEvents(std::string_view(text, length));
}

std::string currentRoom() {
  RoomState& room = Room();
  std::lock_guard<std::mutex> guard(room.lock);
  return room.name;
}

void SetCurrentRoom(const std::string& name) {
  RoomState& room = Room();
  std::lock_guard<std::mutex> guard(room.lock);
  room.name = name;
  g_crashSafeRoom = CrashSafeCopy(name);
}

bool TakeOnlineScreenRequest() {
  uint32_t pending = g_onlineScreenRequests.load();
  while (pending != 0 && !g_onlineScreenRequests.compare_exchange_weak(pending, pending - 1)) {
  }
  return pending != 0;
}

const char* CrashSafeRoomName() {
  return g_crashSafeRoom.data();
}

uint32_t matchSeed() {
  return g_matchSeed.load();
}

void setMatchSeed(uint32_t seed) {
  g_matchSeed.store(seed);
  SeedRandomStreams(seed);
  // Frame 0 restarts the guest clock, so both peers begin the match at the same time.
  SetExchangeSucceeded(true, 0);
}

void ClearMatchSeed() {
  g_matchSeed.store(0);
}

}  // namespace ps4
