// Verbose GPU diagnostics (QUELMAR_VERBOSE): reports of the first submits, a change hash of the
// command buffers, per-frame reports, a dump of the first frame's draws and the slot-call
// statistics, each called at its step of the submit. Text goes to the console; files go under
// "work/" relative to the working directory, which the dumps never create (a file that cannot be
// opened is skipped). Every guest read is tested for readability first.
#pragma once

#include <cstdint>
#include <span>

#include "gpu/pm4.h"

namespace ps4 {

// The submit call's arguments as the report prints them; the arrays are guest pointers.
struct SubmitArguments {
  uint64_t submit = 0;
  uint32_t count = 0;
  uint64_t addresses = 0;
  uint64_t sizes = 0;
  uint64_t videoHandle = 0;
  uint32_t displayIndex = 0;
  int32_t flipMode = 0;
  int64_t flipArgument = 0;
};

// Submits 1 to 3: the call, its command buffers, the title's shader objects and context.
void ReportSubmit(const SubmitArguments& arguments);
// Every submit: a line when the bytes of the collected buffers changed (at most 60 lines).
void ReportDrawBufferChange(uint64_t submit, std::span<const Pm4Buffer> buffers);
// Every submit, by submit number: summaries, the last indexed draw, the world hash, probes.
void ReportFrame(uint64_t submit, const CommandProcessor& processor);
// The first submit: counts, each draw's registers to "work/draw<i>_regs.txt" and its shader
// addresses.
void DumpFirstFrame(const CommandProcessor& processor);
// Every 300th submit: the busiest slots of the period.
void ReportSlotStatistics();
// A command buffer: its first dwords, a file of all of them and every WRITE_DATA packet in it.
void DumpCommandBuffer(uint64_t address, uint32_t bytes, const char* tag);

// Guest reset: the next submit is a first submit again.
void ResetDiagnostics();

}  // namespace ps4
