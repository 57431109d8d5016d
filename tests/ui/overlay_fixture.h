// An overlay under test: a fake clock, room, display, device lists and clipboard, a fake input
// host for the controller, and a scratch user directory that the settings save into. Every test
// starts from a closed menu and default settings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "config/user_dir.h"
#include "input/fake_input_host.h"
#include "scratch_folder.h"
#include "ui/online_pages.h"
#include "ui/overlay.h"
#include "ui/overlay_input.h"

namespace ps4::test {

struct FakeOverlayWorld {
  double clock = 100;
  std::string room = "rMainMenu";
  uint64_t guestFrame = 10;
  int displayApplies = 0;
  std::vector<MonitorInfo> monitors;
  std::vector<AudioDeviceEntry> devices;
  std::string clipboard;
  bool quitRequested = false;
  bool qaKnob = false;
};

inline FakeOverlayWorld g_world;

inline const ui::OverlayHost kFakeOverlayHost = {
    [] { return g_world.clock; },
    [] { return g_world.room; },
    [] { return g_world.guestFrame; },
    [] { ++g_world.displayApplies; },
    [] { return g_world.monitors; },
    [] { return g_world.devices; },
    [] { return g_world.clipboard; },
    [] { g_world.quitRequested = true; },
    [] { return g_world.qaKnob; },
    [] { return true; },
    [](uint32_t, uint32_t) {},
};

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_world = FakeOverlayWorld{};
    MonitorInfo monitor;
    monitor.width = 1920;
    monitor.height = 1080;
    monitor.modes = {{1920, 1080, 60}, {1280, 720, 60}, {960, 680, 60}};
    g_world.monitors = {monitor};
    g_world.devices = {{-1, "Default Audio Device"}, {3, "Speakers"}};
    setUserDirectoryOverride(folder.path());
    LiveSettings() = DefaultSettings();
    ui::overlayState() = ui::OverlayState{};
    ui::onlinePages() = ui::OnlinePages{};
    ui::SetOverlayHost(&kFakeOverlayHost);
    previousInput_ = SetInputHost(&input);
  }
  void TearDown() override {
    ui::SetOverlayHost(nullptr);
    SetInputHost(previousInput_);
    ui::overlayState() = ui::OverlayState{};
    LiveSettings() = DefaultSettings();
  }

  // What the settings file holds now, as a record.
  Settings Saved() const { return ParseSettingsText(folder.Read("config/settings.json")); }

  static bool Key(uint32_t virtualKey, bool shift = false, bool ctrl = false) {
    return ui::HandleOverlayKey({virtualKey, false, shift, ctrl});
  }

  static void Frame(uint32_t width = 960, uint32_t height = 680) {
    ui::OverlayFrame(nullptr, width, height, true);
  }

  static void Pad(uint16_t buttons, FakeInputHost& host) {
    ControllerReading reading;
    reading.buttons = buttons;
    host.controllers[0] = reading;
    ui::PollOverlayController();
  }

  ScratchFolder folder;
  FakeInputHost input;

 private:
  InputHost* previousInput_ = nullptr;
};

}  // namespace ps4::test
