// Voice parameter lists: speaker levels, volume, events, waveform setup, data blocks and pitch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/ngs2_internal.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

// Caps the walk at 64 blocks, however long the chain of next offsets runs.
constexpr int kMaxParameterBlocks = 64;
// Every block opens with this header: a 16-bit size at offset 0, a 16-bit offset to the next block
// at 2 and a 32-bit id at 4.
constexpr uint32_t kHeaderBytes = 8;
// One waveform record as ApplyAddBlocks reads it, with fields at offsets 0, 4, 8, 12, 16 and 24.
constexpr uint32_t kBlockRecordBytes = 32;
constexpr uint32_t kMaxBlocksPerCall = 16;
constexpr uint32_t kChannelsPerLevelRow = 8;  // FL, FR, C, LFE, SL, SR, BL, BR

// Block ids this file acts on; any other id passes the size check and is then ignored by
// ApplyBlock.
enum ParameterId : uint32_t {
  kSpeakerMatrix = 1,
  kPortVolume = 2,
  kEvent = 6,
  kSetup = 0x10000000,
  kAddBlocks = 0x10000001,
  kPitch = 0x10000005,
};

// Read from offset 8 of a kEvent block; 2 has no case and reaches the default.
enum Event : uint32_t { kPlay = 0, kStop = 1, kKill = 3, kPause = 4, kResume = 5 };

// Bytes a block must declare and have readable before its payload is loaded; each value reaches at
// least the end of the last field read, e.g. kSpeakerMatrix loads a 64-bit pointer at 16, so 16 +
// 8 = 24.
uint32_t MinimumSize(uint32_t id) {
  switch (id) {
    case kSpeakerMatrix:
      return 24;
    case kPortVolume:
      return 16;
    case kEvent:
      return 12;
    case kSetup:
      return 40;
    case kAddBlocks:
      return 32;
    case kPitch:
      return 16;
    default:
      return kHeaderBytes;
  }
}

// One output's share of an input: the front speaker plus the centre and that side's surround
// and back speakers at half power; the LFE is dropped.
float SideGain(const float* levels, uint32_t inputs, uint32_t input, int front, int surround,
               int back) {
  // Levels are laid out as one row per output speaker, each holding one entry per input: with 2
  // inputs, SL (output 4) for input 1 is levels[4 * 2 + 1] = levels[9].
  auto level = [&](int output) { return levels[output * inputs + input]; };
  constexpr int kCentre = 2;
  return level(front) + kHalfPower * (level(kCentre) + level(surround) + level(back));
}

// Reads a float count at 12 and a guest pointer to the levels at 16, then folds the 8 speakers
// into left and right gains.
void ApplySpeakerMatrix(Ngs2Voice& voice, const uint8_t* block) {
  uint32_t count = LoadAt<uint32_t>(block, 12);
  auto* levels = reinterpret_cast<const float*>(LoadAt<uint64_t>(block, 16));
  // Only whole 8-speaker rows are accepted, so 12 is rejected; 16 means two inputs and every other
  // accepted count is read as one input from its first 8 floats.
  if (count < kChannelsPerLevelRow || count % kChannelsPerLevelRow != 0) return;
  // The pointer comes from guest data, so the whole array is tested before any float is loaded.
  if (!isGuestRangeReadable(levels, static_cast<uint64_t>(count) * sizeof(float))) return;
  enum {
    kFrontLeft,
    kFrontRight,
    kCentre,
    kLfe,
    kSurroundLeft,
    kSurroundRight,
    kBackLeft,
    kBackRight
  };
  uint32_t inputs = count == 2 * kChannelsPerLevelRow ? 2 : 1;
  voice.gainLeftFromLeft = SideGain(levels, inputs, 0, kFrontLeft, kSurroundLeft, kBackLeft);
  voice.gainRightFromLeft = SideGain(levels, inputs, 0, kFrontRight, kSurroundRight, kBackRight);
  // With one input the FromRight gains keep their earlier values; stereoMatrix says whether they
  // apply.
  voice.stereoMatrix = inputs == 2;
  if (inputs == 2) {
    voice.gainLeftFromRight = SideGain(levels, inputs, 1, kFrontLeft, kSurroundLeft, kBackLeft);
    voice.gainRightFromRight = SideGain(levels, inputs, 1, kFrontRight, kSurroundRight, kBackRight);
  }
}

void ApplyPortVolume(Ngs2Voice& voice, const uint8_t* block) {
  // Only port 0 sets the volume; blocks for other ports change nothing.
  if (LoadAt<uint32_t>(block, 8) != 0) return;
  float volume = LoadAt<float>(block, 12);
  // A NaN volume would turn the whole mix into NaN.
  if (!std::isnan(volume)) voice.volume = std::clamp(volume, 0.0f, 4.0f);
}

// Drops queued blocks and decoded samples and rewinds the play position.
void ForgetSamples(Ngs2Voice& voice) {
  voice.blocks.clear();
  voice.left.clear();
  voice.right.clear();
  voice.position = 0;
}

void ApplyEvent(Ngs2Voice& voice, const uint8_t* block) {
  switch (LoadAt<uint32_t>(block, 8)) {
    // Play clears pause and any pending stop, so it also restarts a stopped voice.
    case kPlay:
      voice.active = true;
      voice.paused = false;
      voice.stopRequested = false;
      break;
    // Stop only raises a request; active stays set.
    case kStop:
      voice.stopRequested = true;
      break;
    // Kill clears every flag and the samples at once, so the voice has no waveform until new
    // blocks are added.
    case kKill:
      voice.active = voice.paused = voice.stopRequested = voice.hasWaveform = false;
      ForgetSamples(voice);
      break;
    case kPause:
      voice.paused = true;
      break;
    case kResume:
      voice.paused = false;
      break;
    default:  // 2 (immediate stop) included: nothing defines more than stop does
      break;
  }
}

void SetUpAtrac9(Ngs2Voice& voice) {
  // The normalized word's four bytes are copied in host byte order into the buffer Open takes;
  // atrac9Ready records whether Open accepted them.
  uint32_t word = NormalizeAtrac9ConfigWord(voice.configWord);
  uint8_t config[4];
  memcpy(config, &word, sizeof config);
  // A fresh context each time: the decoder's state belongs to the stream it last decoded.
  voice.atrac9 = std::make_unique<Atrac9Decoder>();
  voice.atrac9Ready = voice.atrac9->Open(config);
}

// Replaces the format and discards all decode progress: queued blocks, ADPCM history, counters and
// the data pointer. hasWaveform stays false until blocks are added again.
void ApplySetup(Ngs2Voice& voice, const uint8_t* block) {
  voice.waveformType = LoadAt<uint32_t>(block, 8);
  voice.channels = LoadAt<uint32_t>(block, 12);
  voice.sampleRate = LoadAt<uint32_t>(block, 16);
  voice.configWord = LoadAt<uint32_t>(block, 20);
  voice.frameOffset = LoadAt<uint32_t>(block, 24);
  voice.hasWaveform = false;
  voice.blocks.clear();
  memset(voice.adpcmHistory, 0, sizeof voice.adpcmHistory);
  voice.decodedSamples = voice.consumedBytes = 0;
  voice.currentUserData = voice.currentDataPointer = 0;
  voice.atrac9Ready = false;
  // Only ATRAC9 gets a decoder; for any other type atrac9Ready stays false.
  if (voice.waveformType == kWaveformAtrac9) SetUpAtrac9(voice);
}

// Appends up to 16 records, all sharing the base address from offset 8.
void ApplyAddBlocks(Ngs2Voice& voice, const uint8_t* block) {
  uint64_t base = LoadAt<uint64_t>(block, 8);
  uint32_t count = LoadAt<uint32_t>(block, 20);
  auto* records = reinterpret_cast<const uint8_t*>(LoadAt<uint64_t>(block, 24));
  // A count of 0 or above 16 rejects the whole call and leaves hasWaveform as it was.
  if (count < 1 || count > kMaxBlocksPerCall) return;
  if (!isGuestRangeReadable(records, static_cast<uint64_t>(count) * kBlockRecordBytes)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = records + i * kBlockRecordBytes;
    WaveformBlock added;
    added.base = base;
    added.offset = LoadAt<uint32_t>(record, 0);
    added.size = LoadAt<uint32_t>(record, 4);
    added.repeatCount = LoadAt<int32_t>(record, 8);
    // The countdown starts equal to the number of samples to skip.
    added.skipSamples = added.skipCountdown = LoadAt<uint32_t>(record, 12);
    added.sampleLimit = LoadAt<uint32_t>(record, 16);
    added.userData = LoadAt<uint64_t>(record, 24);
    // Zero-sized records are dropped.
    if (added.size == 0) continue;
    // The pointer moves only when the queue was empty: base 0x1000 with offset 0x200 gives 0x1200.
    if (voice.blocks.empty()) voice.currentDataPointer = base + added.offset;
    voice.blocks.push_back(added);
  }
  // Set once the call passes its checks, whether or not any record was kept.
  voice.hasWaveform = true;
}

void ApplyPitch(Ngs2Voice& voice, const uint8_t* block) {
  float pitch = LoadAt<float>(block, 8);
  // NaN and infinities are ignored; values at or below 0.01 leave the pitch unchanged. Others are
  // clamped to 0.05..8, so 0.02 becomes 0.05 and 10 becomes 8.
  if (!std::isfinite(pitch)) return;
  if (pitch > 0.01f) voice.pitch = std::clamp(pitch, 0.05f, 8.0f);
}

void ApplyBlock(Ngs2Voice& voice, uint32_t id, const uint8_t* block) {
  switch (id) {
    case kSpeakerMatrix:
      return ApplySpeakerMatrix(voice, block);
    case kPortVolume:
      return ApplyPortVolume(voice, block);
    case kEvent:
      return ApplyEvent(voice, block);
    case kSetup:
      return ApplySetup(voice, block);
    case kAddBlocks:
      return ApplyAddBlocks(voice, block);
    case kPitch:
      return ApplyPitch(voice, block);
    default:
      return;
  }
}

}  // namespace

// Each block's next field is a byte offset from that block. The walk ends on a zero list, a zero
// next, an unreadable header or after 64 blocks.
void ApplyVoiceParameters(Ngs2Voice& voice, uint64_t list) {
  uint64_t address = list;
  for (int i = 0; i < kMaxParameterBlocks && address != 0; ++i) {
    auto* block = reinterpret_cast<const uint8_t*>(address);
    if (!isGuestRangeReadable(block, kHeaderBytes)) return;
    uint16_t size = LoadAt<uint16_t>(block, 0);
    uint16_t next = LoadAt<uint16_t>(block, 2);
    uint32_t id = LoadAt<uint32_t>(block, 4);
    uint32_t minimum = MinimumSize(id);
    // A block that is too small or unreadable is skipped, but the walk still follows its next
    // offset; an event block declaring 8 bytes changes nothing.
    if (size >= minimum && isGuestRangeReadable(block, minimum)) ApplyBlock(voice, id, block);
    if (next == 0) return;
    address += next;
  }
}

uint32_t VoiceStateFlags(const Ngs2Voice& voice) {
  // An inactive voice reports 0; stopRequested does not change the value.
  if (!voice.active) return 0;
  return voice.paused ? 37 : 5;
}

}  // namespace ps4
