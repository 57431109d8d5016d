// The crash report of the real runtime on the demo title: the crash file holds the logged report
// exactly, the faulting instruction lies in the image, and the box appears only when prompts may.
#include <gtest/gtest.h>

#include <string>

#include "tests/runtime/crash_scene_run.h"

namespace ps4 {
namespace {

using testing_support::HexAfter;
using testing_support::RemoveRun;
using testing_support::RunScene;
using testing_support::SceneRun;

constexpr int kRunLimitSeconds = 60;
constexpr const char* kBoxText =
    "Quelmar Crash Report\n\nQuelmar encountered an unexpected error and wrote diagnostic "
    "details to:\n\n";
// isDisplayAvailable() only asks whether one is named; the box helper then fails to open it and
// falls back to standard error, where the test can see it.
constexpr const char* kUnreachableDisplay = "DISPLAY=quelmar-test-no-such-display:0";

TEST(CrashScenes, NullWriteReportIsLoggedAndFiledAlikeAndPointsIntoTheImage) {
  ASSERT_TRUE(testing_support::isRuntimeBuilt()) << "build quelmar and demo_title first";
  SceneRun run = RunScene("crash-null", {}, {"--no-prompt"}, kRunLimitSeconds);
  EXPECT_EQ(run.process.exitCode, 5);
  EXPECT_EQ(run.crashFile.rfind("Quelmar Fatal Exception Report\nCode: 0xc0000005 at ", 0), 0u)
      << run.crashFile;
  EXPECT_NE(run.log.find("] [ERROR] " + run.crashFile), std::string::npos) << run.log;

  uint64_t span = 0, ripOffset = 0, moduleOffset = 0;
  ASSERT_TRUE(HexAfter(run.log, "span=0x", span)) << run.log;
  ASSERT_TRUE(HexAfter(run.crashFile, "Guest RIP offset: +0x", ripOffset)) << run.crashFile;
  ASSERT_TRUE(HexAfter(run.crashFile, " (?+0x", moduleOffset)) << run.crashFile;
  EXPECT_LT(ripOffset, span);
  EXPECT_EQ(moduleOffset, ripOffset);  // the image is the allocation that holds guest code
  EXPECT_EQ(run.process.output.find(kBoxText), std::string::npos);
  RemoveRun(run);
}

TEST(CrashScenes, TheBoxComesFromAHelperProcessOnlyWithoutNoPrompt) {
  ASSERT_TRUE(testing_support::isRuntimeBuilt()) << "build quelmar and demo_title first";
  SceneRun prompted = RunScene("crash-div", {kUnreachableDisplay}, {}, kRunLimitSeconds);
  EXPECT_EQ(prompted.process.exitCode, 5);
  EXPECT_NE(prompted.process.output.find(kBoxText + prompted.userDirectory + "/logs/crash.log"),
            std::string::npos)
      << prompted.process.output;
  RemoveRun(prompted);

  SceneRun quiet = RunScene("crash-div", {kUnreachableDisplay}, {"--no-prompt"}, kRunLimitSeconds);
  EXPECT_EQ(quiet.process.exitCode, 5);
  EXPECT_NE(quiet.crashFile.find("Code: 0xc0000094 at "), std::string::npos) << quiet.crashFile;
  EXPECT_EQ(quiet.process.output.find(kBoxText), std::string::npos) << quiet.process.output;
  RemoveRun(quiet);
}

}  // namespace
}  // namespace ps4
