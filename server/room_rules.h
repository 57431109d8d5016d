// What the clock and the players do to a room, shared by every store and by the handlers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/room_store.h"

namespace ps4::server {

// A closed room and a kicked guest's token keep answering this long before they are forgotten.
inline constexpr uint64_t kLingerMs = 60000;

// Waiting for a challenger: no guest yet and no match.
bool IsOpen(const Room& room);
// The role whose token this is (compared in constant time); None for any other text.
Role RoleOf(const Room& room, const std::string& token);
bool IsKickedToken(const Room& room, const std::string& token, uint64_t nowMs);

// A player unheard of for playerTimeoutMs is gone: the host's room closes, the guest's seat
// frees. A kick ends after its linger.
void ApplyClock(Room& room, uint64_t nowMs, uint64_t playerTimeoutMs);
// Closed for the whole linger: the room answers 404 from now on.
bool HasEnded(const Room& room, uint64_t nowMs);

void CloseRoom(Room& room, uint64_t nowMs);
// Frees the guest's seat. A match in progress stays a match (the host sees the guest gone);
// a room that never started waits for the next challenger.
void RemoveGuest(Room& room);

// Cryptographic random bytes as lower-case hex; empty when the generator fails.
std::string RandomHex(size_t bytes);
// Six of A-Z0-9 from the cryptographic generator; empty when it fails.
std::string RandomRoomCode();
// Fills a fresh session: identifier and seed (low 32 bits) non-zero, a 64-digit key and two
// relay tokens that can never be mistaken for a sealed packet or for the zero token. False when
// the generator fails.
bool NewMatchSession(MatchSession& session);
// A code as the log shows it: the first two characters, the rest starred.
std::string MaskedCode(const std::string& code);

}  // namespace ps4::server
