/* What the audio scenes and the game share: NGS2 parameter blocks as the title builds them,
   systems, racks and voices in one call each, the sound bank, one-port output, and the
   audio-play stream, which the audio scene also ends with. */
#pragma once

#include "demo.h"

#pragma GCC visibility push(hidden)

enum {
  kSamplerRack = 0x1000,
  kWaveformPcm16 = 18,
  kWaveformAdpcm = 0,
  kWaveformAtrac9 = 64,
  kVoicePlay = 0,
  kVoiceKill = 3,
  kVoicePause = 4,
  kVoiceResume = 5,
  kAudioFormatStereoFloat = 4,
  kBankFormatAdpcm = 1,
  kBankFormatAtrac9 = 2,
};

struct ngs2_block {
  uint32_t offset, size;
  int32_t repeat;
  uint32_t skip, limit, reserved;
  uint64_t user;
};

struct ngs2_descriptor {
  void* buffer;
  uint64_t size;
  uint32_t type, channels;
};

struct ngs2_voice_state {
  uint32_t flags;
  float level, envelope;
  uint32_t reserved;
  uint64_t decoded_samples, consumed_bytes, user_data, data_pointer;
};

ps_handle demo_ngs2_system(uint32_t grain, uint32_t rate);
ps_handle demo_ngs2_rack(ps_handle system, uint32_t rack_id, uint32_t voices);
ps_handle demo_ngs2_voice(ps_handle rack, uint32_t index);
int32_t demo_voice_event(ps_handle voice, uint32_t event);
/* Setup, one block of data and play, as one parameter list. */
int32_t demo_voice_play(ps_handle voice, uint32_t type, uint32_t channels, uint32_t rate,
                        uint32_t config, const void* data, const struct ngs2_block* block);
/* One grain of stereo float into out (grain * 2 floats). */
int32_t demo_render_stereo(ps_handle system, float* out, uint32_t grain);

/* One sound of /app0/Data/audio/audio.bnk: "QBNK", version, count, then 32-byte entries
   {name[16], rate, channels (u16), format (u16), payload offset, payload bytes}. */
struct demo_bank_sound {
  const uint8_t* payload;
  uint32_t bytes;
  uint32_t rate;
  uint16_t channels;
  uint16_t format;
};
/* Finds the entry with that name and format; the bank is read into guest memory on first use
   and stays there. False when the bank or the entry is missing. */
bool demo_bank_find(const char* name, uint16_t format, struct demo_bank_sound* sound);

/* One grain of samples in the port's own format, out through that port alone; returns what
   sceAudioOutOutputs returns. */
int32_t demo_audio_output(int32_t port, const void* samples);

/* Streams on the port (stereo float, grain 512) until the runtime stops the title: 100 step
   grains, then a looping 24 kHz ramp voice, each grain's expected 16-bit frames appended to
   /savedata0/audio-expected.raw first; the calling thread prints the tally, then submits a
   frame per grain gone out. */
_Noreturn void demo_audio_play(int32_t port);

#pragma GCC visibility pop
