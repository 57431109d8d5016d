// Runs the real runtime on one demo-title scene in a fresh user directory, for the crash and
// watchdog tests that need more than the end-to-end table's patterns.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime_process.h"

namespace ps4::testing_support {

struct SceneRun {
  std::string userDirectory;
  test::ProcessRun process;
  std::string log;
  std::string crashFile;
};

// timeLimitSeconds bounds the run (the process is killed then, which is how a scene that never
// ends is stopped).
inline SceneRun RunScene(const std::string& scene, const std::vector<std::string>& environment,
                         std::vector<std::string> options, int timeLimitSeconds) {
  SceneRun run;
  char pattern[] = "/tmp/quelmar-crash-scene.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return run;
  run.userDirectory = pattern;
  test::WriteFile(run.userDirectory + "/saves/SAVEDATA00/demo.cfg", "scene=" + scene + "\n");
  options.insert(options.end(), {"--user-dir", run.userDirectory});
  run.process = test::RunProcess(
      {.arguments = options, .environment = environment, .timeLimitSeconds = timeLimitSeconds});
  run.log = test::ReadFile(run.userDirectory + "/logs/quelmar.log");
  run.crashFile = test::ReadFile(run.userDirectory + "/logs/crash.log");
  return run;
}

inline void RemoveRun(const SceneRun& run) {
  if (run.userDirectory.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(run.userDirectory, error);
  EXPECT_FALSE(error) << error.message();
}

// The hexadecimal number after the first occurrence of prefix; false when there is none.
inline bool HexAfter(const std::string& text, const std::string& prefix, uint64_t& value) {
  size_t at = text.find(prefix);
  if (at == std::string::npos) return false;
  value = std::stoull(text.substr(at + prefix.size(), 16), nullptr, 16);
  return true;
}

inline bool isRuntimeBuilt() {
  return access(test::kRuntimeBinary, X_OK) == 0 &&
         access((QUELMAR_GAME_DIR + "/eboot.bin").c_str(), R_OK) == 0;
}

}  // namespace ps4::testing_support
