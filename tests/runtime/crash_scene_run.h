// Runs the real runtime on one demo-title scene in a fresh user directory, for the crash and
// watchdog tests that need more than the end-to-end table's patterns.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ps4::testing_support {

struct SceneRun {
  std::string userDirectory;
  int status = -1;  // exit status, or 128 + signal when killed
  std::string log;
  std::string crashFile;
  std::string output;  // standard output and error together
};

inline std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// environment is a list of NAME=VALUE words put before the command; killAfterSeconds bounds the
// run (the process is killed then, which is how a scene that never ends is stopped).
inline SceneRun RunScene(const std::string& scene, const std::string& environment,
                         const std::string& options, int killAfterSeconds) {
  SceneRun run;
  char pattern[] = "/tmp/quelmar-crash-scene.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return run;
  run.userDirectory = pattern;
  std::string saves = run.userDirectory + "/saves/SAVEDATA00";
  std::string command = "mkdir -p " + saves + " && echo scene=" + scene + " > " + saves +
                        "/demo.cfg && env -u DISPLAY -u WAYLAND_DISPLAY " +
                        "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + environment +
                        " timeout -s KILL " + std::to_string(killAfterSeconds) + " " +
                        QUELMAR_BIN_DIR "/quelmar " + options + " --user-dir " + run.userDirectory +
                        " > " + run.userDirectory + "/output.txt 2>&1";
  int result = system(command.c_str());
  run.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  run.log = ReadFileText(run.userDirectory + "/logs/quelmar.log");
  run.crashFile = ReadFileText(run.userDirectory + "/logs/crash.log");
  run.output = ReadFileText(run.userDirectory + "/output.txt");
  return run;
}

inline void RemoveRun(const SceneRun& run) {
  if (run.userDirectory.empty()) return;
  std::string command = "rm -rf " + run.userDirectory;
  EXPECT_EQ(system(command.c_str()), 0);
}

// The hexadecimal number after the first occurrence of prefix; false when there is none.
inline bool HexAfter(const std::string& text, const std::string& prefix, uint64_t& value) {
  size_t at = text.find(prefix);
  if (at == std::string::npos) return false;
  value = std::stoull(text.substr(at + prefix.size(), 16), nullptr, 16);
  return true;
}

inline bool isRuntimeBuilt() {
  return access(QUELMAR_BIN_DIR "/quelmar", X_OK) == 0 &&
         access(QUELMAR_GAME_DIR "/eboot.bin", R_OK) == 0;
}

}  // namespace ps4::testing_support
