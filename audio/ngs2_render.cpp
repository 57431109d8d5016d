// The mixer: each playing voice resampled by linear interpolation into one stereo grain, which
// is clamped and written into the title's buffers. Between refills a voice mixes whole spans in
// one tight loop; the refill points follow the per-sample rule exactly.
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

// Drops the samples the position has passed, so the queues stay short. A high pitch may have
// stepped past everything buffered: the rest of the step then skips samples still to come.
void DiscardPlayed(Ngs2Voice& voice) {
  size_t played = std::min(static_cast<size_t>(voice.position), voice.left.size());
  voice.left.erase(voice.left.begin(), voice.left.begin() + played);
  voice.right.erase(voice.right.begin(), voice.right.begin() + played);
  voice.position -= static_cast<double>(played);
}

void EndVoice(Ngs2Voice& voice) {
  voice.active = false;
  voice.left.clear();
  voice.right.clear();
  voice.position = 0;
}

// One output sample at the end of what is buffered: the next sample is the last one again.
void MixTailSample(Ngs2Voice& voice, const VoiceGains& gains, float* left, float* right) {
  size_t buffered = voice.left.size();
  size_t d = static_cast<size_t>(voice.position);
  size_t j = std::min(d + 1, buffered - 1);
  float t = static_cast<float>(voice.position - static_cast<double>(d));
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

// How many output samples from position can read two neighbours without a refill (at least 1:
// the caller has made sure the first can).
uint32_t SpanLength(double position, double step, size_t buffered, uint32_t most) {
  double limit = static_cast<double>(buffered - 1);
  double estimate = std::ceil((limit - position) / step);
  uint32_t n = estimate >= most ? most : std::max(static_cast<uint32_t>(estimate), 1u);
  while (n > 1 && position + (n - 1) * step >= limit) --n;
  while (n < most && position + n * step < limit) ++n;
  return n;
}

template <bool kStereoMatrix>
void MixSpan(const float* lq, const float* rq, double position, double step,
             const VoiceGains& gains, float* left, float* right, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    double p = position + k * step;
    auto d = static_cast<int64_t>(p);
    float t = static_cast<float>(p - static_cast<double>(d));
    float l = lq[d] + (lq[d + 1] - lq[d]) * t;
    float outLeft = l * gains.leftFromLeft;
    float outRight = l * gains.rightFromLeft;
    if constexpr (kStereoMatrix) {
      float r = rq[d] + (rq[d + 1] - rq[d]) * t;
      outLeft += r * gains.leftFromRight;
      outRight += r * gains.rightFromRight;
    }
    left[k] += outLeft;
    right[k] += outRight;
  }
}

// False when the voice ran dry: it ends. Otherwise true, also when it must carry on with the
// tail of what it has (tail is then set).
bool EnsureNeighbours(Ngs2Voice& voice, bool* tail) {
  *tail = false;
  while (static_cast<size_t>(voice.position) + 1 >= voice.left.size()) {
    DiscardPlayed(voice);
    if (!RefillVoice(voice)) {
      if (static_cast<size_t>(voice.position) >= voice.left.size()) return false;
      *tail = true;
      return true;
    }
  }
  return true;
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
    uint64_t address, size;
    uint32_t type, channels;
    memcpy(&address, descriptor, 8);
    memcpy(&size, descriptor + 8, 8);
    memcpy(&type, descriptor + 16, 4);
    memcpy(&channels, descriptor + 20, 4);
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

bool MixVoice(Ngs2Voice& voice, double step, const VoiceGains& gains, float* left, float* right,
              uint32_t grain) {
  uint32_t i = 0;
  while (i < grain) {
    bool tail;
    if (!EnsureNeighbours(voice, &tail)) {
      EndVoice(voice);
      return false;
    }
    if (tail) {
      MixTailSample(voice, gains, &left[i], &right[i]);
      voice.position += step;
      ++i;
      continue;
    }
    uint32_t count = SpanLength(voice.position, step, voice.left.size(), grain - i);
    if (voice.stereoMatrix) {
      MixSpan<true>(voice.left.data(), voice.right.data(), voice.position, step, gains, left + i,
                    right + i, count);
    } else {
      MixSpan<false>(voice.left.data(), voice.right.data(), voice.position, step, gains, left + i,
                     right + i, count);
    }
    voice.position += count * step;
    i += count;
  }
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
  for (Ngs2Rack* rack : system.racks) {
    if (rack->rackId != kSamplerRackId) continue;
    for (Ngs2Voice* voice : rack->voices) {
      if (!voice->active || voice->paused) continue;
      if (voice->hasWaveform) {
        double step = VoiceSourceRate(*voice) / rate * voice->pitch;
        if (!MixVoice(*voice, step, VoiceMixGains(*voice, volumes), left.data(), right.data(),
                      system.grain)) {
          continue;
        }
      }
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
