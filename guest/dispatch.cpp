#include "guest/dispatch.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <string>

#include "guest/entry.h"
#include "guest/lifecycle.h"
#include "guest/loader.h"
#include "guest/slot_table.h"
#include "runtime/log.h"
#include "runtime/options.h"

namespace ps4 {
namespace {

// Initial-exec keeps the per-call access to a single segment-relative load; constant
// initialisation keeps it free of a first-use guard.
thread_local constinit GuestCallState t_callState [[gnu::tls_model("initial-exec")]];

std::once_flag g_knobsOnce;
RuntimeKnobs g_knobs;

std::once_flag g_startOnce;
std::atomic<bool> g_started{false};
std::atomic<GuestCallState*> g_mainCallState{nullptr};
const SlotHandler* g_handlers = nullptr;

std::array<std::atomic<uint64_t>, kSlotTableSize> g_callCounts{};
std::array<std::atomic<bool>, kSlotTableSize> g_reportedUnimplemented{};
std::atomic<uint64_t> g_traceCounter{0};

uint64_t EnvironmentNumber(const char* name) {
  const char* value = getenv(name);
  return value ? ParseUnsigned(value) : 0;
}

bool EnvironmentSwitch(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}

void ReadRuntimeKnobs() {
  g_knobs.traceLimit = EnvironmentNumber("QUELMAR_IMPORT_LIMIT");
  g_knobs.traceFromFrame = EnvironmentNumber("QUELMAR_TRACE_FROM");
  g_knobs.verbose = EnvironmentSwitch("QUELMAR_VERBOSE");
  g_knobs.uncapped = EnvironmentSwitch("QUELMAR_UNCAPPED");
  g_knobs.maxFrames = EnvironmentNumber("QUELMAR_MAX_FRAMES");
  g_knobs.qaUnfocused = EnvironmentSwitch("QUELMAR_QA_UNFOCUSED");
  ReadTestResetSwitch();
}

// The first guest call comes from the thread that runs the guest fiber.
[[gnu::noinline, gnu::cold]] void StartDispatching() {
  std::call_once(g_startOnce, [] {
    runtimeKnobs();
    g_handlers = SlotHandlerTable();
    g_mainCallState.store(&t_callState, std::memory_order_release);
  });
  g_started.store(true, std::memory_order_release);
}

// A thread holding a guest mutex keeps going, so that whoever waits on that mutex is not left
// stranded; it stops at its first call after releasing it.
[[gnu::noinline, gnu::cold]] void StopCheck(GuestCallState& state) {
  if (state.heldMutexes != 0) return;
  if (&state != g_mainCallState.load(std::memory_order_relaxed)) {
    if (state.workerExit != nullptr) siglongjmp(*state.workerExit, 1);
    return;
  }
  if (isGuestResetRequested() && isGuestFiberActive()) ParkGuestFiber();
}

uint64_t ImageOffset(uint64_t address) {
  return address - reinterpret_cast<uint64_t>(guestImageBase());
}

unsigned long long Hex(uint64_t value) {
  return static_cast<unsigned long long>(value);
}

[[gnu::noinline, gnu::cold]] void TraceCall(uint32_t slot, const GuestCall& call) {
  if (guestFrameNumber() < g_knobs.traceFromFrame) return;
  if (g_traceCounter.fetch_add(1, std::memory_order_relaxed) >= g_knobs.traceLimit) return;
  const char* name = slotName(slot);
  const uint64_t* gpr = call.frame->gpr;
  consolePrint(
      "  [hle %03u %-24s] ret=+0x%06llx  rdi=%016llx rsi=%016llx rdx=%016llx rcx=%016llx "
      "r8=%016llx r9=%016llx\n",
      slot, name ? name : "?", Hex(ImageOffset(call.returnAddress)), Hex(gpr[0]), Hex(gpr[1]),
      Hex(gpr[2]), Hex(gpr[3]), Hex(gpr[4]), Hex(gpr[5]));
}

[[gnu::noinline, gnu::cold]] uint64_t ReportUnimplemented(uint32_t slot, const GuestCall& call) {
  if (g_reportedUnimplemented[slot].exchange(true, std::memory_order_relaxed)) return 0;
  const char* name = slotName(slot);
  const uint64_t* gpr = call.frame->gpr;
  consolePrint("  [hle %3u] %s from +0x%06llx  rdi=%016llx rsi=%016llx rdx=%016llx rcx=%016llx\n",
               slot, name ? name : "unimplemented", Hex(ImageOffset(call.returnAddress)),
               Hex(gpr[0]), Hex(gpr[1]), Hex(gpr[2]), Hex(gpr[3]));
  consoleFlush();
  return 0;
}

// The counters are diagnostics: a lost update between threads is acceptable, a locked
// read-modify-write on every guest call is not.
void CountCall(uint32_t slot) {
  std::atomic<uint64_t>& counter = g_callCounts[slot];
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Everything a guest call does once it may proceed. Nothing with a destructor may live on the
// guest stack before this point: a stopped worker leaves through siglongjmp and a parked guest
// never comes back.
inline uint64_t CallHandler(uint32_t slot, GuestRegisterFrame* frame, uint64_t returnAddress,
                            const uint64_t* stackArgs) {
  GuestCallState& state = t_callState;
  state.lastSlot.store(slot, std::memory_order_relaxed);
  state.lastReturnAddress.store(returnAddress, std::memory_order_relaxed);
  const GuestCall call{frame, returnAddress, stackArgs};
  if (slot < kSlotTableSize) CountCall(slot);
  if (g_knobs.traceLimit != 0) TraceCall(slot, call);
  if (slot >= kSlotTableSize) return 0;
  SlotHandler handler = g_handlers[slot];
  if (handler == nullptr) return ReportUnimplemented(slot, call);
  return handler(call);
}

// The first call of the process, and every call while a stop is pending.
[[gnu::noinline, gnu::cold]] uint64_t DispatchWithChecks(uint32_t slot, GuestRegisterFrame* frame,
                                                         uint64_t returnAddress,
                                                         const uint64_t* stackArgs) {
  if (!g_started.load(std::memory_order_acquire)) StartDispatching();
  if (isGuestStopPending()) StopCheck(t_callState);
  return CallHandler(slot, frame, returnAddress, stackArgs);
}

}  // namespace

const RuntimeKnobs& runtimeKnobs() {
  std::call_once(g_knobsOnce, ReadRuntimeKnobs);
  return g_knobs;
}

GuestCallState& currentGuestCallState() {
  return t_callState;
}

GuestCallState* mainGuestCallState() {
  return g_mainCallState.load(std::memory_order_acquire);
}

bool isMainGuestThread() {
  return &t_callState == g_mainCallState.load(std::memory_order_relaxed);
}

LastGuestCall lastGuestCall(const GuestCallState& state) {
  return {state.lastSlot.load(std::memory_order_relaxed),
          state.lastReturnAddress.load(std::memory_order_relaxed)};
}

extern "C" uint64_t dispatchGuestCall(uint32_t slot, GuestRegisterFrame* frame,
                                      uint64_t returnAddress, const uint64_t* stackArgs) noexcept {
  if (!g_started.load(std::memory_order_acquire) || isGuestStopPending()) [[unlikely]] {
    return DispatchWithChecks(slot, frame, returnAddress, stackArgs);
  }
  return CallHandler(slot, frame, returnAddress, stackArgs);
}

// Guest code follows the host's own calling convention here, so the bridge is a plain call.
uint64_t callGuest(uint64_t function, uint64_t argument1, uint64_t argument2) {
  auto* target = reinterpret_cast<uint64_t (*)(uint64_t, uint64_t)>(function);
  return target(argument1, argument2);
}

uint64_t callCount(uint32_t slot) {
  return slot < kSlotTableSize ? g_callCounts[slot].load(std::memory_order_relaxed) : 0;
}

void resetCallCounts() {
  for (std::atomic<uint64_t>& counter : g_callCounts) counter.store(0, std::memory_order_relaxed);
}

}  // namespace ps4
