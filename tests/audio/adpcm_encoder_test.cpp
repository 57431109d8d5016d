// The demo data's ADPCM encoder against the runtime's own decoder: what the title plays back must
// be the sound the generator meant, channel by channel, from a decoder with any history.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/ngs2_internal.h"
#include "tools/adpcm.h"

namespace ps4 {
namespace {

using tools::EncodeAdpcm;
using tools::kAdpcmUnitBytes;
using tools::kAdpcmUnitSamples;

using Samples = std::vector<int16_t>;

Samples Sine(size_t count, double period, double amplitude) {
  Samples samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] =
        static_cast<int16_t>(amplitude * std::sin(2 * M_PI * static_cast<double>(i) / period));
  }
  return samples;
}

Samples Square(size_t count, size_t half_period, int16_t level) {
  Samples samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = (i / half_period) % 2 ? -level : level;
  return samples;
}

// Channel c of the encoded data decoded as the runtime does, from the given starting history.
Samples Decode(const std::vector<uint8_t>& encoded, size_t channels, size_t c, double previous) {
  double history[2] = {previous, previous};
  Samples decoded;
  for (size_t at = c * kAdpcmUnitBytes; at < encoded.size(); at += channels * kAdpcmUnitBytes) {
    float unit[kAdpcmUnitSamples];
    DecodeAdpcmUnit(&encoded[at], history, unit);
    for (float sample : unit)
      decoded.push_back(static_cast<int16_t>(std::lround(sample * 32768.0f)));
  }
  return decoded;
}

// Signal power over error power, in decibels (infinite when they match exactly).
double SignalToError(const Samples& wanted, const Samples& got) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < wanted.size(); ++i) {
    signal += double(wanted[i]) * wanted[i];
    error += double(wanted[i] - got[i]) * (wanted[i] - got[i]);
  }
  return error == 0 ? INFINITY : 10 * std::log10(signal / error);
}

struct EncodeCase {
  const char* name;
  std::vector<Samples> channels;
  double minimumDecibels;
};

TEST(AdpcmEncoder, DecodesBackToTheSignalOnEveryChannel) {
  const EncodeCase cases[] = {
      {"mono sine", {Sine(4800, 109.1, 20000)}, 30},
      {"stereo sine and square", {Sine(4800, 54.5, 12000), Square(4800, 60, 8000)}, 20},
      {"full-scale square clamps", {Square(2800, 24, 32767)}, 15},
      {"quiet sine", {Sine(2800, 200, 300)}, 30},
  };
  for (const EncodeCase& test : cases) {
    std::vector<uint8_t> encoded = EncodeAdpcm(test.channels);
    size_t units = (test.channels[0].size() + kAdpcmUnitSamples - 1) / kAdpcmUnitSamples;
    ASSERT_EQ(encoded.size(), units * test.channels.size() * kAdpcmUnitBytes) << test.name;
    for (size_t c = 0; c < test.channels.size(); ++c) {
      Samples decoded = Decode(encoded, test.channels.size(), c, 0);
      EXPECT_GE(SignalToError(test.channels[c], decoded), test.minimumDecibels)
          << test.name << ", channel " << c;
    }
  }
}

TEST(AdpcmEncoder, SilenceStaysSilent) {
  std::vector<uint8_t> encoded = EncodeAdpcm({Samples(100, 0), Samples(100, 0)});
  for (size_t c = 0; c < 2; ++c) {
    for (int16_t sample : Decode(encoded, 2, c, 0)) ASSERT_EQ(sample, 0);
  }
}

// A looping voice enters its first unit with whatever the end of the loop left in the history.
TEST(AdpcmEncoder, FirstUnitIgnoresTheDecoderHistory) {
  Samples sine = Sine(kAdpcmUnitSamples * 3, 80, 15000);
  std::vector<uint8_t> encoded = EncodeAdpcm({sine});
  EXPECT_EQ(encoded[0] >> 4, 0) << "the first unit's predictor";
  EXPECT_EQ(Decode(encoded, 1, 0, 0), Decode(encoded, 1, 0, 25000));
}

TEST(AdpcmEncoder, PadsTheLastUnitWithSilence) {
  Samples ramp(30);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(1000 * i);
  std::vector<uint8_t> encoded = EncodeAdpcm({ramp});
  ASSERT_EQ(encoded.size(), 2 * kAdpcmUnitBytes);
  Samples decoded = Decode(encoded, 1, 0, 0);
  EXPECT_GE(SignalToError(ramp, Samples(decoded.begin(), decoded.begin() + 30)), 20);
  for (size_t i = 40; i < decoded.size(); ++i) EXPECT_LT(std::abs(decoded[i]), 64) << i;
}

}  // namespace
}  // namespace ps4
