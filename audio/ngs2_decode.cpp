// Refilling a voice: its queued blocks decoded (16-bit PCM, PlayStation ADPCM, ATRAC9) into
// sample frames, pass by pass, with skips, sample limits and repeats.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "audio/ngs2_internal.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

constexpr uint32_t kMaxPcmFrames = 256;
// Voices whose filters run interleaved when decoding ahead: enough independent chains that the
// vector units, not one chain's latency, set the pace.
constexpr uint32_t kAheadLanes = 16;
// One unit alone decodes in the narrowest vector.
constexpr uint32_t kUnitLanes = 4;
// Units decoded ahead per voice at most; a faster voice decodes the rest as it plays.
constexpr uint32_t kMaxUnitsAhead = 128;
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

// The samples decoded ahead for data, if the unit is exactly the one the voice meets now; the
// voice's history then moves on as decoding would have moved it. Null otherwise.
const float* TakeUnitAhead(Ngs2Voice& voice, const uint8_t* data) {
  if (voice.adpcmAheadNext >= voice.adpcmAhead.size()) return nullptr;
  const AdpcmUnitAhead& unit = voice.adpcmAhead[voice.adpcmAheadNext];
  if (unit.address != reinterpret_cast<uint64_t>(data) ||
      memcmp(unit.bytes, data, kAdpcmUnitBytes) != 0 ||
      memcmp(unit.historyIn, voice.adpcmHistory[0], sizeof unit.historyIn) != 0) {
    voice.adpcmAheadNext = voice.adpcmAhead.size();  // off the expected path: decode from here
    return nullptr;
  }
  memcpy(voice.adpcmHistory[0], unit.historyOut, sizeof unit.historyOut);
  ++voice.adpcmAheadNext;
  return unit.samples;
}

// Whether the voice's next unit decoded ahead sits at data: this render found its bytes readable
// when it decoded them.
bool NextUnitAheadAt(const Ngs2Voice& voice, const uint8_t* data) {
  return voice.adpcmAheadNext < voice.adpcmAhead.size() &&
         voice.adpcmAhead[voice.adpcmAheadNext].address == reinterpret_cast<uint64_t>(data);
}

void DecodeAdpcm(Ngs2Voice& voice, WaveformBlock& block, const uint8_t* data, uint32_t remaining) {
  uint32_t channels = std::max(voice.channels, 1u);
  uint32_t unitBytes = kAdpcmUnitBytes * channels;
  if (remaining < unitBytes) return UseUp(block);
  bool knownReadable = channels == 1 && NextUnitAheadAt(voice, data);
  if (!knownReadable && !isGuestRangeReadable(data, unitBytes)) return UseUp(block);
  float samples[2][kAdpcmSamplesPerUnit];
  const float* left = channels > 1 ? nullptr : TakeUnitAhead(voice, data);
  if (left == nullptr) {
    DecodeAdpcmUnit(data, voice.adpcmHistory[0], samples[0]);
    left = samples[0];
  }
  if (channels > 1) DecodeAdpcmUnit(data + kAdpcmUnitBytes, voice.adpcmHistory[1], samples[1]);
  const float* right = channels > 1 ? samples[1] : left;
  AppendFrames(voice, block, left, right, kAdpcmSamplesPerUnit);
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

// One unit in each of several lanes, the lanes' serial filters computed side by side in
// vectors: each lane's samples come out exactly as decoding that unit alone gives them.
struct AdpcmLane {
  const uint8_t* unit;
  double history[2];  // previous sample, the one before
  float* samples;
};

// Four lanes per vector; several vectors' chains interleave.
constexpr uint32_t kLanesPerVector = 4;
using Doubles = double __attribute__((vector_size(kLanesPerVector * sizeof(double))));
using Floats = float __attribute__((vector_size(kLanesPerVector * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanesPerVector * sizeof(int32_t))));
using Unsigneds = uint32_t __attribute__((vector_size(kLanesPerVector * sizeof(uint32_t))));
using Bytes = uint8_t __attribute__((vector_size(kLanesPerVector)));

// Rows become columns: four lanes' samples at four steps become each lane's four samples.
void Transpose(Floats (&rows)[kLanesPerVector]) {
  Floats ab0 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
  Floats ab1 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
  Floats cd0 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
  Floats cd1 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
  rows[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
  rows[1] = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
  rows[2] = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
  rows[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// The lanes' filters, kVectors vectors of lanes side by side.
template <uint32_t kVectors>
struct LaneFilters {
  Doubles f0[kVectors], f1[kVectors];
  Doubles previous[kVectors], older[kVectors];  // history
  Doubles scaled[kAdpcmSamplesPerUnit][kVectors];
  Floats out[kAdpcmSamplesPerUnit][kVectors];
};

template <uint32_t kVectors>
[[gnu::always_inline]] inline void LoadLanes(const AdpcmLane* lanes, LaneFilters<kVectors>& f) {
  constexpr uint32_t kLanes = kVectors * kLanesPerVector;
  alignas(kLanesPerVector) uint8_t columns[kAdpcmUnitBytes][kLanes];  // byte j of each lane's unit
  for (uint32_t k = 0; k < kLanes; ++k) {
    uint32_t v = k / kLanesPerVector, lane = k % kLanesPerVector;
    for (uint32_t j = 0; j < kAdpcmUnitBytes; ++j) columns[j][k] = lanes[k].unit[j];
    uint32_t filter = lanes[k].unit[0] >> 4;
    if (filter >= 5) filter = 0;
    f.f0[v][lane] = kAdpcmFilters[filter][0];
    f.f1[v][lane] = kAdpcmFilters[filter][1];
    f.previous[v][lane] = lanes[k].history[0];
    f.older[v][lane] = lanes[k].history[1];
  }
  for (uint32_t v = 0; v < kVectors; ++v) {
    auto column = [&](uint32_t j) {
      Bytes bytes;
      memcpy(&bytes, &columns[j][v * kLanesPerVector], sizeof bytes);
      return __builtin_convertvector(bytes, Unsigneds);
    };
    // (int16)(nibble << 12) >> shift, from the nibble in the low four bits.
    Ints shifts = reinterpret_cast<Ints>(column(0) & 0xF) + 16;
    for (uint32_t i = 0; i < kAdpcmSamplesPerUnit; i += 2) {
      Unsigneds pair = column(2 + i / 2);
      Ints first = reinterpret_cast<Ints>(pair << 28) >> shifts;
      Ints second = reinterpret_cast<Ints>(pair >> 4 << 28) >> shifts;
      f.scaled[i][v] = __builtin_convertvector(first, Doubles);
      f.scaled[i + 1][v] = __builtin_convertvector(second, Doubles);
    }
  }
}

template <uint32_t kVectors>
[[gnu::always_inline]] inline void StoreLanes(const LaneFilters<kVectors>& f, AdpcmLane* lanes) {
  for (uint32_t v = 0; v < kVectors; ++v) {
    for (uint32_t i = 0; i < kAdpcmSamplesPerUnit; i += kLanesPerVector) {
      Floats block[kLanesPerVector] = {f.out[i][v], f.out[i + 1][v], f.out[i + 2][v],
                                       f.out[i + 3][v]};
      Transpose(block);
      for (uint32_t lane = 0; lane < kLanesPerVector; ++lane) {
        memcpy(lanes[v * kLanesPerVector + lane].samples + i, &block[lane], sizeof block[lane]);
      }
    }
    for (uint32_t lane = 0; lane < kLanesPerVector; ++lane) {
      lanes[v * kLanesPerVector + lane].history[0] = f.previous[v][lane];
      lanes[v * kLanesPerVector + lane].history[1] = f.older[v][lane];
    }
  }
}

// The serial part: each sample from the unit's nibble and the two before it, clamped.
template <uint32_t kVectors>
void RunFilters(LaneFilters<kVectors>& f) {
  const Doubles low = Doubles{} - 32768.0, high = Doubles{} + 32767.0;
  for (uint32_t i = 0; i < kAdpcmSamplesPerUnit; ++i) {
    for (uint32_t v = 0; v < kVectors; ++v) {
      Doubles sum = f.scaled[i][v] + f.previous[v] * f.f0[v] + f.older[v] * f.f1[v];
      // std::clamp's comparisons, lane by lane, without a branch to mispredict on loud units.
      Doubles value = sum < low ? low : sum;
      value = value > high ? high : value;
      f.older[v] = f.previous[v];
      f.previous[v] = value;
      f.out[i][v] = __builtin_convertvector(value, Floats) * kSampleScale;
    }
  }
}

// The same with AVX2's maximum and minimum, a shorter chain than compare and blend: the sum is
// never a NaN, so they give std::clamp's values.
template <uint32_t kVectors>
[[gnu::target("avx2")]] void RunFiltersAvx2(LaneFilters<kVectors>& f) {
  const __m256d low = _mm256_set1_pd(-32768.0), high = _mm256_set1_pd(32767.0);
  const __m128 scale = _mm_set1_ps(kSampleScale);
  for (uint32_t i = 0; i < kAdpcmSamplesPerUnit; ++i) {
    for (uint32_t v = 0; v < kVectors; ++v) {
      __m256d sum =
          _mm256_add_pd(_mm256_add_pd(f.scaled[i][v], _mm256_mul_pd(f.previous[v], f.f0[v])),
                        _mm256_mul_pd(f.older[v], f.f1[v]));
      __m256d value = _mm256_min_pd(_mm256_max_pd(sum, low), high);
      f.older[v] = f.previous[v];
      f.previous[v] = value;
      f.out[i][v] = _mm_mul_ps(_mm256_cvtpd_ps(value), scale);
    }
  }
}

template <uint32_t kLanes>
[[gnu::target("avx2")]] void DecodeAdpcmLanesAvx2(AdpcmLane* lanes) {
  LaneFilters<kLanes / kLanesPerVector> filters;
  LoadLanes(lanes, filters);
  RunFiltersAvx2(filters);
  StoreLanes(filters, lanes);
}

template <uint32_t kLanes>
void DecodeAdpcmLanes(AdpcmLane* lanes) {
  static_assert(kLanes % kLanesPerVector == 0 && kAdpcmSamplesPerUnit % kLanesPerVector == 0);
  if (HasAvx2()) return DecodeAdpcmLanesAvx2<kLanes>(lanes);
  LaneFilters<kLanes / kLanesPerVector> filters;
  LoadLanes(lanes, filters);
  RunFilters(filters);
  StoreLanes(filters, lanes);
}

// A lane that decodes a silent unit into samples nobody reads.
AdpcmLane SilentLane(float* unused) {
  static const uint8_t kSilentUnit[kAdpcmUnitBytes] = {};
  return {kSilentUnit, {0, 0}, unused};
}

// A voice's run of consecutive units expected in the next grain.
struct AheadStream {
  Ngs2Voice* voice;
  const uint8_t* data;
  uint32_t units;
};

// The units a mono ADPCM voice will decode while mixing one grain: those from where its current
// block stands, as many as the grain's samples need, up to the block's end or end flag. A guess
// that turns out wrong (a pass ending sooner, a skip) only costs the units decoded in vain.
std::optional<AheadStream> ExpectedUnits(Ngs2Voice& voice, double step, uint32_t grain) {
  if (voice.waveformType == kWaveformPcm16 || voice.waveformType == kWaveformAtrac9 ||
      voice.channels > 1 || voice.blocks.empty()) {
    return std::nullopt;
  }
  const WaveformBlock& block = voice.blocks.front();
  if (block.base == 0 || PassEnded(block)) return std::nullopt;
  size_t wanted = FramesWantedForGrain(voice.position, step, grain);
  if (wanted <= voice.left.size()) return std::nullopt;
  size_t needed = wanted - voice.left.size();
  auto units = static_cast<uint32_t>(std::min<size_t>(
      (needed + kAdpcmSamplesPerUnit - 1) / kAdpcmSamplesPerUnit, kMaxUnitsAhead));
  units = std::min(units, (block.size - block.bytesUsed) / kAdpcmUnitBytes);
  auto* data = reinterpret_cast<const uint8_t*>(block.base + block.offset + block.bytesUsed);
  if (units == 0 || !isGuestRangeReadable(data, uint64_t{units} * kAdpcmUnitBytes)) {
    return std::nullopt;
  }
  for (uint32_t u = 0; u < units; ++u) {
    if ((data[u * kAdpcmUnitBytes + 1] & 3) == kAdpcmEndFlag) {
      units = u + 1;
      break;
    }
  }
  voice.adpcmAhead.resize(units);
  return AheadStream{&voice, data, units};
}

// Decodes the streams' units, one lane per stream; lanes without a unit left decode a silent
// unit nobody reads.
void DecodeSideBySide(AheadStream* streams, size_t count) {
  float unused[kAdpcmSamplesPerUnit];
  AdpcmLane lanes[kAheadLanes];
  uint32_t most = 0;
  for (size_t k = 0; k < kAheadLanes; ++k) {
    lanes[k] = SilentLane(unused);
    if (k >= count) continue;
    const double* history = streams[k].voice->adpcmHistory[0];
    lanes[k].history[0] = history[0];
    lanes[k].history[1] = history[1];
    most = std::max(most, streams[k].units);
  }
  for (uint32_t u = 0; u < most; ++u) {
    for (size_t k = 0; k < count; ++k) {
      if (u >= streams[k].units) {
        lanes[k] = SilentLane(unused);
        continue;
      }
      AdpcmUnitAhead& ahead = streams[k].voice->adpcmAhead[u];
      const uint8_t* unit = streams[k].data + u * kAdpcmUnitBytes;
      ahead.address = reinterpret_cast<uint64_t>(unit);
      memcpy(ahead.bytes, unit, kAdpcmUnitBytes);
      memcpy(ahead.historyIn, lanes[k].history, sizeof ahead.historyIn);
      lanes[k].unit = ahead.bytes;
      lanes[k].samples = ahead.samples;
    }
    DecodeAdpcmLanes<kAheadLanes>(lanes);
    for (size_t k = 0; k < count; ++k) {
      if (u < streams[k].units) {
        memcpy(streams[k].voice->adpcmAhead[u].historyOut, lanes[k].history, sizeof(double) * 2);
      }
    }
  }
}

}  // namespace

void DecodeAdpcmUnit(const uint8_t* unit, double history[2], float* samples) {
  float unused[kAdpcmSamplesPerUnit];
  AdpcmLane lanes[kUnitLanes] = {{unit, {history[0], history[1]}, samples}};
  for (uint32_t k = 1; k < kUnitLanes; ++k) lanes[k] = SilentLane(unused);
  DecodeAdpcmLanes<kUnitLanes>(lanes);
  history[0] = lanes[0].history[0];
  history[1] = lanes[0].history[1];
}

void DecodeAdpcmAhead(const std::vector<Ngs2Voice*>& voices, const std::vector<double>& steps,
                      uint32_t grain) {
  thread_local std::vector<AheadStream> streams;
  streams.clear();
  for (Ngs2Voice* voice : voices) {
    voice->adpcmAhead.clear();
    voice->adpcmAheadNext = 0;
  }
  for (size_t v = 0; v < voices.size(); ++v) {
    Ngs2Voice& voice = *voices[v];
    if (!voice.adpcmAhead.empty()) continue;  // listed twice: its units are expected already
    if (std::optional<AheadStream> stream = ExpectedUnits(voice, steps[v], grain)) {
      streams.push_back(*stream);
    }
  }
  for (size_t first = 0; first < streams.size(); first += kAheadLanes) {
    size_t count = std::min<size_t>(kAheadLanes, streams.size() - first);
    DecodeSideBySide(&streams[first], count);
  }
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
