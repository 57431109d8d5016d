// Standard output of the real runtime when it is redirected to a file: the console is in use, so
// what the console channel prints is not held back in a buffer that a crash would throw away.
#include <gtest/gtest.h>

#include <string>

#include "runtime_process.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

TEST(StartupConsole, TraceLineJustBeforeACrashReachesRedirectedOutput) {
  test::ScratchFolder user;
  test::WriteFile(user.path() + "/saves/SAVEDATA00/demo.cfg", "scene=crash-null\n");
  test::ProcessOptions options;
  options.arguments = {"--no-prompt", "--user-dir", user.path(), QUELMAR_GAME_DIR};
  options.environment = {"QUELMAR_IMPORT_LIMIT=1000"};
  test::ProcessRun run = test::RunProcess(options);

  // The scene's last platform call comes right before its null write, with no log line between.
  size_t trace = run.output.find("  [hle 119 sceKernelUsleep");
  size_t report = run.output.find("Quelmar Fatal Exception Report");
  EXPECT_EQ(run.exitCode, 5) << run.output;
  ASSERT_NE(trace, std::string::npos) << run.output;
  EXPECT_LT(trace, report) << run.output;
}

}  // namespace
}  // namespace ps4
