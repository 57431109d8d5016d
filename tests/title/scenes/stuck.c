/* A title thread that never makes another platform call: neither a reset nor the shutdown can
   stop it, and what the title wrote must still reach the disk. */
#include "demo.h"
#include "pm4.h"

DEMO_SCENE("stuck", run_stuck);

static volatile uint64_t spins;
static uint32_t frame_buffer[16] __attribute__((aligned(256)));

static void* spin_forever(void* argument) {
  for (;;) spins = spins + 1;
  return argument;
}

static void submit_frame(void) {
  struct pm4_writer w;
  pm4_begin(&w, frame_buffer);
  pm4_draw_auto(&w, 3);
  demo_submit_one(&w, 0);
}

static void run_stuck(void) {
  ps_FILE* file = ps_fopen("/savedata0/stuck.txt", "wb");
  DEMO_EXPECT("open", file != 0, "cannot create stuck.txt");
  if (file) ps_fwrite("persist-me", 1, 10, file);
  ps_handle worker = 0;
  ps_scePthreadCreate(&worker, 0, spin_forever, 0, "spinner");
  while (spins == 0) ps_usleep(1000);
  demo_loop_frames(submit_frame);
}
