/* An integer division by zero in guest code: reported, and the process still ends with the
   one crash exit status. */
#include "demo.h"

DEMO_SCENE("crash-div", run_crash_div);

static void run_crash_div(void) {
  ps_sceKernelUsleep(1);
  uint64_t quotient = demo_opaque(7) / demo_opaque(0);
  ps_printf("DEMO crash-div survived FAIL quotient %llu\n", (unsigned long long)quotient);
}
