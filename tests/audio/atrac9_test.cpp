// ATRAC9: the configuration bits, and the libavcodec path checked against a direct decode of the
// same random superframes (counts, channel order, rounding and clamping of garbage output).
#include "audio/atrac9.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <random>
#include <vector>

namespace ps4 {
namespace {

struct ConfigCase {
  const char* name;
  uint8_t config[4];
  bool accepted;
  // Rows that must be refused leave this value-initialized with {}, and the test never reads it
  // for them.
  Atrac9Info expected;  // channels, configuration, rate, superframe bytes, frames, samples
};

// The accepted rows come first. Each refused row differs from the first accepted row in a single
// byte, so the refusal comes from that one change alone.
const ConfigCase kConfigCases[] = {
    {"48 kHz mono, one 128-byte frame", {0xFE, 0x70, 0x0F, 0xE0}, true, {1, 0, 48000, 128, 1, 256}},
    {"48 kHz stereo, four frames", {0xFE, 0x74, 0x0F, 0xF0}, true, {2, 2, 48000, 512, 4, 256}},
    {"24 kHz mono: 128 samples", {0xFE, 0x40, 0x00, 0x00}, true, {1, 0, 24000, 1, 1, 128}},
    {"11025 Hz: 64 samples", {0xFE, 0x00, 0x01, 0x00}, true, {1, 0, 11025, 9, 1, 64}},
    {"96 kHz repeats the table from 8",
     {0xFE, 0xC6, 0xFF, 0xE0},
     true,
     {6, 3, 96000, 2048, 1, 128}},
    {"7.1 at 192 kHz", {0xFE, 0xF8, 0x00, 0x20}, true, {8, 4, 192000, 2, 1, 256}},
    {"another first byte", {0xFF, 0x70, 0x0F, 0xE0}, false, {}},
    {"superframe index 1", {0xFE, 0x70, 0x0F, 0xE8}, false, {}},
    {"superframe index 3", {0xFE, 0x70, 0x0F, 0xF8}, false, {}},
    {"channel configuration 6", {0xFE, 0x7C, 0x0F, 0xE0}, false, {}},
    {"channel configuration 7", {0xFE, 0x7E, 0x0F, 0xE0}, false, {}},
    {"reserved bit set", {0xFE, 0x71, 0x0F, 0xE0}, false, {}},
};

// ASSERT_EQ on the return value ends the test when acceptance is wrong, so the field checks never
// read an unfilled info. SCOPED_TRACE puts the row's name into every failure.
TEST(Atrac9Config, BitsAndRefusals) {
  for (const ConfigCase& test : kConfigCases) {
    SCOPED_TRACE(test.name);
    Atrac9Info info;
    ASSERT_EQ(ParseAtrac9Config(test.config, &info), test.accepted);
    if (!test.accepted) continue;
    EXPECT_EQ(info.channels, test.expected.channels);
    EXPECT_EQ(info.channelConfig, test.expected.channelConfig);
    EXPECT_EQ(info.sampleRate, test.expected.sampleRate);
    EXPECT_EQ(info.superframeBytes, test.expected.superframeBytes);
    EXPECT_EQ(info.framesPerSuperframe, test.expected.framesPerSuperframe);
    EXPECT_EQ(info.samplesPerFrame, test.expected.samplesPerFrame);
  }
}

// A word whose low byte is 0xFE comes back unchanged, and one whose high byte is 0xFE comes back
// byte-reversed. 0xFE0000FE has 0xFE at both ends and stays as stored, and a word with neither is
// returned as given.
TEST(Atrac9Config, ByteSwappedWordsAreTurnedBack) {
  EXPECT_EQ(NormalizeAtrac9ConfigWord(0xE00F70FE), 0xE00F70FEu);
  EXPECT_EQ(NormalizeAtrac9ConfigWord(0xFE700FE0), 0xE00F70FEu);
  EXPECT_EQ(NormalizeAtrac9ConfigWord(0xFE0000FE), 0xFE0000FEu);  // 0xFE first: as stored
  EXPECT_EQ(NormalizeAtrac9ConfigWord(0x12345678), 0x12345678u);
}

// The same decode done by hand on libavcodec, as the wrapper's reference.
class DirectDecoder {
 public:
  // The configuration goes at offset 4 of twelve zeroed extradata bytes. The extra
  // AV_INPUT_BUFFER_PADDING_SIZE zero bytes are what libavcodec expects after extradata. A failed
  // avcodec_open2 is only recorded in opened_, and the packet and frame are allocated either way.
  explicit DirectDecoder(const uint8_t config[4], int superframeBytes) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ATRAC9);
    context_ = avcodec_alloc_context3(codec);
    context_->extradata = static_cast<uint8_t*>(av_mallocz(12 + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(context_->extradata + 4, config, 4);
    context_->extradata_size = 12;
    context_->block_align = superframeBytes;
    opened_ = avcodec_open2(context_, codec, nullptr) == 0;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  // The av_*_free calls take the pointer's address and null it after freeing.
  ~DirectDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }
  bool opened() const { return opened_; }
  // Planar floats per channel; false when the superframe is rejected.
  bool Decode(std::vector<uint8_t> superframe, std::vector<std::vector<float>>& planes) {
    // The superframe is taken by value, so the zeroed padding is appended without touching the
    // caller's bytes. The packet's size leaves that padding out, and libavcodec's readers may look
    // that far past the data.
    superframe.resize(superframe.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = superframe.data();
    packet_->size = static_cast<int>(superframe.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    // One packet goes in and one frame comes out. A rejection at either step returns false with
    // planes untouched.
    if (avcodec_send_packet(context_, packet_) < 0) return false;
    if (avcodec_receive_frame(context_, frame_) < 0) return false;
    // The floats are copied in libavcodec's channel order before av_frame_unref releases the frame
    // for the next call.
    planes.assign(frame_->ch_layout.nb_channels, {});
    for (int c = 0; c < frame_->ch_layout.nb_channels; ++c) {
      auto* plane = reinterpret_cast<const float*>(frame_->extended_data[c]);
      planes[c].assign(plane, plane + frame_->nb_samples);
    }
    av_frame_unref(frame_);
    return true;
  }

 private:
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool opened_ = false;
};

TEST(Atrac9Decoder, MatchesADirectDecodeOnRandomSuperframes) {
  const uint8_t configs[][4] = {
      {0xFE, 0x70, 0x0F, 0xE0}, {0xFE, 0x74, 0x0F, 0xE0}, {0xFE, 0x40, 0x07, 0xE0}};
  // The seed is fixed, so the same superframes are drawn on every run.
  std::mt19937 random(19);
  // The count is kept across all three configurations and must end above zero, so the clamping
  // branch of the comparison is exercised somewhere.
  int clamped = 0;
  for (const auto& config : configs) {
    Atrac9Decoder decoder;
    ASSERT_TRUE(decoder.Open(config));
    const Atrac9Info& info = decoder.info();
    // block_align is taken from the wrapper's parsed info, so both decoders are given the same
    // superframe length.
    DirectDecoder direct(config, static_cast<int>(info.superframeBytes));
    ASSERT_TRUE(direct.opened());
    int accepted = 0;
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> superframe(info.superframeBytes);
      for (uint8_t& byte : superframe) byte = static_cast<uint8_t>(random());
      // The sentinel 123 shows that decoding appends. A rejected superframe must leave size 1, and
      // an accepted one adds channels × frames samples after it.
      std::vector<int16_t> samples = {123};  // decoding appends
      std::vector<std::vector<float>> planes;
      bool ours = decoder.DecodeSuperframe(superframe.data(), samples);
      bool theirs = direct.Decode(superframe, planes);
      ASSERT_EQ(ours, theirs) << "round " << round;
      if (!ours) {
        EXPECT_EQ(samples.size(), 1u);
        continue;
      }
      ++accepted;
      ASSERT_EQ(planes.size(), info.channels);
      // For the first configuration the table gives 1 frame × 256 samples, so planes[0] holds 256
      // and samples holds 257.
      size_t frames = info.framesPerSuperframe * info.samplesPerFrame;
      ASSERT_EQ(planes[0].size(), frames);
      ASSERT_EQ(samples.size(), 1 + frames * info.channels);
      for (size_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < info.channels; ++c) {
          // For example, 1.2 × 32768 = 39321.6 rounds to 39322, which is counted and expected as
          // 32767. A plane value of 0.5 gives 16384, unchanged.
          float scaled = std::nearbyint(planes[c][i] * 32768.0f);
          if (std::fabs(scaled) > 32767) ++clamped;
          // Output is interleaved after the sentinel. In stereo, frame 3's right sample sits at 1
          // + 3 × 2 + 1 = 8.
          ASSERT_EQ(samples[1 + i * info.channels + c], std::clamp(scaled, -32768.0f, 32767.0f));
        }
      }
    }
    // Each configuration needs at least one accepted superframe, or its comparison checked
    // nothing.
    EXPECT_GT(accepted, 0);
  }
  EXPECT_GT(clamped, 0) << "garbage should decode past full scale somewhere";
}

}  // namespace
}  // namespace ps4
