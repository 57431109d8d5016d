// Driving the NGS2 slots the way the title does: parameter lists built in host memory (which the
// readability test accepts like guest memory), systems, racks and voices created through the
// handlers, and a fixture that starts every test from a fresh audio state at full volumes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "audio/ngs2.h"
#include "config/settings.h"
#include "guest/memory_test_support.h"

namespace ps4::testing {

// Slot numbers of the NGS2 handlers in the bindings table that CallNgs2 dispatches through.
enum Ngs2Slot : uint32_t {
  kVoiceControl = 363,
  kVoiceGetStateFlags = 364,
  kVoiceGetState = 365,
  kSystemRender = 366,
  kSystemCreate = 367,
  kRackCreate = 368,
  kRackGetVoiceHandle = 369,
  kGetWaveformFrameInfo = 385,
};

// Passes the arguments as raw 64-bit values to the handler at slot and returns its result. The
// tests read 0 as success and 0xFFFFFFFF as failure.
inline uint64_t CallNgs2(uint32_t slot, std::initializer_list<uint64_t> arguments) {
  return CallSlot(Ngs2SlotBindings(), slot, arguments);
}

// One data block of a sampler voice. The static_assert pins it to 32 bytes: six 32-bit fields,
// then the 64-bit user data.
struct BlockRecord {
  uint32_t offset = 0;
  uint32_t size = 0;
  int32_t repeatCount = 0;
  uint32_t skipSamples = 0;
  uint32_t sampleLimit = 0;
  uint32_t reserved = 0;
  uint64_t userData = 0;
};
static_assert(sizeof(BlockRecord) == 32);

// A voice parameter list: blocks chained one after another, each padded to 8 bytes.
class VoiceParams {
 public:
  // Each block is an 8-byte header (size at bytes 0–1, next offset at 2–3 filled in by Address, id
  // at 4–7) plus the payload, padded to a multiple of 8. An Event's 4-byte payload gives 12 bytes,
  // padded to 16. A nonzero statedSize replaces the real size in the header.
  VoiceParams& Raw(uint32_t id, std::vector<uint8_t> data, uint16_t statedSize = 0) {
    std::vector<uint8_t> block(8, 0);
    block.insert(block.end(), data.begin(), data.end());
    block.resize((block.size() + 7) & ~size_t{7}, 0);
    uint16_t size = statedSize != 0 ? statedSize : static_cast<uint16_t>(block.size());
    memcpy(&block[0], &size, 2);
    memcpy(&block[4], &id, 4);
    blocks_.push_back(std::move(block));
    return *this;
  }
  template <typename... Words>
  VoiceParams& Words32(uint32_t id, Words... words) {
    std::vector<uint8_t> data;
    (Append(data, words), ...);
    return Raw(id, data);
  }
  VoiceParams& Setup(uint32_t type, uint32_t channels, uint32_t rate, uint32_t config = 0) {
    // Eight words: type, channels, rate, config and four zeros, 40 bytes with the header.
    return Words32(0x10000000, type, channels, rate, config, 0u, 0u, 0u, 0u);
  }
  VoiceParams& Blocks(const void* base, std::vector<BlockRecord> records) {
    // The records are kept in records_ so the pointer written into the payload stays valid while
    // this object lives.
    records_.push_back(std::move(records));
    std::vector<uint8_t> data;
    // Payload is the base address, a zero word, the record count and the record pointer: 24 bytes.
    Append(data, reinterpret_cast<uint64_t>(base));
    Append(data, 0u);
    Append(data, static_cast<uint32_t>(records_.back().size()));
    Append(data, reinterpret_cast<uint64_t>(records_.back().data()));
    return Raw(0x10000001, data);
  }
  VoiceParams& Event(uint32_t event) { return Words32(6, event); }
  VoiceParams& Pitch(float pitch) { return Words32(0x10000005, pitch, 0u); }
  VoiceParams& PortVolume(uint32_t port, float volume) { return Words32(2, port, volume); }
  VoiceParams& Matrix(std::vector<float> levels) {
    // Payload is a zero word, the level count taken from the vector's size, and the pointer to
    // levels kept in levels_.
    levels_.push_back(std::move(levels));
    std::vector<uint8_t> data;
    Append(data, 0u);
    Append(data, static_cast<uint32_t>(levels_.back().size()));
    Append(data, reinterpret_cast<uint64_t>(levels_.back().data()));
    return Raw(1, data);
  }

  // The chained list; valid while this object lives and gains no blocks.
  uint64_t Address() {
    // Rebuilt on each call from copies of the blocks. Each block's next field is its own size, so
    // a reader steps by it to the following block, and the last block gets 0. Setup, Blocks and
    // Event give next fields 40, 32 and 0.
    chain_.clear();
    for (size_t i = 0; i < blocks_.size(); ++i) {
      std::vector<uint8_t> block = blocks_[i];
      uint16_t next = i + 1 < blocks_.size() ? static_cast<uint16_t>(block.size()) : 0;
      memcpy(&block[2], &next, 2);
      chain_.insert(chain_.end(), block.begin(), block.end());
    }
    return reinterpret_cast<uint64_t>(chain_.data());
  }

 private:
  template <typename T>
  static void Append(std::vector<uint8_t>& data, T value) {
    size_t at = data.size();
    data.resize(at + sizeof value);
    memcpy(&data[at], &value, sizeof value);
  }

  std::vector<std::vector<uint8_t>> blocks_;
  std::deque<std::vector<BlockRecord>> records_;
  std::deque<std::vector<float>> levels_;
  std::vector<uint8_t> chain_;
};

// Fails the test at once unless the handler returns 0.
inline void ControlVoice(uint64_t voice, VoiceParams& params) {
  ASSERT_EQ(CallNgs2(kVoiceControl, {voice, params.Address()}), 0u);
}

struct SystemOptions {
  // 40 zeroed bytes, with the grain at offset 32 and the sample rate at offset 36.
  uint8_t bytes[40] = {};
  SystemOptions(uint32_t grain, uint32_t rate) {
    memcpy(bytes + 32, &grain, 4);
    memcpy(bytes + 36, &rate, 4);
  }
};

inline uint64_t CreateSystem(uint32_t grain = 512, uint32_t rate = 48000) {
  SystemOptions options(grain, rate);
  uint64_t handle = 0;
  EXPECT_EQ(CallNgs2(kSystemCreate, {Address(options.bytes), 0, Address(&handle)}), 0u);
  return handle;
}

// The voice count goes at offset 32 of 40 zeroed option bytes. Racks with id 0x1000 are heard in
// the render tests, and 0x2000 racks are not.
inline uint64_t CreateRack(uint64_t system, uint32_t rackId = 0x1000, uint32_t voices = 4) {
  uint8_t options[40] = {};
  memcpy(options + 32, &voices, 4);
  uint64_t handle = 0;
  EXPECT_EQ(CallNgs2(kRackCreate, {system, rackId, Address(options), 0, Address(&handle)}), 0u);
  return handle;
}

inline uint64_t VoiceOf(uint64_t rack, uint32_t index) {
  uint64_t handle = 0;
  EXPECT_EQ(CallNgs2(kRackGetVoiceHandle, {rack, index, Address(&handle)}), 0u);
  return handle;
}

// Buffer address, size in bytes, sample format and channel count: 24 bytes.
struct RenderDescriptor {
  uint64_t address;
  uint64_t size;
  uint32_t waveformType;
  uint32_t channels;
};
static_assert(sizeof(RenderDescriptor) == 24);

// One grain of stereo float from the system.
inline std::vector<float> RenderStereo(uint64_t system, uint32_t grain = 512) {
  // Prefilled with -9 so samples the render leaves unwritten show. Format 0 is read back as float.
  std::vector<float> out(2 * grain, -9.0f);
  RenderDescriptor descriptor{Address(out.data()), out.size() * sizeof(float), 0, 2};
  EXPECT_EQ(CallNgs2(kSystemRender, {system, Address(&descriptor), 1}), 0u);
  return out;
}

class Ngs2Test : public ::testing::Test {
 protected:
  // Saves the live settings, sets every volume to 1 and unmutes, then resets audio, so expected
  // gains come only from the mix itself. TearDown resets again and restores the saved settings, so
  // a test's changes don't reach the next test.
  void SetUp() override {
    saved_ = LiveSettings();
    Settings& settings = LiveSettings();
    settings.masterVolume = settings.musicVolume = settings.sfxVolume = 1.0f;
    settings.mute = false;
    ResetAudio();
  }
  void TearDown() override {
    ResetAudio();
    LiveSettings() = saved_;
  }

 private:
  Settings saved_;
};

}  // namespace ps4::testing
