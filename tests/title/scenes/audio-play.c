/* One stereo float port streaming from a worker: 100 grains of known steps, then a looping ramp
   voice rendered by NGS2. Every grain's expected 16-bit frames go to a file first, so a capture
   of the device can be compared with it; the main thread submits a frame per grain gone out. */
#include "pm4.h"
#include "scenes/audio_voices.h"

DEMO_SCENE("audio-play", run_audio_play);

enum {
  kGrain = 512,
  kRate = 48000,
  kSteps = 100,
  kRampRate = 24000,
  kRampFrames = 480,
};

static int32_t g_port;
static ps_FILE* g_expected;
static uint64_t g_grains_out;
static int16_t g_ramp[kRampFrames];
static float g_grain[2 * kGrain];

static void output_grain(void) {
  int16_t frames[2 * kGrain];
  for (int i = 0; i < 2 * kGrain; i++) {
    float sample = g_grain[i] > 1.0f ? 1.0f : g_grain[i] < -1.0f ? -1.0f : g_grain[i];
    frames[i] = (int16_t)(sample * 32767.0f);
  }
  ps_fwrite(frames, sizeof frames[0], 2 * kGrain, g_expected);
  demo_audio_output(g_port, g_grain);
  __atomic_add_fetch(&g_grains_out, 1, __ATOMIC_SEQ_CST);
}

static void* stream(void* argument) {
  for (int k = 0; k < kSteps; k++) {
    float level = (float)((k + 1) * 64) / 32768.0f;
    for (int i = 0; i < kGrain; i++) {
      g_grain[2 * i] = level;
      g_grain[2 * i + 1] = -level;
    }
    output_grain();
  }
  ps_handle system = demo_ngs2_system(kGrain, kRate);
  ps_handle voice = demo_ngs2_voice(demo_ngs2_rack(system, kSamplerRack, 1), 0);
  struct ngs2_block block = {0, sizeof g_ramp, -1, 0, 0, 0, 0};
  demo_voice_play(voice, kWaveformPcm16, 1, kRampRate, 0, g_ramp, &block);
  for (;;) {
    demo_render_stereo(system, g_grain, kGrain);
    output_grain();
  }
  return argument;
}

/* Nothing to draw: a frame is only the frame boundary, one per grain gone out. */
static void submit_after_grain(void) {
  while (__atomic_load_n(&g_grains_out, __ATOMIC_SEQ_CST) <= demo_submit_count()) {
    ps_sceKernelUsleep(1000);
  }
  demo_submit(0, 0, 0, 0);
}

void demo_audio_play(int32_t port) {
  g_port = port;
  /* Never zero, so that no frame of the ramp looks like the silence a capture drops. */
  for (int i = 0; i < kRampFrames; i++) g_ramp[i] = (int16_t)(1000 + 40 * i);
  g_expected = ps_fopen("/savedata0/audio-expected.raw", "wb");
  DEMO_EXPECT("expected-file", g_expected != 0, "cannot write the expected samples");
  ps_handle worker = 0;
  ps_scePthreadCreate(&worker, 0, stream, 0, "audio-stream");
  demo_loop_frames(submit_after_grain);
}

static void run_audio_play(void) {
  int32_t port = ps_sceAudioOutOpen(0, 0, 0, kGrain, kRate, kAudioFormatStereoFloat);
  DEMO_EXPECT("open", port >= 1, "port %d", port);
  demo_audio_play(port);
}
