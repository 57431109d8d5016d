// Everything the runtime relies on about the one title build it serves: fixed image offsets,
// address ranges that change handler behaviour, console event texts and room names.
#pragma once

#include <cstdint>

namespace ps4::title {

// Procedure linkage table: header at kPltStart (its jump at kPltHeaderJump), entries every
// kPltEntrySize bytes from kPltFirstEntry; entry order gives the slot numbers.
constexpr uint64_t kPltStart = 0x171BC0;
constexpr uint64_t kPltHeaderJump = 0x171BC6;
constexpr uint64_t kPltFirstEntry = 0x171BD0;
constexpr uint64_t kPltEntrySize = 16;

constexpr uint64_t kStackGuardPointer = 0x33DAC8;  // 8-byte pointer to the stack-guard canary
constexpr uint64_t kNativeRandomState = 0x1F0068;  // u32 state of the title's own generator

// Return addresses of the two rand() calls answered with the match seed.
constexpr uint64_t kMatchSeedRandCallA = 0x70C09;
constexpr uint64_t kMatchSeedRandCallB = 0x70D9C;

// Code below this offset: thread creation is ignored and condition waits return at once.
constexpr uint64_t kLegacyCodeLimit = 0xF0000;
// Code at or above this offset: sceUserServiceGetInitialUser fails.
constexpr uint64_t kInitialUserFailFrom = 0x88000;

constexpr uint64_t kEmptyRoutine = 0x4FA20;  // a single 0xC3 byte
constexpr uint64_t kRoomTransitionEffectPointer = 0x329C10;
constexpr uint64_t kScreenFlashEffectPointer = 0x329C90;
constexpr uint64_t kRoomTransitionEffectRoutine = 0x4FEC0;
constexpr uint64_t kScreenFlashEffectRoutine = 0x4FFB0;

constexpr uint64_t kObjectListHead = 0x3E2230;
constexpr uint64_t kHashedBytes = 0x3E22B0;  // 4 bytes
constexpr uint64_t kMatchStartValue = 0x3E3160;

// Read by verbose diagnostics only.
constexpr uint64_t kGnmContextPointer = 0x3A7908;
constexpr uint64_t kShaderPointerA = 0x3A1510;
constexpr uint64_t kShaderPointerB = 0x3A1518;
constexpr uint64_t kShaderPointerC = 0x3A1568;

// Console events the title prints.
constexpr const char kEventMatchStart[] = "match start";
constexpr const char kEventCreatedRoom[] = "Created room ";
constexpr const char kEventSteamCreateLobby[] = "SteamCreateLobby";
constexpr const char kEventSteamFindLobby[] = "SteamFindLobby";
constexpr const char kEventShowLobbies[] = "Created room rShowLobbies";

constexpr const char* kRoomNames[] = {"rMainMenu", "rLevelSelect", "rLogos", "rCastle",
                                      "rMines",    "rSky",         "rWilds", "rShowLobbies"};
constexpr const char kBootRoom[] = "boot";

}  // namespace ps4::title
