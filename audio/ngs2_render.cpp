// The mixer: each playing voice resampled by linear interpolation into one stereo grain, which
// is clamped and written into the title's buffers. A voice refills for the whole grain first and
// mixes it in one vector loop; its queues end the grain as the per-sample rule leaves them.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/ngs2_internal.h"
#include "config/settings.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

constexpr uint32_t kDescriptorBytes = 24;
constexpr uint32_t kDefaultRate = 48000;

float Clamp01(float value) {
  return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

void EndVoice(Ngs2Voice& voice) {
  voice.active = false;
  voice.left.clear();
  voice.right.clear();
  voice.position = 0;
}

// One output sample at the end of what is buffered: the next sample is the last one again.
void MixTailSample(const Ngs2Voice& voice, double position, const VoiceGains& gains, float* left,
                   float* right) {
  size_t buffered = voice.left.size();
  size_t d = static_cast<size_t>(position);
  size_t j = std::min(d + 1, buffered - 1);
  float t = static_cast<float>(position - static_cast<double>(d));
  float l = voice.left[d] + (voice.left[j] - voice.left[d]) * t;
  float outLeft = l * gains.leftFromLeft;
  float outRight = l * gains.rightFromLeft;
  if (voice.stereoMatrix) {
    float r = voice.right[d] + (voice.right[j] - voice.right[d]) * t;
    outLeft += r * gains.leftFromRight;
    outRight += r * gains.rightFromRight;
  }
  *left += outLeft;
  *right += outRight;
}

// How many output samples from position on find both neighbours among buffered samples, at most
// most: those whose position is below buffered − 1.
uint32_t SamplesWithin(double position, double step, size_t buffered, uint32_t most) {
  double limit = static_cast<double>(buffered) - 1;
  if (!(position < limit)) return 0;
  double estimate = std::ceil((limit - position) / step);
  uint32_t n = estimate >= most ? most : static_cast<uint32_t>(estimate);
  while (n > 0 && position + (n - 1) * step >= limit) --n;
  while (n < most && position + n * step < limit) ++n;
  return n;
}

struct SpanInput {
  const float* left;   // the voice's queued samples
  const float* right;  // read only with the stereo matrix on
  size_t buffered;
  double position;
  double step;
};

// One output sample of a span; the loops below must compute exactly this, sample for sample.
template <bool kStereoMatrix>
inline void MixSpanSample(const SpanInput& in, const VoiceGains& gains, uint32_t k, float* left,
                          float* right) {
  double p = in.position + k * in.step;
  auto d = static_cast<int32_t>(p);
  float t = static_cast<float>(p - static_cast<double>(d));
  float l = in.left[d] + (in.left[d + 1] - in.left[d]) * t;
  float outLeft = l * gains.leftFromLeft;
  float outRight = l * gains.rightFromLeft;
  if constexpr (kStereoMatrix) {
    float r = in.right[d] + (in.right[d + 1] - in.right[d]) * t;
    outLeft += r * gains.leftFromRight;
    outRight += r * gains.rightFromRight;
  }
  left[k] += outLeft;
  right[k] += outRight;
}

template <bool kStereoMatrix>
void MixSpanPlain(const SpanInput& in, const VoiceGains& gains, float* left, float* right,
                  uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) MixSpanSample<kStereoMatrix>(in, gains, k, left, right);
}

// Each output sample's two neighbours, for eight output samples.
struct Neighbours {
  __m256 first, second;
};

// At steps up to kMostWindowStep, eight output samples read within sixteen samples from the
// first one's floor (with one to spare for rounding): two plain loads and in-register permutes
// serve them, no gathers.
constexpr double kMostWindowStep = 13.0 / 7.0;
constexpr int kWindow = 16;

// The window's samples at the offsets (0 … 15).
__attribute__((target("avx2"))) inline __m256 Pick(__m256 low, __m256 high, __m256i offsets) {
  // The sign of 7 − offset marks the lanes that read the window's second half.
  __m256 inHigh = _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_set1_epi32(7), offsets));
  return _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, offsets),
                          _mm256_permutevar8x32_ps(high, offsets), inHigh);
}

__attribute__((target("avx2"))) inline Neighbours WindowNeighbours(const float* window,
                                                                   __m256i offsets) {
  const __m256 low = _mm256_loadu_ps(window), high = _mm256_loadu_ps(window + 8);
  return {Pick(low, high, offsets),
          Pick(low, high, _mm256_add_epi32(offsets, _mm256_set1_epi32(1)))};
}

__attribute__((target("avx2"))) inline Neighbours GatherNeighbours(const float* samples,
                                                                   __m256i floors) {
  // The masked form: GCC 12 warns of the plain one's undefined start value.
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  return {_mm256_mask_i32gather_ps(_mm256_setzero_ps(), samples, floors, all, sizeof(float)),
          _mm256_mask_i32gather_ps(_mm256_setzero_ps(), samples + 1, floors, all, sizeof(float))};
}

__attribute__((target("avx2"))) inline __m256 Interpolate(const Neighbours& n, __m256 t) {
  return _mm256_add_ps(n.first, _mm256_mul_ps(_mm256_sub_ps(n.second, n.first), t));
}

// The neighbours of the eight samples whose floors are given, from samples (buffered of them).
template <bool kWindowed>
__attribute__((target("avx2"))) inline Neighbours Neighbours8(const float* samples, size_t buffered,
                                                              __m256i floors) {
  if constexpr (kWindowed) {
    auto first = static_cast<uint32_t>(_mm256_cvtsi256_si32(floors));
    if (first + kWindow <= buffered) {
      return WindowNeighbours(samples + first, _mm256_sub_epi32(floors, _mm256_set1_epi32(first)));
    }
  }
  return GatherNeighbours(samples, floors);
}

// Eight output samples at a time; the same operations in the same order as MixSpanSample (no
// fused multiply-add), so both give identical sums.
template <bool kStereoMatrix, bool kWindowed>
__attribute__((target("avx2"))) void MixSpanAvx2(const SpanInput& in, const VoiceGains& gains,
                                                 float* left, float* right, uint32_t count) {
  const __m256d position = _mm256_set1_pd(in.position);
  const __m256d step = _mm256_set1_pd(in.step);
  const __m256 leftFromLeft = _mm256_set1_ps(gains.leftFromLeft);
  const __m256 rightFromLeft = _mm256_set1_ps(gains.rightFromLeft);
  const __m256 leftFromRight = _mm256_set1_ps(gains.leftFromRight);
  const __m256 rightFromRight = _mm256_set1_ps(gains.rightFromRight);
  __m256d index = _mm256_set_pd(3, 2, 1, 0);
  const __m256d four = _mm256_set1_pd(4), eight = _mm256_set1_pd(8);
  uint32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m256d pLow = _mm256_add_pd(position, _mm256_mul_pd(index, step));
    __m256d pHigh = _mm256_add_pd(position, _mm256_mul_pd(_mm256_add_pd(index, four), step));
    __m128i dLow = _mm256_cvttpd_epi32(pLow), dHigh = _mm256_cvttpd_epi32(pHigh);
    __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(pHigh, _mm256_cvtepi32_pd(dHigh))),
                               _mm256_cvtpd_ps(_mm256_sub_pd(pLow, _mm256_cvtepi32_pd(dLow))));
    __m256i floors = _mm256_set_m128i(dHigh, dLow);
    __m256 l = Interpolate(Neighbours8<kWindowed>(in.left, in.buffered, floors), t);
    __m256 outLeft = _mm256_mul_ps(l, leftFromLeft);
    __m256 outRight = _mm256_mul_ps(l, rightFromLeft);
    if constexpr (kStereoMatrix) {
      __m256 r = Interpolate(Neighbours8<kWindowed>(in.right, in.buffered, floors), t);
      outLeft = _mm256_add_ps(outLeft, _mm256_mul_ps(r, leftFromRight));
      outRight = _mm256_add_ps(outRight, _mm256_mul_ps(r, rightFromRight));
    }
    _mm256_storeu_ps(left + k, _mm256_add_ps(_mm256_loadu_ps(left + k), outLeft));
    _mm256_storeu_ps(right + k, _mm256_add_ps(_mm256_loadu_ps(right + k), outRight));
    index = _mm256_add_pd(index, eight);
  }
  for (; k < count; ++k) MixSpanSample<kStereoMatrix>(in, gains, k, left, right);
}

void MixSpan(const Ngs2Voice& voice, double step, const VoiceGains& gains, float* left,
             float* right, uint32_t count) {
  SpanInput in{voice.left.data(), voice.right.data(), voice.left.size(), voice.position, step};
  bool windowed = step <= kMostWindowStep;
  if (HasAvx2()) {
    if (voice.stereoMatrix) {
      windowed ? MixSpanAvx2<true, true>(in, gains, left, right, count)
               : MixSpanAvx2<true, false>(in, gains, left, right, count);
    } else {
      windowed ? MixSpanAvx2<false, true>(in, gains, left, right, count)
               : MixSpanAvx2<false, false>(in, gains, left, right, count);
    }
  } else {
    voice.stereoMatrix ? MixSpanPlain<true>(in, gains, left, right, count)
                       : MixSpanPlain<false>(in, gains, left, right, count);
  }
}

void StoreDescriptorMix(const std::vector<float>& left, const std::vector<float>& right,
                        uint8_t* buffer, uint32_t channels, bool sixteenBit) {
  for (size_t i = 0; i < left.size(); ++i) {
    for (uint32_t c = 0; c < std::min(channels, 2u); ++c) {
      float sample = c == 0 ? left[i] : right[i];
      size_t index = i * channels + c;
      if (sixteenBit) {
        auto value = static_cast<int16_t>(sample * 32767.0f);
        memcpy(buffer + index * 2, &value, 2);
      } else {
        memcpy(buffer + index * 4, &sample, 4);
      }
    }
  }
}

void WriteDescriptors(const std::vector<float>& left, const std::vector<float>& right,
                      const uint8_t* descriptors, uint32_t count) {
  bool mixWritten = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* descriptor = descriptors + static_cast<uint64_t>(i) * kDescriptorBytes;
    auto address = LoadAt<uint64_t>(descriptor, 0);
    auto size = LoadAt<uint64_t>(descriptor, 8);
    auto type = LoadAt<uint32_t>(descriptor, 16);
    auto channels = LoadAt<uint32_t>(descriptor, 20);
    if (address == 0 || channels == 0) continue;
    bool sixteenBit = type == 18 || type == 19;
    uint64_t bytes = static_cast<uint64_t>(left.size()) * channels * (sixteenBit ? 2 : 4);
    auto* buffer = reinterpret_cast<uint8_t*>(address);
    if (size < bytes || !isGuestRangeReadable(buffer, bytes)) continue;
    memset(buffer, 0, bytes);
    if (!mixWritten) StoreDescriptorMix(left, right, buffer, channels, sixteenBit);
    mixWritten = true;
  }
}

}  // namespace

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Refills first, as far as the grain's last sample reads, and mixes the grain in one span. The
// queues are compacted once at the end, by what the per-sample rule discards at its last refill
// attempt: that refill came at the first sample reading past what was buffered before it.
bool MixVoice(Ngs2Voice& voice, double step, const VoiceGains& gains, float* left, float* right,
              uint32_t grain) {
  const double start = voice.position;
  const size_t wanted = FramesWantedForGrain(start, step, grain);
  bool refilled = false, dry = false;
  size_t bufferedBefore = 0;  // at the last refill attempt
  while (voice.left.size() < wanted) {
    refilled = true;
    bufferedBefore = voice.left.size();
    if (!RefillVoice(voice)) {
      dry = true;
      break;
    }
  }
  uint32_t covered = SamplesWithin(start, step, voice.left.size(), grain);
  uint32_t trigger = SamplesWithin(start, step, bufferedBefore, grain);
  MixSpan(voice, step, gains, left, right, covered);
  for (uint32_t i = covered; dry && i < grain; ++i) {
    double position = start + i * step;
    if (static_cast<size_t>(position) >= voice.left.size()) {
      EndVoice(voice);
      return false;
    }
    MixTailSample(voice, position, gains, &left[i], &right[i]);
    trigger = i;  // each tail sample tries to refill again
  }
  size_t played = 0;
  if (refilled) {
    played = std::min(static_cast<size_t>(start + trigger * step), bufferedBefore);
    voice.left.erase(voice.left.begin(), voice.left.begin() + played);
    voice.right.erase(voice.right.begin(), voice.right.begin() + played);
  }
  voice.position = start + grain * step - static_cast<double>(played);
  return true;
}

MixVolumes CurrentMixVolumes() {
  const Settings& settings = LiveSettings();
  float master = settings.mute ? 0.0f : Clamp01(settings.masterVolume);
  return {master, Clamp01(settings.musicVolume), Clamp01(settings.sfxVolume)};
}

VoiceGains VoiceMixGains(const Ngs2Voice& voice, const MixVolumes& volumes) {
  float category = isMusicVoice(voice) ? volumes.music : volumes.effects;
  float scale = category * volumes.master * voice.volume;
  return {voice.gainLeftFromLeft * scale, voice.gainRightFromLeft * scale,
          voice.gainLeftFromRight * scale, voice.gainRightFromRight * scale};
}

void RenderSystem(Ngs2System& system, const uint8_t* descriptors, uint32_t count) {
  double rate = system.sampleRate != 0 ? system.sampleRate : kDefaultRate;
  MixVolumes volumes = CurrentMixVolumes();
  thread_local std::vector<float> left, right;
  left.assign(system.grain, 0.0f);
  right.assign(system.grain, 0.0f);
  uint32_t active = 0;
  thread_local std::vector<Ngs2Voice*> playing;
  thread_local std::vector<double> steps;
  playing.clear();
  steps.clear();
  for (Ngs2Rack* rack : system.racks) {
    if (rack->rackId != kSamplerRackId) continue;
    for (Ngs2Voice* voice : rack->voices) {
      if (!voice->active || voice->paused) continue;
      if (!voice->hasWaveform) {
        ++active;
        continue;
      }
      playing.push_back(voice);
      steps.push_back(VoiceSourceRate(*voice) / rate * voice->pitch);
    }
  }
  DecodeAdpcmAhead(playing, steps, system.grain);
  for (size_t v = 0; v < playing.size(); ++v) {
    if (MixVoice(*playing[v], steps[v], VoiceMixGains(*playing[v], volumes), left.data(),
                 right.data(), system.grain)) {
      ++active;
    }
  }
  float peak = 0;
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = std::clamp(left[i], -1.0f, 1.0f);
    right[i] = std::clamp(right[i], -1.0f, 1.0f);
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  }
  RecordRenderStatistics(active, system.grain, peak);
  WriteDescriptors(left, right, descriptors, count);
}

}  // namespace ps4
