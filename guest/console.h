// The guest console: what the title prints goes to the log unchanged and is scanned for its events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ps4 {

void guestConsoleWrite(const char* text, size_t length);

std::string currentRoom();
void SetCurrentRoom(const std::string& room);
// The current room as a NUL-terminated copy in a fixed buffer, for the crash handler (no locks).
const char* CrashSafeRoomName();

// Lobby texts the title printed ask for the overlay's online screen: one pending request per
// write. Takes one; false when none is pending.
bool TakeOnlineScreenRequest();

// The seed both peers of an online match agreed on; 0 until one is set.
uint32_t matchSeed();
// Seeds the match: the main random stream, the title's own random state and the exchange flag.
void setMatchSeed(uint32_t seed);
// A reset forgets the match: the next boot is an ordinary one unless a seed is set again.
void ClearMatchSeed();

}  // namespace ps4
