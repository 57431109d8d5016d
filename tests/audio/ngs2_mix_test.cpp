// The mixer's span loop, with its ADPCM units decoded ahead side by side as the render does,
// against a plain per-sample rendering of the same voices decoding unit by unit: random voice sets
// (PCM and ADPCM, mono and stereo, any pitch, repeats and skips) must agree within one step of the
// 16-bit output, grain after grain, decode the same samples and end at the same moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/ngs2_internal.h"

namespace ps4 {
namespace {

// The rendering rule written out one output sample at a time.
bool ReferenceMix(Ngs2Voice& voice, double step, const VoiceGains& gains, float* left, float* right,
                  uint32_t grain) {
  for (uint32_t i = 0; i < grain; ++i) {
    while (static_cast<size_t>(voice.position) + 1 >= voice.left.size()) {
      size_t played = std::min(static_cast<size_t>(voice.position), voice.left.size());
      voice.left.erase(voice.left.begin(), voice.left.begin() + played);
      voice.right.erase(voice.right.begin(), voice.right.begin() + played);
      voice.position -= played;
      if (!RefillVoice(voice)) {
        if (static_cast<size_t>(voice.position) >= voice.left.size()) {
          voice.active = false;
          voice.left.clear();
          voice.right.clear();
          voice.position = 0;
          return false;
        }
        break;
      }
    }
    size_t d = static_cast<size_t>(voice.position);
    size_t j = std::min(d + 1, voice.left.size() - 1);
    float t = static_cast<float>(voice.position - d);
    float l = voice.left[d] + (voice.left[j] - voice.left[d]) * t;
    float outLeft = l * gains.leftFromLeft, outRight = l * gains.rightFromLeft;
    if (voice.stereoMatrix) {
      float r = voice.right[d] + (voice.right[j] - voice.right[d]) * t;
      outLeft += r * gains.leftFromRight;
      outRight += r * gains.rightFromRight;
    }
    left[i] += outLeft;
    right[i] += outRight;
    voice.position += step;
  }
  return true;
}

struct RandomVoice {
  std::vector<uint8_t> data;
  uint32_t type, channels;
  int32_t repeat;
  uint32_t skip;
  double step;
  VoiceGains gains;
  bool stereoMatrix;
};

RandomVoice MakeRandomVoice(std::mt19937& random) {
  RandomVoice made;
  made.type = random() % 2 ? 18 : 0;
  made.channels = 1 + random() % 2;
  size_t units = 1 + random() % 120;
  size_t unitBytes = made.type == 18 ? 2 * made.channels : 16 * made.channels;
  made.data.resize(units * (made.type == 18 ? 37 : 1) * unitBytes);
  for (uint8_t& byte : made.data) byte = static_cast<uint8_t>(random());
  if (made.type != 18) {
    for (size_t unit = 0; unit < made.data.size(); unit += 16) {
      made.data[unit] = static_cast<uint8_t>((random() % 5) << 4 | (2 + random() % 11));
      made.data[unit + 1] = 0;  // no end flags: every pass runs to the end
    }
  }
  made.repeat = static_cast<int32_t>(random() % 4) - 1;
  made.skip = random() % 4 == 0 ? random() % 200 : 0;
  std::uniform_real_distribution<double> pitch(0.05, 8.0);
  const double rates[] = {8000, 22050, 24000, 44100, 48000, 96000};
  made.step = rates[random() % 6] / 48000.0 * pitch(random);
  std::uniform_real_distribution<float> gain(0.0f, 1.5f);
  made.gains = {gain(random), gain(random), gain(random), gain(random)};
  made.stereoMatrix = random() % 2;
  return made;
}

Ngs2Voice VoiceFor(const RandomVoice& made) {
  Ngs2Voice voice;
  voice.active = voice.hasWaveform = true;
  voice.waveformType = made.type;
  voice.channels = made.channels;
  voice.stereoMatrix = made.stereoMatrix;
  WaveformBlock block;
  block.base = reinterpret_cast<uint64_t>(made.data.data());
  block.size = static_cast<uint32_t>(made.data.size());
  block.repeatCount = made.repeat;
  block.skipSamples = block.skipCountdown = made.skip;
  voice.blocks.push_back(block);
  return voice;
}

int16_t Output16(float sample) {
  return static_cast<int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

// Renders the voices grain after grain both ways: the render's path (units decoded ahead side by
// side, spans mixed in vectors) and the per-sample rule decoding unit by unit.
void ExpectRenderMatchesTheRule(const std::vector<RandomVoice>& made, int grains,
                                const std::string& label) {
  constexpr uint32_t kGrain = 512;
  std::vector<Ngs2Voice> fast, plain;
  for (const RandomVoice& voice : made) {
    fast.push_back(VoiceFor(voice));
    plain.push_back(VoiceFor(voice));
  }
  for (int grain = 0; grain < grains; ++grain) {
    std::vector<float> fastLeft(kGrain), fastRight(kGrain), plainLeft(kGrain), plainRight(kGrain);
    std::vector<Ngs2Voice*> playing;
    std::vector<double> steps;
    for (size_t v = 0; v < made.size(); ++v) {
      if (!fast[v].active) continue;
      playing.push_back(&fast[v]);
      steps.push_back(made[v].step);
    }
    DecodeAdpcmAhead(playing, steps, kGrain);
    for (size_t v = 0; v < made.size(); ++v) {
      if (fast[v].active) {
        MixVoice(fast[v], made[v].step, made[v].gains, fastLeft.data(), fastRight.data(), kGrain);
      }
      if (plain[v].active) {
        ReferenceMix(plain[v], made[v].step, made[v].gains, plainLeft.data(), plainRight.data(),
                     kGrain);
      }
      ASSERT_EQ(fast[v].active, plain[v].active) << label << " voice " << v;
      ASSERT_EQ(fast[v].decodedSamples, plain[v].decodedSamples) << label << " voice " << v;
      ASSERT_EQ(fast[v].left, plain[v].left) << label << " voice " << v;
      ASSERT_EQ(memcmp(fast[v].adpcmHistory, plain[v].adpcmHistory, sizeof(double) * 4), 0)
          << label << " voice " << v;
    }
    for (uint32_t i = 0; i < kGrain; ++i) {
      ASSERT_LE(std::abs(Output16(fastLeft[i]) - Output16(plainLeft[i])), 1)
          << label << " grain " << grain << " sample " << i;
      ASSERT_LE(std::abs(Output16(fastRight[i]) - Output16(plainRight[i])), 1)
          << label << " grain " << grain << " sample " << i;
    }
  }
}

TEST(Ngs2Mix, SpansAgreeWithThePerSampleRule) {
  std::mt19937 random(2024);
  for (int set = 0; set < 40; ++set) {
    std::vector<RandomVoice> made;
    for (int v = 0; v < 1 + set % 8; ++v) made.push_back(MakeRandomVoice(random));
    ExpectRenderMatchesTheRule(made, 12, "set " + std::to_string(set));
  }
}

// Enough looping mono ADPCM voices to fill every lane of the side-by-side decoder and start
// another group, at steps on both sides of the largest one whose eight samples' neighbours come
// from one sixteen-sample window (13/7), with and without the stereo matrix. Steps are float
// pitches, as a voice's are: a decimal step in double lands within rounding of whole positions,
// where any two ways of summing the position may disagree on which sample the rule has reached.
TEST(Ngs2Mix, ManyAdpcmVoicesAtWindowAndGatherSteps) {
  const float steps[] = {0.3f, 1.0f, 1.37f, 1.857f, 1.9f, 3.5f};
  std::mt19937 random(77);
  std::vector<RandomVoice> made;
  for (int v = 0; v < 40; ++v) {
    RandomVoice voice;
    do {
      voice = MakeRandomVoice(random);
    } while (voice.type == 18 || voice.channels != 1);
    voice.repeat = -1;
    voice.step = steps[v % std::size(steps)];
    made.push_back(voice);
  }
  ExpectRenderMatchesTheRule(made, 8, "many voices");
}

}  // namespace
}  // namespace ps4
