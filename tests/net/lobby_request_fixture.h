// The fixture of the LobbyRequest tests: each test points the lobby URL and the switches where
// it needs them, and they return to the defaults after it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "config/settings.h"

namespace ps4::net {

class LobbyRequest : public testing::Test {
 protected:
  void TearDown() override {
    unsetenv("QUELMAR_PROTOCOL_OVERRIDE");
    unsetenv("QUELMAR_CA_FILE");
    SetSettingsLobbyUrl(DefaultSettings().lobbyServerUrl);
  }
};

}  // namespace ps4::net
