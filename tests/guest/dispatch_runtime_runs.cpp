// The real runtime on the demo title: --call on a known routine, and the call trace of a whole run.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime_process.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

// One runtime run: the process result, with its exit code and output, plus the text of the log
// file left in its user directory.
struct RunResult {
  test::ProcessRun process;
  std::string log;
};

// A fresh user directory per run whose save folder chooses the demo title's scene; an empty
// scene writes no choice.
RunResult RunQuelmar(const std::vector<std::string>& environment,
                     std::vector<std::string> arguments, const std::string& scene = "boot") {
  // Each run gets its own scratch user directory, so saves and logs from one run cannot show up in
  // another.
  test::ScratchFolder userDir;
  if (!scene.empty()) {
    test::WriteFile(userDir.path() + "/saves/SAVEDATA00/demo.cfg", "scene=" + scene + "\n");
  }
  // The fixed options go first: no prompt, at most five frames, and the scratch user directory.
  // The game folder is appended as the last argument.
  arguments.insert(arguments.begin(),
                   {"--no-prompt", "--max-frames", "5", "--user-dir", userDir.path()});
  arguments.push_back(QUELMAR_GAME_DIR);
  RunResult result;
  result.process = test::RunProcess({.arguments = arguments, .environment = environment});
  // The log is read only after the process has ended, from the logs folder of that run's user
  // directory.
  result.log = test::ReadFile(userDir.path() + "/logs/quelmar.log");
  return result;
}

// The probe routine's image offset, from the title's symbol table.
uint64_t CallProbeOffset() {
  // nm prints a hex address, a type letter and a name on each line. stoull in base 16 parses the
  // leading address and stops at the first space.
  test::ProcessRun symbols =
      test::RunProcess({.program = "nm", .arguments = {QUELMAR_GAME_DIR + "/quelmar.elf"}});
  std::istringstream lines(symbols.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(" demo_call_probe")) return std::stoull(line, nullptr, 16);
  }
  // 0 means the symbol was not found, and the caller asserts on it.
  return 0;
}

// Lowercase hex with a 0x prefix, the form the runtime writes after "callAt", so strings built
// here match the log exactly.
std::string Hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

TEST(RuntimeRun, CallOptionRunsTheRoutineAndLogsItsResult) {
  uint64_t offset = CallProbeOffset();
  ASSERT_NE(offset, 0u) << "demo_call_probe not found in the demo title";
  // With --call, the log must hold the routine's returned value and no "entering guest" line.
  RunResult run = RunQuelmar({}, {"--call", Hex(offset)});
  EXPECT_EQ(run.process.exitCode, 0) << run.process.output;
  EXPECT_NE(run.log.find("callAt " + Hex(offset) + " returned 0x707\n"), std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("entering guest"), std::string::npos) << run.log;
}

// Nothing ran, so nothing may look like a result: the run fails with the reason in the log.
TEST(RuntimeRun, CallOptionThatCannotRunFails) {
  // Two kinds of failure are covered. The first is offsets past the image, one far above it and
  // one just under 2^31. The second is text that is not a plain number: a word, digits followed by
  // letters, and a negative value.
  struct Case {
    const char* value;
    const char* reason;
  };
  const Case cases[] = {
      {"0x7fffffff0000", "[hle] call offset 0x7fffffff0000 lies outside the image"},
      {"0x7fffffff", "[hle] call offset 0x7fffffff lies outside the image"},
      {"junk", "--call needs a number (an image offset such as 0x1000), not \"junk\""},
      {"0x10zz", "--call needs a number (an image offset such as 0x1000), not \"0x10zz\""},
      {"-16", "--call needs a number (an image offset such as 0x1000), not \"-16\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunResult run = RunQuelmar({}, {"--call", c.value});
    // Exit code 1 with no callAt or "entering guest" line means the failure came before anything
    // ran.
    EXPECT_EQ(run.process.exitCode, 1) << run.process.output;
    EXPECT_NE(run.log.find(c.reason), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("callAt"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("entering guest"), std::string::npos) << run.log;
  }
}

TEST(RuntimeRun, ImportLimitFiveTracesExactlyFiveCallsOfARealRun) {
  // QUELMAR_IMPORT_LIMIT=5 caps the traced calls. Only standard-output lines that match the whole
  // trace format are counted.
  RunResult run = RunQuelmar({"QUELMAR_IMPORT_LIMIT=5"}, {});
  EXPECT_EQ(run.process.exitCode, 0) << run.process.output;
  // The pattern pins the trace layout. It expects a three-digit slot and a 24-character name
  // column. Then comes a return offset of at least six hex digits, and six argument registers of
  // 16 hex digits each.
  std::regex traceLine(R"(^  \[hle \d{3} .{24}\] ret=\+0x[0-9a-f]{6,}  rdi=[0-9a-f]{16} )"
                       R"(rsi=[0-9a-f]{16} rdx=[0-9a-f]{16} rcx=[0-9a-f]{16} r8=[0-9a-f]{16} )"
                       R"(r9=[0-9a-f]{16}$)");
  std::istringstream lines(run.process.output);
  int traced = 0;
  // regex_match needs the whole line to match, and its bool adds 0 or 1 to the count.
  for (std::string line; std::getline(lines, line);) traced += std::regex_match(line, traceLine);
  EXPECT_EQ(traced, 5) << run.process.output;
  // Despite the limit, the run still writes its DEMO RESULT line.
  EXPECT_NE(run.log.find("DEMO RESULT"), std::string::npos) << run.log;
}

TEST(RuntimeRun, WithoutAChoiceTheDemoTitlePlaysItsGame) {
  // An empty scene writes no demo.cfg, so the title picks its own start. The five-frame limit ends
  // the run while it is in rLogos.
  RunResult run = RunQuelmar({"QUELMAR_UNCAPPED=1"}, {}, "");
  EXPECT_EQ(run.process.exitCode, 0) << run.process.output;
  // The newlines on both sides make this match a whole log line, not the start of a longer room
  // name.
  EXPECT_NE(run.log.find("\nCreated room rLogos\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("shutting down cleanly at frame 5 (room=rLogos)"), std::string::npos)
      << run.log;
}

}  // namespace
}  // namespace ps4
