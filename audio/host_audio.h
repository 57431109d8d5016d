// The host side of audio output: a ring of six buffers per port that the output call fills and
// the host device drains, and the small seam that opens host streams (SDL unless a test puts a
// fake in its place).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ps4 {

constexpr int kAudioRingBuffers = 6;

// Buffers of 16-bit stereo frames. The device's callback takes only the ring's own mutex, never
// the audio-out lock, so an output call may wait for a buffer while holding that lock.
struct AudioRing {
  std::mutex mutex;
  std::condition_variable bufferDone;  // a queued buffer finished playing
  std::array<std::vector<int16_t>, kAudioRingBuffers> buffers;
  std::array<bool, kAudioRingBuffers> queued{};
  std::deque<int> playOrder;  // queued buffers, the playing one first
  size_t playedFrames = 0;    // frames of the playing buffer already handed to the device
};

// Every buffer unqueued and zeroed, sized to grain stereo frames.
void ResetAudioRing(AudioRing& ring, uint32_t grain);
void QueueRingBuffer(AudioRing& ring, int index);
// The device's side: fills frames stereo frames from the queued buffers in order (a buffer may
// span calls), silence where none is queued; finished buffers are marked done and waiters woken.
void DrainAudioRing(AudioRing& ring, int16_t* out, size_t frames);

class HostAudioStream {
 public:
  virtual ~HostAudioStream() = default;  // closing waits for the device's callback to finish
  // The device went away while playing: the write error of the output path.
  virtual bool isLost() const = 0;
};

class HostAudio {
 public:
  virtual ~HostAudio() = default;
  // Names of the output devices; a device id is an index into this list.
  virtual std::vector<std::string> OutputDeviceNames() = 0;
  // A stream of 16-bit stereo frames at rate on the device (negative: the system default),
  // pulling grain frames at a time from ring; null when the device cannot be opened.
  virtual std::unique_ptr<HostAudioStream> OpenStream(int32_t device, uint32_t rate, uint32_t grain,
                                                      AudioRing& ring) = 0;
};

HostAudio& hostAudio();
// Tests put a fake host in place; null brings back SDL.
void UseHostAudio(HostAudio* host);

}  // namespace ps4
