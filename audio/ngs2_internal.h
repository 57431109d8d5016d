// Shared between the NGS2 sources: the objects the NGS2 lock guards, the decoders that refill a
// voice and the mixer that renders voices into a grain.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/atrac9.h"

namespace ps4 {

constexpr uint32_t kSamplerRackId = 0x1000;
constexpr uint32_t kWaveformPcm16 = 18;
constexpr uint32_t kWaveformAtrac9 = 64;
constexpr float kHalfPower = 0.7071f;  // 1/√2
constexpr int32_t kRepeatForever = -1;

// A little-endian value at offset in a guest record the caller has found readable.
template <typename T>
T LoadAt(const uint8_t* bytes, uint64_t offset) {
  T value;
  memcpy(&value, bytes + offset, sizeof value);
  return value;
}

struct WaveformBlock {
  uint64_t base = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  int32_t repeatCount = 0;
  uint32_t skipSamples = 0;
  uint32_t sampleLimit = 0;  // 0 = none
  uint64_t userData = 0;
  // Play state.
  uint32_t bytesUsed = 0;
  uint64_t passSamples = 0;  // sample frames appended in this pass
  uint32_t skipCountdown = 0;
  uint32_t passesCompleted = 0;
};

constexpr uint32_t kAdpcmUnitBytes = 16;
constexpr uint32_t kAdpcmSamplesPerUnit = 28;

// A mono ADPCM unit decoded ahead of the mix, with what it was decoded from.
struct AdpcmUnitAhead {
  // Nothing set: the render fills in every unit it expects before anything reads it, and zeroing
  // a grain's worth of units first would cost as much as a good share of decoding them.
  AdpcmUnitAhead() {}
  uint64_t address;
  uint8_t bytes[kAdpcmUnitBytes];
  double historyIn[2];
  double historyOut[2];
  float samples[kAdpcmSamplesPerUnit];
};

struct Ngs2Voice {
  uint64_t handle = 0;
  uint32_t rackId = 0;
  bool active = false;
  bool paused = false;
  bool stopRequested = false;
  bool hasWaveform = false;
  uint32_t waveformType = 0;
  uint32_t channels = 0;
  uint32_t sampleRate = 0;
  uint32_t configWord = 0;
  uint32_t frameOffset = 0;
  std::unique_ptr<Atrac9Decoder> atrac9;
  bool atrac9Ready = false;
  double adpcmHistory[2][2] = {};  // per channel: previous sample, the one before
  // The units the voice is expected to meet in the grain being rendered, decoded side by side
  // with other voices' (each voice's filter is serial, voices are independent). A unit is taken
  // only where address, bytes and history in are exactly what the voice meets, so the voice plays
  // what decoding then would have given; anything else is decoded then.
  std::vector<AdpcmUnitAhead> adpcmAhead;
  size_t adpcmAheadNext = 0;
  std::deque<WaveformBlock> blocks;
  // Decoded sample frames not yet played; right repeats left for mono sources.
  std::vector<float> left;
  std::vector<float> right;
  double position = 0;
  float pitch = 1.0f;
  float volume = 1.0f;
  // Gains L←l, R←l, L←r, R←r; the right-input pair only counts with the stereo matrix on.
  float gainLeftFromLeft = kHalfPower;
  float gainRightFromLeft = kHalfPower;
  float gainLeftFromRight = kHalfPower;
  float gainRightFromRight = kHalfPower;
  bool stereoMatrix = false;
  uint64_t decodedSamples = 0;
  uint64_t consumedBytes = 0;
  uint64_t currentUserData = 0;
  uint64_t currentDataPointer = 0;
};

struct Ngs2Rack {
  uint64_t handle = 0;
  uint32_t rackId = 0;
  std::vector<Ngs2Voice*> voices;
};

struct Ngs2System {
  uint64_t handle = 0;
  uint32_t sampleRate = 48000;
  uint32_t grain = 512;
  std::vector<Ngs2Rack*> racks;
};

// ngs2_voice.cpp: a voice parameter list (a chain of blocks in guest memory) applied to a voice.
void ApplyVoiceParameters(Ngs2Voice& voice, uint64_t list);
// State flags: 0 inactive, 5 active, 37 active and paused.
uint32_t VoiceStateFlags(const Ngs2Voice& voice);

// ngs2_decode.cpp
// One PlayStation ADPCM unit of one channel (16 bytes) into 28 samples scaled to ±1, with the
// channel's history (previous sample, the one before) carried over.
void DecodeAdpcmUnit(const uint8_t* unit, double history[2], float* samples);
// Decodes ahead the mono ADPCM units each voice (mixed at its step) is expected to meet in the
// next grain, several voices side by side.
void DecodeAdpcmAhead(const std::vector<Ngs2Voice*>& voices, const std::vector<double>& steps,
                      uint32_t grain);
// Appends decoded sample frames to the voice's queues; false when nothing could be appended.
bool RefillVoice(Ngs2Voice& voice);
// The rate the voice's samples play at before pitch.
double VoiceSourceRate(const Ngs2Voice& voice);
// Music (two or more channels) or effects.
bool isMusicVoice(const Ngs2Voice& voice);

// The sample frames a voice must have queued to mix a grain from position on: the grain's last
// sample reads at its position's floor and the frame after it.
inline size_t FramesWantedForGrain(double position, double step, uint32_t grain) {
  return static_cast<size_t>(position + (grain - 1) * step) + 2;
}

// ngs2_render.cpp
// Whether the processor has AVX2, for the vector paths of the mixer and the ADPCM decoder.
bool HasAvx2();
struct VoiceGains {
  float leftFromLeft, rightFromLeft, leftFromRight, rightFromRight;
};
// Mixes the voice into left/right (grain samples each) stepping through its samples by step per
// output sample; refills as it goes. False when the voice ran dry and ended.
bool MixVoice(Ngs2Voice& voice, double step, const VoiceGains& gains, float* left, float* right,
              uint32_t grain);
// The user's volumes as the mixer applies them: master (0 when muted), music, effects.
struct MixVolumes {
  float master, music, effects;
};
MixVolumes CurrentMixVolumes();
// The gains a voice contributes with: its matrix × category volume × master × voice volume.
VoiceGains VoiceMixGains(const Ngs2Voice& voice, const MixVolumes& volumes);
// Renders one grain of the system into the descriptors (count already limited to 1..16, or 0 to
// mix without writing); records the statistics.
void RenderSystem(Ngs2System& system, const uint8_t* descriptors, uint32_t count);

// ngs2.cpp: the statistics the render records.
void RecordRenderStatistics(uint32_t activeVoices, uint32_t grain, float peak);

}  // namespace ps4
