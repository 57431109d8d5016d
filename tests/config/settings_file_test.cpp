// The settings file on disk: load, atomic save, the start-up backup and the record's operations.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "config/user_dir.h"
#include "runtime_process.h"

namespace ps4 {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

// Sorted names of the folder's direct entries; the sort makes the comparisons independent of
// directory order, and tests use the list to prove no temporary or backup file was left behind.
std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh user directory per test and the live record back at its defaults.
class SettingsFile : public testing::Test {
 protected:
  // mkdtemp rewrites the XXXXXX in the buffer in place, which is why pattern's data is passed and
  // then copied into root_.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quelmar-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Every settings call in the test resolves its paths under this directory.
    setUserDirectoryOverride(root_.string());
    fs::create_directories(ConfigFolder());
    // The live record is shared by the whole process, so each test starts it from the defaults
    // rather than from whatever the previous test left.
    CopySettings(LiveSettings(), DefaultSettings());
  }
  void TearDown() override {
    // The override is cleared before the folder is removed so no later code resolves paths into a
    // deleted directory.
    setUserDirectoryOverride("");
    fs::remove_all(root_);
  }

  fs::path ConfigFolder() const { return root_ / "config"; }
  fs::path SettingsPath() const { return root_ / "config" / "settings.json"; }
  std::string DefaultText() const { return FormatSettingsFile(DefaultSettings()); }

  fs::path root_;
};

TEST_F(SettingsFile, SaveWritesTheRecordAndLoadReadsItBack) {
  LiveSettings().vsync = 0;
  SetSettingsLobbyUrl("http://127.0.0.1:8080");
  ASSERT_TRUE(SaveSettings());
  Settings saved = LiveSettings();
  EXPECT_EQ(ReadFile(SettingsPath()), FormatSettingsFile(saved));

  // Resetting to defaults before loading means the comparison below can only pass if the values
  // came from the file.
  CopySettings(LiveSettings(), DefaultSettings());
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(LiveSettings(), saved);
  // A single entry proves the save left no temporary file in the config folder.
  EXPECT_EQ(FileNames(ConfigFolder()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, SaveToAnExplicitPathCreatesItsFolders) {
  fs::path path = root_ / "a" / "b" / "settings.json";
  // The explicit path's missing folders a/ and b/ are created by the save itself.
  ASSERT_TRUE(SaveSettings(path.string()));
  EXPECT_EQ(ReadFile(path), DefaultText());
}

// With no file, the load reports false and puts the live record back to its defaults, wiping the
// mute flag and asset path set just above.
TEST_F(SettingsFile, MissingFileLoadsDefaults) {
  LiveSettings().mute = true;
  SetSettingsAssetPath("/games/quelmar");
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(LiveSettings(), DefaultSettings());
}

TEST_F(SettingsFile, FileOfExactlyOneMebibyteStillLoads) {
  std::string text = "{\"vsync\": 0}";
  // Pads the object with spaces to exactly 1 << 20 = 1048576 bytes; one byte more (1048577) is
  // treated as unreadable by the parameterized test below.
  text.resize(1 << 20, ' ');
  ASSERT_TRUE(test::WriteFile(SettingsPath(), text));
  ASSERT_TRUE(LoadSettings());
  EXPECT_EQ(LiveSettings().vsync, 0);
}

class UnreadableSettingsFile : public SettingsFile, public testing::WithParamInterface<size_t> {};

// Start-up moves an unreadable file aside as settings.json.bak, writes the default text in its
// place and resets the live record despite the vsync set just before.
TEST_P(UnreadableSettingsFile, IsKeptAsBackupBesideNewDefaults) {
  std::string original(GetParam(), ' ');
  ASSERT_TRUE(test::WriteFile(SettingsPath(), original));
  LiveSettings().vsync = 0;
  LoadSettingsAtStartup();
  EXPECT_EQ(LiveSettings(), DefaultSettings());
  EXPECT_EQ(ReadFile(SettingsPath()), DefaultText());
  std::string backup = ReadFile(ConfigFolder() / "settings.json.bak");
  EXPECT_EQ(backup.size(), original.size());
  // Compared with a plain boolean so that a failure does not print up to a mebibyte of text.
  EXPECT_TRUE(backup == original);
}

// An empty file and one byte past the mebibyte limit are both unreadable.
INSTANTIATE_TEST_SUITE_P(EmptyAndOversized, UnreadableSettingsFile,
                         testing::Values(size_t{0}, size_t{(1 << 20) + 1}));

// Each unreadable file of a later start keeps its own backup; once the nine are taken the last
// one is replaced, so the earliest (what the user had before anything went wrong) survive.
TEST_F(SettingsFile, RepeatedUnreadableFilesKeepTheirEarlierBackups) {
  // Traced over 11 starts: start 0 fills .bak, starts 1 to 7 fill .bak.2 to .bak.8, start 8 fills
  // .bak.9, and starts 9 and 10 each replace .bak.9, so it holds start 10's text.
  constexpr int kStarts = 11;
  auto unreadable = [](int start) {
    // Each start writes a different fill character, one byte over the limit, so every backup can
    // be told apart.
    return std::string((1 << 20) + 1, static_cast<char>('a' + start));
  };
  for (int start = 0; start < kStarts; ++start) {
    ASSERT_TRUE(test::WriteFile(SettingsPath(), unreadable(start)));
    LoadSettingsAtStartup();
  }
  EXPECT_TRUE(ReadFile(ConfigFolder() / "settings.json.bak") == unreadable(0));
  for (int number = 2; number <= 8; ++number) {
    EXPECT_TRUE(ReadFile(ConfigFolder() / ("settings.json.bak." + std::to_string(number))) ==
                unreadable(number - 1))
        << number;
  }
  EXPECT_TRUE(ReadFile(ConfigFolder() / "settings.json.bak.9") == unreadable(kStarts - 1));
  // Ten entries: settings.json and nine backups.
  EXPECT_EQ(FileNames(ConfigFolder()).size(), 10u);
  EXPECT_EQ(ReadFile(SettingsPath()), DefaultText());
}

// A FIFO would block the open until some writer came along: start-up treats it as unreadable.
TEST_F(SettingsFile, FifoIsUnreadableAndDoesNotBlock) {
  ASSERT_EQ(mkfifo(SettingsPath().c_str(), 0600), 0);
  // The load runs in a child so that a blocking open hangs only the child; alarm(30) then kills it
  // by signal, which fails the WIFEXITED check instead of stalling the test run.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    // The child exits 0 only when LoadSettings reports failure.
    _exit(LoadSettings() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the load blocked or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a FIFO must not load";
}

TEST_F(SettingsFile, SaveKeepsThePermissionsOfTheFileItReplaces) {
  ASSERT_TRUE(SaveSettings());
  // The first save creates the file with mode 0644 here; the test then narrows it to 0600 and
  // expects the next save to keep that mode.
  EXPECT_EQ(fs::status(SettingsPath()).permissions(), fs::perms(0644));
  fs::permissions(SettingsPath(), fs::perms(0600));
  LiveSettings().vsync = 0;
  ASSERT_TRUE(SaveSettings());
  EXPECT_EQ(fs::status(SettingsPath()).permissions(), fs::perms(0600));
  // The replacing save also wrote the new value, not only the old mode.
  EXPECT_EQ(ParseSettingsText(ReadFile(SettingsPath())).vsync, 0);
}

TEST_F(SettingsFile, StartupWithoutAFileWritesDefaultsAndNoBackup) {
  LoadSettingsAtStartup();
  // With no file at all, start-up writes the defaults and creates no backup.
  EXPECT_EQ(FileNames(ConfigFolder()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(ReadFile(SettingsPath()), DefaultText());
}

TEST_F(SettingsFile, StartupKeepsAReadableFileAsItStands) {
  // A file that parses is left byte for byte as written: the bad vsync keeps its default 1 and
  // mute is still read as true.
  std::string handWritten = "{ \"vsync\": \"abc\", \"mute\": true }";
  ASSERT_TRUE(test::WriteFile(SettingsPath(), handWritten));
  LoadSettingsAtStartup();
  EXPECT_EQ(ReadFile(SettingsPath()), handWritten);
  EXPECT_EQ(LiveSettings().vsync, 1);
  EXPECT_TRUE(LiveSettings().mute);
}

// A child process saves under a file-size limit, as on a full disk: the write fails midway.
TEST_F(SettingsFile, InterruptedSaveLeavesTheOldFileIntact) {
  ASSERT_TRUE(SaveSettings());
  std::string before = ReadFile(SettingsPath());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ turns a write past the 64-byte limit into an error return instead of
    // killing the child.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Changing a field makes the new text differ from the saved one, so an overwrite would show.
    LiveSettings().playerName = "a name that will never reach the disk";
    // The child exits 0 only when SaveSettings reports the failure.
    _exit(SaveSettings() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report the failure";
  // The old content is intact and no temporary file remains beside it.
  EXPECT_EQ(ReadFile(SettingsPath()), before);
  EXPECT_EQ(FileNames(ConfigFolder()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, FailedRenameReportsFailureAndLeavesNoTemporaryFile) {
  // A non-empty directory sits where settings.json would go, so the final rename cannot replace
  // it; the one name listed afterwards is that directory.
  fs::create_directories(SettingsPath() / "blocker");
  EXPECT_FALSE(SaveSettings());
  EXPECT_EQ(FileNames(ConfigFolder()), std::vector<std::string>{"settings.json"});
}

// Resetting everything restores the defaults except the game folder and writes the result to the
// file.
TEST_F(SettingsFile, ResetAllKeepsOnlyTheGameFolder) {
  SetSettingsAssetPath("/games/quelmar");
  ASSERT_TRUE(ChangeSettingText("playerName", "Riposte"));
  ASSERT_TRUE(ChangeSetting("netHudScale", 120));
  ASSERT_TRUE(ResetAllSettings());
  Settings expected = DefaultSettings();
  expected.assetPath = "/games/quelmar";
  EXPECT_EQ(LiveSettings(), expected);
  EXPECT_EQ(ReadFile(SettingsPath()), FormatSettingsFile(expected));
}

TEST_F(SettingsFile, ResetControlsRestoresBindingsAndControllersOnly) {
  Settings& live = LiveSettings();
  // Sets every binding of every player through the member pointers of kBindingFields.
  for (const PlayerBindingFields& player : kBindingFields) {
    for (uint32_t Settings::*field : player) live.*field = 200;
  }
  live.p1Controller = -1;
  live.p2Controller = 3;
  live.vibration = false;
  live.vsync = 0;
  // Only bindings and controller choices go back to their defaults; vibration and vsync keep the
  // changed values.
  Settings expected = DefaultSettings();
  expected.vibration = false;
  expected.vsync = 0;
  ASSERT_TRUE(ResetControlSettings());
  EXPECT_EQ(live, expected);
  EXPECT_EQ(ReadFile(SettingsPath()), FormatSettingsFile(expected));
}

struct HandChange {
  const char* key;
  double value;
  int32_t expectedPreset;
};

class SettingsHandChange : public SettingsFile, public testing::WithParamInterface<HandChange> {};

// Each accepted change is written straight away, so the file equals the formatted live record.
TEST_P(SettingsHandChange, SetsPresetAsTheRuleSaysAndSaves) {
  const HandChange& change = GetParam();
  ASSERT_TRUE(ChangeSetting(change.key, change.value));
  EXPECT_EQ(LiveSettings().qualityPreset, change.expectedPreset) << change.key;
  EXPECT_EQ(ReadFile(SettingsPath()), FormatSettingsFile(LiveSettings()));
}

// Changing a rendering field switches the preset to custom, swapBuffers and masterVolume leave it
// at 2, and setting qualityPreset itself applies that preset.
INSTANTIATE_TEST_SUITE_P(Quality, SettingsHandChange,
                         testing::Values(HandChange{"renderScale", 1.5, kQualityPresetCustom},
                                         HandChange{"textureFilter", 2, kQualityPresetCustom},
                                         HandChange{"anisotropy", 8, kQualityPresetCustom},
                                         HandChange{"postScanlines", 1, kQualityPresetCustom},
                                         HandChange{"swapBuffers", 3, 2},
                                         HandChange{"masterVolume", 0.5, 2},
                                         HandChange{"qualityPreset", 0, 0}));

TEST_F(SettingsFile, HandChangesClampApplyPresetsAndRefuseWrongKeys) {
  // 1000 is clamped to the maximum of 150; preset 3 then applies a render scale of 2 and
  // anisotropy 16.
  ASSERT_TRUE(ChangeSetting("netHudScale", 1000));
  EXPECT_EQ(LiveSettings().netHudScale, 150);
  ASSERT_TRUE(ChangeSetting("qualityPreset", 3));
  EXPECT_EQ(LiveSettings().renderScale, 2.0f);
  EXPECT_EQ(LiveSettings().anisotropy, 16);

  // Each refused change below must leave the whole record as it was.
  Settings before = LiveSettings();
  EXPECT_FALSE(ChangeSetting("noSuchKey", 1));
  // A number for a text key, a key with no row, a NaN value and text for a numeric key are all
  // refused like an unknown key.
  EXPECT_FALSE(ChangeSetting("playerName", 1));
  EXPECT_FALSE(ChangeSetting("p2_altUp", 65));
  EXPECT_FALSE(ChangeSetting("vsync", std::nan("")));
  EXPECT_FALSE(ChangeSettingText("vsync", "2"));
  EXPECT_EQ(LiveSettings(), before);
}

// Changing the lobby URL for this run updates what readers see but does not rewrite the file.
TEST_F(SettingsFile, LobbyUrlForThisRunIsNotWritten) {
  LoadSettingsAtStartup();
  std::string before = ReadFile(SettingsPath());
  SetSettingsLobbyUrl("http://127.0.0.1:9");
  EXPECT_EQ(SettingsLobbyUrl(), "http://127.0.0.1:9");
  EXPECT_EQ(ReadFile(SettingsPath()), before);
}

// A reader polls while a writer alternates a 300-character and a 5-character URL; every value seen
// must be one of them, or the default if the read came before the first write.
TEST_F(SettingsFile, OtherThreadsSeeWholeStrings) {
  const std::string first(300, 'a');
  const std::string second(5, 'b');
  std::atomic<bool> done = false;
  std::thread editor([&] {
    for (int i = 0; i < 20000; ++i) SetSettingsLobbyUrl(i % 2 ? first : second);
    done = true;
  });
  bool whole = true;
  while (!done) {
    std::string seen = SettingsLobbyUrl();
    whole = whole && (seen == first || seen == second || seen == DefaultSettings().lobbyServerUrl);
  }
  editor.join();
  EXPECT_TRUE(whole);
}

}  // namespace
}  // namespace ps4
