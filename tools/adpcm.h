// A PlayStation ADPCM encoder for the demo's sound bank. A unit is 16 bytes per channel: a header
// byte (predictor pair in the high nibble, shift in the low one), a flag byte and 28 four-bit
// samples, low nibble first. Stereo data alternates one unit of each channel.
#pragma once

#include <cstdint>
#include <vector>

namespace ps4::tools {

constexpr uint32_t kAdpcmUnitBytes = 16;
constexpr uint32_t kAdpcmUnitSamples = 28;

// Every channel must hold the same number of samples; the last unit is padded with silence.
// Each unit takes the predictor and shift that reproduce it best from what a decoder will have
// rebuilt so far, so rounding errors never pile up. The first unit never predicts: a loop that
// jumps back to it sounds the same whatever the decoder played last. The output is a pure
// function of the input.
std::vector<uint8_t> EncodeAdpcm(const std::vector<std::vector<int16_t>>& channels);

}  // namespace ps4::tools
