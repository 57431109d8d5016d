/*
 * Tests the folder picker against a fake zenity script placed first on PATH. The script writes
 * each argument on its own line to an arguments file, prints the answer it is given and exits with
 * the given status. SetUp saves PATH and DISPLAY, points PATH at the fixture's bin folder, sets
 * DISPLAY and turns prompting on. TearDown restores both variables.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assets_fixture.h"
#include "config/folder_picker.h"
#include "runtime/options.h"

namespace ps4 {
namespace {

// A stand-in zenity at the front of PATH: it records its arguments and answers as told.
class Picker : public testing::TempTree {
 protected:
  void SetUp() override {
    TempTree::SetUp();
    savedPath_ = getenv("PATH") ? getenv("PATH") : "";
    const char* display = getenv("DISPLAY");
    savedDisplay_ = display ? std::optional<std::string>(display) : std::nullopt;
    setenv("PATH", (root_ + "/bin:" + savedPath_).c_str(), 1);
    setenv("DISPLAY", ":99", 1);
    SetNoPrompt(false);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    if (savedDisplay_) {
      setenv("DISPLAY", savedDisplay_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    TempTree::TearDown();
  }
  void FakeZenity(const std::string& answer, int status) const {
    std::string script = Path("bin/zenity");
    // Touch creates the bin folder. The script then replaces the file's contents and is made
    // executable by its owner.
    Touch("bin/zenity");
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << root_
                          << "/arguments'\nprintf '%s\\n' '" << answer << "'\nexit " << status
                          << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  std::string savedPath_;
  std::optional<std::string> savedDisplay_;
};

TEST_F(Picker, ChosenFolderComesBackWithTheTitleShown) {
  Touch("chosen game/readme.txt");
  FakeZenity(Path("chosen game"), 0);
  EXPECT_EQ(PickGameFolder(), Path("chosen game"));
  std::ifstream arguments(Path("arguments"));
  std::string all((std::istreambuf_iterator<char>(arguments)), {});
  // One argument per line: the dialog asks for a directory, with the game's title shown.
  EXPECT_EQ(all,
            "--file-selection\n--directory\n--title=Select Quelmar (QLMR04242) Game Folder "
            "(containing eboot.bin and Data\\)\n");
}

TEST_F(Picker, CancelMissingFolderAndNoPromptGiveNothing) {
  Touch("chosen/readme.txt");
  // Exit status 1 counts as a cancel. An answer naming a folder that does not exist is rejected
  // too.
  FakeZenity(Path("chosen"), 1);
  EXPECT_EQ(PickGameFolder(), std::nullopt);
  FakeZenity(Path("not there"), 0);
  EXPECT_EQ(PickGameFolder(), std::nullopt);
  FakeZenity(Path("chosen"), 0);
  // With the arguments file removed first, its absence afterwards proves the script never ran
  // under no-prompt.
  std::filesystem::remove(Path("arguments"));
  SetNoPrompt(true);
  EXPECT_EQ(PickGameFolder(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(Path("arguments"))) << "the picker ran under --no-prompt";
}

}  // namespace
}  // namespace ps4
