// Refilling a voice: its queued blocks decoded (16-bit PCM, PlayStation ADPCM, ATRAC9) into
// sample frames, pass by pass, with skips, sample limits and repeats.
#include <algorithm>
#include <cstring>

#include "audio/ngs2_internal.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

constexpr uint32_t kMaxPcmFrames = 256;
constexpr uint32_t kAdpcmUnitBytes = 16;
constexpr uint32_t kAdpcmSamplesPerUnit = 28;
constexpr uint8_t kAdpcmEndFlag = 1;
constexpr float kSampleScale = 1.0f / 32768.0f;
constexpr uint32_t kDefaultRate = 48000;

// The five predictor pairs of PlayStation ADPCM; filters 5..15 act as filter 0.
constexpr double kAdpcmFilters[5][2] = {
    {0.0, 0.0},
    {60.0 / 64.0, 0.0},
    {115.0 / 64.0, -52.0 / 64.0},
    {98.0 / 64.0, -55.0 / 64.0},
    {122.0 / 64.0, -60.0 / 64.0},
};

bool PassEnded(const WaveformBlock& block) {
  return block.bytesUsed >= block.size ||
         (block.sampleLimit != 0 && block.passSamples >= block.sampleLimit);
}

bool RepeatsAgain(const Ngs2Voice& voice, const WaveformBlock& block) {
  if (block.repeatCount == kRepeatForever) return !voice.stopRequested;
  return static_cast<int64_t>(block.passesCompleted) < block.repeatCount;
}

void StartPass(Ngs2Voice& voice, WaveformBlock& block) {
  ++block.passesCompleted;
  block.bytesUsed = 0;
  block.passSamples = 0;
  block.skipCountdown = block.skipSamples;
  voice.currentDataPointer = block.base + block.offset;
}

// Every decoded run of sample frames passes here: frames are dropped while the skip countdown
// runs, and no more than limit frames (0 = any number) are appended to the pass.
void AppendFrames(Ngs2Voice& voice, WaveformBlock& block, const float* left, const float* right,
                  uint32_t count, uint32_t limit = 0) {
  uint32_t skipped = std::min(block.skipCountdown, count);
  block.skipCountdown -= skipped;
  uint64_t appended = count - skipped;
  if (limit != 0)
    appended = std::min<uint64_t>(appended, limit - std::min<uint64_t>(limit, block.passSamples));
  voice.left.insert(voice.left.end(), left + skipped, left + skipped + appended);
  voice.right.insert(voice.right.end(), right + skipped, right + skipped + appended);
  block.passSamples += appended;
  voice.decodedSamples += appended;
}

void UseUp(WaveformBlock& block) {
  block.bytesUsed = block.size;
}

void DecodePcm(Ngs2Voice& voice, WaveformBlock& block, const uint8_t* data, uint32_t remaining) {
  uint32_t channels = std::max(voice.channels, 1u);
  uint64_t frameBytes = 2ull * channels;
  uint64_t frames = std::min<uint64_t>(remaining / frameBytes, kMaxPcmFrames);
  uint64_t bytes = frames * frameBytes;
  if (frames == 0 || !isGuestRangeReadable(data, bytes)) return UseUp(block);
  float left[kMaxPcmFrames], right[kMaxPcmFrames];
  for (uint64_t i = 0; i < frames; ++i) {
    int16_t samples[2];
    memcpy(&samples[0], data + i * frameBytes, 2);
    memcpy(&samples[1], data + i * frameBytes + (channels > 1 ? 2 : 0), 2);
    left[i] = samples[0] * kSampleScale;
    right[i] = samples[1] * kSampleScale;
  }
  AppendFrames(voice, block, left, right, static_cast<uint32_t>(frames));
  block.bytesUsed += static_cast<uint32_t>(bytes);
  voice.consumedBytes += bytes;
}

void DecodeAdpcm(Ngs2Voice& voice, WaveformBlock& block, const uint8_t* data, uint32_t remaining) {
  uint32_t channels = std::max(voice.channels, 1u);
  uint32_t unitBytes = kAdpcmUnitBytes * channels;
  if (remaining < unitBytes || !isGuestRangeReadable(data, unitBytes)) return UseUp(block);
  float samples[2][kAdpcmSamplesPerUnit];
  DecodeAdpcmUnit(data, voice.adpcmHistory[0], samples[0]);
  if (channels > 1) DecodeAdpcmUnit(data + kAdpcmUnitBytes, voice.adpcmHistory[1], samples[1]);
  const float* right = channels > 1 ? samples[1] : samples[0];
  AppendFrames(voice, block, samples[0], right, kAdpcmSamplesPerUnit);
  block.bytesUsed += unitBytes;
  if ((data[1] & 3) == kAdpcmEndFlag) UseUp(block);
}

// False when the voice cannot decode ATRAC9 at all (its queue is then dropped).
bool DecodeAtrac9(Ngs2Voice& voice, WaveformBlock& block, const uint8_t* data, uint32_t remaining) {
  uint32_t superframe = voice.atrac9Ready ? voice.atrac9->info().superframeBytes : 0;
  if (superframe == 0) return false;
  if (remaining < superframe || !isGuestRangeReadable(data, superframe)) {
    UseUp(block);
    return true;
  }
  thread_local std::vector<int16_t> decoded;
  decoded.clear();
  voice.atrac9->DecodeSuperframe(data, decoded);  // a rejected superframe is consumed silently
  block.bytesUsed += superframe;
  voice.consumedBytes += superframe;
  uint32_t channels = std::max(voice.atrac9->info().channels, 1u);
  size_t frames = decoded.size() / channels;
  thread_local std::vector<float> left, right;
  left.resize(frames);
  right.resize(frames);
  size_t rightOffset = channels > 1 ? 1 : 0;
  for (size_t i = 0; i < frames; ++i) {
    left[i] = decoded[i * channels] * kSampleScale;
    right[i] = decoded[i * channels + rightOffset] * kSampleScale;
  }
  // The sample limit counts here frame by frame, not only between units.
  AppendFrames(voice, block, left.data(), right.data(), static_cast<uint32_t>(frames),
               block.sampleLimit);
  return true;
}

}  // namespace

void DecodeAdpcmUnit(const uint8_t* unit, double history[2], float* samples) {
  uint32_t shift = unit[0] & 0xF;
  uint32_t filter = unit[0] >> 4;
  if (filter >= 5) filter = 0;
  const double f0 = kAdpcmFilters[filter][0], f1 = kAdpcmFilters[filter][1];
  double previous = history[0], older = history[1];
  for (uint32_t i = 0; i < kAdpcmSamplesPerUnit; ++i) {
    uint32_t nibble = (unit[2 + i / 2] >> ((i & 1) * 4)) & 0xF;
    int32_t scaled = static_cast<int16_t>(nibble << 12) >> shift;
    double value = std::clamp(scaled + previous * f0 + older * f1, -32768.0, 32767.0);
    older = previous;
    previous = value;
    samples[i] = static_cast<float>(value) * kSampleScale;
  }
  history[0] = previous;
  history[1] = older;
}

bool RefillVoice(Ngs2Voice& voice) {
  while (!voice.blocks.empty()) {
    WaveformBlock& block = voice.blocks.front();
    if (block.base == 0 || block.size == 0) {
      voice.blocks.pop_front();
      continue;
    }
    voice.currentUserData = block.userData;
    voice.currentDataPointer = block.base + block.offset + block.bytesUsed;
    if (PassEnded(block)) {
      // A pass that gave nothing would give nothing again: repeating it would spin forever.
      if (block.passSamples == 0 || !RepeatsAgain(voice, block)) {
        voice.blocks.pop_front();
        continue;
      }
      StartPass(voice, block);
    }
    auto* data = reinterpret_cast<const uint8_t*>(voice.currentDataPointer);
    uint32_t remaining = block.size - block.bytesUsed;
    size_t before = voice.left.size();
    if (voice.waveformType == kWaveformPcm16) {
      DecodePcm(voice, block, data, remaining);
    } else if (voice.waveformType == kWaveformAtrac9) {
      if (!DecodeAtrac9(voice, block, data, remaining)) {
        voice.blocks.clear();
        return false;
      }
    } else {
      DecodeAdpcm(voice, block, data, remaining);
    }
    if (voice.left.size() > before) return true;
  }
  return false;
}

double VoiceSourceRate(const Ngs2Voice& voice) {
  if (voice.atrac9Ready && voice.atrac9->info().sampleRate > 0) {
    return voice.atrac9->info().sampleRate;
  }
  return voice.sampleRate != 0 ? voice.sampleRate : kDefaultRate;
}

bool isMusicVoice(const Ngs2Voice& voice) {
  return voice.channels >= 2 || (voice.atrac9Ready && voice.atrac9->info().channels >= 2);
}

}  // namespace ps4
