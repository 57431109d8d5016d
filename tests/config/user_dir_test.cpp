/*
 * Checks how the user data folder is chosen and prepared, along with the small path helpers beside
 * it. An override set with setUserDirectoryOverride beats QUELMAR_USER_DIR, and either one
 * bypasses the per-user folder under XDG_DATA_HOME or HOME/.local/share. A portable marker beside
 * the executable also bypasses that per-user folder. Each resolved folder is given config, saves
 * and logs subfolders. The override and environment variables are process-wide, so fixtures clear
 * or restore them around every test. The portable cases run a copied runtime binary and read the
 * user folder from its log banner.
 */
#include "config/user_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime_process.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) an environment variable and restores it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into previous_ because the later setenv may overwrite the string
    // getenv returned; if the variable was unset, previous_ stays nullopt and the destructor
    // unsets it again.
    if (const char* old = getenv(name)) previous_ = old;
    Apply(value);
  }
  ~ScopedVariable() { Apply(previous_); }
  // Copying is deleted so two objects never restore the same variable twice.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> previous_;
};

// Uses the same two markers the portable runs exercise: a portable.txt file or a config folder.
bool IsPortableInstall(const std::string& folder) {
  return isFile(folder + "/portable.txt") || isDirectory(folder + "/config");
}

class UserDirectoryTest : public ::testing::Test {
 protected:
  // An empty override clears it; doing so on both sides keeps one test's override from leaking
  // into the next.
  void SetUp() override { setUserDirectoryOverride(""); }
  void TearDown() override { setUserDirectoryOverride(""); }
  std::string Path(const std::string& leaf) const { return scratch_.path() + "/" + leaf; }
  void ExpectSubfolders(const std::string& root) const {
    for (const char* leaf : {"/config", "/saves", "/logs"}) {
      EXPECT_TRUE(isDirectory(root + leaf)) << root + leaf;
    }
  }

  test::ScratchFolder scratch_;
  // Removes any QUELMAR_USER_DIR from the runner's environment for each test; per-test
  // ScopedVariables on the same name are destroyed first, so this one restores the original value
  // last.
  ScopedVariable environmentDir_{"QUELMAR_USER_DIR", std::nullopt};
};

TEST_F(UserDirectoryTest, OverrideWinsAndGetsItsSubfolders) {
  ScopedVariable environment("QUELMAR_USER_DIR", Path("from-environment"));
  setUserDirectoryOverride(Path("override"));

  EXPECT_EQ(userDirectory(), Path("override"));
  ExpectSubfolders(Path("override"));
  EXPECT_EQ(logsDirectory(), Path("override/logs"));
  EXPECT_EQ(savesDirectory(), Path("override/saves"));
  EXPECT_EQ(configDirectory(), Path("override/config"));
  // Losing to the override means the environment folder is never even created.
  EXPECT_FALSE(isDirectory(Path("from-environment")));
}

// The result is not cached: a later override changes the next answer.
TEST_F(UserDirectoryTest, OverrideAfterResolutionTakesEffectAtTheNextQuery) {
  setUserDirectoryOverride(Path("first"));
  EXPECT_EQ(userDirectory(), Path("first"));
  setUserDirectoryOverride(Path("second"));
  EXPECT_EQ(userDirectory(), Path("second"));
  ExpectSubfolders(Path("second"));
}

TEST_F(UserDirectoryTest, EnvironmentValueIsUsedWithoutOverride) {
  ScopedVariable environment("QUELMAR_USER_DIR", Path("from-environment"));
  EXPECT_EQ(userDirectory(), Path("from-environment"));
  ExpectSubfolders(Path("from-environment"));
}

TEST_F(UserDirectoryTest, RelativeEnvironmentValueIsKeptAsGiven) {
  ScopedVariable environment("QUELMAR_USER_DIR", "relative/user");
  fs::path previous = fs::current_path();
  // A relative value is created relative to the working folder at resolution time, so the test
  // resolves inside the scratch folder and switches back before checking.
  fs::current_path(scratch_.path());
  std::string resolved = userDirectory();
  fs::current_path(previous);

  EXPECT_EQ(resolved, "relative/user");
  ExpectSubfolders(Path("relative/user"));
}

TEST_F(UserDirectoryTest, EmptyEnvironmentValueFallsBackToThePerUserFolder) {
  // A portable test binary would take precedence over the per-user folder, so the expected path
  // would not hold.
  if (IsPortableInstall(executableDirectory()))
    GTEST_SKIP() << "test binary sits in a portable folder";
  // An empty value counts as unset, so resolution goes to XDG_DATA_HOME and yields
  // scratch/xdg/Quelmar.
  ScopedVariable environment("QUELMAR_USER_DIR", "");
  ScopedVariable xdg("XDG_DATA_HOME", Path("xdg"));
  EXPECT_EQ(userDirectory(), Path("xdg/Quelmar"));
  ExpectSubfolders(Path("xdg/Quelmar"));
}

TEST_F(UserDirectoryTest, PerUserFolderDefaultsToLocalShareInHome) {
  if (IsPortableInstall(executableDirectory()))
    GTEST_SKIP() << "test binary sits in a portable folder";
  // With XDG_DATA_HOME removed, HOME=scratch gives scratch/.local/share/Quelmar.
  ScopedVariable xdg("XDG_DATA_HOME", std::nullopt);
  ScopedVariable home("HOME", scratch_.path());
  EXPECT_EQ(userDirectory(), Path(".local/share/Quelmar"));
}

TEST(ExecutableDirectoryTest, IsTheFolderOfTheRunningProgram) {
  // Both sides are canonicalised so that symlinks or a relative invocation path do not cause a
  // mismatch.
  EXPECT_EQ(fs::canonical(executableDirectory()),
            fs::canonical(program_invocation_name).parent_path());
}

// An existing folder and a trailing slash both succeed; a path through a regular file and an empty
// path fail.
TEST(PathUtilityTest, CreateDirectoriesMakesEveryMissingLevel) {
  test::ScratchFolder scratch;
  std::string base = scratch.path();
  scratch.Write("file", std::string("x"));

  EXPECT_TRUE(createDirectories(base + "/a/b/c"));
  EXPECT_TRUE(isDirectory(base + "/a/b"));
  EXPECT_TRUE(createDirectories(base + "/d/e/"));
  EXPECT_TRUE(isDirectory(base + "/d/e"));
  EXPECT_TRUE(createDirectories(base + "/a"));
  EXPECT_FALSE(createDirectories(base + "/file/sub"));
  EXPECT_FALSE(createDirectories(""));
}

TEST(PathUtilityTest, FileAndDirectoryTests) {
  test::ScratchFolder scratch;
  std::string file = scratch.Write("file", std::string("x"));
  EXPECT_TRUE(isFile(file));
  EXPECT_FALSE(isDirectory(file));
  EXPECT_TRUE(isDirectory(scratch.path()));
  EXPECT_FALSE(isFile(scratch.path()));
  EXPECT_FALSE(isFile(scratch.path() + "/missing"));
  EXPECT_FALSE(isDirectory(scratch.path() + "/missing"));
  EXPECT_FALSE(isFile(""));
  EXPECT_FALSE(isDirectory(""));
}

TEST(PathUtilityTest, CanWriteLeavesNoProbeBehind) {
  test::ScratchFolder scratch;
  EXPECT_TRUE(canWrite(scratch.path()));
  EXPECT_TRUE(fs::is_empty(scratch.path()));
  EXPECT_FALSE(canWrite(scratch.path() + "/missing"));
}

TEST(PathUtilityTest, OpenFileRefusesEmptyPathOrMode) {
  test::ScratchFolder scratch;
  std::string file = scratch.Write("file", std::string("hello"));
  EXPECT_EQ(openFile(""), nullptr);
  EXPECT_EQ(openFile(file, ""), nullptr);
  EXPECT_EQ(openFile(file, nullptr), nullptr);
  EXPECT_EQ(openFile(scratch.path() + "/missing"), nullptr);

  FILE* stream = openFile(file);
  ASSERT_NE(stream, nullptr);
  // Six zeroed bytes leave a terminator after the five bytes read, as EXPECT_STREQ needs.
  char text[6] = {};
  EXPECT_EQ(fread(text, 1, 5, stream), 5u);
  EXPECT_STREQ(text, "hello");
  fclose(stream);
}

// The portable markers sit beside the executable, so these runs use a copy of the runtime in a
// scratch folder. Verify-only runs stop after logging, which is all that is looked at here.
class PortableInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT failure in SetUp stops the test before the copy is attempted.
    ASSERT_TRUE(isFile(test::kRuntimeBinary)) << "build the quelmar target first";
    fs::create_directories(Bin());
    fs::copy_file(test::kRuntimeBinary, Bin() + "/quelmar");
  }
  std::string Bin() const { return scratch_.path() + "/bin"; }
  std::string Xdg() const { return scratch_.path() + "/xdg"; }

  // Runs the copy with an XDG_DATA_HOME in the scratch folder (the run leaves our QUELMAR_
  // switches out); the exit code is 2 as no game folder is found.
  int RunCopy() const {
    // Game folders relative to the working folder count too: run where there are none.
    return test::RunProcess(
               {.program = Bin() + "/quelmar",
                .arguments = {"--verify-assets", "--no-prompt", scratch_.path() + "/no-game"},
                .environment = {"XDG_DATA_HOME=" + Xdg()},
                .folder = scratch_.path()})
        .exitCode;
  }
  // The user directory the run logged in its banner, read from the log it wrote there.
  static bool LoggedIn(const std::string& userDir) {
    std::string log = test::ReadFile(userDir + "/logs/quelmar.log");
    // Only the first line is searched, so the same text appearing later in the log cannot satisfy
    // the check.
    std::string banner = log.substr(0, log.find('\n'));
    return banner.find("(userDir=" + userDir + ")") != std::string::npos;
  }

  test::ScratchFolder scratch_;
};

TEST_F(PortableInstallTest, PortableTextMakesTheExecutableFolderTheUserDirectory) {
  // An empty portable.txt is enough; the absent xdg folder shows the per-user folder was never
  // touched.
  scratch_.Write("bin/portable.txt", std::string());
  EXPECT_EQ(RunCopy(), 2);
  EXPECT_TRUE(LoggedIn(Bin()));
  for (const char* leaf : {"/config", "/saves", "/logs"}) EXPECT_TRUE(isDirectory(Bin() + leaf));
  EXPECT_FALSE(isDirectory(Xdg()));
}

TEST_F(PortableInstallTest, ConfigFolderAloneAlsoMeansPortable) {
  fs::create_directories(Bin() + "/config");
  EXPECT_EQ(RunCopy(), 2);
  EXPECT_TRUE(LoggedIn(Bin()));
}

TEST_F(PortableInstallTest, WithoutMarkersThePerUserFolderIsUsed) {
  EXPECT_EQ(RunCopy(), 2);
  EXPECT_TRUE(LoggedIn(Xdg() + "/Quelmar"));
  // Without markers, nothing is created beside the executable.
  EXPECT_FALSE(isDirectory(Bin() + "/logs"));
}

}  // namespace
}  // namespace ps4
