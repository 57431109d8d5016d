#include "server/short_turns.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace ps4::server {

void AskForShortTurns() {
  // The kernel's sched_attr in its first form; the C library has no wrapper for it.
  struct SchedulingAttributes {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtimeNs;
    uint64_t deadlineNs;
    uint64_t periodNs;
  } attributes{};
  constexpr uint64_t kTurnNs = 100 * 1000;
  if (syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0) return;
  if (attributes.policy != SCHED_OTHER) return;
  attributes.runtimeNs = kTurnNs;
  syscall(SYS_sched_setattr, 0, &attributes, 0);
}

}  // namespace ps4::server
