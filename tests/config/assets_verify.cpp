/*
 * Checks VerifyGameFiles against small trees of empty files built under a temporary root. The
 * table test wipes and rebuilds the root for each case, then checks the verdict, the resolved game
 * folder, the Data folder beneath it and the summary, with the root's path replaced by "<root>" so
 * the expected text does not depend on where the temporary tree lives. Separate tests cover an
 * executable named directly by its path, an empty path and a path made only of separators.
 */
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "assets_fixture.h"
#include "config/assets.h"

namespace ps4 {
namespace {

using testing::TempTree;

// One table row; path and gameFolder both go through Path, so an empty string stands for the root
// itself.
struct VerifyCase {
  const char* name;
  std::vector<std::string> files;  // created under the temporary root
  std::string path;                // verified, relative to the root ("" = the root itself)
  bool valid;
  std::string gameFolder;        // relative to the root
  std::string summaryAfterRoot;  // the summary, with the root's path removed where it appears
};

// A complete title: every data file under game/ plus game/eboot.bin, built once by an immediately
// invoked lambda and copied by each case that starts from it.
const std::vector<std::string> kFullGame = [] {
  std::vector<std::string> files(std::begin(testing::kDataFiles), std::end(testing::kDataFiles));
  for (std::string& file : files) file = "game/" + file;
  files.push_back("game/eboot.bin");
  return files;
}();

// Takes the list by value and erases every entry equal to each removed name, keeping the order of
// the rest; a name that is not present leaves the list unchanged.
std::vector<std::string> Without(std::vector<std::string> files,
                                 std::initializer_list<const char*> removed) {
  for (const char* file : removed) std::erase(files, std::string(file));
  return files;
}

// Appends in the given order without checking for duplicates.
std::vector<std::string> With(std::vector<std::string> files,
                              std::initializer_list<const char*> added) {
  files.insert(files.end(), added.begin(), added.end());
  return files;
}

// The data files in the title's own folder beside "elsewhere", the executable in "elsewhere".
std::vector<std::string> SiblingTitleFolder() {
  // Verifying "elsewhere" is expected to resolve to "elsewhere/../QLMR04242", the data folder that
  // sits beside the executable's folder.
  std::vector<std::string> files = {"elsewhere/eboot.bin"};
  for (const char* file : testing::kDataFiles) files.push_back(std::string("QLMR04242/") + file);
  return files;
}

class VerifyTable : public TempTree {};

TEST_F(VerifyTable, Cases) {
  const std::string kVerified = "Verified Quelmar (QLMR04242) game files at ";
  // The same title with quelmar.elf in place of eboot.bin; the table expects it to be valid, so
  // either executable satisfies the check.
  const std::vector<std::string> elfGame =
      With(Without(kFullGame, {"game/eboot.bin"}), {"game/quelmar.elf"});
  // Worked summaries: four missing files are all listed, while a folder holding only a readme
  // misses 11 and lists the first four then "...". Naming game/Data resolves to game/Data/..,
  // which has the data files but still lacks the executable.
  const VerifyCase cases[] = {
      {"complete folder", kFullGame, "game", true, "game", kVerified + "<root>/game"},
      {"trailing separators", kFullGame, "game///", true, "game", kVerified + "<root>/game"},
      {"extracted elf", elfGame, "game", true, "game", kVerified + "<root>/game"},
      {"elf in the work folder",
       With(Without(kFullGame, {"game/eboot.bin"}), {"game/work/quelmar.elf"}), "game", true,
       "game", kVerified + "<root>/game"},
      {"executable file path", kFullGame, "game/eboot.bin", true, "game",
       kVerified + "<root>/game"},
      {"the Data folder itself", kFullGame, "game/Data", false, "game/Data/..",
       "Missing 1 required file(s): eboot.bin (or quelmar.elf)"},
      {"no audio bank, no executable",
       Without(kFullGame, {"game/eboot.bin", "game/Data/audio/audio.bnk"}), "game", false, "game",
       "Missing 2 required file(s): eboot.bin (or quelmar.elf), Data\\audio\\audio.bnk"},
      {"exactly four missing",
       Without(kFullGame, {"game/eboot.bin", "game/Data/circle.png", "game/Data/atlas/1.png",
                           "game/Data/fonts/fMenu.png"}),
       "game", false, "game",
       "Missing 4 required file(s): eboot.bin (or quelmar.elf), Data\\circle.png, "
       "Data\\atlas\\1.png, Data\\fonts\\fMenu.png"},
      {"five or more missing",
       {"game/readme.txt"},
       "game",
       false,
       "game",
       "Missing 11 required file(s): eboot.bin (or quelmar.elf), Data\\shader_vv.sb, "
       "Data\\shader_p.sb, Data\\Font.csv, ..."},
      {"a data file that is a folder",
       With(Without(kFullGame, {"game/Data/Font.csv"}), {"game/Data/Font.csv/inside"}), "game",
       false, "game", "Missing 1 required file(s): Data\\Font.csv"},
      {"sibling title folder", SiblingTitleFolder(), "elsewhere", true, "elsewhere/../QLMR04242",
       kVerified + "<root>/elsewhere/../QLMR04242"},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the root stops files touched by an earlier case from satisfying a later one.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    for (const std::string& file : c.files) Touch(file);
    AssetVerification result = VerifyGameFiles(Path(c.path));
    EXPECT_EQ(result.valid, c.valid);
    EXPECT_EQ(result.gameFolder, Path(c.gameFolder));
    // The Data folder is expected to be gameFolder plus "/Data" in every case, including invalid
    // ones.
    EXPECT_EQ(result.dataFolder, Path(c.gameFolder) + "/Data");
    std::string summary = result.summary;
    // Replaces every occurrence of the root path, since a summary can name it more than once.
    for (size_t at; (at = summary.find(root_)) != std::string::npos;) {
      summary.replace(at, root_.size(), "<root>");
    }
    EXPECT_EQ(summary, c.summaryAfterRoot);
  }
}

// A file path whose name is neither eboot.bin nor quelmar.elf is still accepted as the executable
// when the folder around it is complete, and is reported as executablePath.
TEST_F(VerifyTable, ExecutableFileIsTheExplicitExecutable) {
  MakeGameFolder("game");
  Touch("game/custom.elf");
  AssetVerification result = VerifyGameFiles(Path("game/custom.elf"));
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(result.executablePath, Path("game/custom.elf"));
}

// An empty path is refused with a fixed summary before any folder is looked at.
TEST(Verify, EmptyPathNamesNoFolder) {
  AssetVerification result = VerifyGameFiles("");
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(result.summary, "No game asset directory specified.");
}

// Trailing separators are trimmed, as "game///" becomes "game", but the filesystem root keeps a
// single "/".
TEST(Verify, RootKeepsItsSeparator) {
  AssetVerification result = VerifyGameFiles("///");
  EXPECT_EQ(result.gameFolder, "/");
}

}  // namespace
}  // namespace ps4
