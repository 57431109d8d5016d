// The runtime's --verify-assets and asset failure runs, on the real binary.
#include <string>
#include <vector>

#include "assets_fixture.h"
#include "runtime_process.h"

namespace ps4 {
namespace {

struct RunResult {
  int exitCode = -1;
  std::string log;
};

// Runs a runtime binary from folder, headless and without our switches.
RunResult RunRuntime(const std::string& binary, const std::string& folder,
                     std::vector<std::string> arguments, const std::string& userDir) {
  arguments.insert(arguments.end(), {"--user-dir", userDir});
  test::ProcessRun run =
      test::RunProcess({.program = binary, .arguments = arguments, .folder = folder});
  return {run.exitCode, test::ReadFile(userDir + "/logs/quelmar.log")};
}

const char kEmptyFolderSummary[] =
    "Missing 11 required file(s): eboot.bin (or quelmar.elf), Data\\shader_vv.sb, "
    "Data\\shader_p.sb, Data\\Font.csv, ...";

class VerifyRun : public testing::TempTree {};

TEST_F(VerifyRun, DemoFolderBesideTheBuildIsFoundAndVerified) {
  RunResult run =
      RunRuntime(test::kRuntimeBinary, root_, {"--verify-assets", "--no-prompt"}, Path("user"));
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
