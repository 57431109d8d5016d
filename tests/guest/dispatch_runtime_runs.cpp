// The real runtime on the demo title: --call on a known routine, and the call trace of a whole run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace ps4 {
namespace {

struct RunResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error
  std::string log;
};

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string RunCommand(const std::string& command, int* exitCode) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t length;
  while ((length = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, length);
  int status = pclose(pipe);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// A fresh user directory per run; the demo title plays its `boot` scene unless told otherwise.
RunResult RunQuelmar(const std::string& name, const std::string& environment,
                     const std::string& arguments) {
  std::string userDir = testing::TempDir() + "/quelmar_dispatch_" + name;
  int ignored;
  RunCommand("rm -rf '" + userDir + "' && mkdir -p '" + userDir + "'", &ignored);
  RunResult result;
  result.output = RunCommand("env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + environment +
                                 " timeout 60 " QUELMAR_BIN_DIR "/quelmar " +
                                 "--no-prompt --max-frames 5 --user-dir '" + userDir + "' " +
                                 arguments + " " QUELMAR_GAME_DIR " 2>&1",
                             &result.exitCode);
  result.log = ReadFile(userDir + "/logs/quelmar.log");
  return result;
}

// The probe routine's image offset, from the title's symbol table.
uint64_t CallProbeOffset() {
  int exitCode;
  std::string line =
      RunCommand("nm " QUELMAR_GAME_DIR "/quelmar.elf | grep ' demo_call_probe$'", &exitCode);
  return line.empty() ? 0 : std::stoull(line, nullptr, 16);
}

std::string Hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

TEST(RuntimeRun, CallOptionRunsTheRoutineAndLogsItsResult) {
  uint64_t offset = CallProbeOffset();
  ASSERT_NE(offset, 0u) << "demo_call_probe not found in the demo title";
  RunResult run = RunQuelmar("call", "", "--call " + Hex(offset));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.log.find("callAt " + Hex(offset) + " returned 0x707\n"), std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("entering guest"), std::string::npos) << run.log;
}

TEST(RuntimeRun, CallOptionOutsideTheImageIsRefused) {
  RunResult run = RunQuelmar("call_outside", "", "--call 0x7fffffff0000");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.log.find("[hle] call offset 0x7fffffff0000 lies outside the image"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("callAt 0x7fffffff0000 returned 0x0\n"), std::string::npos) << run.log;
}

TEST(RuntimeRun, ImportLimitFiveTracesExactlyFiveCallsOfARealRun) {
  RunResult run = RunQuelmar("trace", "QUELMAR_IMPORT_LIMIT=5", "");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::regex traceLine(R"(^  \[hle \d{3} .{24}\] ret=\+0x[0-9a-f]{6,}  rdi=[0-9a-f]{16} )"
                       R"(rsi=[0-9a-f]{16} rdx=[0-9a-f]{16} rcx=[0-9a-f]{16} r8=[0-9a-f]{16} )"
                       R"(r9=[0-9a-f]{16}$)");
  std::istringstream lines(run.output);
  int traced = 0;
  for (std::string line; std::getline(lines, line);) traced += std::regex_match(line, traceLine);
  EXPECT_EQ(traced, 5) << run.output;
  EXPECT_NE(run.log.find("DEMO RESULT"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace ps4
