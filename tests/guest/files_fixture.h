// A game folder and a user directory of their own, and calls into the file family by slot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>

#include "config/user_dir.h"
#include "guest/files.h"

namespace ps4::testing {

inline uint64_t CallFileSlot(uint32_t slot, std::initializer_list<uint64_t> arguments) {
  GuestRegisterFrame frame{};
  std::copy(arguments.begin(), arguments.end(), frame.gpr);
  GuestCall call{&frame, 0, nullptr};
  for (const SlotBinding& binding : FileSlotBindings()) {
    if (binding.slot == slot) return binding.handler(call);
  }
  ADD_FAILURE() << "no file handler for slot " << slot;
  return 0;
}

template <typename T>
uint64_t Guest(T* pointer) {
  return reinterpret_cast<uint64_t>(pointer);
}

class GuestFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "quelmar_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = std::filesystem::canonical(pattern).string();
    std::filesystem::create_directories(root_ + "/game/Data");
    SetApp0Root(root_ + "/game");
    setUserDirectoryOverride(root_ + "/user");
    MountDefaultSaveFolder();
  }
  void TearDown() override {
    // Closes what the test left open and frees every FIOS operation record for the next test.
    CloseGuestStreams();
    CloseGuestDescriptors();
    std::filesystem::remove_all(root_);
  }

  // A mount lasts for the process, so every test mounts the default save folder of its own user
  // directory before it starts.
  static void MountDefaultSaveFolder() {
    constexpr uint32_t kMountSlot = 125;
    constexpr uint32_t kCreateMode = 2;
    uint8_t parameters[48] = {};
    uint8_t result[32] = {};
    memcpy(parameters + 40, &kCreateMode, sizeof kCreateMode);
    ASSERT_EQ(CallFileSlot(kMountSlot, {Guest(parameters), Guest(result)}), 0u);
  }

  std::string Game(const std::string& relative) const { return root_ + "/game/" + relative; }
  std::string Saves(const std::string& relative) const { return root_ + "/user/saves/" + relative; }
  static void Write(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
};

}  // namespace ps4::testing
