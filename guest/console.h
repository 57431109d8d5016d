// The guest console: what the title prints goes to the log unchanged and is scanned for its events.
#pragma once

#include <cstddef>
#include <string>

namespace ps4 {

void guestConsoleWrite(const char* text, size_t length);

std::string currentRoom();
void SetCurrentRoom(const std::string& room);
// The current room as a NUL-terminated copy in a fixed buffer, for the crash handler (no locks).
const char* CrashSafeRoomName();

}  // namespace ps4
