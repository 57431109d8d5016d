// Output ports over a fake host: what the title's calls open, mix and queue, the device list and
// the device choice, the timer without a device, a lost device, and the reset waking a caller.
#include "audio/audio_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "audio/host_audio.h"
#include "audio/ngs2.h"
#include "config/settings.h"
#include "guest/memory_test_support.h"

namespace ps4::testing {
namespace {

using namespace std::chrono_literals;

// This is the failure result the title's calls return, compared with the 64-bit CallSlot result.
constexpr uint64_t kFailure = 0xFFFFFFFF;
// These format numbers are passed as the open call's sixth argument. The tests feed int16 data to
// the 16 formats and floats to the Float ones, with 1, 2 or 8 channels as named.
enum Format : uint32_t {
  kMono16 = 0,
  kStereo16 = 1,
  kEight16 = 2,
  kMonoFloat = 3,
  kStereoFloat = 4,
  kEightFloat = 7
};

// The loss flag is atomic, so a read from another thread sees the test's store without a data
// race.
class FakeStream final : public HostAudioStream {
 public:
  bool isLost() const override { return lost.load(); }
  std::atomic<bool> lost{false};
};

struct OpenRecord {
  int32_t device;
  uint32_t rate, grain;
  AudioRing* ring;
  // The stream is owned by the returned unique_ptr, so this pointer is valid only while the code
  // under test keeps it.
  FakeStream* stream;  // null when the open failed
};

class FakeHostAudio final : public HostAudio {
 public:
  // The ids are positions in this list, 0 and 1, as the device-list test checks.
  std::vector<std::string> OutputDeviceNames() override { return {"Speakers", "Headset"}; }
  std::unique_ptr<HostAudioStream> OpenStream(int32_t device, uint32_t rate, uint32_t grain,
                                              AudioRing& ring) override {
    std::unique_ptr<FakeStream> stream;
    // A stream is made only when noDevice is off and the device is not in failing. Every attempt
    // is recorded, failed ones included, so tests can count opens and fallbacks.
    if (!noDevice && !failing.contains(device)) stream = std::make_unique<FakeStream>();
    opens.push_back({device, rate, grain, &ring, stream.get()});
    return stream;
  }
  std::set<int32_t> failing;
  bool noDevice = false;
  std::vector<OpenRecord> opens;
};

// Slot 381 takes grain, rate and format as its fourth to sixth arguments. It returns a port number
// from 1 to 15, or kFailure.
uint64_t Open(uint32_t grain, uint32_t rate, uint32_t format) {
  return CallSlot(AudioOutSlotBindings(), 381, {0, 0, 0, grain, rate, format});
}

// Slot 382 is given the port, 3, and the address of the two volumes.
uint64_t SetVolume(uint64_t port, int32_t left, int32_t right) {
  int32_t volumes[2] = {left, right};
  return CallSlot(AudioOutSlotBindings(), 382, {port, 3, Address(volumes)});
}

// This is the layout of one entry of the array that slot 386 reads.
struct OutputEntry {
  int32_t port;
  uint32_t reserved;
  const void* data;
};

// The entries are taken by value, so the array outlives the call. The result is the frame count
// output, or 0 on failure.
uint64_t Output(std::vector<OutputEntry> entries) {
  return CallSlot(AudioOutSlotBindings(), 386, {Address(entries.data()), entries.size()});
}

// Plays frames of the ring the way the device's callback would.
std::vector<int16_t> Play(AudioRing& ring, size_t frames) {
  // The buffer is prefilled with 77, so frames the drain does not write stay recognizable.
  std::vector<int16_t> out(2 * frames, 77);
  DrainAudioRing(ring, out.data(), frames);
  return out;
}

class AudioOut : public ::testing::Test {
 protected:
  // Each test starts on the default device (-1) with the fake host and no open ports. TearDown
  // resets while host_ is still installed, then restores the saved settings.
  void SetUp() override {
    saved_ = LiveSettings();
    LiveSettings().audioDeviceId = -1;
    UseHostAudio(&host_);
    ResetAudio();
  }
  void TearDown() override {
    ResetAudio();
    UseHostAudio(nullptr);
    LiveSettings() = saved_;
  }
  FakeHostAudio host_;

 private:
  Settings saved_;
};

// The default comes first with id -1, followed by the host's names.
TEST_F(AudioOut, DeviceListStartsWithTheDefault) {
  std::vector<AudioDeviceEntry> devices = AudioDeviceList();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].id, -1);
  EXPECT_EQ(devices[0].name, "Default Audio Device");
  EXPECT_EQ(devices[1].id, 0);
  EXPECT_EQ(devices[1].name, "Speakers");
  EXPECT_EQ(devices[2].id, 1);
  EXPECT_EQ(devices[2].name, "Headset");
}

// A grain of 32 becomes 512, and 8192 also becomes 512. A rate of 0 becomes 48000, while 44100 and
// 8000 are kept. Ports are numbered from 1, and a sixteenth open fails.
TEST_F(AudioOut, OpenHandsOutFifteenPortsWithSaneGrainsAndRates) {
  struct Case {
    uint32_t grain, rate;
    uint32_t openedGrain, openedRate;
  };
  const Case cases[] = {{256, 24000, 256, 24000},
                        {32, 0, 512, 48000},
                        {8192, 44100, 512, 44100},
                        {64, 8000, 64, 8000},
                        {4096, 48000, 4096, 48000}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Open(cases[i].grain, cases[i].rate, kStereoFloat), i + 1);
    EXPECT_EQ(host_.opens.back().grain, cases[i].openedGrain);
    EXPECT_EQ(host_.opens.back().rate, cases[i].openedRate);
    EXPECT_EQ(host_.opens.back().device, -1);
  }
  for (uint64_t port = std::size(cases) + 1; port <= 15; ++port) {
    EXPECT_EQ(Open(512, 48000, kMono16), port);
  }
  EXPECT_EQ(Open(512, 48000, kMono16), kFailure);
  std::vector<float> silence(2 * 512);
  // Port 2 was opened with grain 32, so one output of it reports 512 frames.
  EXPECT_EQ(Output({{2, 0, silence.data()}}), 512u);  // the grain of 32 became 512
}

// Volume 32768 is a gain of 1, so 65536 doubles the left side. A right volume of -5 plays as
// silence. Only an open port accepts a volume, and neither 7 nor 0 is open.
TEST_F(AudioOut, VolumesClampAndOnlyUsedPortsTakeThem) {
  uint64_t port = Open(64, 48000, kStereoFloat);
  EXPECT_EQ(SetVolume(port, 65536, -5), 0u);
  EXPECT_EQ(SetVolume(7, 100, 100), kFailure);
  EXPECT_EQ(SetVolume(0, 100, 100), kFailure);
  // A null volume address still returns 0 and leaves the volumes as set, as the played samples
  // show.
  EXPECT_EQ(CallSlot(AudioOutSlotBindings(), 382, {port, 3, 0}), 0u);  // unreadable: no change
  std::vector<float> samples(2 * 64, 0.25f);
  ASSERT_EQ(Output({{static_cast<int32_t>(port), 0, samples.data()}}), 64u);
  std::vector<int16_t> played = Play(*host_.opens.back().ring, 64);
  // 0.25 × 2 = 0.5, which plays as 16383.
  EXPECT_EQ(played[0], static_cast<int16_t>(0.5f * 32767));
  EXPECT_EQ(played[1], 0);
}

// Port 0 is not open and is skipped, so music, the first open port, sets the grain to 128 and its
// stream (opens[0]) carries the mix. Only channels 0 and 1 of the eight-channel buffer reach the
// output.
TEST_F(AudioOut, PortsNamedInOneCallMixOnTheFirstPortsStream) {
  uint64_t music = Open(128, 48000, kStereoFloat);
  uint64_t effects = Open(256, 24000, kMono16);
  uint64_t surround = Open(128, 48000, kEightFloat);
  SetVolume(music, 16384, 32768);    // 0.5, 1
  SetVolume(effects, 65536, 32768);  // 2, 1
  std::vector<float> stereo(2 * 128);
  std::vector<int16_t> mono(256);
  std::vector<float> eight(8 * 128);
  for (int i = 0; i < 128; ++i) {
    stereo[2 * i] = 0.25f;
    stereo[2 * i + 1] = -0.25f;
    mono[i] = 4096;  // 0.125
    for (int c = 0; c < 8; ++c) eight[8 * i + c] = c < 2 ? 0.0625f * (c + 1) : 0.9f;
  }
  AudioRing* ring = host_.opens[0].ring;
  ASSERT_EQ(Output({{0, 0, stereo.data()},
                    {static_cast<int32_t>(music), 0, stereo.data()},
                    {static_cast<int32_t>(effects), 0, mono.data()},
                    {static_cast<int32_t>(surround), 0, eight.data()},
                    {static_cast<int32_t>(effects), 0, nullptr}}),
            128u);  // the first used port decides the grain
  std::vector<int16_t> played = Play(*ring, 128);
  // Left is 0.125 + 0.25 + 0.0625 = 0.4375, which plays as 14335. Right is -0.25 + 0.125 + 0.125 =
  // 0.
  float left = 0.25f * 0.5f + 0.125f * 2 + 0.0625f;
  float right = -0.25f * 1 + 0.125f * 1 + 0.125f;
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(played[2 * i], static_cast<int16_t>(left * 32767)) << i;
    ASSERT_EQ(played[2 * i + 1], static_cast<int16_t>(right * 32767)) << i;
  }
  EXPECT_EQ(Play(*ring, 1)[0], 0);  // nothing more queued: silence
}

// Two 64-frame grains are drained as 40 then 100 frames. The loud 1.5 clamps to 32767, and the
// second drain gets loud's last 24 frames at 0 to 23, quiet's 64 at 24 to 87, then silence from
// 88.
TEST_F(AudioOut, FramesClampAndABufferMaySpanCallbacks) {
  uint64_t port = Open(64, 48000, kStereoFloat);
  std::vector<float> loud(2 * 64, 1.5f), quiet(2 * 64, -0.5f);
  Output({{static_cast<int32_t>(port), 0, loud.data()}});
  Output({{static_cast<int32_t>(port), 0, quiet.data()}});
  AudioRing& ring = *host_.opens.back().ring;
  std::vector<int16_t> first = Play(ring, 40);
  std::vector<int16_t> second = Play(ring, 100);
  EXPECT_EQ(first[0], 32767);
  EXPECT_EQ(second[2 * 23], 32767);
  EXPECT_EQ(second[2 * 24], static_cast<int16_t>(-0.5f * 32767));
  EXPECT_EQ(second[2 * 88], 0);  // both buffers played, silence after
}

// Device 1 is chosen but fails, so Open tries 1 and then falls back to -1. Outputs with an
// unchanged setting reopen nothing, and switching to device 0 reopens there with a fresh ring.
TEST_F(AudioOut, ChosenDeviceFallsBackToTheDefaultAndAChangeRestartsTheRing) {
  LiveSettings().audioDeviceId = 1;
  host_.failing = {1};
  uint64_t port = Open(64, 48000, kStereoFloat);
  ASSERT_EQ(host_.opens.size(), 2u);
  EXPECT_EQ(host_.opens[0].device, 1);
  EXPECT_EQ(host_.opens[1].device, -1);
  std::vector<float> samples(2 * 64, 0.5f);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Output({{static_cast<int32_t>(port), 0, samples.data()}}), 64u);
  EXPECT_EQ(host_.opens.size(), 2u);  // the same choice: no reopen

  LiveSettings().audioDeviceId = 0;
  ASSERT_EQ(Output({{static_cast<int32_t>(port), 0, samples.data()}}), 64u);
  ASSERT_EQ(host_.opens.size(), 3u);
  EXPECT_EQ(host_.opens[2].device, 0);
  AudioRing& ring = *host_.opens[2].ring;
  EXPECT_EQ(Play(ring, 64)[0], static_cast<int16_t>(0.5f * 32767));
  EXPECT_EQ(Play(ring, 1)[0], 0);  // only the one grain since the change
}

// Twenty grains of 480 frames at 24000 Hz last 400 ms. With no stream, Output must still take
// about that long, and the 380 ms bound allows one grain of slack.
TEST_F(AudioOut, WithoutADeviceOutputsKeepThePortsRate) {
  host_.noDevice = true;
  uint64_t port = Open(480, 24000, kStereoFloat);  // 20 ms a grain
  std::vector<float> samples(2 * 480);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Output({{static_cast<int32_t>(port), 0, samples.data()}}), 480u);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 380ms);
}

// Once the stream reports itself lost, the next Output reopens on the default device, and the new
// ring holds only the grain sent after the loss.
TEST_F(AudioOut, LostDeviceMovesToTheDefault) {
  uint64_t port = Open(64, 48000, kStereoFloat);
  std::vector<float> samples(2 * 64, 0.25f);
  for (int i = 0; i < 6; ++i) Output({{static_cast<int32_t>(port), 0, samples.data()}});
  host_.opens.back().stream->lost = true;  // nothing plays any more
  ASSERT_EQ(Output({{static_cast<int32_t>(port), 0, samples.data()}}), 64u);
  ASSERT_EQ(host_.opens.size(), 2u);
  EXPECT_EQ(host_.opens[1].device, -1);
  AudioRing& ring = *host_.opens[1].ring;
  EXPECT_EQ(Play(ring, 64)[0], static_cast<int16_t>(0.25f * 32767));
  EXPECT_EQ(Play(ring, 1)[0], 0);
}

// After six outputs the seventh waits. ResetAudio must wake it with 0 and free the ports, so the
// next Open gets port 1 again.
TEST_F(AudioOut, ResetWakesAnOutputWaitingForABuffer) {
  uint64_t port = Open(64, 48000, kStereoFloat);
  std::vector<float> samples(2 * 64);
  for (int i = 0; i < 6; ++i) Output({{static_cast<int32_t>(port), 0, samples.data()}});
  auto waiting = std::async(std::launch::async, [&] {
    return Output({{static_cast<int32_t>(port), 0, samples.data()}});
  });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);  // every buffer is queued
  ResetAudio();
  EXPECT_EQ(waiting.get(), 0u);
  EXPECT_EQ(Open(64, 48000, kStereoFloat), 1u);  // the ports were freed
  // The old number is port 1 again and takes output after the reopen.
  EXPECT_EQ(Output({{static_cast<int32_t>(port), 0, samples.data()}}), 64u);
}

// An empty list returns 0, as does array address 0 with a count of 1 and an entry for a port never
// opened. After ShutdownAudioOut, Open fails.
TEST_F(AudioOut, BadCallsOutputNothing) {
  std::vector<float> samples(2 * 512);
  EXPECT_EQ(Output({}), 0u);
  EXPECT_EQ(CallSlot(AudioOutSlotBindings(), 386, {0, 1}), 0u);
  EXPECT_EQ(Output({{3, 0, samples.data()}}), 0u);  // no such port open
  ShutdownAudioOut();
  EXPECT_EQ(Open(512, 48000, kStereoFloat), kFailure);
}

}  // namespace
}  // namespace ps4::testing
