// The submit of each frame: walks the title's command buffers and is the runtime's frame
// boundary, where the frame is shown, the simulation paced and the process ends on quit.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "gpu/diagnostics.h"
#include "config/settings.h"
#include "gpu/gnm.h"
#include "gpu/gnm_internal.h"
#include "gpu/pacing.h"
#include "gpu/pm4.h"
#include "gpu/renderer.h"
#include "gpu/visual_effects.h"
#include "gpu/window.h"
#include "guest/console.h"
#include "guest/lifecycle.h"
#include "guest/memory.h"
#include "input/test_input.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint64_t kStatusLineInterval = 300;
// The online match's frame-time correction joins the deadline here; outside a match it is 0.
constexpr int64_t kNoFrameCorrection = 0;

MixerStatistics NoMixer() {
  return {};
}

MixerStatistics (*g_mixerStatistics)() = NoMixer;

// A stack argument the guest did not map reads as 0.
uint64_t StackArgOrZero(const GuestCall& call, int k) {
  const uint64_t* slot = call.stackArgs + k;
  return isGuestRangeReadable(slot, sizeof *slot) ? *slot : 0;
}

template <typename T>
T ReadArrayEntry(uint64_t array, uint32_t index) {
  const auto* entry = reinterpret_cast<const T*>(array) + index;
  return isGuestRangeReadable(entry, sizeof *entry) ? *entry : T{0};
}

// An address that is not mapped as given may be one the title stored shifted right by 8 bits.
uint64_t ResolveBufferAddress(uint64_t address) {
  if (isGuestRangeReadable(reinterpret_cast<const void*>(address), 4)) return address;
  uint64_t scaled = address << 8;
  if (isGuestRangeReadable(reinterpret_cast<const void*>(scaled), 4)) return scaled;
  return 0;
}

// Only the draw command buffers are read; the constant buffers carry nothing the runtime needs.
uint32_t CollectDrawBuffers(const GuestCall& call, Pm4Buffer* buffers) {
  uint32_t count = std::min(ArgU32(call, 1), kMaxSubmittedBuffers);
  uint64_t addresses = ArgU64(call, 2), sizes = ArgU64(call, 3);
  for (uint32_t i = 0; i < count; ++i) {
    buffers[i] = {ResolveBufferAddress(ReadArrayEntry<uint64_t>(addresses, i)),
                  ReadArrayEntry<uint32_t>(sizes, i)};
  }
  return count;
}

void LogStatusLine(uint64_t frame, const CommandProcessor& processor) {
  MixerStatistics mixer = g_mixerStatistics();
  logMessage("INFO",
             "[gnm] frame %llu (room=%s): %zu draws, %llu writes, %u errors | [audio] mixed=%llu "
             "voices=%u peak=%.4f",
             static_cast<unsigned long long>(frame), currentRoom().c_str(), processor.draws.size(),
             static_cast<unsigned long long>(processor.memoryWrites), processor.errors,
             static_cast<unsigned long long>(mixer.framesMixed), mixer.voices,
             static_cast<double>(mixer.peak));
}

SubmitArguments VerboseSubmitArguments(const GuestCall& call, uint64_t frame) {
  return {frame,
          ArgU32(call, 1),
          ArgU64(call, 2),
          ArgU64(call, 3),
          ArgU64(call, 6),
          static_cast<uint32_t>(StackArgOrZero(call, 0)),
          static_cast<int32_t>(StackArgOrZero(call, 1)),
          static_cast<int64_t>(StackArgOrZero(call, 2))};
}

bool FrameLimitReached(uint64_t frame) {
  uint64_t limit = runtimeKnobs().maxFrames;
  return limit != 0 && frame >= limit;
}

[[noreturn]] void EndProcessAtFrameBoundary() {
  shutdownRuntime();
  fflush(stdout);
  _exit(0);
}

}  // namespace

void SetMixerStatisticsSource(MixerStatistics (*source)()) {
  g_mixerStatistics = source != nullptr ? source : NoMixer;
}

uint64_t HandleSubmitAndFlip(const GuestCall& call) {
  int64_t flipArgument = static_cast<int64_t>(StackArgOrZero(call, 2));
  uint64_t frame = guestFrameNumber() + 1;
  SetGuestFrameNumber(frame);
  bool verbose = runtimeKnobs().verbose;
  if (verbose) ReportSubmit(VerboseSubmitArguments(call, frame));

  Pm4Buffer buffers[kMaxSubmittedBuffers];
  uint32_t count = CollectDrawBuffers(call, buffers);
  if (verbose) ReportDrawBufferChange(frame, {buffers, count});

  CommandProcessor& processor = theCommandProcessor();
  WalkSubmittedBuffers(processor, GuestPm4Host(), {buffers, count});
  if (verbose) ReportFrame(frame, processor);

  if (verbose && frame == 1) {
    DumpFirstFrame(processor);
  } else if (frame % kStatusLineInterval == 0) {
    LogStatusLine(frame, processor);
    if (verbose) ReportSlotStatistics();
  }
  if (frame % kStatusLineInterval == 0) resetCallCounts();

  RecordFlip(flipArgument);
  bool paced = !runtimeKnobs().uncapped;
  if (paced) {
    AdvanceDeadline(simulationPacing(), HostPacing(), videoOutState().flipRate, kNoFrameCorrection);
  }
  ApplyVisualEffectSwitches();
  RenderFrame(mainWindow(), processor.draws);
  ApplyTestInput(frame);
  PumpWindowEvents();
  // The lobby tick runs with the overlay's frame here; until online play exists, the test switch
  // is what asks for a reset.
  RequestTestResetAt(frame);
  HoldWhilePaused(simulationPacing(), HostPacing());

  if (isQuitRequested() || FrameLimitReached(frame)) EndProcessAtFrameBoundary();
  if (paced && WaitForDeadline(simulationPacing(), HostPacing(), presentLimiter(),
                               LiveSettings().presentationFpsLimit) == DeadlineWait::kQuit) {
    EndProcessAtFrameBoundary();
  }
  return 0;
}

}  // namespace ps4
