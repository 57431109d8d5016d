#include "guest/console.h"

#include "runtime/log.h"

namespace ps4 {

void guestConsoleWrite(const char* text, size_t length) { logRaw(text, length); }
std::string currentRoom() { return "boot"; }
void SetCurrentRoom(const std::string&) {}
const char* CrashSafeRoomName() { return "boot"; }

}  // namespace ps4
