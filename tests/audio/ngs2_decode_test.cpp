// Decoding a voice's blocks: the PlayStation ADPCM rule, and the pass logic (repeats, skips,
// stops, end flags, and blocks whose passes give nothing) on hand-made PCM and ADPCM data.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "audio/ngs2_internal.h"

namespace ps4 {
namespace {

constexpr float kScale = 1.0f / 32768.0f;

// Two clamped samples of 32767, then a zero nibble: 122/64 - 60/64 of 32767.
constexpr double kFilter4AfterClamp = 32767 * 62.0 / 64.0;

struct AdpcmCase {
  const char* name;
  uint8_t header;
  uint8_t firstBytes[2];  // the first four nibbles, low nibble first
  double history[2];      // previous sample, the one before
  double expected[4];     // first four samples before scaling
};

// Worked by hand: filter 1 predicts 60/64 of the previous sample, filter 4 122/64 of it minus
// 60/64 of the one before.
const AdpcmCase kAdpcmCases[] = {
    {"filter 0 shift 12 is the signed nibble", 0x0C, {0x87, 0x1F}, {0, 0}, {7, -8, -1, 1}},
    {"filter 1 shift 12 accumulates",
     0x1C,
     {0x11, 0x11},
     {0, 0},
     {1, 1.9375, 2.81640625, 3.640380859375}},
    {"filter 1 continues from the history",
     0x1C,
     {0x00, 0x00},
     {64, 0},
     {60, 56.25, 52.734375, 49.43847656250}},
    {"shift 0 keeps the nibble's full weight", 0x00, {0x87, 0x00}, {0, 0}, {28672, -32768, 0, 0}},
    {"filter 4 clamps high",
     0x40,
     {0x77, 0x00},
     {32767, 32767},
     {32767, 32767, kFilter4AfterClamp, 122.0 / 64.0 * kFilter4AfterClamp - 60.0 / 64.0 * 32767}},
    {"filters above 4 act as filter 0", 0x9C, {0x11, 0x00}, {1000, 1000}, {1, 1, 0, 0}},
};

// The rule as written, one sample after another.
void ReferenceDecode(const uint8_t* unit, double history[2], float* samples) {
  const double filters[5][2] = {{0, 0},
                                {60 / 64.0, 0},
                                {115 / 64.0, -52 / 64.0},
                                {98 / 64.0, -55 / 64.0},
                                {122 / 64.0, -60 / 64.0}};
  uint32_t shift = unit[0] & 0xF, filter = unit[0] >> 4;
  if (filter >= 5) filter = 0;
  for (uint32_t i = 0; i < 28; ++i) {
    uint32_t nibble = (unit[2 + i / 2] >> ((i & 1) * 4)) & 0xF;
    int32_t scaled = static_cast<int16_t>(nibble << 12) >> shift;
    double value =
        std::clamp(scaled + history[0] * filters[filter][0] + history[1] * filters[filter][1],
                   -32768.0, 32767.0);
    history[1] = history[0];
    history[0] = value;
    samples[i] = static_cast<float>(value) * kScale;
  }
}

// Random units (every filter, saturating ones included) and histories: the vector decoder must
// give the rule's samples and history bit for bit.
TEST(AdpcmDecode, VectorDecoderGivesTheRulesBits) {
  std::mt19937 random(99);
  std::uniform_real_distribution<double> level(-32768.0, 32767.0);
  for (int test = 0; test < 2000; ++test) {
    uint8_t unit[16];
    for (uint8_t& byte : unit) byte = static_cast<uint8_t>(random());
    double history[2] = {level(random), level(random)};
    double expectedHistory[2] = {history[0], history[1]};
    float samples[28], expected[28];
    DecodeAdpcmUnit(unit, history, samples);
    ReferenceDecode(unit, expectedHistory, expected);
    ASSERT_EQ(memcmp(samples, expected, sizeof samples), 0) << "unit " << test;
    ASSERT_EQ(memcmp(history, expectedHistory, sizeof history), 0) << "unit " << test;
  }
}

TEST(AdpcmDecode, StandardRuleByHand) {
  for (const AdpcmCase& test : kAdpcmCases) {
    SCOPED_TRACE(test.name);
    uint8_t unit[16] = {test.header, 0, test.firstBytes[0], test.firstBytes[1]};
    double history[2] = {test.history[0], test.history[1]};
    float samples[28];
    DecodeAdpcmUnit(unit, history, samples);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(samples[i], static_cast<float>(test.expected[i]) * kScale) << "sample " << i;
    }
  }
}

TEST(AdpcmDecode, HistoryCarriesIntoTheNextUnit) {
  uint8_t unit[16] = {0x1C, 0};
  memset(unit + 2, 0x11, 14);
  double history[2] = {0, 0};
  float first[28], second[28];
  DecodeAdpcmUnit(unit, history, first);
  EXPECT_FLOAT_EQ(static_cast<float>(history[0]) * kScale, first[27]);
  EXPECT_FLOAT_EQ(static_cast<float>(history[1]) * kScale, first[26]);
  DecodeAdpcmUnit(unit, history, second);
  EXPECT_GT(second[0], first[27]);  // 1 + 60/64 of the last: still rising towards 16
}

// Mono PCM samples 1, 2, 3, ... so that every decoded sample tells where it came from.
std::vector<int16_t> Ramp(int frames) {
  std::vector<int16_t> samples(frames);
  for (int i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(i + 1);
  return samples;
}

Ngs2Voice PcmVoice(const std::vector<int16_t>& data, int32_t repeat, uint32_t skip) {
  Ngs2Voice voice;
  voice.waveformType = kWaveformPcm16;
  voice.channels = 1;
  WaveformBlock block;
  block.base = reinterpret_cast<uint64_t>(data.data());
  block.size = static_cast<uint32_t>(data.size() * 2);
  block.repeatCount = repeat;
  block.skipSamples = block.skipCountdown = skip;
  voice.blocks.push_back(block);
  return voice;
}

// Refills until the voice gives nothing more (or limit refills), returning the samples as ints.
std::vector<int> Drain(Ngs2Voice& voice, int limit = 1000) {
  for (int i = 0; i < limit && RefillVoice(voice); ++i) {
  }
  std::vector<int> samples;
  for (float sample : voice.left) samples.push_back(static_cast<int>(sample * 32768.0f));
  return samples;
}

std::vector<int> Passes(int frames, int passes, int skip) {
  std::vector<int> samples;
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = skip; i < frames; ++i) samples.push_back(i + 1);
  }
  return samples;
}

struct PassCase {
  const char* name;
  int frames;
  int32_t repeat;
  uint32_t skip;
  int expectedPasses;
};

const PassCase kPassCases[] = {
    {"no repeat plays once", 300, 0, 0, 1},
    {"repeat 2 plays three times", 300, 2, 0, 3},
    {"skip drops the start of every pass", 150, 1, 100, 2},
    {"a pass that skips everything ends the block", 100, -1, 100, 0},
    {"a looping block shorter than one frame ends", 0, -1, 0, 0},
};

TEST(VoiceRefill, PassLogic) {
  for (const PassCase& test : kPassCases) {
    SCOPED_TRACE(test.name);
    std::vector<int16_t> data = Ramp(test.frames);
    if (test.frames == 0) data.push_back(0);  // one byte short of a frame is still data
    Ngs2Voice voice = PcmVoice(data, test.repeat, test.skip);
    if (test.frames == 0) voice.blocks.front().size = 1;
    EXPECT_EQ(Drain(voice), Passes(test.frames, test.expectedPasses, test.skip));
    EXPECT_TRUE(voice.blocks.empty());
    EXPECT_EQ(voice.decodedSamples, voice.left.size());
  }
}

TEST(VoiceRefill, LoopingBlockEndsAfterStopAtItsLoopPoint) {
  std::vector<int16_t> data = Ramp(100);
  Ngs2Voice voice = PcmVoice(data, kRepeatForever, 0);
  std::vector<int> played = Drain(voice, 5);
  EXPECT_EQ(played, Passes(100, 5, 0));
  voice.stopRequested = true;
  EXPECT_FALSE(RefillVoice(voice));
  EXPECT_TRUE(voice.blocks.empty());
}

TEST(VoiceRefill, StopLetsTheCurrentPassFinish) {
  std::vector<int16_t> data = Ramp(600);  // three refills per pass: 256, 256, 88
  Ngs2Voice voice = PcmVoice(data, kRepeatForever, 0);
  ASSERT_TRUE(RefillVoice(voice));
  voice.stopRequested = true;
  EXPECT_EQ(Drain(voice), Passes(600, 1, 0));
}

TEST(VoiceRefill, UnreadableLoopingDataEndsTheBlock) {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  for (uint32_t type : {kWaveformPcm16, 0u}) {
    Ngs2Voice voice;
    voice.waveformType = type;
    WaveformBlock block;
    block.base = reinterpret_cast<uint64_t>(page);
    block.size = 1024;
    block.repeatCount = kRepeatForever;
    voice.blocks.push_back(block);
    EXPECT_FALSE(RefillVoice(voice)) << "type " << type;
    EXPECT_TRUE(voice.blocks.empty());
  }
  munmap(page, 4096);
}

TEST(VoiceRefill, AdpcmEndFlagUsesUpTheBlock) {
  // Two stereo units; the first one's flags say "end": the second unit is never played.
  uint8_t data[64] = {};
  data[0] = 0x0C;
  data[1] = 1;
  data[2] = 0x03;  // left: 3, 0, ...
  data[16] = 0x0C;
  data[18] = 0x05;  // right: 5, 0, ...
  Ngs2Voice voice;
  voice.waveformType = 0;
  voice.channels = 2;
  WaveformBlock block;
  block.base = reinterpret_cast<uint64_t>(data);
  block.size = sizeof data;
  voice.blocks.push_back(block);
  EXPECT_TRUE(RefillVoice(voice));
  EXPECT_FALSE(RefillVoice(voice));
  ASSERT_EQ(voice.left.size(), 28u);
  EXPECT_FLOAT_EQ(voice.left[0], 3 * kScale);
  EXPECT_FLOAT_EQ(voice.right[0], 5 * kScale);
}

TEST(VoiceRefill, NullOrEmptyBlocksAreSkipped) {
  std::vector<int16_t> data = Ramp(10);
  Ngs2Voice voice = PcmVoice(data, 0, 0);
  WaveformBlock null;
  null.size = 100;
  voice.blocks.push_front(null);
  EXPECT_EQ(Drain(voice), Passes(10, 1, 0));
  EXPECT_EQ(voice.consumedBytes, 20u);
  EXPECT_EQ(voice.currentDataPointer, reinterpret_cast<uint64_t>(data.data()) + 20);
}

}  // namespace
}  // namespace ps4
