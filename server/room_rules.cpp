/*
 * Implements the room state rules and makes the random values that rooms and matches need. Token
 * checks go through SameSecret, which compares with CRYPTO_memcmp and never matches an empty
 * token. ApplyClock changes a room in place, and CloseRoom records the first close time, which
 * HasEnded measures the linger from. Every random value comes from OpenSSL's RAND_bytes, and each
 * generator reports a failure as an empty string or false, never as a partial value.
 */
#include "server/room_rules.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ps4::server {
namespace {

// The 36 symbols a room code draws from; sizeof counts the closing NUL, so RandomRoomCode
// subtracts one.
constexpr char kCodeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kCodeLength = 6;

bool SameSecret(const std::string& a, const std::string& b) {
  // An empty secret never matches, so a room with no guest (empty guest token) gives no role to an
  // empty token. Strings of different lengths fail before the constant-time compare.
  return !a.empty() && a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool RandomBytes(void* into, size_t bytes) {
  return RAND_bytes(static_cast<unsigned char*>(into), static_cast<int>(bytes)) == 1;
}

// A relay token starting with the packet magic would read as a plain-form packet; an all-zero
// one as a grant request.
bool UsableRelayToken(const RelayToken& token) {
  bool allZero = std::all_of(token.begin(), token.end(), [](uint8_t byte) { return byte == 0; });
  return !allZero && std::memcmp(token.data(), "QLMP", 4) != 0;
}

bool NewRelayToken(RelayToken& token) {
  do {
    if (!RandomBytes(token.data(), token.size())) return false;
  } while (!UsableRelayToken(token));
  return true;
}

// Redraws until at least one bit of mustBeSet is set; passing ~0 asks for any non-zero value.
bool NewNonZero(uint64_t& value, uint64_t mustBeSet) {
  do {
    if (!RandomBytes(&value, sizeof value)) return false;
  } while ((value & mustBeSet) == 0);
  return true;
}

}  // namespace

bool IsOpen(const Room& room) {
  return room.phase == RoomPhase::Waiting && room.guest.token.empty();
}

Role RoleOf(const Room& room, const std::string& token) {
  if (SameSecret(room.host.token, token)) return Role::Host;
  if (SameSecret(room.guest.token, token)) return Role::Guest;
  return Role::None;
}

bool IsKickedToken(const Room& room, const std::string& token, uint64_t nowMs) {
  // The kick counts only before kickedUntilMs, so it ends exactly at that instant.
  return nowMs < room.kickedUntilMs && SameSecret(room.kickedToken, token);
}

void ApplyClock(Room& room, uint64_t nowMs, uint64_t playerTimeoutMs) {
  // Expired kicks are cleared first, so this happens even in a room that is already closed.
  if (!room.kickedToken.empty() && nowMs >= room.kickedUntilMs) room.kickedToken.clear();
  if (room.phase == RoomPhase::Closed) return;
  // The host's timeout is checked first: when both players are silent the room closes and the
  // guest is left in place.
  if (nowMs > room.host.lastSeenMs + playerTimeoutMs) {
    CloseRoom(room, nowMs);
  } else if (!room.guest.token.empty() && nowMs > room.guest.lastSeenMs + playerTimeoutMs) {
    RemoveGuest(room);
  }
}

bool HasEnded(const Room& room, uint64_t nowMs) {
  return room.phase == RoomPhase::Closed && nowMs >= room.closedMs + kLingerMs;
}

void CloseRoom(Room& room, uint64_t nowMs) {
  // Closing twice keeps the first closedMs, so a second close cannot extend the linger.
  if (room.phase == RoomPhase::Closed) return;
  room.phase = RoomPhase::Closed;
  room.closedMs = nowMs;
}

void RemoveGuest(Room& room) {
  // Resetting the whole Player also empties the token, which is what IsOpen and the JSON treat as
  // no guest.
  room.guest = Player{};
}

std::string RandomHex(size_t bytes) {
  std::vector<uint8_t> raw(bytes);
  // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so 32 bytes give 64
  // characters.
  if (!RandomBytes(raw.data(), raw.size())) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : raw) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string RandomRoomCode() {
  constexpr size_t kAlphabetSize = sizeof kCodeAlphabet - 1;
  // Bytes at or above the largest multiple of the alphabet size would favour its first letters.
  constexpr uint8_t kFairLimit = 256 / kAlphabetSize * kAlphabetSize;
  std::string code;
  while (code.size() < kCodeLength) {
    uint8_t byte = 0;
    if (!RandomBytes(&byte, 1)) return {};
    if (byte < kFairLimit) code += kCodeAlphabet[byte % kAlphabetSize];
  }
  return code;
}

bool NewMatchSession(MatchSession& session) {
  // Built in a local copy so that the caller's session is left untouched when any draw fails.
  MatchSession fresh;
  fresh.sessionKey = RandomHex(32);
  // The seed's mask 0xFFFFFFFF makes the draw repeat until the low 32 bits are non-zero; the
  // identifier only needs to be non-zero somewhere.
  bool made = !fresh.sessionKey.empty() && NewNonZero(fresh.sessionId, ~0ull) &&
              NewNonZero(fresh.matchSeed, 0xFFFFFFFFull) && NewRelayToken(fresh.hostRelayToken) &&
              NewRelayToken(fresh.guestRelayToken);
  if (made) session = fresh;
  return made;
}

std::string MaskedCode(const std::string& code) {
  // Codes of two characters or fewer are shown whole; "AB12CD" becomes "AB****".
  if (code.size() <= 2) return code;
  return code.substr(0, 2) + std::string(code.size() - 2, '*');
}

}  // namespace ps4::server
