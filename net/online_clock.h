// The online clock: monotonic microseconds, for request timing, pings and match pacing; and
// real-time microseconds where a value must keep rising across processes.
#pragma once

#include <cstdint>

namespace ps4::net {

uint64_t OnlineMicros();
uint64_t RealtimeMicros();

}  // namespace ps4::net
