// ATRAC9 decoding on libavcodec: the four configuration bytes (first byte 0xFE) describe the
// stream; one superframe of S bytes decodes to frames × samples-per-frame interleaved 16-bit
// sample frames. The voice, the frame-info query and the data generator share this one path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ps4 {

// What the configuration bits say, plus what the opened decoder reports (channels, rate).
struct Atrac9Info {
  uint32_t channels = 0;
  uint32_t channelConfig = 0;
  uint32_t sampleRate = 0;
  uint32_t superframeBytes = 0;
  uint32_t framesPerSuperframe = 0;
  uint32_t samplesPerFrame = 0;
};

// Reads the configuration bits: 0xFE, then 4 bits rate index, 3 bits channel configuration, a
// zero bit, 11 bits frame bytes - 1 and 2 bits superframe index. False for anything the decoder
// refuses (another first byte, superframe indexes 1 and 3, channel configurations 6 and 7, the
// reserved bit set). The channel count and rate here come from the tables; an opened decoder
// replaces them with its own.
bool ParseAtrac9Config(const uint8_t config[4], Atrac9Info* info);

// Configuration words stored with 0xFE in their last byte are byte-swapped copies.
uint32_t NormalizeAtrac9ConfigWord(uint32_t word);

struct Atrac9Context;

class Atrac9Decoder {
 public:
  Atrac9Decoder();
  ~Atrac9Decoder();
  Atrac9Decoder(const Atrac9Decoder&) = delete;
  Atrac9Decoder& operator=(const Atrac9Decoder&) = delete;

  // Opens a fresh decoder context for the configuration; false when it is refused.
  bool Open(const uint8_t config[4]);
  bool ready() const { return context_ != nullptr; }
  const Atrac9Info& info() const { return info_; }

  // Decodes one whole superframe (info().superframeBytes bytes) and appends its interleaved
  // 16-bit sample frames to samples: × 32768, rounded, clamped, as the reference decoder's
  // output would be. A superframe the decoder rejects appends nothing and returns false.
  bool DecodeSuperframe(const uint8_t* data, std::vector<int16_t>& samples);

 private:
  std::unique_ptr<Atrac9Context> context_;
  Atrac9Info info_;
};

}  // namespace ps4
