// A throw-away folder tree for the game-file tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace ps4::testing {

inline const char* const kDataFiles[] = {
    "Data/shader_vv.sb",        "Data/shader_p.sb",     "Data/Font.csv",
    "Data/circle.png",          "Data/atlas/0.png",     "Data/atlas/1.png",
    "Data/atlas/0_outline.png", "Data/fonts/fMenu.csv", "Data/fonts/fMenu.png",
    "Data/audio/audio.bnk",
};

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "quelmar_assets_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  void Touch(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    std::ofstream(Path(relative)) << "x";
  }
  // A complete game folder at relative, with eboot.bin unless told otherwise.
  void MakeGameFolder(const std::string& relative, bool withExecutable = true) const {
    for (const char* file : kDataFiles) Touch(relative + "/" + file);
    if (withExecutable) Touch(relative + "/eboot.bin");
  }

  // A copy of the runtime far from the build tree, so that no locate candidate finds the demo
  // game folder, and an EMPTY folder beside it.
  std::string OutsideCopy() const {
    std::filesystem::create_directories(Path("outside"));
    std::filesystem::copy_file(std::string(QUELMAR_BIN_DIR) + "/quelmar", Path("outside/quelmar"));
    std::filesystem::create_directories(Path("EMPTY"));
    return Path("outside/quelmar");
  }

  std::string root_;
};

// The process environment without the runtime's own switches and without a display, plus extra.
inline std::vector<std::string> HeadlessEnvironment(std::vector<std::string> extra = {}) {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool dropped = text.rfind("QUELMAR_", 0) == 0 || text.rfind("DISPLAY=", 0) == 0 ||
                   text.rfind("WAYLAND_DISPLAY=", 0) == 0;
    if (!dropped) extra.push_back(text);
  }
  return extra;
}

inline std::vector<char*> PointersOf(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace ps4::testing
