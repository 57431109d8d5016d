// The watchdog on the real runtime: a guest that spins forever gets exactly one sample line,
// no earlier than the configured delay, naming an instruction inside the image.
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/crash_scene_run.h"

namespace ps4 {
namespace {

using testing_support::HexAfter;
using testing_support::RunScene;
using testing_support::SceneRun;

constexpr const char* kWatchdogLine = "[WARN ] [watchdog] no progress, parked at | rip=+0x";

size_t CountOccurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// Milliseconds since midnight of the "[hh:mm:ss.mmm]" stamp of the line holding piece.
int64_t StampOfLineWith(const std::string& log, const std::string& piece) {
  size_t at = log.find(piece);
  if (at == std::string::npos) return -1;
  size_t line = log.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  int hours = 0, minutes = 0, seconds = 0, millis = 0;
  if (sscanf(log.c_str() + line, "[%d:%d:%d.%d]", &hours, &minutes, &seconds, &millis) != 4) {
    return -1;
  }
  return ((hours * 60 + minutes) * 60 + seconds) * 1000LL + millis;
}

TEST(WatchdogScene, OneSampleInsideTheImageAfterTheDelay) {
  ASSERT_TRUE(testing_support::isRuntimeBuilt()) << "build quelmar and demo_title first";
  // The scene never ends: the run is killed well after the one sample is due.
  SceneRun run = RunScene("hang", {"QUELMAR_WATCHDOG=1000"}, {"--no-prompt"}, 5);
  EXPECT_EQ(CountOccurrences(run.log, "[watchdog]"), 1u) << run.log;

  uint64_t span = 0, ripOffset = 0;
  ASSERT_TRUE(HexAfter(run.log, "span=0x", span)) << run.log;
  ASSERT_TRUE(HexAfter(run.log, kWatchdogLine, ripOffset)) << run.log;
  EXPECT_LT(ripOffset, span);
  EXPECT_NE(run.log.find("(last slot 119 from +0x"), std::string::npos) << run.log;

  int64_t loaded = StampOfLineWith(run.log, "span=0x");
  int64_t sampled = StampOfLineWith(run.log, kWatchdogLine);
  ASSERT_GE(loaded, 0);
  ASSERT_GE(sampled, 0);
  EXPECT_GE((sampled - loaded + 86400000) % 86400000, 1000);
  testing_support::RemoveRun(run);
}

}  // namespace
}  // namespace ps4
