/* Frame pacing: the runtime holds every submit to the flip rate's period, whatever the load, and
   restarts its schedule after a stall instead of running the missed frames at once. Only lower
   bounds are checked: a loaded machine may run slower, never faster. */
#include "demo.h"
#include "pm4.h"

DEMO_SCENE("pace", run_pace);

enum {
  kPeriod60 = 16667,
  kPeriod30 = 33333,
  kPeriod20 = 50000,
  kStallMicros = 2000000,
};

static void submit_frames(int frames) {
  for (int i = 0; i < frames; i++) demo_submit(0, 0, 0, i);
}

/* Reads the guest clock around the frames; returns the microseconds they took. */
static uint64_t timed_frames(int frames) {
  uint64_t start = ps_sceKernelGetProcessTime();
  submit_frames(frames);
  return ps_sceKernelGetProcessTime() - start;
}

static void check_flip_rates(void) {
  uint64_t start = ps_sceKernelGetProcessTime();
  submit_frames(60);
  ps_sceVideoOutSetFlipRate(1, 1);
  submit_frames(30);
  ps_sceVideoOutSetFlipRate(1, 2);
  submit_frames(20);
  uint64_t took = ps_sceKernelGetProcessTime() - start;
  uint64_t least = 60ull * kPeriod60 + 30ull * kPeriod30 + 20ull * kPeriod20;
  DEMO_EXPECT("flip-rates", took >= least, "took %llu us, want at least %llu",
              (unsigned long long)took, (unsigned long long)least);
}

/* After the stall the schedule starts again from now: the next frames keep their period. */
static void check_stall_restarts(void) {
  ps_sceVideoOutSetFlipRate(1, 60);
  ps_sceKernelUsleep(kStallMicros);
  uint64_t took = timed_frames(30);
  uint64_t least = 30ull * kPeriod60;
  DEMO_EXPECT("after-stall", took >= least, "took %llu us, want at least %llu",
              (unsigned long long)took, (unsigned long long)least);
}

static void run_pace(void) {
  static uint32_t open_parameters[8];
  DEMO_EXPECT_EQ("open", ps_sceVideoOutOpen(255, 0, 0, open_parameters), 1);
  check_flip_rates();
  check_stall_restarts();
}
