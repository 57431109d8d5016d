/* NGS2 voices and audio output ports, each answer read back exactly: handles, state flags, a
   rack that is not a sampler, hand-made ADPCM, the bank's ATRAC9 voice and its frame info, the
   port limit and grain limits. Then the scene streams as audio-play does, until stopped. */
#include "scenes/audio_voices.h"

DEMO_SCENE("audio", run_audio);

enum {
  kGrain = 64,
  kRate = 48000,
  kAdpcmUnits = 2,
  /* Each ADPCM unit is 16 bytes: two header bytes and 14 bytes of two nibbles each, so 28 samples.
     Two units give 56. */
  kAdpcmSamples = 28 * kAdpcmUnits,
  /* The checks expect ports 1 to 15 to open and a sixteenth open to fail. */
  kPorts = 15,
  /* The bank's ATRAC9 entry: 48 kHz mono, superframes of one 128-byte frame of 256 samples. */
  kBankFrameBytes = 128,
  kBankFrameSamples = 256,
  /* This limits how many grains are rendered while waiting for an ATRAC9 voice to stop: 40 grains
     of 64 frames, so 2560 frames. */
  kMaxRenders = 40,
};

/* The ADPCM check expects each mono sample to appear on both channels scaled by this. */
static const float kHalfPower = 0.7071f;

/* Later checks use these, so check_handles must run first. */
static ps_handle g_system, g_rack;

/* The checks expect handles in creation order: system 256, rack 257, and index 3 of the four-voice
   rack at 261. */
static void check_handles(void) {
  g_system = demo_ngs2_system(kGrain, kRate);
  g_rack = demo_ngs2_rack(g_system, kSamplerRack, 4);
  DEMO_EXPECT_EQ("system-handle", g_system, 256);
  DEMO_EXPECT_EQ("rack-handle", g_rack, 257);
  DEMO_EXPECT_EQ("voice-handle", demo_ngs2_voice(g_rack, 3), 261);
}

static uint32_t flags_of(ps_handle voice) {
  /* This is a sentinel, so a call that leaves flags unwritten cannot read as 0, the idle answer. */
  uint32_t flags = 0xEEEE;
  ps_sceNgs2VoiceGetStateFlags(voice, &flags);
  return flags;
}

static void check_flags(void) {
  ps_handle voice = demo_ngs2_voice(g_rack, 0);
  DEMO_EXPECT_EQ("flags-idle", flags_of(voice), 0);
  demo_voice_event(voice, kVoicePlay);
  DEMO_EXPECT_EQ("flags-playing", flags_of(voice), 5);
  demo_voice_event(voice, kVoicePause);
  DEMO_EXPECT_EQ("flags-paused", flags_of(voice), 37);
  /* Resume is sent only on the way to the kill, and no flags are checked between the two. */
  demo_voice_event(voice, kVoiceResume);
  demo_voice_event(voice, kVoiceKill);
  DEMO_EXPECT_EQ("flags-killed", flags_of(voice), 0);
}

static int16_t g_pcm[1024];
/* This holds one grain of interleaved stereo: 2 × 64 floats. */
static float g_out[2 * kGrain];

static bool all_zero(const float* samples, int count) {
  for (int i = 0; i < count; i++) {
    if (samples[i] != 0.0f) return false;
  }
  return true;
}

/* Rack id 0x2000 is not kSamplerRack. The check expects its voice to report the same playing flags
   as a sampler voice, 5, and still render only zeros. */
static void check_other_rack_silent(void) {
  ps_handle rack = demo_ngs2_rack(g_system, 0x2000, 1);
  ps_handle voice = demo_ngs2_voice(rack, 0);
  for (int i = 0; i < 1024; i++) g_pcm[i] = 12000;
  struct ngs2_block block = {0, sizeof g_pcm, 0, 0, 0, 0, 0};
  demo_voice_play(voice, kWaveformPcm16, 1, kRate, 0, g_pcm, &block);
  demo_render_stereo(g_system, g_out, kGrain);
  DEMO_EXPECT("other-rack-silent", all_zero(g_out, 2 * kGrain) && flags_of(voice) == 5, "flags %u",
              flags_of(voice));
  demo_voice_event(voice, kVoiceKill);
}

/* Unit 0: filter 0, shift 12, so each sample is its signed nibble. Unit 1: filter 1, shift 12,
   every nibble 1, so each sample is 1 + 60/64 of the one before. */
static uint8_t g_adpcm[16 * kAdpcmUnits];

/* In the first unit the nibbles repeat every 14 samples. The second unit follows the recurrence
   from sample 27, which is -2: sample 28 is 1 - 2 × 60/64 = -0.875, and sample 29 is 1 - 0.875 ×
   60/64 = 0.1796875. */
static void expected_adpcm(double* samples) {
  static const int8_t kNibbles[] = {1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2};
  for (int i = 0; i < 28; i++) samples[i] = kNibbles[i % 14];
  for (int i = 28; i < kAdpcmSamples; i++) samples[i] = 1 + samples[i - 1] * 60.0 / 64.0;
}

static void make_adpcm(void) {
  g_adpcm[0] = 0x0C;
  for (int i = 0; i < 14; i++) {
    /* Nibble values 1 to 14 are stored low nibble first, and 8 to 14 read back as -8 to -2. For
       example, i = 3 gives 7 and 8, so byte 0x87, which is samples 7 and -8, as kNibbles has them. */
    int low = (2 * i) % 14 + 1, high = (2 * i + 1) % 14 + 1;
    g_adpcm[2 + i] = (uint8_t)((low & 15) | ((high & 15) << 4));
  }
  g_adpcm[16] = 0x1C;
  /* Bytes 1 and 17 stay zero from static initialisation. */
  for (int i = 0; i < 14; i++) g_adpcm[18 + i] = 0x11;
}

static void check_adpcm(void) {
  make_adpcm();
  double expected[kAdpcmSamples];
  expected_adpcm(expected);
  ps_handle voice = demo_ngs2_voice(g_rack, 1);
  struct ngs2_block block = {0, sizeof g_adpcm, 0, 0, 0, 0, 0};
  /* The block's repeat is 0 (audio-play passes -1 to loop), so the voice is expected to stop after
     its 56 samples, inside this one 64-frame grain. */
  demo_voice_play(voice, kWaveformAdpcm, 1, kRate, 0, g_adpcm, &block);
  demo_render_stereo(g_system, g_out, kGrain);
  /* Stays -1 when every sample matches. The loop stops at the first mismatch. */
  int wrong = -1;
  for (int i = 0; i < kAdpcmSamples && wrong < 0; i++) {
    /* The expected value is built in double, then narrowed, and compared exactly with no
       tolerance. */
    float want = (float)expected[i] * (1.0f / 32768.0f) * kHalfPower;
    if (g_out[2 * i] != want || g_out[2 * i + 1] != want) wrong = i;
  }
  DEMO_EXPECT("adpcm-samples", wrong < 0, "sample %d is %d/1e6", wrong,
              wrong < 0 ? 0 : (int)(g_out[2 * wrong] * 1e6f));
  DEMO_EXPECT("adpcm-then-silence",
              all_zero(g_out + 2 * kAdpcmSamples, 2 * (kGrain - kAdpcmSamples)),
              "samples after the data");
  DEMO_EXPECT_EQ("adpcm-voice-ended", flags_of(voice), 0);
}

static uint32_t config_word(const struct demo_bank_sound* sound) {
  /* The payload opens with a little-endian config word. The ATRAC9 data starts after these 4
     bytes. */
  const uint8_t* c = sound->payload;
  return (uint32_t)c[0] | (uint32_t)c[1] << 8 | (uint32_t)c[2] << 16 | (uint32_t)c[3] << 24;
}

static uint32_t swapped(uint32_t word) {
  /* This reverses the byte order: 0x11223344 becomes 0x44332211. The checks expect both orders to
     give the same frame info and the same decoding. */
  return word >> 24 | (word >> 8 & 0xFF00) | (word << 8 & 0xFF0000) | word << 24;
}

static void check_frame_info(uint32_t config, const char* check) {
  uint32_t format[6] = {kWaveformAtrac9, 1, kRate, config, 0, 0};
  uint32_t bytes = 0, samples = 0, units = 0, delay = 0;
  int32_t result = ps_sceNgs2GetWaveformFrameInfo(format, &bytes, &samples, &units, &delay);
  /* The expected delay is one frame's samples, 256. */
  DEMO_EXPECT(check,
              result == 0 && bytes == kBankFrameBytes && samples == kBankFrameSamples &&
                  units == 1 && delay == kBankFrameSamples,
              "result %d: %u bytes %u samples %u units %u delay", result, bytes, samples, units,
              delay);
}

static void check_atrac9_voice(ps_handle voice, uint32_t config,
                               const struct demo_bank_sound* sound, const char* check) {
  /* Integer division drops a partial trailing frame. For example, 644 payload bytes give 5
     superframes, so 1280 decoded samples and 640 consumed bytes are expected. */
  uint32_t superframes = (sound->bytes - 4) / kBankFrameBytes;
  /* User value 0x5A is expected back as state.user_data. */
  struct ngs2_block block = {0, sound->bytes - 4, 0, 0, 0, 0, 0x5A};
  demo_voice_play(voice, kWaveformAtrac9, 1, kRate, config, sound->payload + 4, &block);
  for (int i = 0; i < kMaxRenders && flags_of(voice) != 0; i++) {
    demo_render_stereo(g_system, g_out, kGrain);
  }
  struct ngs2_voice_state state;
  ps_sceNgs2VoiceGetState(voice, &state, sizeof state);
  DEMO_EXPECT(check,
              state.flags == 0 && state.decoded_samples == superframes * kBankFrameSamples &&
                  state.consumed_bytes == superframes * kBankFrameBytes && state.user_data == 0x5A,
              "flags %u decoded %llu consumed %llu of %u superframes", state.flags,
              (unsigned long long)state.decoded_samples, (unsigned long long)state.consumed_bytes,
              superframes);
}

static void check_atrac9(void) {
  struct demo_bank_sound sound;
  /* An entry must hold more than the 4-byte config word to be used. */
  bool found = demo_bank_find("atrac9", kBankFormatAtrac9, &sound) && sound.bytes > 4;
  DEMO_EXPECT("atrac9-bank-entry", found, "no ATRAC9 entry in audio.bnk");
  if (!found) return;
  uint32_t config = config_word(&sound);
  check_frame_info(config, "atrac9-frame-info");
  check_frame_info(swapped(config), "atrac9-frame-info-swapped");
  /* Voices 2 and 3 are separate, so the swapped-word run starts on a voice that has not played. */
  check_atrac9_voice(demo_ngs2_voice(g_rack, 2), config, &sound, "atrac9-voice");
  check_atrac9_voice(demo_ngs2_voice(g_rack, 3), swapped(config), &sound, "atrac9-voice-swapped");
}

/* This stays zero, so the port checks output silence. */
static float g_port_samples[2 * 512];

static int32_t output_to(int32_t port) {
  return demo_audio_output(port, g_port_samples);
}

/* Returns the first port: stereo float, grain 512, the one the stream plays on. */
static int32_t check_ports(void) {
  DEMO_EXPECT_EQ("audio-out-init", ps_sceAudioOutInit(), 0);
  int32_t first = ps_sceAudioOutOpen(0, 0, 0, 512, kRate, kAudioFormatStereoFloat);
  int32_t small = ps_sceAudioOutOpen(0, 0, 0, 32, kRate, kAudioFormatStereoFloat);
  int32_t large = ps_sceAudioOutOpen(0, 0, 0, 8192, kRate, kAudioFormatStereoFloat);
  int32_t last = large;
  /* Ports 4 to 15 are opened with rate and format 0. Twelve opens after the first three should end
     on port 15. */
  for (int i = 3; i < kPorts; i++) last = ps_sceAudioOutOpen(0, 0, 0, 256, 0, 0);
  DEMO_EXPECT("fifteen-ports", first == 1 && small == 2 && large == 3 && last == kPorts,
              "ports %d %d %d .. %d", first, small, large, last);
  DEMO_EXPECT_EQ("sixteenth-open", ps_sceAudioOutOpen(0, 0, 0, 512, kRate, 0), -1);
  DEMO_EXPECT_EQ("grain-32", output_to(small), 512);
  DEMO_EXPECT_EQ("grain-8192", output_to(large), 512);
  /* The negative volume and the unopened port 16 test whether the call rejects a bad argument:
     only the unused port is expected to fail. */
  int32_t volumes[2] = {65536, -5};
  DEMO_EXPECT_EQ("set-volume", ps_sceAudioOutSetVolume(small, 3, volumes), 0);
  DEMO_EXPECT_EQ("set-volume-unused", ps_sceAudioOutSetVolume(16, 3, volumes), -1);
  return first;
}

static void run_audio(void) {
  check_handles();
  check_flags();
  check_other_rack_silent();
  check_adpcm();
  check_atrac9();
  /* check_ports runs last because demo_audio_play never returns. */
  demo_audio_play(check_ports());
}
