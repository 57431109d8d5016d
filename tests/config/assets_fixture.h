// A throw-away folder tree for the game-file tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime_process.h"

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

// The terminal-driven runs build their own child but share the headless environment.
using test::HeadlessEnvironment;
using test::PointersOf;

}  // namespace ps4::testing
