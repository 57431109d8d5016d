/*
 * Checks how the game folder is found. LocateCandidates lists folders to try from an explicit
 * path, the stored setting, the environment and the runtime's folder, skipping empty sources.
 * LocateAmong takes the first folder that verifies, and when none does it reports the first
 * candidate's failure. LocateGameFiles draws on the QUELMAR_APP0 variable and the stored setting,
 * and TempTree supplies throw-away game folders.
 */
#include <vector>

#include "assets_fixture.h"
#include "config/assets.h"
#include "config/settings.h"

namespace ps4 {
namespace {

using testing::TempTree;

TEST(LocateCandidates, OrderAndSkippedEmptyOnes) {
  struct Case {
    const char* name;
    LocateSources sources;
    std::vector<std::string> expected;
  };
  // Candidates derived from the runtime folder /opt/q: the folder itself, QLMR04242 inside it and
  // beside it and its next two parents, then QLMR04242 beside and above the working directory.
  const std::vector<std::string> kRuntimeRelative = {
      "/opt/q",
      "/opt/q/QLMR04242",
      "/opt/q/../QLMR04242",
      "/opt/q/../../QLMR04242",
      "/opt/q/../../../QLMR04242",
      "./QLMR04242",
      "../QLMR04242",
  };
  auto after = [&](std::vector<std::string> head) {
    head.insert(head.end(), kRuntimeRelative.begin(), kRuntimeRelative.end());
    return head;
  };
  // Without a runtime folder, only the two working-directory candidates follow the explicit path.
  const Case cases[] = {
      {"all sources",
       {"/given", "/stored", "/env", "/opt/q"},
       after({"/given", "/stored", "/env"})},
      {"no explicit path", {"", "/stored", "/env", "/opt/q"}, after({"/stored", "/env"})},
      {"only the environment", {"", "", "/env", "/opt/q"}, after({"/env"})},
      {"nothing configured", {"", "", "", "/opt/q"}, after({})},
      {"no runtime folder", {"/given", "", "", ""}, {"/given", "./QLMR04242", "../QLMR04242"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocateCandidates(c.sources), c.expected);
  }
}

class Locate : public TempTree {};

TEST_F(Locate, StaleSettingsFolderFallsBackToTheFolderBesideTheRuntime) {
  MakeGameFolder("bin/QLMR04242");
  // The stored folder does not exist, so the QLMR04242 folder inside the runtime folder bin wins.
  std::vector<std::string> candidates = LocateCandidates({"", Path("deleted"), "", Path("bin")});
  AssetVerification result = LocateAmong(candidates);
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(result.gameFolder, Path("bin/QLMR04242"));
}

TEST_F(Locate, FirstValidWinsOverLaterOnes) {
  MakeGameFolder("first");
  MakeGameFolder("second");
  AssetVerification result = LocateAmong({Path("missing"), Path("first"), Path("second")});
  EXPECT_EQ(result.gameFolder, Path("first"));
}

TEST_F(Locate, WhenAllFailTheFirstCandidateExplains) {
  MakeGameFolder("broken", /*withExecutable=*/false);
  Touch("other/readme.txt");
  AssetVerification result = LocateAmong({Path("broken"), Path("other")});
  EXPECT_FALSE(result.valid);
  EXPECT_EQ(result.gameFolder, Path("broken"));
  // 'broken' has the Data files but no eboot.bin, and its failure is the one reported even though
  // 'other' fails too.
  EXPECT_EQ(result.summary, "Missing 1 required file(s): eboot.bin (or quelmar.elf)");
}

TEST_F(Locate, EnvironmentFolderIsUsedWhenNothingElseIsSet) {
  MakeGameFolder("fromenv");
  ASSERT_EQ(setenv("QUELMAR_APP0", Path("fromenv").c_str(), 1), 0);
  // Clears the stored path so the environment variable is the only configured source.
  SetSettingsAssetPath("");
  AssetVerification result = LocateGameFiles("");
  unsetenv("QUELMAR_APP0");
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(result.gameFolder, Path("fromenv"));
}

TEST(LocateAmongNothing, SaysNoFolderWasGiven) {
  EXPECT_EQ(LocateAmong({}).summary, "No game asset directory specified.");
}

}  // namespace
}  // namespace ps4
