/* NGS2 calls as the title makes them, for the audio scenes. */
#include "scenes/audio_voices.h"

/* Size is this block's bytes. Next is the offset to the following block, and 0 ends the list. */
struct param_header {
  uint16_t size, next;
  uint32_t id;
};

struct setup_param {
  struct param_header header;
  uint32_t type, channels, rate, config, frame_offset, margin, reserved[2];
};

struct blocks_param {
  struct param_header header;
  const void* base;
  uint32_t reserved, count;
  const struct ngs2_block* blocks;
};

struct event_param {
  struct param_header header;
  uint32_t event, reserved;
};

/* These fix the layouts: 8 header bytes plus eight words make 40, and header, pointer, two words
   and a pointer make 32. */
_Static_assert(sizeof(struct setup_param) == 40, "setup block");
_Static_assert(sizeof(struct blocks_param) == 32, "blocks block");

struct options {
  uint8_t reserved[32];
  uint32_t first, second;
};

ps_handle demo_ngs2_system(uint32_t grain, uint32_t rate) {
  /* The system passes grain and rate after the 32 reserved bytes. Racks pass the voice count and
     0. */
  struct options options = {{0}, grain, rate};
  ps_handle system = 0;
  /* The result is ignored, and the handle is returned as the call left it: 0 if it stored nothing. */
  ps_sceNgs2SystemCreateWithAllocator(&options, 0, &system);
  return system;
}

ps_handle demo_ngs2_rack(ps_handle system, uint32_t rack_id, uint32_t voices) {
  struct options options = {{0}, voices, 0};
  ps_handle rack = 0;
  ps_sceNgs2RackCreateWithAllocator(system, rack_id, &options, 0, &rack);
  return rack;
}

ps_handle demo_ngs2_voice(ps_handle rack, uint32_t index) {
  ps_handle voice = 0;
  ps_sceNgs2RackGetVoiceHandle(rack, index, &voice);
  return voice;
}

int32_t demo_voice_event(ps_handle voice, uint32_t event) {
  /* Id 6 marks an event block, as in the play block of demo_voice_play. */
  struct event_param param = {{sizeof param, 0, 6}, event, 0};
  return ps_sceNgs2VoiceControl(voice, &param);
}

int32_t demo_voice_play(ps_handle voice, uint32_t type, uint32_t channels, uint32_t rate,
                        uint32_t config, const void* data, const struct ngs2_block* block) {
  /* Setup and blocks each set next to their own size, so each links to the block right after it.
     The play event's next of 0 ends the list. */
  struct {
    struct setup_param setup;
    struct blocks_param blocks;
    struct event_param play;
  } list = {
      {{sizeof list.setup, sizeof list.setup, 0x10000000},
       type,
       channels,
       rate,
       config,
       0,
       0,
       {0, 0}},
      {{sizeof list.blocks, sizeof list.blocks, 0x10000001}, data, 0, 1, block},
      {{sizeof list.play, 0, 6}, kVoicePlay, 0},
  };
  return ps_sceNgs2VoiceControl(voice, &list);
}

int32_t demo_render_stereo(ps_handle system, float* out, uint32_t grain) {
  /* The buffer size is in bytes: a 64-frame grain gives 64 × 2 × 4 = 512. */
  struct ngs2_descriptor descriptor = {out, grain * 2 * sizeof(float), 0, 2};
  return ps_sceNgs2SystemRender(system, &descriptor, 1);
}

static const uint8_t* g_bank;
static size_t g_bank_size;

static bool load_bank(void) {
  /* The file is read once and kept. A failed read leaves g_bank null, so the next call tries
     again. */
  if (!g_bank) g_bank = demo_read_file("/app0/Data/audio/audio.bnk", &g_bank_size);
  /* Under 16 bytes there is no full header, so every lookup fails. */
  return g_bank && g_bank_size >= 16;
}

bool demo_bank_find(const char* name, uint16_t format, struct demo_bank_sound* sound) {
  if (!load_bank()) return false;
  uint32_t count = *(const uint32_t*)(g_bank + 8);
  /* The entry count sits at byte 8. The loop stops at any entry that would run past the file, so
     an oversized count is cut short. */
  for (uint32_t i = 0; i < count && 16 + 32 * (i + 1) <= g_bank_size; i++) {
    const uint8_t* entry = g_bank + 16 + 32 * i;
    uint32_t offset = *(const uint32_t*)(entry + 24), bytes = *(const uint32_t*)(entry + 28);
    if (!demo_streq((const char*)entry, name) || *(const uint16_t*)(entry + 22) != format ||
        offset > g_bank_size || bytes > g_bank_size - offset) {
      continue;
    }
    *sound = (struct demo_bank_sound){g_bank + offset, bytes, *(const uint32_t*)(entry + 16),
                                      *(const uint16_t*)(entry + 20), format};
    /* The first match ends the search. A zero-byte match fills sound but still answers false. */
    return bytes > 0;
  }
  return false;
}

struct output_entry {
  int32_t port;
  uint32_t reserved;
  const void* data;
};

int32_t demo_audio_output(int32_t port, const void* samples) {
  struct output_entry entry = {port, 0, samples};
  return ps_sceAudioOutOutputs(&entry, 1);
}
