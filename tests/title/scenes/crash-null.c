/* A null write in guest code, right after a platform call, inside a named room: the crash
   report must name the write, address 0, the guest instruction, the last call and the room. */
#include "demo.h"

DEMO_SCENE("crash-null", run_crash_null);

static void run_crash_null(void) {
  ps_printf("Created room rCrashNull\n");
  ps_sceKernelUsleep(1);
  *(volatile uint32_t*)demo_opaque(0) = 0xC0FFEE;
  ps_printf("DEMO crash-null survived FAIL the null write returned\n");
}
