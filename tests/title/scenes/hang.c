/* Spins in guest code forever after one platform call, for the watchdog to find. */
#include "demo.h"

DEMO_SCENE("hang", run_hang);

static void run_hang(void) {
  ps_sceKernelUsleep(1);
  for (;;) demo_opaque(0);
}
