/* Not a scene: a routine for the runtime's --call option, which calls it on its own after
   loading. Its result shows that the call ran and that its import reached the handler. */
#include "demo.h"

__attribute__((used, noinline)) uint64_t demo_call_probe(void) {
  return ps_strlen("quelmar") * 0x101;
}
