/*
 * Tests translateGuestPath, which maps guest paths to host folders below the fixture's root_, and
 * the calls that rely on it. Paths under /savedata0 go to the mounted save folder and all other
 * paths go under the game folder. A path whose normal form leaves its confinement translates to an
 * empty string, and the calls treat that like a missing file. One test checks that the game root
 * is derived once, in a child process, and another tries every short combination of hostile path
 * parts.
 */
#include <unistd.h>

#include "files_fixture.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

using testing::GuestFiles;

class GuestPaths : public GuestFiles {};

// "<game>" and "<saves>" stand for the game folder and the saves folder; "" is a refused path.
TEST_F(GuestPaths, TranslationTable) {
  struct Case {
    const char* guest;
    const char* host;
  };
  // The rows show several rules. The /app0 prefix is stripped with no separator required
  // ("/app0Data", "/app0x"), and a first component that only begins with "savedata0" stays in the
  // game folder. /savedata0 is confined to the whole saves folder, not the mounted slot: ".." may
  // reach a sibling slot or the saves folder itself, but one more level is refused.
  const Case cases[] = {
      {"/app0/Data/a.bin", "<game>/Data/a.bin"},
      {"/app0Data/a.bin", "<game>/Data/a.bin"},
      {"/app0x", "<game>/x"},
      {"/data/x", "<game>/data/x"},
      {"x", "<game>/x"},
      {"", "<game>"},
      {"/app0", "<game>"},
      {"/app0/", "<game>"},
      {"/app0//Data/./a.bin", "<game>/Data/a.bin"},
      {"/app0/Data/../eboot.bin", "<game>/eboot.bin"},
      {"/app0/Data/sub/", "<game>/Data/sub"},
      {"/app0/..", ""},
      {"/app0/../game/eboot.bin", ""},
      {"/app0/Data/../../x", ""},
      {"../x", ""},
      {"/app0/a/../../b/../c", ""},
      {"/savedata0/slot1.dat", "<saves>/SAVEDATA00/slot1.dat"},
      {"/savedata0", "<saves>/SAVEDATA00"},
      {"/savedata0/", "<saves>/SAVEDATA00"},
      {"/savedata0/a//b/./c", "<saves>/SAVEDATA00/a/b/c"},
      {"/savedata0/../SAVEDATA01/x", "<saves>/SAVEDATA01/x"},
      {"/savedata0/..", "<saves>"},
      {"/savedata0/../../config/settings.json", ""},
      {"/savedata0/../..", ""},
      {"/savedata0x", "<game>/savedata0x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.guest);
    std::string expected = c.host;
    // A token is replaced only when it starts the expected string. The empty refused expectation
    // matches no token and stays empty.
    for (auto [token, folder] :
         {std::pair{"<game>", root_ + "/game"}, std::pair{"<saves>", root_ + "/user/saves"}}) {
      if (expected.rfind(token, 0) == 0) expected = folder + expected.substr(strlen(token));
    }
    EXPECT_EQ(translateGuestPath(c.guest), expected);
  }
}

TEST_F(GuestPaths, SavePathsFollowTheMountedFolder) {
  uint8_t parameters[48] = {};
  uint8_t result[32];
  const char* name = "SLOT_A";
  // The address of name, not its text, goes into bytes 16 to 23 of the parameters.
  memcpy(parameters + 16, &name, sizeof name);
  ASSERT_EQ(testing::CallFileSlot(125, {testing::Guest(parameters), testing::Guest(result)}), 0u);
  // After slot 125 succeeds with that name, /savedata0 maps into SLOT_A instead of SAVEDATA00, and
  // SaveMountDir agrees.
  EXPECT_EQ(translateGuestPath("/savedata0/f.dat"), Saves("SLOT_A/f.dat"));
  EXPECT_EQ(SaveMountDir(), Saves("SLOT_A"));
}

TEST_F(GuestPaths, EscapingPathsFailLikeMissingFiles) {
  // secret.txt lies directly in root_, one level above the game folder and two above the save
  // slot.
  Write(root_ + "/secret.txt", "secret");
  // Through each entry point the escape looks like a missing file. fopen gives a null stream,
  // slots 135 and 128 return the not-found code, and slot 54, the remove used by the stream tests,
  // returns -1. The final Read shows the file was left untouched.
  EXPECT_EQ(testing::CallFileSlot(51, {testing::Guest("/app0/../secret.txt"), testing::Guest("r")}),
            0u);
  EXPECT_EQ(testing::CallFileSlot(135, {testing::Guest("/app0/../secret.txt"), 0}), 0x80020002u);
  EXPECT_EQ(testing::CallFileSlot(128, {testing::Guest("/savedata0/../../../secret.txt"), 0, 0}),
            0x80020002u);
  EXPECT_EQ(
      static_cast<int64_t>(testing::CallFileSlot(54, {testing::Guest("/app0/../secret.txt")})), -1);
  EXPECT_EQ(Read(root_ + "/secret.txt"), "secret");
}

// Start-up normally sets the root; without it the first translation asks the locator, which
// finds the demo game folder beside the test's bin folder. Run in a fresh process: the
// derivation happens once per process.
TEST(App0RootDerivation, LocatorFolderMadeFullAndLoggedOnce) {
  // The threadsafe style re-executes the test binary for the death test, so the child starts with
  // no root derived yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process id in the name keeps concurrent runs from sharing one log.
  std::string logPath = ::testing::TempDir() + "quelmar_app0_" + std::to_string(getpid()) + ".log";
  // The child runs the checks and reports the result only through its exit code; std::_Exit leaves
  // without running destructors or atexit handlers. The log must name the canonical game folder
  // exactly once: find and rfind agreeing means a single occurrence, so the later App0Root call
  // did not log again.
  EXPECT_EXIT(
      {
        unsetenv("QUELMAR_APP0");
        openLog(logPath, false);
        std::string first = translateGuestPath("/app0/eboot.bin");
        std::string second = App0Root();
        closeLog();
        std::ifstream in(logPath);
        std::string log((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(logPath);
        std::string expected = std::filesystem::canonical(QUELMAR_GAME_DIR).string();
        bool loggedOnce = log.find("[fios] app0 = " + expected + "\n") != std::string::npos &&
                          log.find("[fios] app0") == log.rfind("[fios] app0");
        std::_Exit(first == expected + "/eboot.bin" && second == expected && loggedOnce ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every path built from a few hostile parts: whatever is translated is the lexically normal form
// of the naive join, and whatever the naive join would put outside its root is refused.
TEST_F(GuestPaths, NoCombinationLeavesItsRoot) {
  // Four positions, each drawn from five parts, give 625 guest paths per prefix.
  const std::string parts[] = {"a", "..", ".", "", "Data"};
  const std::pair<std::string, std::string> roots[] = {
      {"/app0/", root_ + "/game"},
      {"", root_ + "/game"},
      {"/savedata0/", root_ + "/user/saves/SAVEDATA00"},
  };
  const std::string savesFolder = root_ + "/user/saves";
  for (const auto& [prefix, base] : roots) {
    // For /savedata0 the allowed area is the whole saves folder, which matches the table's
    // "/savedata0/.." row.
    const std::string& confinement = prefix == "/savedata0/" ? savesFolder : base;
    for (int combination = 0; combination < 5 * 5 * 5 * 5; ++combination) {
      std::string rest;
      // combination is read as four base-5 digits, lowest first. For example, 7 gives digits 2, 1,
      // 0, 0, so rest is "/./../a/a". With prefix "/app0/" the naive join normalizes to root_/a/a,
      // which is outside the game folder, so the translation must be empty.
      for (int i = 0, code = combination; i < 4; ++i, code /= 5) rest += "/" + parts[code % 5];
      std::string guest = prefix + rest.substr(1);
      SCOPED_TRACE(guest);
      std::string naive = std::filesystem::path(base + "/" + rest).lexically_normal().string();
      while (naive.size() > 1 && naive.back() == '/') naive.pop_back();
      bool inside = naive == confinement || naive.rfind(confinement + "/", 0) == 0;
      std::string host = translateGuestPath(guest);
      // A path inside its area may still be refused. The test only requires that any non-empty
      // answer equal the naive normal form.
      if (!inside) {
        EXPECT_EQ(host, "");
      }
      if (!host.empty()) {
        EXPECT_EQ(host, naive);
      }
    }
  }
}

}  // namespace
}  // namespace ps4
