/* The game's sound: a worker thread of its own renders an NGS2 system (one sampler rack) into one
   stereo port, grain after grain; the port's wait holds it to real time. Music is the bank's two
   looping stereo voices; effects are queued by the main thread under a mutex. The worker reads
   nothing of the game and never calls rand, so sound can never change what the game does. */
#include "game.h"
#include "scenes/audio_voices.h"

enum {
  kGrain = 256,
  kRate = 48000,
  kMusicVoices = 2,
  kVoices = kMusicVoices + kSoundCount,
  kQueueSize = 16,
  kLoopForever = -1,
};

static const char* const kMusicNames[kMusicVoices] = {"melody", "bass"};
static const char* const kEffectNames[kSoundCount] = {"jump", "hit", "menu"};

static struct demo_bank_sound music[kMusicVoices];
static struct demo_bank_sound effects[kSoundCount];
static ps_handle queue_mutex;
static uint8_t queued[kQueueSize];
static uint32_t queued_count;
static bool audio_running;
static float grain[2 * kGrain];

void game_sound(enum game_sound sound) {
  if (!audio_running) return;
  ps_scePthreadMutexLock(&queue_mutex);
  if (queued_count < kQueueSize) queued[queued_count++] = (uint8_t)sound;
  ps_scePthreadMutexUnlock(&queue_mutex);
}

static uint32_t take_queued(uint8_t* sounds) {
  ps_scePthreadMutexLock(&queue_mutex);
  uint32_t count = queued_count;
  for (uint32_t i = 0; i < count; i++) sounds[i] = queued[i];
  queued_count = 0;
  ps_scePthreadMutexUnlock(&queue_mutex);
  return count;
}

/* A voice starts over: what it still held of its last sound is dropped first. */
static void play(ps_handle voice, const struct demo_bank_sound* sound, int32_t repeat) {
  struct ngs2_block block = {0, sound->bytes, repeat, 0, 0, 0, 0};
  demo_voice_event(voice, kVoiceKill);
  demo_voice_play(voice, kWaveformAdpcm, sound->channels, sound->rate, 0, sound->payload, &block);
}

static void* audio_worker(void* unused) {
  ps_handle system = demo_ngs2_system(kGrain, kRate);
  ps_handle rack = demo_ngs2_rack(system, kSamplerRack, kVoices);
  ps_handle voices[kVoices];
  for (uint32_t v = 0; v < kVoices; v++) voices[v] = demo_ngs2_voice(rack, v);
  int32_t port = ps_sceAudioOutOpen(0, 0, 0, kGrain, kRate, kAudioFormatStereoFloat);
  for (uint32_t m = 0; m < kMusicVoices; m++) play(voices[m], &music[m], kLoopForever);
  for (;;) {
    uint8_t sounds[kQueueSize];
    uint32_t count = take_queued(sounds);
    for (uint32_t i = 0; i < count; i++) {
      play(voices[kMusicVoices + sounds[i]], &effects[sounds[i]], 0);
    }
    demo_render_stereo(system, grain, kGrain);
    demo_audio_output(port, grain);
  }
  return unused;
}

static bool find_sounds(void) {
  for (uint32_t m = 0; m < kMusicVoices; m++) {
    if (!demo_bank_find(kMusicNames[m], kBankFormatAdpcm, &music[m])) return false;
  }
  for (uint32_t e = 0; e < kSoundCount; e++) {
    if (!demo_bank_find(kEffectNames[e], kBankFormatAdpcm, &effects[e])) return false;
  }
  return true;
}

void game_audio_start(void) {
  if (!find_sounds()) {
    ps_printf("DEMO game sound-bank missing frame=%llu\n", (unsigned long long)game_frame());
    return;
  }
  ps_scePthreadMutexInit(&queue_mutex, 0, "game-sounds");
  ps_handle worker = 0;
  audio_running = ps_scePthreadCreate(&worker, 0, audio_worker, 0, "game-audio") == 0;
}
