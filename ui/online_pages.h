// The online pages as far as this build has them: the "NETWORK" tab's options sub-page, the
// page switching, and the multiplayer page standing in until rooms exist (every room operation
// answers that online play is not available).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/overlay_pages.h"

namespace ps4::ui {

enum class LobbyState : uint32_t { kIdle = 0, kInRoom = 1, kInMatch = 4, kEnded = 5, kFailed = 6 };

// The part of the lobby status the overlay and the HUD read, copied whole each frame.
struct LobbyView {
  LobbyState state = LobbyState::kIdle;
  uint32_t mode = 0;  // 2 direct
  int32_t inputDelay = 0;
  double rtt = 0;
  bool desyncDetected = false;
  bool roomIdKnown = false;
};

// The rooms side installs its copy; until then the lobby is `Idle`.
void SetLobbyViewSource(LobbyView (*source)());
LobbyView CurrentLobbyView();
bool InRoom(const LobbyView& view);

enum class OnlineSubPage : uint8_t { kNone, kJoinByCode, kOptions };

struct OnlinePages {
  OnlineSubPage subPage = OnlineSubPage::kNone;
  std::string statusMessage;
  bool errorShown = false;
  double lastRefresh = 0;
};
OnlinePages& onlinePages();

constexpr const char* kOnlineUnavailable = "Online play is not available in this build.";

bool OnlineOperationRunning();
// Returns once no online operation runs any more.
void WaitForOnlineOperation();
// The room-list refresh; in this build it reports that online play is unavailable.
void RefreshRoomsAsync();
// Before layout: page 4 and page 6 stand in for each other as the flow and the room say.
void ResolveOnlinePage();

std::vector<MenuItem> OnlinePageItems(int32_t page);
std::string OnlinePageHint(int32_t page);
// Page 4's rows; they act only on the options sub-page.
void HandleOnlineAction(int32_t item, int32_t direction, bool confirm);
// Page 6's rows, activated by the overlay directly.
void ActivateMultiplayerRow(int32_t item, bool confirm);

}  // namespace ps4::ui
