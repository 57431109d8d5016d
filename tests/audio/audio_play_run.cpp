// The audio-play scene on the real runtime with SDL's disk driver standing in for the sound card:
// what reached the device must be what the title expected to hear, grain for grain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "runtime_process.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

constexpr size_t kGrain = 512;
constexpr size_t kSteps = 100;

struct Frame {
  int16_t left, right;
};

// The file's 16-bit stereo frames without the all-zero ones (the device plays silence whenever
// nothing is queued, and the expected file holds the muted ramp's silence).
std::vector<Frame> AudibleFrames(const std::string& bytes) {
  std::vector<Frame> frames(bytes.size() / sizeof(Frame));
  // An empty capture leaves data() null, which memcpy must not be given even for zero bytes.
  if (!frames.empty()) memcpy(frames.data(), bytes.data(), frames.size() * sizeof(Frame));
  std::erase_if(frames, [](Frame frame) { return frame.left == 0 && frame.right == 0; });
  return frames;
}

// Grain k of the steps: (k + 1) × 64 / 32768 left, its negative right, as 16-bit output.
Frame StepFrame(size_t k) {
  auto level = static_cast<int16_t>(static_cast<float>((k + 1) * 64) / 32768.0f * 32767.0f);
  return {level, static_cast<int16_t>(-level)};
}

bool Near(Frame a, Frame b) {
  return std::abs(a.left - b.left) <= 1 && std::abs(a.right - b.right) <= 1;
}

struct PlayRun {
  test::ProcessRun process;
  std::vector<Frame> captured, expected;
  std::string log;
};

PlayRun RunAudioPlay(const test::ScratchFolder& user, bool mute) {
  user.Write("saves/SAVEDATA00/demo.cfg", std::string("scene=audio-play\n"));
  if (mute) user.Write("config/settings.json", std::string("{\n  \"mute\": true\n}\n"));
  PlayRun run;
  run.process = test::RunProcess(
      {.arguments = {"--no-prompt", "--max-frames", "400", "--user-dir", user.path(),
                     QUELMAR_GAME_DIR},
       .environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + user.path() + "/cap.raw"},
       .timeLimitSeconds = 90});
  run.captured = AudibleFrames(user.Read("cap.raw"));
  run.expected = AudibleFrames(user.Read("saves/SAVEDATA00/audio-expected.raw"));
  run.log = user.Read("logs/quelmar.log");
  return run;
}

void ExpectStepsThenPrefix(const PlayRun& run) {
  ASSERT_GE(run.captured.size(), kSteps * kGrain);
  ASSERT_LE(run.captured.size(), run.expected.size()) << "the capture outran the title";
  for (size_t i = 0; i < run.captured.size(); ++i) {
    ASSERT_TRUE(Near(run.captured[i], run.expected[i]))
        << "frame " << i << ": " << run.captured[i].left << "," << run.captured[i].right
        << " expected " << run.expected[i].left << "," << run.expected[i].right;
  }
  for (size_t i = 0; i < kSteps * kGrain; ++i) {
    ASSERT_TRUE(Near(run.captured[i], StepFrame(i / kGrain))) << "step frame " << i;
  }
}

std::string StatusLineAt300(const std::string& log) {
  std::smatch match;
  std::regex line(
      R"(\[gnm\] frame 300 \(room=[^)]*\):[^\n]*\| \[audio\] mixed=\d+ voices=(\d+) peak=([0-9.]+))");
  return std::regex_search(log, match, line) ? match[0].str() : "";
}

TEST(AudioPlayRun, DeviceGetsTheStepsThenTheRampAsExpected) {
  test::ScratchFolder user;
  PlayRun run = RunAudioPlay(user, false);
  ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
  ExpectStepsThenPrefix(run);
  EXPECT_GE(run.captured.size(), 2 * kSteps * kGrain) << "at least 100 ramp grains";
  std::string status = StatusLineAt300(run.log);
  ASSERT_FALSE(status.empty()) << run.log;
  EXPECT_NE(status.find("voices=1 "), std::string::npos) << status;
  EXPECT_EQ(status.find("peak=0.0000"), std::string::npos) << status;
}

TEST(AudioPlayRun, MutedRunPlaysOnlyTheSteps) {
  test::ScratchFolder user;
  PlayRun run = RunAudioPlay(user, true);
  ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
  ExpectStepsThenPrefix(run);
  EXPECT_EQ(run.captured.size(), kSteps * kGrain);
  EXPECT_EQ(run.expected.size(), kSteps * kGrain);
  std::string status = StatusLineAt300(run.log);
  ASSERT_FALSE(status.empty()) << run.log;
  EXPECT_NE(status.find("voices=1 peak=0.0000"), std::string::npos) << status;
}

}  // namespace
}  // namespace ps4
