/*
 * Reads the monotonic or real-time clock through clock_gettime and folds it into whole
 * microseconds, dropping leftover nanoseconds.
 */
#include "net/online_clock.h"

#include <time.h>

namespace ps4::net {
namespace {

uint64_t ClockMicros(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

uint64_t OnlineMicros() {
  return ClockMicros(CLOCK_MONOTONIC);
}
uint64_t RealtimeMicros() {
  return ClockMicros(CLOCK_REALTIME);
}

}  // namespace ps4::net
