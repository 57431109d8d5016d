// The settings steps of start-up, seen through the real runtime binary.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "runtime_process.h"

namespace ps4 {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

// The exit code, or -1 when the run had to be killed after 30 seconds.
int RunRuntime(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}) {
  return test::RunProcess(
             {.arguments = arguments, .environment = environment, .timeLimitSeconds = 30})
      .exitCode;
}

class SettingsRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(test::kRuntimeBinary)) << "build the runtime";
    std::string pattern = (fs::temp_directory_path() / "quelmar-settings-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    userDir_ = pattern;
  }
  void TearDown() override { fs::remove_all(userDir_); }

  fs::path SettingsPath() const { return userDir_ / "config" / "settings.json"; }
  std::string Log() const { return ReadFile(userDir_ / "logs" / "quelmar.log"); }
  int VerifyOnly() {
    return RunRuntime({"--verify-assets", "--no-prompt", "--user-dir", userDir_.string(),
                       "--lobby-url", "http://127.0.0.1:9"});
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
  ASSERT_TRUE(test::WriteFile(SettingsPath(), ""));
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
