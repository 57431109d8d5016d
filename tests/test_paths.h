// Where a test finds the build tree it belongs to: the tree's bin/ (the test programs sit there
// beside the runtime and the lobby server), the demo title's game folder beside bin/, and the
// sources the tree was configured from. Found at run time rather than compiled in: a test's
// object file is then the same in every checkout, so a fresh clone's build hits the compiler
// cache. The build includes this header into every test source.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "config/user_dir.h"

namespace ps4::test {

inline const std::string& TreeBinDir() {
  static const std::string path = executableDirectory();
  return path;
}

inline const std::string& TreeGameDir() {
  static const std::string path =
      (std::filesystem::path(TreeBinDir()).parent_path() / "QLMR04242").string();
  return path;
}

// The source folder CMake recorded in the tree's cache beside bin/.
inline const std::string& TreeSourceDir() {
  static const std::string path = [] {
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::ifstream cache(std::filesystem::path(TreeBinDir()).parent_path() / "CMakeCache.txt");
    for (std::string line; std::getline(cache, line);) {
      if (line.starts_with(key)) return line.substr(key.size());
    }
    return std::string();
  }();
  return path;
}

}  // namespace ps4::test

// std::string values: join them with + (they are not literals).
#define QUELMAR_BIN_DIR (::ps4::test::TreeBinDir())
#define QUELMAR_GAME_DIR (::ps4::test::TreeGameDir())
#define QUELMAR_SOURCE_DIR (::ps4::test::TreeSourceDir())
