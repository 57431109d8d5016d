// The contract between import thunks, the dispatcher and every slot handler: the register frame
// a thunk builds on the guest stack, typed argument accessors, and the per-thread call state.
#pragma once

#include <setjmp.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace ps4 {

// Exactly the System V register save area: integer argument registers at bytes 0-47, vector
// argument registers at 48-175. The thunk writes it; the formatter walks it as a va_list would.
struct GuestRegisterFrame {
  uint64_t gpr[6];  // rdi, rsi, rdx, rcx, r8, r9
  uint8_t xmm[8][16];
};
static_assert(sizeof(GuestRegisterFrame) == 176);

// One guest call as a handler sees it.
struct GuestCall {
  GuestRegisterFrame* frame;
  uint64_t returnAddress;     // where the guest continues after the call
  const uint64_t* stackArgs;  // the first stack argument (the seventh integer argument)
};

// Integer argument n, counted from 1; the seventh and later come from the guest stack.
inline uint64_t ArgU64(const GuestCall& call, int n) {
  return n <= 6 ? call.frame->gpr[n - 1] : call.stackArgs[n - 7];
}
inline uint32_t ArgU32(const GuestCall& call, int n) {
  return static_cast<uint32_t>(ArgU64(call, n));
}
inline int32_t ArgS32(const GuestCall& call, int n) {
  return static_cast<int32_t>(ArgU32(call, n));
}
inline int64_t ArgS64(const GuestCall& call, int n) {
  return static_cast<int64_t>(ArgU64(call, n));
}
template <typename T>
inline T* ArgPtr(const GuestCall& call, int n) {
  return reinterpret_cast<T*>(ArgU64(call, n));
}
// Stack argument k, counted from 0.
inline uint64_t StackArg(const GuestCall& call, int k) {
  return call.stackArgs[k];
}

// Floating-point argument k, counted from 1 (xmm0 is argument 1).
inline float ArgF32(const GuestCall& call, int k) {
  float value;
  memcpy(&value, call.frame->xmm[k - 1], sizeof value);
  return value;
}
inline double ArgF64(const GuestCall& call, int k) {
  double value;
  memcpy(&value, call.frame->xmm[k - 1], sizeof value);
  return value;
}

// Float and double results travel as their bit patterns; the thunk copies rax into xmm0.
inline uint64_t ReturnF32(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline uint64_t ReturnF64(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

using SlotHandler = uint64_t (*)(const GuestCall& call);

// One handler of a platform family, bound to its slot number.
struct SlotBinding {
  uint32_t slot;
  SlotHandler handler;
};

// A guest address range the readability test has already confirmed; [begin, end).
struct ProbeRange {
  uint64_t begin;
  uint64_t end;
};

constexpr uint32_t kNoSlot = 0xFFFFFFFF;
constexpr size_t kProbeCacheSize = 64;

// Per host thread that runs guest code.
struct GuestCallState {
  uint32_t heldMutexes = 0;
  // Read by the crash handler and the watchdog from other contexts, hence atomic.
  std::atomic<uint32_t> lastSlot{kNoSlot};
  std::atomic<uint64_t> lastReturnAddress{0};
  ProbeRange probeCache[kProbeCacheSize] = {};
  uint32_t randomState = 0;
  bool randomSeeded = false;
  // Set on guest worker threads: where a worker stopped inside a guest call returns to.
  sigjmp_buf* workerExit = nullptr;
};

GuestCallState& currentGuestCallState();
// The main guest thread's state (null before the first guest call), for the watchdog.
GuestCallState* mainGuestCallState();
bool isMainGuestThread();

struct LastGuestCall {
  uint32_t slot;
  uint64_t returnAddress;
};
LastGuestCall lastGuestCall(const GuestCallState& state);

extern "C" uint64_t dispatchGuestCall(uint32_t slot, GuestRegisterFrame* frame,
                                      uint64_t returnAddress, const uint64_t* stackArgs) noexcept;

// Calls a guest function with two integer arguments and returns its 64-bit result.
uint64_t callGuest(uint64_t function, uint64_t argument1, uint64_t argument2);

uint64_t callCount(uint32_t slot);
void resetCallCounts();

// Developer and test switches, read from the environment once, at the first guest call (or the
// first time another part asks for them, whichever comes first).
struct RuntimeKnobs {
  uint64_t traceLimit = 0;      // QUELMAR_IMPORT_LIMIT: call-trace lines to print; 0 = none
  uint64_t traceFromFrame = 0;  // QUELMAR_TRACE_FROM: first traced frame number
  bool verbose = false;         // QUELMAR_VERBOSE
  bool uncapped = false;        // QUELMAR_UNCAPPED: no frame pacing
  uint64_t maxFrames = 0;       // QUELMAR_MAX_FRAMES: frame limit; 0 = none
  bool qaUnfocused = false;     // QUELMAR_QA_UNFOCUSED: only the autopress scripts feed the pads
};
const RuntimeKnobs& runtimeKnobs();

}  // namespace ps4
