// The settings steps of start-up, seen through the real runtime binary.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "config/settings.h"

extern char** environ;

namespace ps4 {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs the runtime with extra environment entries; the exit code, or -1 when it had to be
// killed after 30 seconds.
int RunRuntime(std::vector<std::string> arguments, const std::vector<std::string>& environment) {
  arguments.insert(arguments.begin(), std::string(QUELMAR_BIN_DIR) + "/quelmar");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SettingsRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(std::string(QUELMAR_BIN_DIR) + "/quelmar")) << "build the runtime";
    std::string pattern = (fs::temp_directory_path() / "quelmar-settings-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    userDir_ = pattern;
  }
  void TearDown() override { fs::remove_all(userDir_); }

  fs::path SettingsPath() const { return userDir_ / "config" / "settings.json"; }
  std::string Log() const { return ReadFile(userDir_ / "logs" / "quelmar.log"); }
  int VerifyOnly() {
    return RunRuntime({"--verify-assets", "--no-prompt", "--user-dir", userDir_.string(),
                       "--lobby-url", "http://127.0.0.1:9"},
                      {});
  }

  fs::path userDir_;
};

std::string ReferenceDefaults() {
  return ReadFile(std::string(QUELMAR_SOURCE_DIR) + "/tests/config/data/settings_defaults.json");
}

TEST_F(SettingsRun, FreshUserDirectoryGetsTheCompleteDefaultFile) {
  int code = VerifyOnly();
  EXPECT_TRUE(code == 0 || code == 2) << "exit code " << code;
  EXPECT_EQ(ReadFile(SettingsPath()), ReferenceDefaults());
  EXPECT_FALSE(fs::exists(SettingsPath().string() + ".bak"));
}

TEST_F(SettingsRun, EmptySettingsFileEndsUpAsBackupBesideNewDefaults) {
  fs::create_directories(SettingsPath().parent_path());
  std::ofstream(SettingsPath()).close();
  int code = VerifyOnly();
  EXPECT_TRUE(code == 0 || code == 2) << "exit code " << code;
  fs::path backup = SettingsPath().string() + ".bak";
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_EQ(fs::file_size(backup), 0u);
  EXPECT_EQ(ReadFile(SettingsPath()), ReferenceDefaults());
  EXPECT_NE(Log().find("[settings] unreadable settings file kept as"), std::string::npos);
}

// The lobby URL of the command line rides along when start-up saves a new game folder, and is
// not written when the stored folder already matches.
TEST_F(SettingsRun, LobbyUrlOfTheCommandLineIsWrittenOnlyWithAnotherSave) {
  std::string game = QUELMAR_GAME_DIR;
  if (!fs::exists(game + "/eboot.bin")) GTEST_SKIP() << "demo title not built in " << game;
  auto probe = [&](const char* lobbyUrl) {
    return RunRuntime(
        {"--no-prompt", "--user-dir", userDir_.string(), "--assets", game, "--lobby-url", lobbyUrl},
        {"QUELMAR_PROBE_ONLY=1"});
  };

  ASSERT_EQ(probe("http://127.0.0.1:9"), 0) << Log();
  Settings first = ParseSettingsText(ReadFile(SettingsPath()));
  EXPECT_FALSE(first.assetPath.empty());
  EXPECT_EQ(first.lobbyServerUrl, "http://127.0.0.1:9");

  std::string before = ReadFile(SettingsPath());
  ASSERT_EQ(probe("http://127.0.0.1:10"), 0) << Log();
  EXPECT_EQ(ReadFile(SettingsPath()), before);
  EXPECT_NE(Log().find("probe only, exiting cleanly"), std::string::npos);
}

}  // namespace
}  // namespace ps4
