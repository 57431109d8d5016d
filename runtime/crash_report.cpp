/*
 * Turns a filled CrashReport into fixed-format text and collects return addresses by following a
 * frame-pointer chain. FormatCrashReport clears the text, then writes the title, code, optional
 * access, guest, frame/room and stack lines in that order, each ending in a newline. The guest and
 * stack lines print addresses as offsets from imageBase.
 */
#include "runtime/crash_report.h"

#include <cstring>

#include "runtime/crash_maps.h"

namespace ps4 {
namespace {

// Offsets against the image base wrap like the 64-bit subtraction they are.
void AppendOffset(CrashText& text, uint64_t address, uint64_t base) {
  AppendText(text, "+0x");
  // For example, address 0x1000 against base 0x2000 prints +0xfffffffffffff000.
  AppendHex(text, address - base);
}

void AppendCodeLine(const CrashReport& report, CrashText& text) {
  AppendText(text, "Code: 0x");
  AppendHex(text, report.code);
  AppendText(text, " at ");
  AppendHexPadded(text, report.exceptionAddress);
  AppendText(text, " (");
  AppendText(text, report.moduleName);
  AppendOffset(text, report.exceptionAddress, report.moduleBase);
  AppendText(text, ")\n");
}

void AppendAccessLine(const CrashReport& report, CrashText& text) {
  if (!report.hasAccess) return;
  AppendText(text, "Access: ");
  AppendText(text, report.accessIsWrite ? "WRITE" : "READ");
  AppendText(text, " at 0x");
  AppendHex(text, report.accessAddress);
  AppendText(text, "\n");
}

void AppendGuestLine(const CrashReport& report, CrashText& text) {
  AppendText(text, "Guest RIP offset: ");
  AppendOffset(text, report.instructionPointer, report.imageBase);
  AppendText(text, " | Last HLE slot: ");
  AppendDecimal(text, report.lastSlot);
  AppendText(text, " (");
  AppendText(text, report.slotName);
  AppendText(text, ") from ");
  AppendOffset(text, report.lastReturnAddress, report.imageBase);
  AppendText(text, "\n");
}

void AppendStackLine(const CrashReport& report, CrashText& text) {
  AppendText(text, "Stack:");
  // A stackCount above kMaxStackEntries is clamped, so the array is never read past its end.
  for (size_t i = 0; i < report.stackCount && i < kMaxStackEntries; ++i) {
    AppendText(text, " ");
    AppendOffset(text, report.stack[i], report.imageBase);
  }
  AppendText(text, "\n");
}

}  // namespace

void FormatCrashReport(const CrashReport& report, CrashText& text) {
  ClearText(text);
  AppendText(text, "Quelmar Fatal Exception Report\n");
  AppendCodeLine(report, text);
  AppendAccessLine(report, text);
  AppendGuestLine(report, text);
  AppendText(text, "Frame: ");
  AppendDecimal(text, report.frame);
  AppendText(text, " | Room: ");
  AppendText(text, report.room);
  AppendText(text, "\n");
  AppendStackLine(report, text);
}

size_t WalkFramePointers(std::string_view maps, uint64_t framePointer, uint64_t* returnAddresses,
                         size_t capacity) {
  size_t count = 0;
  while (count < capacity && isRangeInOneReadableRegion(maps, framePointer, 16)) {
    uint64_t record[2];
    // memcpy reads both words without assuming the frame pointer is aligned for uint64_t.
    memcpy(record, reinterpret_cast<const void*>(framePointer), sizeof record);
    returnAddresses[count++] = record[1];
    // The return address is stored before the next link is checked, so the last frame still yields
    // its entry. Going on only when the next frame lies strictly higher keeps a looping chain from
    // repeating.
    if (record[0] <= framePointer) break;
    framePointer = record[0];
  }
  return count;
}

}  // namespace ps4
