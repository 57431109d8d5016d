/* A null write on a guest worker that never made a platform call of its own, while the main
   thread waits for it: the report is the worker's, with no last slot. */
#include "demo.h"

DEMO_SCENE("crash-worker", run_crash_worker);

static void* fault_without_calls(void* argument) {
  *(volatile uint64_t*)demo_opaque((uint64_t)(uintptr_t)argument) = 1;
  return 0;
}

static void run_crash_worker(void) {
  ps_handle worker = 0;
  int32_t created = ps_scePthreadCreate(&worker, 0, fault_without_calls, 0, "crash-worker");
  DEMO_EXPECT_EQ("create", created, 0);
  ps_scePthreadJoin(worker, 0);
  ps_printf("DEMO crash-worker survived FAIL the worker's null write returned\n");
}
