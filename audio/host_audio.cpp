/*
 * Provides the SDL side of the host audio seam and the ring that connects an output call to a
 * device. ResetAudioRing and QueueRingBuffer run on the output side. SDL's audio thread calls
 * SdlCallback, which drains queued buffers in queue order and wakes waiters through bufferDone
 * when one finishes. SDL's audio subsystem starts on the first device query or stream open.
 * hostAudio() returns the SDL host unless UseHostAudio installed another.
 */
#include "audio/host_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace ps4 {
namespace {

constexpr size_t kChannels = 2;

class SdlStream final : public HostAudioStream {
 public:
  explicit SdlStream(SDL_AudioDeviceID device) : device_(device) {}
  ~SdlStream() override { SDL_CloseAudioDevice(device_); }
  // The stream is unpaused as soon as it opens, so a stopped status is taken as the device having
  // gone away.
  bool isLost() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

 private:
  SDL_AudioDeviceID device_;
};

// userdata is the port's ring. SDL asks in bytes; each stereo 16-bit frame is 4 bytes, so 2048
// bytes drain 512 frames.
void SdlCallback(void* ring, Uint8* stream, int bytes) {
  DrainAudioRing(*static_cast<AudioRing*>(ring), reinterpret_cast<int16_t*>(stream),
                 static_cast<size_t>(bytes) / (kChannels * sizeof(int16_t)));
}

class SdlHostAudio final : public HostAudio {
 public:
  std::vector<std::string> OutputDeviceNames() override {
    std::vector<std::string> names;
    if (!StartAudio()) return names;
    // 0 selects output rather than capture devices; index i here is the device id OpenStream
    // takes.
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, 0);
      names.emplace_back(name != nullptr ? name : "");
    }
    return names;
  }

  std::unique_ptr<HostAudioStream> OpenStream(int32_t device, uint32_t rate, uint32_t grain,
                                              AudioRing& ring) override {
    if (!StartAudio()) return nullptr;
    // A null name asks SDL for the system default device.
    const char* name = nullptr;
    if (device >= 0) {
      name = SDL_GetAudioDeviceName(device, 0);
      if (name == nullptr) return nullptr;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = kChannels;
    // SDL's buffer size field is 16 bits wide, so larger grains are cut to 65535 frames.
    wanted.samples = static_cast<Uint16>(std::min<uint32_t>(grain, 0xFFFF));
    wanted.callback = SdlCallback;
    wanted.userdata = &ring;
    SDL_AudioSpec obtained;
    // With no changes allowed, SDL converts as needed, so the callback always receives the wanted
    // 16-bit stereo layout that the ring holds.
    SDL_AudioDeviceID opened = SDL_OpenAudioDevice(name, 0, &wanted, &obtained, 0);
    if (opened == 0) return nullptr;
    // Devices open paused; unpausing starts the callback.
    SDL_PauseAudioDevice(opened, 0);
    return std::make_unique<SdlStream>(opened);
  }

 private:
  // SDL's audio starts with the first stream or device query.
  bool StartAudio() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The mutex keeps two threads from initialising the subsystem at once.
    return SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }

  std::mutex mutex_;
};

SdlHostAudio g_sdlHostAudio;
HostAudio* g_hostAudio = &g_sdlHostAudio;

}  // namespace

void ResetAudioRing(AudioRing& ring, uint32_t grain) {
  std::lock_guard<std::mutex> lock(ring.mutex);
  // Each buffer holds grain stereo frames: 512 frames become 1024 values.
  for (std::vector<int16_t>& buffer : ring.buffers) buffer.assign(grain * kChannels, 0);
  ring.queued.fill(false);
  ring.playOrder.clear();
  ring.playedFrames = 0;
}

void QueueRingBuffer(AudioRing& ring, int index) {
  std::lock_guard<std::mutex> lock(ring.mutex);
  ring.queued[index] = true;
  ring.playOrder.push_back(index);
}

void DrainAudioRing(AudioRing& ring, int16_t* out, size_t frames) {
  bool finished = false;
  {
    std::lock_guard<std::mutex> lock(ring.mutex);
    // A buffer can span calls. With 512-frame buffers and 300-frame requests, the first call takes
    // 300 frames of buffer A; the next takes A's last 212 frames, marks A done and takes 88 frames
    // of B.
    while (frames > 0 && !ring.playOrder.empty()) {
      int index = ring.playOrder.front();
      const std::vector<int16_t>& buffer = ring.buffers[index];
      size_t left = buffer.size() / kChannels - ring.playedFrames;
      size_t taken = std::min(left, frames);
      memcpy(out, buffer.data() + ring.playedFrames * kChannels,
             taken * kChannels * sizeof(int16_t));
      out += taken * kChannels;
      frames -= taken;
      ring.playedFrames += taken;
      if (taken == left) {
        ring.queued[index] = false;
        ring.playOrder.pop_front();
        ring.playedFrames = 0;
        finished = true;
      }
    }
  }
  // out has already moved past the copied frames, so only the unfilled remainder becomes silence.
  memset(out, 0, frames * kChannels * sizeof(int16_t));
  // Notified after the ring mutex is released, so a woken waiter can take it at once.
  if (finished) ring.bufferDone.notify_all();
}

HostAudio& hostAudio() {
  return *g_hostAudio;
}

void UseHostAudio(HostAudio* host) {
  // Null restores the SDL host.
  g_hostAudio = host != nullptr ? host : &g_sdlHostAudio;
}

}  // namespace ps4
