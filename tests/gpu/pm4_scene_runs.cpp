// The real runtime on the demo title's pm4 scene: the status line against the scene's own tally,
// and a SIGTERM ending the run at a frame boundary.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "runtime_process.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

// The finished process's result together with the runtime's log, read back from the user
// directory.
struct SceneRun {
  test::ProcessRun process;
  std::string log;
};

// Each run gets its own scratch user directory. A save config there selects the pm4 scene; frame
// pacing is turned off through the environment, and the game directory goes last on the command
// line.
SceneRun RunPm4Scene(std::vector<std::string> arguments, test::ProcessOptions options = {}) {
  test::ScratchFolder userDir;
  test::WriteFile(userDir.path() + "/saves/SAVEDATA00/demo.cfg", "scene=pm4\n");
  // Inserted at the front, so the caller's own arguments follow these flags.
  arguments.insert(arguments.begin(), {"--no-prompt", "--user-dir", userDir.path()});
  arguments.push_back(QUELMAR_GAME_DIR);
  options.arguments = arguments;
  options.environment = {"QUELMAR_UNCAPPED=1"};
  options.watchedFile = userDir.path() + "/logs/quelmar.log";
  SceneRun run;
  run.process = test::RunProcess(options);
  // Read while userDir is still in scope, before the function returns.
  run.log = test::ReadFile(userDir.path() + "/logs/quelmar.log");
  return run;
}

TEST(Pm4Scene, StatusLineAgreesWithTheScenesOwnTally) {
  // The run is capped at 300 frames, so the status line for frame 300 must be in the log.
  SceneRun run = RunPm4Scene({"--max-frames", "300"});
  ASSERT_EQ(run.process.exitCode, 0) << run.process.output;
  // Captures the write and error totals that the scene itself logs at frame 300.
  std::smatch tally;
  ASSERT_TRUE(std::regex_search(
      run.log, tally, std::regex("DEMO pm4 totals-at-300 writes=([0-9]+) errors=([0-9]+)")))
      << run.log;
  // The runtime's status line must repeat those two totals exactly, along with 3 draws and an idle
  // audio mixer.
  std::string status = "[gnm] frame 300 (room=rPm4): 3 draws, " + tally[1].str() + " writes, " +
                       tally[2].str() + " errors | [audio] mixed=0 voices=0 peak=0.0000\n";
  EXPECT_NE(run.log.find(status), std::string::npos) << "no line " << status << run.log;
  EXPECT_NE(run.log.find("DEMO RESULT "), std::string::npos);
  // Any " FAIL" in the log means the scene reported a failed check.
  EXPECT_EQ(run.log.find(" FAIL"), std::string::npos) << run.log;
}

TEST(Pm4Scene, TerminationSignalEndsTheRunCleanly) {
  // SIGTERM is sent as soon as the text "[window] created" appears, partway through the run.
  SceneRun run = RunPm4Scene({}, {.signalOnText = "[window] created", .signalToSend = SIGTERM});
  EXPECT_TRUE(run.process.signalled) << run.process.output;
  EXPECT_FALSE(run.process.timedOut);
  // The signal must lead to exit code 0, not a crash or a hang, and the log must name the frame
  // and room where shutdown happened.
  EXPECT_EQ(run.process.exitCode, 0) << run.process.output;
  EXPECT_TRUE(std::regex_search(
      run.log,
      std::regex("\\[hle\\] shutting down cleanly at frame [0-9]+ \\(room=[A-Za-z0-9]+\\)")))
      << run.log;
}

}  // namespace
}  // namespace ps4
