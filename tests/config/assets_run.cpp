// The runtime's --verify-assets and asset failure runs, on the real binary.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "assets_fixture.h"

namespace ps4 {
namespace {

struct RunResult {
  int exitCode = -1;
  std::string log;
};

// Runs a runtime binary bounded by timeout(1), from folder, headless and without our switches.
RunResult RunRuntime(const std::string& binary, const std::string& folder,
                     std::vector<std::string> arguments, const std::string& userDir) {
  std::vector<std::string> command = {"timeout", "60", binary};
  command.insert(command.end(), arguments.begin(), arguments.end());
  command.insert(command.end(), {"--user-dir", userDir});
  std::vector<char*> argv = testing::PointersOf(command);
  std::vector<std::string> environment = testing::HeadlessEnvironment();
  std::vector<char*> envp = testing::PointersOf(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t child;
  RunResult result;
  int spawned = posix_spawnp(&child, "timeout", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream log(userDir + "/logs/quelmar.log");
  result.log.assign(std::istreambuf_iterator<char>(log), {});
  return result;
}

const char kEmptyFolderSummary[] =
    "Missing 11 required file(s): eboot.bin (or quelmar.elf), Data\\shader_vv.sb, "
    "Data\\shader_p.sb, Data\\Font.csv, ...";

class VerifyRun : public testing::TempTree {};

TEST_F(VerifyRun, DemoFolderBesideTheBuildIsFoundAndVerified) {
  RunResult run = RunRuntime(std::string(QUELMAR_BIN_DIR) + "/quelmar", root_,
                             {"--verify-assets", "--no-prompt"}, Path("user"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.log.find("[verify] valid=1 summary=Verified Quelmar (QLMR04242) game files at "),
            std::string::npos)
      << run.log;
}

TEST_F(VerifyRun, CopiedRuntimeWithAnEmptyFolderReportsWhatIsMissing) {
  std::string runtime = OutsideCopy();
  RunResult run = RunRuntime(runtime, Path("outside"),
                             {"--verify-assets", "--no-prompt", Path("EMPTY")}, Path("user"));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.log.find(std::string("[verify] valid=0 summary=") + kEmptyFolderSummary),
            std::string::npos)
      << run.log;
}

// Without --no-prompt and with nobody to ask (no display, no terminal), the prompt gives up at
// once and the run fails the same way.
TEST_F(VerifyRun, NobodyToAskEndsTheRunWithTheSummary) {
  std::string runtime = OutsideCopy();
  for (bool noPrompt : {true, false}) {
    SCOPED_TRACE(noPrompt);
    std::vector<std::string> arguments = {Path("EMPTY")};
    if (noPrompt) arguments.push_back("--no-prompt");
    RunResult run = RunRuntime(runtime, Path("outside"), arguments, Path(noPrompt ? "u1" : "u2"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.log.find(std::string("Asset validation failed: ") + kEmptyFolderSummary),
              std::string::npos)
        << run.log;
  }
}

}  // namespace
}  // namespace ps4
