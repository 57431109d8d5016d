/*
 * Serves the sceAudioOut open, volume and output slots over sixteen port records kept in one
 * process-wide state under one mutex. Open claims the first free port from 1 up, takes grain,
 * rate, channel count and sample type from the call, and opens a host stream on the device chosen
 * in the settings. Each output call mixes every listed port's buffer into one stereo grain,
 * converts it to 16 bits and queues it in the ring of the first listed port in use, first waiting
 * until that ring buffer has played. Without a stream, the call only sleeps for a grain's
 * duration. The disabled flag, set by shutdown and the audio reset, makes opens fail and output
 * calls return 0.
 */
#include "audio/audio_out.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/host_audio.h"
#include "config/settings.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// All ones in the low 32 bits, returned in the 64-bit result register.
constexpr uint64_t kFailure = 0xFFFFFFFF;
constexpr int kPortCount = 16;  // port 0 is never handed out
// Equals neither -1 nor any device index from AudioDeviceList, so a reset record never matches the
// device chosen in the settings.
constexpr int32_t kNoDevice = -999;
// Fallback when the guest's grain is outside 64 to 4096.
constexpr uint32_t kDefaultGrain = 512;
constexpr uint32_t kDefaultRate = 48000;
constexpr uint32_t kMaxEntries = 16;
// Each output entry is 16 bytes: the port number as s32 at offset 0, the sample buffer address as
// u64 at offset 8.
constexpr uint32_t kEntryBytes = 16;
// How often a waiting output call rechecks the disabled flag and whether the device was lost.
constexpr auto kBufferWait = 15ms;
// Falling behind the timer by more than this restarts the deadline instead of catching up.
constexpr auto kTimerSlack = 100ms;

struct AudioPort {
  bool used = false;
  uint32_t grain = kDefaultGrain;
  uint32_t sampleRate = kDefaultRate;
  // 1, 2 or 8, as Open derives them from the format.
  uint32_t channels = 8;
  bool floatSamples = true;
  float volumeLeft = 1.0f;
  float volumeRight = 1.0f;
  int32_t deviceId = kNoDevice;
  std::unique_ptr<HostAudioStream> stream;
  AudioRing ring;
  // Ring index that the next grain fills; cycles through 0 to kAudioRingBuffers - 1.
  int nextBuffer = 0;
  Clock::time_point deadline{};  // the timer's pace when the port has no stream
};

struct AudioOutState {
  std::mutex lock;
  std::array<AudioPort, kPortCount> ports;
  // Atomic so that Outputs can test it before taking the lock, and a waiter holding the lock can
  // see it change.
  std::atomic<bool> disabled{false};
};

AudioOutState& State() {
  static AudioOutState state;
  return state;
}

bool isDisabled() {
  return State().disabled.load();
}

void CloseStream(AudioPort& port) {
  port.stream.reset();
}

// The device is -1 for the system default; a device that will not open falls back to it.
void OpenStream(AudioPort& port, int32_t device) {
  // The old stream must be closed before its ring is reset, because its callback drains that ring;
  // closing waits for the callback to finish.
  CloseStream(port);
  port.deviceId = device;
  port.nextBuffer = 0;
  port.deadline = {};
  // A fresh ring is empty, so the next grain starts again at buffer 0.
  ResetAudioRing(port.ring, port.grain);
  uint32_t rate = port.sampleRate != 0 ? port.sampleRate : kDefaultRate;
  port.stream = hostAudio().OpenStream(device, rate, port.grain, port.ring);
  // Only an explicit device falls back to the default. If the default also fails, the stream stays
  // null and the port paces itself by timer.
  if (!port.stream && device >= 0) {
    port.stream = hostAudio().OpenStream(-1, rate, port.grain, port.ring);
  }
}

// After a write error the stream moves to the default device, keeping the device id so that
// the next call returns to the chosen device when it differs.
void ReopenOnDefault(AudioPort& port) {
  // deviceId keeps the chosen id, so Outputs sees it equal to the settings and does not retry the
  // lost device on every call. Choosing another device in the settings makes them differ and opens
  // it afresh.
  int32_t chosen = port.deviceId;
  OpenStream(port, -1);
  port.deviceId = chosen;
}

// Back to the same values AudioPort's initializers give; the ring is left alone, and OpenStream
// resets it on the next open.
void ResetPortRecord(AudioPort& port) {
  CloseStream(port);
  port.used = false;
  port.grain = kDefaultGrain;
  port.sampleRate = kDefaultRate;
  port.channels = 8;
  port.floatSamples = true;
  port.volumeLeft = port.volumeRight = 1.0f;
  port.deviceId = kNoDevice;
  port.nextBuffer = 0;
  port.deadline = {};
}

// Null for port 0, any number outside 1 to 15, or a free port; callers hold the state lock.
AudioPort* UsedPort(int32_t number) {
  if (number < 1 || number >= kPortCount) return nullptr;
  AudioPort& port = State().ports[number];
  return port.used ? &port : nullptr;
}

// Returns the claimed port number 1 to 15, or kFailure when all are in use or output is disabled.
uint64_t Open(const GuestCall& call) {
  AudioOutState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  if (isDisabled()) return kFailure;
  for (int number = 1; number < kPortCount; ++number) {
    AudioPort& port = state.ports[number];
    if (port.used) continue;
    uint32_t grain = ArgU32(call, 4);
    uint32_t rate = ArgU32(call, 5);
    uint8_t format = static_cast<uint8_t>(ArgU32(call, 6));
    port.used = true;
    // Example: a grain of 256 is kept; 32 or 8192 become 512.
    port.grain = grain >= 64 && grain <= 4096 ? grain : kDefaultGrain;
    port.sampleRate = rate != 0 ? rate : kDefaultRate;
    // Formats 0 and 3 give mono, 1 and 4 stereo, and any other value 8 channels; formats from 3 up
    // carry floats. So format 4 is stereo float and format 2 is 8-channel 16-bit.
    port.channels = format == 0 || format == 3 ? 1 : format == 1 || format == 4 ? 2 : 8;
    port.floatSamples = format >= 3;
    OpenStream(port, LiveSettings().audioDeviceId);
    return static_cast<uint64_t>(number);
  }
  return kFailure;
}

// 32768 maps to 1.0 and 65536 to 2.0; negative levels give 0 and anything above 65536 gives 2.0.
float PortVolume(int32_t level) {
  return std::clamp(static_cast<float>(level) / 32768.0f, 0.0f, 2.0f);
}

uint64_t SetVolume(const GuestCall& call) {
  std::lock_guard<std::mutex> lock(State().lock);
  AudioPort* port = UsedPort(ArgS32(call, 1));
  if (port == nullptr) return kFailure;
  auto* levels = ArgPtr<const int32_t>(call, 3);
  // Unreadable levels leave both volumes as they were, and the call still returns 0.
  if (isGuestRangeReadable(levels, 2 * sizeof(int32_t))) {
    int32_t pair[2];
    memcpy(pair, levels, sizeof pair);
    port->volumeLeft = PortVolume(pair[0]);
    port->volumeRight = PortVolume(pair[1]);
  }
  return 0;
}

struct OutputEntry {
  int32_t port;
  uint64_t data;
};

// memcpy, because the guest's entry array need not be aligned for direct loads.
OutputEntry ReadEntry(const uint8_t* entries, uint32_t index) {
  OutputEntry entry;
  memcpy(&entry.port, entries + index * kEntryBytes, 4);
  memcpy(&entry.data, entries + index * kEntryBytes + 8, 8);
  return entry;
}

template <typename Sample>
void AddSamples(const Sample* samples, const AudioPort& port, float scale, float* left,
                float* right, uint32_t grain) {
  // Mono reads each sample for both sides. Wider formats take channels 0 and 1 of each frame: with
  // 8 channels, frame 3 gives left samples[24] and right samples[25].
  uint32_t stride = port.channels < 2 ? 1 : port.channels;
  uint32_t second = port.channels < 2 ? 0 : 1;
  for (uint32_t i = 0; i < grain; ++i) {
    left[i] += samples[stride * i] * scale * port.volumeLeft;
    right[i] += samples[stride * i + second] * scale * port.volumeRight;
  }
}

// Sizes come from guest values: computed in 64 bits.
void MixEntry(const AudioPort& port, uint64_t data, float* left, float* right, uint32_t grain) {
  // Example: grain 4096 × 8 channels × 4 bytes = 131072 bytes. The whole buffer must be readable,
  // or the entry is silently left out of the mix.
  uint64_t bytes = static_cast<uint64_t>(grain) * port.channels * (port.floatSamples ? 4 : 2);
  if (data == 0 || !isGuestRangeReadable(reinterpret_cast<const void*>(data), bytes)) return;
  if (port.floatSamples) {
    AddSamples(reinterpret_cast<const float*>(data), port, 1.0f, left, right, grain);
  } else {
    // 16-bit samples are scaled into the float range: 16384 adds 0.5 before volume.
    AddSamples(reinterpret_cast<const int16_t*>(data), port, 1.0f / 32768.0f, left, right, grain);
  }
}

// Without a device the port keeps time itself: one grain's duration per call at the port's
// rate, against a deadline that restarts when the caller has fallen far behind.
void PaceWithoutDevice(AudioPort& port) {
  Clock::time_point now = Clock::now();
  // The first call after an open or reset, or one more than 100 ms late, starts counting from now,
  // so the caller is not released in a burst to make up missed grains.
  if (port.deadline == Clock::time_point{} || now - port.deadline > kTimerSlack) {
    port.deadline = now;
  }
  uint32_t rate = port.sampleRate != 0 ? port.sampleRate : kDefaultRate;
  // Example: a grain of 512 at 48000 Hz advances the deadline by about 10.67 ms.
  port.deadline += std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(port.grain) / rate));
  std::this_thread::sleep_until(port.deadline);
}

enum class BufferWait { kFree, kReopened, kDisabled };

// Waits until buffer index has played. A lost device is replaced by the default one, whose fresh
// ring starts again at buffer 0.
BufferWait WaitForBuffer(AudioPort& port, int index) {
  // Requires a stream, which PlayGrain checks. The ring mutex is held except while wait_for
  // sleeps.
  std::unique_lock<std::mutex> ring(port.ring.mutex);
  while (port.ring.queued[index]) {
    port.ring.bufferDone.wait_for(ring, kBufferWait);
    if (isDisabled()) return BufferWait::kDisabled;
    // Rechecked, because wait_for also returns on timeout; only a buffer still queued on a lost
    // device triggers the reopen.
    if (port.ring.queued[index] && port.stream->isLost()) {
      ring.unlock();  // closing the stream waits for its callback, which takes the ring mutex
      ReopenOnDefault(port);
      return BufferWait::kReopened;
    }
  }
  return BufferWait::kFree;
}

// buffer holds 2 × grain values, as ResetAudioRing sized it, and left and right hold grain values
// each. Values are clamped and truncated: 1.5 gives 32767 and -1.0 gives -32767.
void FillBuffer(std::vector<int16_t>& buffer, const std::vector<float>& left,
                const std::vector<float>& right) {
  for (size_t i = 0; i < left.size(); ++i) {
    buffer[2 * i] = static_cast<int16_t>(std::clamp(left[i], -1.0f, 1.0f) * 32767.0f);
    buffer[2 * i + 1] = static_cast<int16_t>(std::clamp(right[i], -1.0f, 1.0f) * 32767.0f);
  }
}

// The grain goes to the port's stream, or the port only keeps time.
uint64_t PlayGrain(AudioPort& port, const std::vector<float>& left,
                   const std::vector<float>& right) {
  int index = port.nextBuffer;
  if (port.stream) {
    // Advanced before waiting, so the next call uses the following buffer whatever this wait
    // returns.
    port.nextBuffer = (index + 1) % kAudioRingBuffers;
    BufferWait wait = WaitForBuffer(port, index);
    if (wait == BufferWait::kDisabled) return 0;
    if (wait == BufferWait::kReopened) {
      // The reopened ring is empty, so this grain goes to buffer 0 and the next to 1.
      index = 0;
      port.nextBuffer = 1;
    }
  }
  // Also reached when the reopen found no device at all, in which case this grain is only timed.
  if (!port.stream) {
    PaceWithoutDevice(port);
    return port.grain;
  }
  FillBuffer(port.ring.buffers[index], left, right);
  QueueRingBuffer(port.ring, index);
  // Reopening resets the ring, so the grain just queued is dropped with it.
  if (port.stream->isLost()) ReopenOnDefault(port);
  return port.grain;
}

// Returns the grain in frames when something was played or timed, and 0 when nothing was output.
uint64_t Outputs(const GuestCall& call) {
  auto* entries = ArgPtr<const uint8_t>(call, 1);
  uint32_t count = ArgU32(call, 2);
  if (count < 1 || count > kMaxEntries || entries == nullptr ||
      !isGuestRangeReadable(entries, static_cast<uint64_t>(count) * kEntryBytes)) {
    return 0;
  }
  if (isDisabled()) {
    // The sleep keeps a guest loop calling while audio is disabled from spinning.
    std::this_thread::sleep_for(5ms);
    return 0;
  }
  AudioOutState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  // Checked again under the lock, because a reset may have begun since the first check.
  if (isDisabled()) return 0;
  AudioPort* output = nullptr;
  // The first entry whose port is in use decides the stream, grain and pacing for the whole call.
  for (uint32_t i = 0; i < count && output == nullptr; ++i) {
    output = UsedPort(ReadEntry(entries, i).port);
  }
  if (output == nullptr) {
    std::this_thread::sleep_for(10ms);
    return 0;
  }
  int32_t chosen = LiveSettings().audioDeviceId;
  // A device change in the settings takes effect here, on the next output call of the port.
  if (chosen != output->deviceId) OpenStream(*output, chosen);
  uint32_t grain = output->grain;
  // thread_local buffers are reused across calls; assign clears them to the current grain.
  thread_local std::vector<float> left, right;
  left.assign(grain, 0.0f);
  right.assign(grain, 0.0f);
  for (uint32_t i = 0; i < count; ++i) {
    OutputEntry entry = ReadEntry(entries, i);
    if (const AudioPort* port = UsedPort(entry.port)) {
      // Every port's buffer is read with the output port's grain but with its own channel count
      // and format.
      MixEntry(*port, entry.data, left.data(), right.data(), grain);
    }
  }
  return PlayGrain(*output, left, right);
}

constexpr SlotBinding kBindings[] = {{381, Open}, {382, SetVolume}, {386, Outputs}};

}  // namespace

std::span<const SlotBinding> AudioOutSlotBindings() {
  return kBindings;
}

std::vector<AudioDeviceEntry> AudioDeviceList() {
  // Device ids after the default are indices into OutputDeviceNames, which is how
  // SdlHostAudio::OpenStream resolves them.
  std::vector<AudioDeviceEntry> devices = {{-1, "Default Audio Device"}};
  std::vector<std::string> names = hostAudio().OutputDeviceNames();
  for (size_t i = 0; i < names.size(); ++i) {
    devices.push_back({static_cast<int32_t>(i), names[i]});
  }
  return devices;
}

void ShutdownAudioOut() {
  // Set before taking the lock, so an output call waiting for a buffer while holding it returns
  // within kBufferWait.
  SetAudioOutDisabled(true);
  AudioOutState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  for (AudioPort& port : state.ports) {
    CloseStream(port);
    // Only the stream and the used flag are cleared; the other fields keep their values.
    port.used = false;
  }
}

std::mutex& AudioOutLock() {
  return State().lock;
}

void SetAudioOutDisabled(bool disabled) {
  State().disabled.store(disabled);
}

// Streams close but the ports stay claimed; the audio reset calls this before taking both locks.
void CloseAudioPorts() {
  AudioOutState& state = State();
  std::lock_guard<std::mutex> lock(state.lock);
  for (AudioPort& port : state.ports) CloseStream(port);
}

void ResetAudioPortsLocked() {
  for (AudioPort& port : State().ports) ResetPortRecord(port);
}

}  // namespace ps4
