// The guest clock, the one time base the title sees, and the guest's sleeps.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "guest/threads.h"
#include "guest/threads_internal.h"
#include "input/exchange.h"

namespace ps4 {
namespace {

constexpr uint64_t kExchangedFrameMicros = 16667;
constexpr uint64_t kExchangedClockStart = 1000000;

std::atomic<uint64_t> g_pausedMicros{0};

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Sleeps up to the threshold still sleep one millisecond, the host timer's resolution.
uint32_t MillisecondsToSleep(uint32_t micros, uint32_t roundUpToOneAtOrBelow) {
  if (micros == 0) return 0;
  return micros <= roundUpToOneAtOrBelow ? 1 : micros / 1000;
}

}  // namespace

uint32_t UsleepMilliseconds(uint32_t micros) {
  return MillisecondsToSleep(micros, 999);
}
uint32_t KernelUsleepMilliseconds(uint32_t micros) {
  return MillisecondsToSleep(micros, 2000);
}

uint64_t RuntimeMonotonicMicros() {
  static const auto epoch = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::now() - epoch;
  return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
}

void AddGuestPausedMicros(uint64_t micros) {
  g_pausedMicros.fetch_add(micros);
}
void ResetGuestPausedMicros() {
  g_pausedMicros.store(0);
}

// In a lockstep match the main guest thread's time is the exchanged frame count, so both peers'
// titles see identical clocks; workers never feed the simulation and keep host time.
uint64_t guestClockMicros() {
  bool mainThread = isMainGuestThread();
  if (mainThread && isExchangeSucceeded()) {
    return exchangeFrameNumber() * kExchangedFrameMicros + kExchangedClockStart;
  }
  uint64_t now = RuntimeMonotonicMicros();
  if (mainThread) now -= std::min(now, g_pausedMicros.load());
  return now;
}

uint64_t HandleUsleep(const GuestCall& call) {
  SleepMilliseconds(UsleepMilliseconds(ArgU32(call, 1)));
  return 0;
}

uint64_t HandleKernelUsleep(const GuestCall& call) {
  SleepMilliseconds(KernelUsleepMilliseconds(ArgU32(call, 1)));
  return 0;
}

}  // namespace ps4
