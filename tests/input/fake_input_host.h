// A host for sampling tests: keys, focus and controllers set by hand, rumble recorded. It is
// installed for the fixture's lifetime and the live settings are back to the defaults after.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <vector>

#include "config/settings.h"
#include "guest/lifecycle.h"
#include "input/host_input.h"

namespace ps4::test {

struct RumbleCall {
  uint32_t slot;
  uint16_t low;
  uint16_t high;
  bool operator==(const RumbleCall&) const = default;
};

class FakeInputHost final : public InputHost {
 public:
  bool isWindowFocused() override { return focused; }
  bool isKeyDown(uint32_t virtualKey) override { return keys.count(virtualKey) != 0; }
  bool readController(uint32_t slot, ControllerReading& reading) override {
    if (slot >= controllers.size() || !controllers[slot]) return false;
    reading = *controllers[slot];
    return true;
  }
  void setControllerRumble(uint32_t slot, uint16_t low, uint16_t high) override {
    rumble.push_back({slot, low, high});
  }

  bool focused = true;
  std::set<uint32_t> keys;
  std::array<std::optional<ControllerReading>, kControllerSlots> controllers;
  std::vector<RumbleCall> rumble;
};

class FakeHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetInputHost(&host);
    LiveSettings() = DefaultSettings();
    SetGuestFrameNumber(0);
  }
  void TearDown() override {
    SetInputHost(previous_);
    LiveSettings() = DefaultSettings();
  }

  FakeInputHost host;

 private:
  InputHost* previous_ = nullptr;
};

}  // namespace ps4::test
