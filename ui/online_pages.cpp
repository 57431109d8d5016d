/*
 * Serves the overlay's online pages for a build without rooms. It supplies row lists and hints,
 * acts on row activations, and swaps the multiplayer and online pages according to the lobby view.
 * The lobby view comes through a replaceable function pointer that defaults to an idle lobby. The
 * shared OnlinePages record carries the sub-page, status message and refresh time between calls.
 * Every host, join and refresh action ends in the same unavailable message.
 */
#include "ui/online_pages.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "config/settings.h"
#include "ui/overlay.h"

namespace ps4::ui {
namespace {

constexpr std::array<const char*, 4> kRegions = {"us-east", "us-west", "eu-west", "ap-east"};
constexpr int32_t kMinInputDelay = 1;
constexpr int32_t kMaxInputDelay = 12;

LobbyView IdleLobby() {
  return {};
}

LobbyView (*g_lobbyView)() = IdleLobby;
OnlinePages g_online;

// Row numbers must follow the order of the lists that OptionsItems and MultiplayerItems return.
// The seventh multiplayer row, the dimmed NO PUBLIC GAMES line, has no number and does nothing
// when activated.
enum OptionsRow : int32_t { kNameRow, kRegionRow, kDelayRow, kUrlRow, kBackRow };
enum MultiplayerRow : int32_t { kLocalRow, kHostPublicRow, kHostPrivateRow, kJoinCodeRow,
                                kRefreshRow, kMultiplayerBackRow };

std::string Typing(std::string text, bool typing) {
  // A trailing underscore marks the field being edited.
  if (typing) text += "_";
  return text;
}

std::vector<MenuItem> OptionsItems() {
  const OverlayState& state = overlayState();
  const Settings& s = LiveSettings();
  // The row reads, for example, "Auto, minimum 3 frames" or "Manual: 3 frames".
  std::string delay = s.autoInputDelay ? "Auto, minimum " : "Manual: ";
  delay += std::to_string(s.inputDelayFrames);
  delay += " frames";
  return {
      {"Player Name", Typing(SettingsPlayerName(), state.textEntry == kTextPlayerName), true,
       Tone::kGold},
      {"Preferred Region", SettingsRegion(), false, Tone::kGold},
      {"Input Delay (A: Auto / Manual)", delay, false, Tone::kGold},
      {"Lobby Server URL", Typing(SettingsLobbyUrl(), state.textEntry == kTextLobbyUrl), true,
       Tone::kGold},
      {state.onlineFlow ? "BACK TO MULTIPLAYER" : "BACK TO OPTIONS", "Save & Return", true,
       Tone::kGreen},
  };
}

std::vector<MenuItem> MultiplayerItems() {
  bool paused = overlayState().pausedMatch;
  return {
      {paused ? "RESUME LOCAL GAME" : "LOCAL VERSUS",
       paused ? "Continue this match" : "Play on this PC", true, Tone::kGold},
      {"HOST PUBLIC GAME", "Open session", true, Tone::kGold},
      {"HOST PRIVATE GAME", "Invite code", true, Tone::kGold},
      {"JOIN WITH CODE", "Enter code", true, Tone::kGold},
      {"REFRESH SESSIONS", "Refresh", true, Tone::kGold},
      {"BACK", "Main menu", true, Tone::kGold},
      {"NO PUBLIC GAMES", "Host a session", true, Tone::kDim},
  };
}

void ToggleTyping(int32_t field) {
  OverlayState& state = overlayState();
  state.textEntry = state.textEntry == field ? kTextNone : field;
}

void StepRegion(int32_t direction) {
  std::string region = SettingsRegion();
  auto found = std::find(kRegions.begin(), kRegions.end(), region);
  // A stored region that is not in the list counts as the first one.
  int32_t index = found == kRegions.end() ? 0 : static_cast<int32_t>(found - kRegions.begin());
  int32_t count = static_cast<int32_t>(kRegions.size());
  ChangeSettingText("region", kRegions[Wrap(index + direction, count)]);
}

void AdjustInputDelay(int32_t direction, bool confirm) {
  const Settings& s = LiveSettings();
  // Confirming flips between automatic and manual delay. Sideways steps change the frame count
  // within 1 to 12, so 12 plus one stays 12.
  if (confirm) {
    ChangeSetting("autoInputDelay", s.autoInputDelay ? 0 : 1);
    return;
  }
  ChangeSetting("inputDelayFrames",
                std::clamp(s.inputDelayFrames + direction, kMinInputDelay, kMaxInputDelay));
}

void LeaveOptions() {
  OverlayState& state = overlayState();
  g_online.subPage = OnlineSubPage::kNone;
  state.textEntry = kTextNone;
  // Leaving returns to the page the options were entered from, with the first row selected and no
  // field in text entry.
  state.page = state.onlineFlow ? kPageMultiplayer : kPageGraphics;
  state.item = 0;
}

void ReportUnavailable() {
  g_online.statusMessage = kOnlineUnavailable;
  // errorShown makes the multiplayer page show this message as its hint.
  g_online.errorShown = true;
}

}  // namespace

void SetLobbyViewSource(LobbyView (*source)()) {
  // A null source restores the idle lobby, so the pointer is never null.
  g_lobbyView = source != nullptr ? source : IdleLobby;
}

LobbyView CurrentLobbyView() {
  return g_lobbyView();
}

bool InRoom(const LobbyView& view) {
  switch (view.state) {
    case LobbyState::kInRoom:
    case LobbyState::kInMatch:
      return true;
    // An ended or failed session still counts as in a room only while its room id is known.
    case LobbyState::kEnded:
    case LobbyState::kFailed:
      return view.roomIdKnown;
    default:
      return false;
  }
}

OnlinePages& onlinePages() {
  return g_online;
}

bool OnlineOperationRunning() {
  return false;
}

void WaitForOnlineOperation() {
  while (OnlineOperationRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RefreshRoomsAsync() {
  ReportUnavailable();
  g_online.lastRefresh = overlayHost().clockSeconds();
}

void ResolveOnlinePage() {
  OverlayState& state = overlayState();
  bool inRoom = InRoom(CurrentLobbyView());
  // Without a room, the online flow falls back from the online page to the multiplayer page. Once
  // in a room, the multiplayer page gives way to the online page. Outside the flow, the online
  // page can only show the options.
  if (state.page == kPageOnline && state.onlineFlow && g_online.subPage == OnlineSubPage::kNone &&
      !inRoom) {
    state.page = kPageMultiplayer;
  } else if (state.page == kPageMultiplayer && inRoom) {
    state.page = kPageOnline;
  }
  if (state.page == kPageOnline && !state.onlineFlow && !inRoom) {
    g_online.subPage = OnlineSubPage::kOptions;
  }
}

std::vector<MenuItem> OnlinePageItems(int32_t page) {
  if (page == kPageMultiplayer) return MultiplayerItems();
  // The room page and join by code need rooms, which this build does not have.
  if (page == kPageOnline && g_online.subPage == OnlineSubPage::kOptions) return OptionsItems();
  return {};
}

std::string OnlinePageHint(int32_t page) {
  if (page == kPageMultiplayer) {
    return g_online.errorShown ? g_online.statusMessage
                               : "Choose a session to join, or host a public or private game.";
  }
  if (page == kPageOnline && g_online.subPage == OnlineSubPage::kOptions) {
    return "Click Player Name or Server URL to edit text (Ctrl+V supported).";
  }
  return g_online.statusMessage;
}

void HandleOnlineAction(int32_t item, int32_t direction, bool confirm) {
  // Rows act only on the options sub-page. The name and URL rows toggle text entry only on
  // confirm, while the region row steps in the given direction.
  if (g_online.subPage != OnlineSubPage::kOptions) return;
  switch (item) {
    case kNameRow:
      if (confirm) ToggleTyping(kTextPlayerName);
      break;
    case kRegionRow:
      StepRegion(direction);
      break;
    case kDelayRow:
      AdjustInputDelay(direction, confirm);
      break;
    case kUrlRow:
      if (confirm) ToggleTyping(kTextLobbyUrl);
      break;
    case kBackRow:
      if (confirm) LeaveOptions();
      break;
    default:
      break;
  }
}

// Sideways moves only reach room rows, and this build lists none.
void ActivateMultiplayerRow(int32_t item, bool confirm) {
  // Only confirming acts. Local hands control back by closing the overlay, while the host, join
  // and refresh rows only report that online play is unavailable.
  if (!confirm) return;
  switch (item) {
    case kLocalRow:
      CloseOverlay(true);
      break;
    case kHostPublicRow:
    case kHostPrivateRow:
    case kJoinCodeRow:
    case kRefreshRow:
      ReportUnavailable();
      break;
    case kMultiplayerBackRow:
      OverlayBack();
      break;
    default:
      break;
  }
}

}  // namespace ps4::ui
