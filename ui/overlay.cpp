/*
 * Keeps the one overlay menu state and drives it once per present. OverlayFrame runs the start-up
 * and title requests, the room-list refresh, controller polling and the display-revert timer, then
 * rebuilds the UI vertex list (HUD, banner, menu) and submits it. Every clock, room, frame and
 * display call in this file goes through g_host, which SetOverlayHost can swap for another table.
 * The display confirmation runs in three steps: NoteDisplayEdit or a bare apply snapshots the live
 * settings into g_revertCopy, ApplyDisplayWithConfirmation applies them and starts a 15-second
 * deadline, and KeepDisplay or RevertDisplay (by hand or from RevertWhenDue) ends it.
 */
#include "ui/overlay.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/settings.h"
#include "gpu/pacing.h"
#include "gpu/renderer.h"
#include "gpu/window.h"
#include "guest/console.h"
#include "guest/lifecycle.h"
#include "input/host_input.h"
#include "ui/hud.h"
#include "ui/online_pages.h"
#include "ui/overlay_input.h"
#include "ui/overlay_draw.h"
#include "ui/overlay_layout.h"
#include "ui/ui_gl.h"
#include "ui/ui_render.h"
#include "ui/overlay_pages.h"
#include "input/test_input.h"
#include "runtime/log.h"

namespace ps4::ui {
namespace {

// Seconds between applying display settings and the automatic revert, unless the user keeps them
// first.
constexpr double kRevertSeconds = 15;
// Smallest gap in seconds between room-list refreshes, measured from onlinePages().lastRefresh.
constexpr double kRoomListRefreshSeconds = 4;
// RunStartupRequests waits until guestFrame() is above this, so the first run is at guest frame 5
// or later.
constexpr uint64_t kStartupRequestFrame = 4;
// A room is a stage room when its name starts with one of these; matching is by prefix only, so a
// name such as rCastle2 also counts.
constexpr const char* kStageRoomPrefixes[] = {"rCastle", "rMines", "rWilds", "rSky"};

void ApplyMainWindowDisplay() {
  ApplyDisplayMode(mainWindow());
}

std::vector<MonitorInfo> HostMonitors() {
  return ListMonitors();
}

// SDL returns an allocated string that must be released with SDL_free, so it is copied into a
// std::string before the free; a null result gives an empty string.
std::string HostClipboardText() {
  if (!SDL_HasClipboardText()) return {};
  char* text = SDL_GetClipboardText();
  std::string copy = text != nullptr ? text : "";
  SDL_free(text);
  return copy;
}

// Read once on the first call and cached for the process; only the variable's presence matters,
// not its value.
bool QaKnobPresent() {
  static const bool present = std::getenv("QUELMAR_QA_UNFOCUSED") != nullptr;
  return present;
}

// Positional initialisation, so the order of these functions must follow the field order of
// OverlayHost.
const OverlayHost kRuntimeHost = {
    UiClockSeconds,       currentRoom, guestFrameNumber, ApplyMainWindowDisplay, HostMonitors,
    AudioDeviceList,      HostClipboardText, requestQuit, QaKnobPresent, InitialiseUiRenderer,
    DrawUiFrame,
};

// Points at the runtime table until SetOverlayHost installs another; never null, because a null
// argument restores this one.
const OverlayHost* g_host = &kRuntimeHost;
OverlayState g_state;
// Snapshot of the settings from before a display change; RevertDisplay copies only the display
// fields back out of it.
Settings g_revertCopy;

// True only when the variable is set and its first character is '1'; unset or any other leading
// character reads as false.
bool StartsWithOne(const char* value) {
  return value != nullptr && value[0] == '1';
}

// Returns the index of the mode on the chosen monitor whose width and height equal the stored
// ones, or -1 when there are no monitors or no mode matches. An index past the end of the list
// uses the last monitor.
int32_t MatchingResolution(const std::vector<MonitorInfo>& monitors, int32_t monitorIndex,
                           const Settings& settings) {
  if (monitors.empty()) return -1;
  const MonitorInfo& monitor =
      monitors[std::clamp<size_t>(monitorIndex, 0, monitors.size() - 1)];
  for (size_t i = 0; i < monitor.modes.size(); ++i) {
    if (monitor.modes[i].width == settings.displayWidth &&
        monitor.modes[i].height == settings.displayHeight) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Copies only mode, size and monitor, so other settings changed while the confirmation is pending
// survive a revert.
void RestoreDisplayFields(Settings& live, const Settings& copy) {
  live.displayMode = copy.displayMode;
  live.displayWidth = copy.displayWidth;
  live.displayHeight = copy.displayHeight;
  live.monitorIndex = copy.monitorIndex;
}

// The multiplayer page keeps its room list fresh while it shows.
void RefreshRoomsWhenDue() {
  const OverlayState& state = g_state;
  // Example: last refresh at 10 s and now 14.5 s gives 4.5 > 4, so the refresh is due; it still
  // waits while any online operation is running.
  bool due = g_host->clockSeconds() - onlinePages().lastRefresh > kRoomListRefreshSeconds;
  if (state.open && state.page == kPageMultiplayer && !OnlineOperationRunning() && due) {
    RefreshRoomsAsync();
  }
}

// Hover and clicks act on the rows as this frame lays them out; the menu is then drawn as they
// left it.
void LayOutAndDrawMenu(uint32_t width, uint32_t height) {
  OverlayState& state = g_state;
  ResolveOnlinePage();
  std::vector<MenuItem> items = PageItems(state.page);
  // The layout is built twice because the mouse handler can change the page or the selection,
  // which moves the scroll window and the tab bar.
  auto layOut = [&] {
    return LayOutMenu(width, height, state.item, static_cast<int32_t>(items.size()),
                      ShowsTabBar(state.page, state.onlineFlow));
  };
  HandleMenuMouse(layOut(), items);
  // A click may have switched the page or the online sub-page, so the page is resolved and its
  // rows are read again before drawing.
  ResolveOnlinePage();
  items = PageItems(state.page);
  DrawMenu(width, height, layOut(), items);
  int32_t count = static_cast<int32_t>(items.size());
  state.itemCount = count;
  // Pulls the selection back into range when the new page has fewer rows; an empty page gives item
  // 0.
  state.item = std::clamp(state.item, 0, std::max(count - 1, 0));
}

}  // namespace

OverlayState& overlayState() {
  return g_state;
}

const OverlayHost& overlayHost() {
  return *g_host;
}

void SetOverlayHost(const OverlayHost* host) {
  g_host = host != nullptr ? host : &kRuntimeHost;
}

// rfind with start position 0 only tests a match at the very beginning, so this is a starts-with
// check.
bool IsStageRoom(const std::string& room) {
  return std::any_of(std::begin(kStageRoomPrefixes), std::end(kStageRoomPrefixes),
                     [&](const char* prefix) { return room.rfind(prefix, 0) == 0; });
}

void RefreshOverlayLists() {
  OverlayState& state = g_state;
  state.monitors = g_host->monitors();
  state.audioDevices = g_host->audioDevices();
  const Settings& live = LiveSettings();
  // The index is found against the lists just read, so after a monitor change it points at the
  // mode on the current list.
  state.resolutionIndex = MatchingResolution(state.monitors, live.monitorIndex, live);
}

void PrimeOverlayPad() {
  // With no controller reading the baseline is zero buttons, so any button pressed later counts as
  // a new press.
  g_state.previousPadButtons = ReadOverlayPadButtons().value_or(0);
}

void OpenOverlay(int32_t page) {
  OverlayState& state = g_state;
  state.open = true;
  // Only the six options pages can be opened directly; the multiplayer and paused pages are
  // reached by setting state.page afterwards.
  state.page = std::clamp(page, 0, kOptionsPages - 1);
  state.item = 0;
  // Opening the online page keeps an online flow that is already running; any other page ends it.
  if (state.page != kPageOnline) state.onlineFlow = false;
  // Opening in a stage room marks the match as paused, which OverlayPauseHeld reads.
  state.pausedMatch = IsStageRoom(g_host->room());
  // The pad is primed before the lists are read, so a button held while the menu opens does not
  // act on its first poll.
  PrimeOverlayPad();
  RefreshOverlayLists();
}

void CloseOverlay(bool waitForRelease) {
  OverlayState& state = g_state;
  state.open = false;
  state.pausedMatch = false;
  state.onlineFlow = false;
  state.textEntry = kTextNone;
  state.remapPosition = -1;
  // This is only ever set here, never cleared.
  if (waitForRelease) state.waitForRelease = true;
}

void ToggleOverlay(bool waitForRelease) {
  OverlayState& state = g_state;
  if (state.open) {
    CloseOverlay(waitForRelease);
    return;
  }
  // Reopens on the last page when that was an options page; the multiplayer and paused pages fall
  // back to graphics.
  OpenOverlay(state.page < kPageMultiplayer ? state.page : kPageGraphics);
  // OpenOverlay leaves text entry and remapping as they were, so the toggle clears them itself.
  state.textEntry = kTextNone;
  state.remapPosition = -1;
}

void OverlayBack() {
  OverlayState& state = g_state;
  state.textEntry = kTextNone;
  // Back steps out one layer at a time in the online flow: first out of a sub-page, then, when not
  // in a room, to the multiplayer list with row 1 selected. In a room, or on any other page, the
  // menu closes.
  if (state.page == kPageOnline && state.onlineFlow) {
    OnlinePages& online = onlinePages();
    if (online.subPage != OnlineSubPage::kNone) {
      online.subPage = OnlineSubPage::kNone;
      state.item = 0;
      return;
    }
    if (!InRoom(CurrentLobbyView())) {
      state.page = kPageMultiplayer;
      state.item = 1;
      return;
    }
  }
  CloseOverlay(true);
}

// Closes the menu without waiting for a release and raises the banner that hides the picture until
// the match room appears.
void NoticeMatchStart() {
  OverlayState& state = g_state;
  state.open = false;
  state.matchStartBanner = true;
  state.pausedMatch = false;
  state.onlineFlow = false;
  state.textEntry = kTextNone;
}

bool IsOverlayOpen() {
  return g_state.open;
}

bool OverlayHidesGamePicture() {
  OverlayState& state = g_state;
  // The banner is cleared by the first call that finds the title in a stage room, so it hides the
  // picture only until the match room is entered.
  if (state.matchStartBanner && IsStageRoom(g_host->room())) state.matchStartBanner = false;
  return state.open || state.matchStartBanner;
}

// The pause holds only while the menu was opened in a stage room and the lobby is idle or in a
// room; in any other lobby state the game keeps running.
bool OverlayPauseHeld() {
  LobbyState lobby = CurrentLobbyView().state;
  return g_state.open && g_state.pausedMatch &&
         (lobby == LobbyState::kIdle || lobby == LobbyState::kInRoom);
}

StartupRequests ReadStartupRequests() {
  return {StartsWithOne(std::getenv("QUELMAR_OPEN_ONLINE")),
          StartsWithOne(std::getenv("QUELMAR_OPEN_SETTINGS"))};
}

void RunStartupRequests(const StartupRequests& requests) {
  OverlayState& state = g_state;
  // Marks the requests done on the first run even when neither was asked for, so the environment
  // is acted on only once.
  if (state.startupRequestsDone || g_host->guestFrame() <= kStartupRequestFrame) return;
  state.startupRequestsDone = true;
  if (requests.openOnline) {
    // OpenOverlay clamps to the options pages, so the multiplayer page and the online flow are set
    // after it.
    OpenOverlay(kPageOnline);
    state.page = kPageMultiplayer;
    state.onlineFlow = true;
    RefreshRoomsAsync();
  }
  // When both requests are set this runs last and wins: the graphics page opens with item 0 and
  // the online flow off.
  if (requests.openSettings) OpenOverlay(kPageGraphics);
}

float UiScale(uint32_t width, uint32_t height) {
  // Example: 1920x1080 gives min(2.0, 1.588) = 1.588; 640x480 gives min(0.667, 0.706) = 0.667,
  // just above the 0.65 floor.
  float scale = std::min(static_cast<float>(width) / 960.0f, static_cast<float>(height) / 680.0f);
  return std::clamp(scale, 0.65f, 3.0f);
}

Settings& displayRevertCopy() {
  return g_revertCopy;
}

void NoteDisplayEdit() {
  OverlayState& state = g_state;
  // Only the first edit after an apply, keep or revert takes the snapshot; later edits keep the
  // older copy. While a confirmation is pending, the copy from before that apply stays.
  if (state.confirmationPending || state.displayEdited) return;
  CopySettings(g_revertCopy, LiveSettings());
  state.displayEdited = true;
}

void FillDisplayRevertCopy() {
  if (!g_state.confirmationPending) CopySettings(g_revertCopy, LiveSettings());
}

void ApplyDisplayWithConfirmation() {
  OverlayState& state = g_state;
  // A bare apply still needs something to go back to: the settings as they stand.
  if (!state.displayEdited) CopySettings(g_revertCopy, LiveSettings());
  // The new settings are saved at once; a later revert saves the restored ones again.
  state.displayEdited = false;
  g_host->applyDisplay();
  SaveSettings();
  state.confirmationPending = true;
  // The deadline is on the host clock, which RevertWhenDue and RevertSecondsLeft read as well.
  state.revertDeadline = g_host->clockSeconds() + kRevertSeconds;
}

void KeepDisplay() {
  g_state.confirmationPending = false;
  g_state.displayEdited = false;
}

void RevertDisplay() {
  OverlayState& state = g_state;
  RestoreDisplayFields(LiveSettings(), g_revertCopy);
  state.confirmationPending = false;
  state.displayEdited = false;
  g_host->applyDisplay();
  SaveSettings();
  // The restored size may be a different mode, so the resolution index is looked up again.
  RefreshOverlayLists();
}

void RevertWhenDue() {
  // Checked on every overlay frame; the revert fires on the first frame at or past the deadline.
  if (g_state.confirmationPending && g_host->clockSeconds() >= g_state.revertDeadline) {
    RevertDisplay();
  }
}

int32_t RevertSecondsLeft() {
  // ceil counts a part second as a whole: 14.2 s left shows 15. After the deadline the negative
  // value is clamped to 0.
  double left = std::ceil(g_state.revertDeadline - g_host->clockSeconds());
  return static_cast<int32_t>(std::max(0.0, left));
}

void StopOverlayBackgroundWork() {
  WaitForOnlineOperation();
}

void DumpOverlayState() {
  OverlayState& state = g_state;
  // The online page is resolved only while the menu is open, so the logged rows match the ones the
  // menu shows.
  if (state.open) ResolveOnlinePage();
  std::string hint = PageHint(state.page);
  logMessage("INFO", "[test-input] frame=%llu overlay=%llu open=%d page=%d item=%d confirm=%d hint=%s",
             static_cast<unsigned long long>(g_host->guestFrame()),
             static_cast<unsigned long long>(state.overlayFrames), state.open ? 1 : 0, state.page,
             state.item, state.confirmationPending ? 1 : 0, hint.c_str());
  std::vector<MenuItem> items = PageItems(state.page);
  for (size_t i = 0; i < items.size(); ++i) {
    logMessage("INFO", "[test-input] row %zu: %s | %s", i, items[i].label.c_str(),
               items[i].value.c_str());
  }
}

// The window and whether a new guest frame came are not needed: the menu and HUD draw the same
// over a repeated picture.
void OverlayFrame(SDL_Window*, uint32_t width, uint32_t height, bool) {
  // A zero-sized back buffer draws nothing and does not count an overlay frame.
  if (width == 0 || height == 0) return;
  // While the UI renderer cannot draw, the frame is skipped before it is counted, so test steps
  // and start-up requests wait as well.
  if (!g_host->initialiseUi()) return;
  OverlayState& state = g_state;
  ++state.overlayFrames;
  RunOverlayFrameTestSteps(state.overlayFrames);
  // The environment is read on the first frame that gets this far and then kept for the process.
  static const StartupRequests requests = ReadStartupRequests();
  RunStartupRequests(requests);
  // The title asked for its lobby screen (printed on a guest thread); it opens here.
  if (TakeOnlineScreenRequest()) OpenOverlay(kPageOnline);
  RefreshRoomsWhenDue();
  PollOverlayController();
  RevertWhenDue();
  // The HUD timing takes the host clock in whole microseconds.
  UpdateHudTiming(hudTiming(), static_cast<uint64_t>(g_host->clockSeconds() * 1e6));
  // The vertex list is rebuilt from empty each frame; everything below appends to it, and submitUi
  // draws it.
  ClearUiVertexList();
  float scale = UiScale(width, height);
  DrawHud(width, height, scale, OverlayHidesGamePicture());
  if (state.matchStartBanner && !state.open) DrawMatchStartBanner(width, height, scale);
  if (state.open) LayOutAndDrawMenu(width, height);
  // The mouse flags last one frame and are cleared after the menu has used them, so a click acts
  // once.
  state.mouseMoved = false;
  state.clicked = false;
  g_host->submitUi(width, height);
}

void InstallOverlay() {
  SetOverlayDrawHook(OverlayFrame);
  SetPictureHiddenHook(OverlayHidesGamePicture);
  SetSimulatedFrameHook(CountSimulatedFrame);
  SetPauseHoldSource(OverlayPauseHeld);
  SetTestInputDump(DumpOverlayState);
  SetTestInputOverlayFrames([] { return g_state.overlayFrames; });
  SetPresentEventsHook(ApplyOverlayTestInput);
}

}  // namespace ps4::ui
