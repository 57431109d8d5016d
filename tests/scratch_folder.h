// A scratch folder under /tmp for one test, removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime_process.h"

namespace ps4::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = "/tmp/quelmar_test_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }

  // Writes the bytes to a file in the folder and returns its path.
  template <typename Bytes>
  std::string Write(const std::string& name, const Bytes& bytes) const {
    std::string file = path_ + "/" + name;
    WriteFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return file;
  }

  std::string Read(const std::string& name) const { return ReadFile(path_ + "/" + name); }

 private:
  std::string path_;
};

}  // namespace ps4::test
