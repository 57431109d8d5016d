// The NGS2 slots: systems, racks and voices by handle, voice control and state, waveform frame
// info and the render; the mixer statistics and the audio reset.
#include "audio/ngs2.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "audio/audio_out.h"
#include "audio/ngs2_internal.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

// Systems, racks and voices draw from one counter, so no two objects share a handle; the audio
// reset restarts it at 256.
constexpr uint64_t kFirstHandle = 256;
constexpr uint64_t kFailure = 0xFFFFFFFF;
// OptionWord reads nothing unless all 40 bytes of the option block are readable.
constexpr uint32_t kOptionBytes = 40;
constexpr uint32_t kDefaultGrain = 512;
constexpr uint32_t kDefaultRate = 48000;
constexpr uint32_t kDefaultVoiceCount = 32;
constexpr uint32_t kMaxDescriptors = 16;
constexpr uint32_t kDescriptorBytes = 24;
constexpr uint32_t kWaveformFormatBytes = 24;
// Sampler state fills offsets up to 48, so it is written only into a buffer at least this large.
constexpr uint32_t kVoiceStateBytes = 48;

// Everything the NGS2 lock guards.
struct Ngs2State {
  std::mutex lock;
  uint64_t nextHandle = kFirstHandle;
  std::map<uint64_t, std::unique_ptr<Ngs2System>> systems;
  std::map<uint64_t, std::unique_ptr<Ngs2Rack>> racks;
  std::map<uint64_t, std::unique_ptr<Ngs2Voice>> voices;
};

Ngs2State& State() {
  static Ngs2State state;
  return state;
}

// Atomic, so RecordRenderStatistics and TakeAudioStatistics need no lock.
struct Statistics {
  std::atomic<uint64_t> framesMixed{0};
  std::atomic<uint32_t> voices{0};
  std::atomic<float> peak{0.0f};
};
Statistics g_statistics;

template <typename T>
T* Find(std::map<uint64_t, std::unique_ptr<T>>& objects, uint64_t handle) {
  auto found = objects.find(handle);
  return found == objects.end() ? nullptr : found->second.get();
}

// The u32 option at offset when the whole option block can be read, else 0.
uint32_t OptionWord(const GuestCall& call, int argument, uint32_t offset) {
  auto* options = ArgPtr<const uint8_t>(call, argument);
  if (options == nullptr || !isGuestRangeReadable(options, kOptionBytes)) return 0;
  return LoadAt<uint32_t>(options, offset);
}

// Example: WithinOr(0, 64, 2048, 512) is 512, WithinOr(1024, …) is 1024 and WithinOr(4096, …) is
// 512.
uint32_t WithinOr(uint32_t value, uint32_t low, uint32_t high, uint32_t fallback) {
  return value >= low && value <= high ? value : fallback;
}

uint64_t SystemCreate(const GuestCall& call) {
  Ngs2State& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  auto system = std::make_unique<Ngs2System>();
  system->handle = state.nextHandle++;
  // Options at offsets 32 and 36 of argument 1; a missing block gives the 512 grain and 48000
  // rate.
  system->grain = WithinOr(OptionWord(call, 1, 32), 64, 2048, kDefaultGrain);
  system->sampleRate = WithinOr(OptionWord(call, 1, 36), 8000, 192000, kDefaultRate);
  // The new handle goes to the guest through argument 3.
  StoreGuestValue(ArgPtr<uint64_t>(call, 3), system->handle);
  state.systems[system->handle] = std::move(system);
  return 0;
}

// Creates the rack and all its voices at once. On fresh state, a first system gets 256, its rack
// 257 and a default rack's 32 voices 258 to 289.
uint64_t RackCreate(const GuestCall& call) {
  Ngs2State& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  Ngs2System* system = Find(state.systems, ArgU64(call, 1));
  if (system == nullptr) return kFailure;
  auto rack = std::make_unique<Ngs2Rack>();
  rack->handle = state.nextHandle++;
  rack->rackId = ArgU32(call, 2);
  // Voice count from offset 32 of argument 3's options, kept only within 1 to 1024.
  uint32_t voiceCount = WithinOr(OptionWord(call, 3, 32), 1, 1024, kDefaultVoiceCount);
  for (uint32_t i = 0; i < voiceCount; ++i) {
    auto voice = std::make_unique<Ngs2Voice>();
    voice->handle = state.nextHandle++;
    voice->rackId = rack->rackId;
    rack->voices.push_back(voice.get());
    state.voices[voice->handle] = std::move(voice);
  }
  system->racks.push_back(rack.get());
  StoreGuestValue(ArgPtr<uint64_t>(call, 5), rack->handle);
  state.racks[rack->handle] = std::move(rack);
  return 0;
}

uint64_t RackGetVoiceHandle(const GuestCall& call) {
  Ngs2State& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  Ngs2Rack* rack = Find(state.racks, ArgU64(call, 1));
  uint32_t index = ArgU32(call, 2);
  // index counts voices in creation order within the rack.
  if (rack == nullptr || index >= rack->voices.size()) return kFailure;
  StoreGuestValue(ArgPtr<uint64_t>(call, 3), rack->voices[index]->handle);
  return 0;
}

uint64_t Destroy(const GuestCall&) {
  return 0;  // objects live until the audio reset
}

uint64_t VoiceControl(const GuestCall& call) {
  Ngs2State& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  Ngs2Voice* voice = Find(state.voices, ArgU64(call, 1));
  if (voice != nullptr) ApplyVoiceParameters(*voice, ArgU64(call, 2));
  return 0;
}

// An unknown handle reports flags 0.
uint64_t VoiceGetStateFlags(const GuestCall& call) {
  Ngs2State& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  Ngs2Voice* voice = Find(state.voices, ArgU64(call, 1));
  StoreGuestValue(ArgPtr<uint32_t>(call, 2), voice != nullptr ? VoiceStateFlags(*voice) : 0u);
  return 0;
}

// Writes floats at offsets 4 and 8 and four 64-bit voice fields at offsets 16 to 47; the caller
// has already zeroed the rest.
void WriteSamplerState(const Ngs2Voice& voice, uint8_t* out) {
  float first = voice.active ? 1.0f : 0.0f;
  float second = voice.active ? 0.5f : 0.0f;
  memcpy(out + 4, &first, 4);
  memcpy(out + 8, &second, 4);
  memcpy(out + 16, &voice.decodedSamples, 8);
  memcpy(out + 24, &voice.consumedBytes, 8);
  memcpy(out + 32, &voice.currentUserData, 8);
  memcpy(out + 40, &voice.currentDataPointer, 8);
}

uint64_t VoiceGetState(const GuestCall& call) {
  Ngs2State& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  auto* out = ArgPtr<uint8_t>(call, 2);
  uint64_t size = ArgU64(call, 3);
  // At least the 4-byte flags word must fit.
  if (size < 4 || !isGuestRangeReadable(out, size)) return kFailure;
  // Zeroed first, so any field not written below reads as 0.
  memset(out, 0, size);
  Ngs2Voice* voice = Find(state.voices, ArgU64(call, 1));
  uint32_t flags = voice != nullptr ? VoiceStateFlags(*voice) : 0;
  memcpy(out, &flags, 4);
  // The sampler fields go only to voices of the sampler rack, and only when the buffer is large
  // enough.
  if (voice != nullptr && voice->rackId == kSamplerRackId && size >= kVoiceStateBytes) {
    WriteSamplerState(*voice, out);
  }
  return 0;
}

struct FrameInfo {
  uint32_t frameBytes, samplesPerFrame, unitsPerFrame, delaySamples;
};

// Opens a throwaway decoder only to validate the configuration and read its sizes. Without
// libavcodec, or with a refused word, it falls back to {4, 1, 1, 0}. For bytes FE 72 0B F0 it
// gives {384, 1024, 4, 256}: 4 frames of 256 samples in 384 bytes.
FrameInfo Atrac9FrameInfo(uint32_t configWord) {
  uint32_t word = NormalizeAtrac9ConfigWord(configWord);
  uint8_t config[4];
  memcpy(config, &word, sizeof config);
  Atrac9Decoder decoder;
  if (!decoder.Open(config)) return {4, 1, 1, 0};
  const Atrac9Info& info = decoder.info();
  if (info.superframeBytes == 0 || info.samplesPerFrame == 0 || info.framesPerSuperframe == 0) {
    return {4, 1, 1, 0};
  }
  return {info.superframeBytes, info.samplesPerFrame * info.framesPerSuperframe,
          info.framesPerSuperframe, info.samplesPerFrame};
}

uint64_t GetWaveformFrameInfo(const GuestCall& call) {
  auto* format = ArgPtr<const uint8_t>(call, 1);
  // The format block is 24 bytes: type at 0, channel count at 4 (at least 1) and, for ATRAC9, the
  // configuration word at 12.
  if (!isGuestRangeReadable(format, kWaveformFormatBytes)) return kFailure;
  uint32_t type = LoadAt<uint32_t>(format, 0);
  uint32_t channels = std::max(LoadAt<uint32_t>(format, 4), 1u);
  FrameInfo info;
  if (type == kWaveformAtrac9) {
    info = Atrac9FrameInfo(LoadAt<uint32_t>(format, 12));
  } else if (type == kWaveformPcm16) {
    // One sample frame of 2 bytes per channel: stereo gives {4, 1, 1, 0}.
    info = {2 * channels, 1, 1, 0};
  } else {
    // Any other type: 16 bytes per channel for 28 samples, so stereo gives 32 bytes.
    info = {16 * channels, 28, 1, 0};
  }
  StoreGuestValue(ArgPtr<uint32_t>(call, 2), info.frameBytes);
  StoreGuestValue(ArgPtr<uint32_t>(call, 3), info.samplesPerFrame);
  StoreGuestValue(ArgPtr<uint32_t>(call, 4), info.unitsPerFrame);
  StoreGuestValue(ArgPtr<uint32_t>(call, 5), info.delaySamples);
  return 0;
}

// A count of 0 mixes (voices advance) and writes nothing; above 16 only the first 16 count.
uint64_t SystemRender(const GuestCall& call) {
  Ngs2State& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  Ngs2System* system = Find(state.systems, ArgU64(call, 1));
  auto* descriptors = ArgPtr<const uint8_t>(call, 2);
  // Clamped before the readability check, so at most 16 × 24 = 384 bytes are checked.
  uint32_t count = std::min(ArgU32(call, 3), kMaxDescriptors);
  // A null descriptor pointer or unknown system fails even when the count is 0.
  if (system == nullptr || descriptors == nullptr) return kFailure;
  if (!isGuestRangeReadable(descriptors, static_cast<uint64_t>(count) * kDescriptorBytes)) {
    return kFailure;
  }
  RenderSystem(*system, descriptors, count);
  return 0;
}

constexpr SlotBinding kBindings[] = {
    {363, VoiceControl},
    {364, VoiceGetStateFlags},
    {365, VoiceGetState},
    {366, SystemRender},
    {367, SystemCreate},
    {368, RackCreate},
    {369, RackGetVoiceHandle},
    {383, Destroy},
    {384, Destroy},
    {385, GetWaveformFrameInfo},
};

}  // namespace

std::span<const SlotBinding> Ngs2SlotBindings() {
  return kBindings;
}

void RecordRenderStatistics(uint32_t activeVoices, uint32_t grain, float peak) {
  g_statistics.voices.store(activeVoices, std::memory_order_relaxed);
  g_statistics.framesMixed.fetch_add(grain, std::memory_order_relaxed);
  // Only a positive peak is stored, so a silent render does not wipe the last peak before
  // TakeAudioStatistics reads it.
  if (peak > 0) g_statistics.peak.store(peak, std::memory_order_relaxed);
}

// framesMixed is cumulative and only the audio reset zeroes it; peak is taken and cleared by the
// exchange.
MixerStatistics TakeAudioStatistics() {
  MixerStatistics statistics;
  statistics.framesMixed = g_statistics.framesMixed.load(std::memory_order_relaxed);
  statistics.voices = g_statistics.voices.load(std::memory_order_relaxed);
  statistics.peak = g_statistics.peak.exchange(0.0f);
  return statistics;
}

void ResetAudio() {
  // Disabling first makes any output call waiting for a buffer return and release the audio-out
  // lock. CloseAudioPorts can then take it, and closing the streams stops every callback from
  // reaching the rings.
  SetAudioOutDisabled(true);
  CloseAudioPorts();
  Ngs2State& state = State();
  {
    // scoped_lock takes both locks together without deadlock. The three maps are cleared together,
    // so no rack or system keeps a pointer to a freed voice.
    std::scoped_lock lock(state.lock, AudioOutLock());
    state.systems.clear();
    state.racks.clear();
    state.voices.clear();
    state.nextHandle = kFirstHandle;
    ResetAudioPortsLocked();
    g_statistics.framesMixed.store(0);
    g_statistics.voices.store(0);
    g_statistics.peak.store(0.0f);
  }
  // Output resumes only after every port record is back to its start values.
  SetAudioOutDisabled(false);
}

}  // namespace ps4
