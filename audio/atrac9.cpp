/*
 * Wraps libavcodec's ATRAC9 decoder, loaded at run time with dlopen, behind Atrac9Decoder.
 * ParseAtrac9Config turns the four configuration bytes into Atrac9Info. Open checks those bytes
 * and resolves the library once through Av(). It then builds a codec context with the bytes as
 * extradata and replaces the table's channel count and rate with what the opened decoder reports.
 * DecodeSuperframe copies each superframe into a padded buffer, sends it as one packet, receives
 * one planar float frame and appends it as interleaved 16-bit samples. Open must succeed before
 * any decode; every libavcodec call goes through the table Av() returns.
 */
#include "audio/atrac9.h"

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace ps4 {
namespace {

// config[0] must equal this byte; NormalizeAtrac9ConfigWord also uses it to spot a byte-swapped
// word.
constexpr uint8_t kConfigMark = 0xFE;
// Indexed by the full 4-bit rate index, so all sixteen entries are reachable; Open later replaces
// the rate taken from here with the one the decoder reports.
constexpr uint32_t kRates[16] = {11025, 12000, 16000, 22050, 24000, 32000,  44100,  48000,
                                 44100, 48000, 64000, 88200, 96000, 128000, 176400, 192000};
// Indexed by the rate index masked to 3 bits, so rate indexes 8 to 15 reuse entries 0 to 7.
constexpr uint32_t kSamplesPerFrame[8] = {64, 64, 128, 128, 128, 256, 256, 256};
// Indexed by the 3-bit channel configuration; values 6 and 7 have no entry, and ParseAtrac9Config
// refuses them before the lookup.
constexpr uint32_t kChannelsOfConfig[6] = {1, 2, 2, 6, 8, 4};
// The container tells the decoder its configuration through 12 bytes: a zero word, the four
// configuration bytes, four zero bytes.
constexpr int kExtradataBytes = 12;

// libavcodec and the ninety-odd libraries it pulls in are loaded at the first ATRAC9 voice, not
// at start-up: loading them took most of a start that never decodes ATRAC9.
struct Libavcodec {
  decltype(&av_log_set_level) logSetLevel;
  decltype(&av_mallocz) mallocz;
  decltype(&av_frame_alloc) frameAlloc;
  decltype(&av_frame_free) frameFree;
  decltype(&av_frame_unref) frameUnref;
  decltype(&av_packet_alloc) packetAlloc;
  decltype(&av_packet_free) packetFree;
  decltype(&avcodec_find_decoder) findDecoder;
  decltype(&avcodec_alloc_context3) allocContext;
  decltype(&avcodec_free_context) freeContext;
  decltype(&avcodec_open2) open;
  decltype(&avcodec_send_packet) sendPacket;
  decltype(&avcodec_receive_frame) receiveFrame;
};

// Casts dlsym's untyped result to the exact pointer type the member was declared with, so each
// call through the table has the signature the headers give; false when the symbol is absent.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Opens the library whose major version N matches the headers (libavcodec.so.N) and fills the
// table. It yields nothing when the library or any one symbol is missing.
std::optional<Libavcodec> LoadLibavcodec() {
  // The major version the headers describe: its ABI is what this file was compiled against.
  void* library = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW);
  if (library == nullptr) return std::nullopt;
  Libavcodec av;
  bool resolved = Resolve(library, "av_log_set_level", av.logSetLevel) &&
                  Resolve(library, "av_mallocz", av.mallocz) &&
                  Resolve(library, "av_frame_alloc", av.frameAlloc) &&
                  Resolve(library, "av_frame_free", av.frameFree) &&
                  Resolve(library, "av_frame_unref", av.frameUnref) &&
                  Resolve(library, "av_packet_alloc", av.packetAlloc) &&
                  Resolve(library, "av_packet_free", av.packetFree) &&
                  Resolve(library, "avcodec_find_decoder", av.findDecoder) &&
                  Resolve(library, "avcodec_alloc_context3", av.allocContext) &&
                  Resolve(library, "avcodec_free_context", av.freeContext) &&
                  Resolve(library, "avcodec_open2", av.open) &&
                  Resolve(library, "avcodec_send_packet", av.sendPacket) &&
                  Resolve(library, "avcodec_receive_frame", av.receiveFrame);
  // The && chain stops at the first missing symbol, so a partly filled table is never returned.
  if (!resolved) return std::nullopt;
  // Titles and tests feed the decoder damaged superframes on purpose; its complaints about them
  // would flood standard error.
  av.logSetLevel(AV_LOG_QUIET);
  return av;
}

// Null when the library is missing: ATRAC9 voices then never become ready.
const Libavcodec* Av() {
  // A function-local static is initialised once, on the first call from any thread; a failed load
  // is not retried, so every later call also gets null.
  static const std::optional<Libavcodec> av = LoadLibavcodec();
  return av ? &*av : nullptr;
}

// Scales a decoded float to 16 bits, rounding to nearest: 0.5 becomes 16384, 1.0 becomes 32768 and
// is clamped to 32767, and -1.0 stays at -32768.
int16_t ToSample(float value) {
  float scaled = std::nearbyint(value * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

struct Atrac9Context {
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> padded;  // the decoder may read a little past a packet's end

  // Only made once the library is loaded.
  ~Atrac9Context() {
    Av()->frameFree(&frame);
    Av()->packetFree(&packet);
    Av()->freeContext(&codec);
  }
};

bool ParseAtrac9Config(const uint8_t config[4], Atrac9Info* info) {
  if (config[0] != kConfigMark) return false;
  // Example: bytes FE 72 0B F0 give rate index 7, channel configuration 1, a zero reserved bit,
  // frame bytes (0x0B << 3 | 7) + 1 = 96 and superframe index 2.
  uint32_t rateIndex = config[1] >> 4;
  uint32_t channelConfig = (config[1] >> 1) & 7;
  uint32_t reserved = config[1] & 1;
  uint32_t frameBytes = ((static_cast<uint32_t>(config[2]) << 3) | (config[3] >> 5)) + 1;
  uint32_t superframeIndex = (config[3] >> 3) & 3;
  // Checked before any table lookup; of the four 2-bit superframe indexes only 0 and 2 pass,
  // giving 1 or 4 frames per superframe.
  if (reserved != 0 || channelConfig >= 6 || superframeIndex == 1 || superframeIndex == 3) {
    return false;
  }
  // For the example above: 2 channels, kRates[7] = 48000, 1 << 2 = 4 frames, 96 << 2 = 384
  // superframe bytes and kSamplesPerFrame[7] = 256 samples per frame.
  info->channels = kChannelsOfConfig[channelConfig];
  info->channelConfig = channelConfig;
  info->sampleRate = kRates[rateIndex];
  info->framesPerSuperframe = 1u << superframeIndex;
  info->superframeBytes = frameBytes << superframeIndex;
  info->samplesPerFrame = kSamplesPerFrame[rateIndex & 7];
  return true;
}

uint32_t NormalizeAtrac9ConfigWord(uint32_t word) {
  // Only a word whose low byte is not 0xFE but whose high byte is gets swapped, so 0xFE720BF0
  // becomes 0xF00B72FE. A word already ending in 0xFE, or with 0xFE in neither end byte, is
  // returned unchanged.
  bool swapped = (word & 0xFF) != kConfigMark && (word >> 24) == kConfigMark;
  return swapped ? __builtin_bswap32(word) : word;
}

Atrac9Decoder::Atrac9Decoder() = default;
Atrac9Decoder::~Atrac9Decoder() = default;

bool Atrac9Decoder::Open(const uint8_t config[4]) {
  // Dropped first, so a refused configuration leaves the decoder not ready rather than still
  // holding the previous stream.
  context_.reset();
  Atrac9Info parsed;
  if (!ParseAtrac9Config(config, &parsed)) return false;
  const Libavcodec* av = Av();
  if (av == nullptr) return false;
  const AVCodec* codec = av->findDecoder(AV_CODEC_ID_ATRAC9);
  if (codec == nullptr) return false;
  // Built apart from context_ and moved in only at the end; each early return below destroys it
  // along with whatever was allocated so far.
  auto context = std::make_unique<Atrac9Context>();
  context->codec = av->allocContext(codec);
  context->packet = av->packetAlloc();
  context->frame = av->frameAlloc();
  if (context->codec == nullptr || context->packet == nullptr || context->frame == nullptr) {
    return false;
  }
  // Zero-filled, with the input padding libavcodec expects after extradata. Bytes 0 to 3 and 8 to
  // 11 therefore stay zero, and only the configuration is copied in at offset 4.
  auto* extradata =
      static_cast<uint8_t*>(av->mallocz(kExtradataBytes + AV_INPUT_BUFFER_PADDING_SIZE));
  if (extradata == nullptr) return false;
  memcpy(extradata + 4, config, 4);
  context->codec->extradata = extradata;
  context->codec->extradata_size = kExtradataBytes;
  // The superframe size, matching the packet size DecodeSuperframe sends.
  context->codec->block_align = static_cast<int>(parsed.superframeBytes);
  context->codec->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
  if (av->open(context->codec, codec, nullptr) < 0) return false;
  // DecodeSuperframe reads each channel as a separate float plane, so any other output format is
  // refused.
  if (context->codec->sample_fmt != AV_SAMPLE_FMT_FLTP) return false;
  int channels = context->codec->ch_layout.nb_channels;
  if (channels <= 0 || context->codec->sample_rate <= 0) return false;
  // From here on, info() carries the decoder's own channel count and rate instead of the table
  // values.
  parsed.channels = static_cast<uint32_t>(channels);
  parsed.sampleRate = static_cast<uint32_t>(context->codec->sample_rate);
  // Sized once per open: superframeBytes of data plus a zeroed tail that the copies in
  // DecodeSuperframe never overwrite.
  context->padded.assign(parsed.superframeBytes + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  info_ = parsed;
  context_ = std::move(context);
  return true;
}

bool Atrac9Decoder::DecodeSuperframe(const uint8_t* data, std::vector<int16_t>& samples) {
  if (!context_) return false;
  Atrac9Context& context = *context_;
  // The caller must supply at least superframeBytes readable bytes. Copying into the padded buffer
  // keeps any read past the packet's end inside owned, zeroed memory.
  memcpy(context.padded.data(), data, info_.superframeBytes);
  context.packet->data = context.padded.data();
  context.packet->size = static_cast<int>(info_.superframeBytes);
  if (Av()->sendPacket(context.codec, context.packet) < 0) return false;
  // Exactly one frame is taken per superframe. An error from either call returns before samples is
  // touched, so nothing is appended.
  if (Av()->receiveFrame(context.codec, context.frame) < 0) return false;
  const AVFrame& frame = *context.frame;
  // If the frame has fewer planes than info_.channels, the remaining channels keep the zeros that
  // resize writes; any extra planes are ignored.
  int channels = std::min<int>(frame.ch_layout.nb_channels, static_cast<int>(info_.channels));
  size_t first = samples.size();
  samples.resize(first + static_cast<size_t>(frame.nb_samples) * info_.channels, 0);
  for (int c = 0; c < channels; ++c) {
    const auto* plane = reinterpret_cast<const float*>(frame.extended_data[c]);
    for (int i = 0; i < frame.nb_samples; ++i) {
      // Interleaved layout: sample i of channel c lands at first + i × channels + c, so with 2
      // channels, sample 3 of channel 1 goes to first + 7.
      samples[first + static_cast<size_t>(i) * info_.channels + c] = ToSample(plane[i]);
    }
  }
  // Releases the frame's buffers so the next receive starts from an empty frame.
  Av()->frameUnref(context.frame);
  return true;
}

}  // namespace ps4
