// The settings steps of start-up, seen through the real runtime binary.

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A probe-only run on the demo title that saves the settings (the game folder is new to them).
class SettingsProbeRun : public SettingsRun {
 protected:
  void SetUp() override {
    SettingsRun::SetUp();
    if (!fs::exists(game_ / "eboot.bin")) GTEST_SKIP() << "demo title not built in " << game_;
  }
  int Probe(const std::string& gameArgument, const std::string& folder = "") {
    return test::RunProcess(
               {.arguments = {"--no-prompt", "--user-dir", userDir_.string(), gameArgument},
                .environment = {"QUELMAR_PROBE_ONLY=1"},
                .folder = folder,
                .timeLimitSeconds = 30})
        .exitCode;
  }
  fs::path game_ = fs::path(QUELMAR_GAME_DIR).lexically_normal();
};

// A hand edit that lost the closing quote of assetPath costs only that key: the keys after it
// survive the load and the save that follows.
TEST_F(SettingsProbeRun, BrokenLineKeepsTheKeysAfterIt) {
  ASSERT_TRUE(test::WriteFile(SettingsPath(),
                              "{\n  \"assetPath\": \"/games/QLMR04242,\n"
                              "  \"vsync\": 0,\n  \"playerName\": \"Alice\"\n}\n"));
  ASSERT_EQ(Probe(game_.string()), 0) << Log();
  Settings saved = ParseSettingsText(ReadFile(SettingsPath()));
  EXPECT_EQ(saved.vsync, 0);
  EXPECT_EQ(saved.playerName, "Alice");
  EXPECT_EQ(saved.assetPath, game_.string());
}

// A settings file that is a FIFO neither hangs start-up nor survives as the settings file.
TEST_F(SettingsRun, FifoSettingsFileIsReportedUnreadable) {
  fs::create_directories(SettingsPath().parent_path());
  ASSERT_EQ(mkfifo(SettingsPath().c_str(), 0600), 0);
  int code = VerifyOnly();
  EXPECT_TRUE(code == 0 || code == 2) << "exit code " << code;
  EXPECT_NE(Log().find("[settings] unreadable settings file kept as"), std::string::npos) << Log();
  EXPECT_TRUE(fs::is_fifo(SettingsPath().string() + ".bak"));
  EXPECT_EQ(ReadFile(SettingsPath()), ReferenceDefaults());
}

// A game folder named relative to where the run started is stored absolute.
TEST_F(SettingsProbeRun, RelativeGameFolderIsStoredAbsolute) {
  ASSERT_EQ(Probe(game_.filename().string(), game_.parent_path().string()), 0) << Log();
  EXPECT_EQ(ParseSettingsText(ReadFile(SettingsPath())).assetPath, game_.string());
}

}  // namespace
}  // namespace ps4
