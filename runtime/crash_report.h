// The crash report's facts and its text, built without allocating so a signal handler can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/crash_text.h"

namespace ps4 {

constexpr size_t kMaxStackEntries = 20;

struct CrashReport {
  uint32_t code = 0;
  uint64_t exceptionAddress = 0;  // the faulting instruction
  std::string_view moduleName;    // "?" outside every loaded module
  uint64_t moduleBase = 0;
  bool hasAccess = false;  // the access line is there for access violations only
  bool accessIsWrite = false;
  uint64_t accessAddress = 0;
  uint64_t imageBase = 0;
  uint64_t instructionPointer = 0;
  uint32_t lastSlot = 0;
  std::string_view slotName;  // "?" when the slot has none
  uint64_t lastReturnAddress = 0;
  uint64_t frame = 0;
  std::string_view room;
  uint64_t stack[kMaxStackEntries] = {};
  size_t stackCount = 0;
};

void FormatCrashReport(const CrashReport& report, CrashText& text);

// Follows the frame-pointer chain from framePointer: each record {next frame, return address} is
// read only when its 16 bytes lie in one readable region of maps. Returns the entries stored.
size_t WalkFramePointers(std::string_view maps, uint64_t framePointer, uint64_t* returnAddresses,
                         size_t capacity);

}  // namespace ps4
