/*
 * Encodes each channel into 16-byte units by trying every allowed predictor and shift pair on the
 * unit and keeping the one with the least squared error. TryUnit rebuilds each sample the way a
 * decoder would, so the error it reports is what will actually be heard. BestUnit runs that
 * search, and WriteUnit packs the winning pair into the header and nibble bytes. EncodeAdpcm
 * carries each channel's rebuilt history from one unit to the next and interleaves the channels
 * unit by unit.
 */
#include "tools/adpcm.h"

#include <algorithm>
#include <cmath>

namespace ps4::tools {
namespace {

// Each row holds the weights for the previous and the older rebuilt sample; row 0 predicts
// nothing, so its residual is the sample itself.
constexpr int kPredictors = 5;
constexpr int kShifts = 13;  // 0..12; larger shifts are not part of the format
constexpr double kPredictorPairs[kPredictors][2] = {
    {0.0, 0.0},
    {60.0 / 64.0, 0.0},
    {115.0 / 64.0, -52.0 / 64.0},
    {98.0 / 64.0, -55.0 / 64.0},
    {122.0 / 64.0, -60.0 / 64.0},
};

// The two samples a decoder rebuilt last: the previous one and the one before.
struct History {
  double previous = 0;
  double older = 0;
};

struct UnitChoice {
  int predictor = 0;
  int shift = 0;
  double error = 0;
  int8_t nibbles[kAdpcmUnitSamples] = {};
  History after;
};

// Quantises one unit with a given predictor and shift, rebuilding each sample as a decoder does
// so the next residual starts from what the listener actually hears.
UnitChoice TryUnit(const int16_t* samples, History history, int predictor, int shift) {
  UnitChoice choice;
  choice.predictor = predictor;
  choice.shift = shift;
  const double f0 = kPredictorPairs[predictor][0], f1 = kPredictorPairs[predictor][1];
  // Shift 0 gives a step of 4096 and shift 12 gives 1; a larger shift trades range for finer
  // resolution.
  const double step = 4096 >> shift;
  for (uint32_t i = 0; i < kAdpcmUnitSamples; ++i) {
    double prediction = history.previous * f0 + history.older * f1;
    // Rounds half up and clamps to the signed 4-bit range; for example, a residual of 10000 at
    // shift 0 gives floor(2.44 + 0.5) = 2.
    double nibble = std::clamp(std::floor((samples[i] - prediction) / step + 0.5), -8.0, 7.0);
    // The clamp mirrors a decoder's 16-bit output, so the next prediction starts from the same
    // value the decoder will have.
    double rebuilt = std::clamp(nibble * step + prediction, -32768.0, 32767.0);
    double miss = samples[i] - rebuilt;
    choice.error += miss * miss;
    choice.nibbles[i] = static_cast<int8_t>(nibble);
    history = {rebuilt, history.previous};
  }
  choice.after = history;
  return choice;
}

UnitChoice BestUnit(const int16_t* samples, const History& history, bool first) {
  // Seeds the search with pair (0, 0); since the comparison is strict, on a tie the earliest
  // predictor and smallest shift win, which keeps the output deterministic.
  UnitChoice best = TryUnit(samples, history, 0, 0);
  // On the first unit only predictor 0 is searched, so that unit never depends on earlier history.
  for (int predictor = 0; predictor < (first ? 1 : kPredictors); ++predictor) {
    for (int shift = 0; shift < kShifts; ++shift) {
      UnitChoice choice = TryUnit(samples, history, predictor, shift);
      if (choice.error < best.error) best = choice;
    }
  }
  return best;
}

void WriteUnit(const UnitChoice& choice, uint8_t* unit) {
  // Puts the predictor in the high nibble and the shift in the low one; both stay below 16.
  unit[0] = static_cast<uint8_t>(choice.predictor << 4 | choice.shift);
  unit[1] = 0;
  for (uint32_t i = 0; i < kAdpcmUnitSamples; i += 2) {
    // The & 0xF keeps a negative nibble's two's-complement bits, so -1 becomes 0xF; even samples
    // take the low nibble.
    unit[2 + i / 2] =
        static_cast<uint8_t>((choice.nibbles[i] & 0xF) | (choice.nibbles[i + 1] & 0xF) << 4);
  }
}

}  // namespace

std::vector<uint8_t> EncodeAdpcm(const std::vector<std::vector<int16_t>>& channels) {
  if (channels.empty()) return {};
  // The unit count is rounded up from channel 0's length; 29 samples, for example, take 2 units.
  size_t units = (channels[0].size() + kAdpcmUnitSamples - 1) / kAdpcmUnitSamples;
  std::vector<uint8_t> encoded(units * channels.size() * kAdpcmUnitBytes);
  for (size_t c = 0; c < channels.size(); ++c) {
    std::vector<int16_t> padded = channels[c];
    padded.resize(units * kAdpcmUnitSamples, 0);
    History history;
    for (size_t u = 0; u < units; ++u) {
      UnitChoice choice = BestUnit(&padded[u * kAdpcmUnitSamples], history, u == 0);
      history = choice.after;
      // Unit u of channel c lands at (u * channels + c) * 16, so for stereo the left unit sits at
      // 32u and the right one at 32u + 16.
      WriteUnit(choice, &encoded[(u * channels.size() + c) * kAdpcmUnitBytes]);
    }
  }
  return encoded;
}

}  // namespace ps4::tools
