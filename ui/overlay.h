// The overlay menu's state and operations: opening and closing, back, the start-up requests, the
// UI scale, the pause hold and the display confirmation with its revert copy.
//
// Everything here runs on the thread that pumps the window and presents, so the state has no
// lock; guest threads only read the open flag. The host facts the menu needs come through
// `OverlayHost`, so that tests drive it with a fake clock, room, display and clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_out.h"
#include "gpu/display.h"

struct SDL_Window;

namespace ps4::ui {

enum OverlayPage : int32_t {
  kPageGraphics = 0,
  kPageDisplay = 1,
  kPageAudio = 2,
  kPageControls = 3,
  kPageOnline = 4,
  kPageHud = 5,
  kPageMultiplayer = 6,
  kPagePaused = 7,
};
constexpr int32_t kOptionsPages = 6;

enum TextEntry : int32_t {
  kTextNone = 0,
  kTextRoomCode = 1,
  kTextPlayerName = 2,
  kTextLobbyUrl = 3,
};

struct OverlayState {
  bool open = false;
  int32_t page = kPageGraphics;
  int32_t item = 0;
  int32_t itemCount = 0;
  bool onlineFlow = false;
  bool pausedMatch = false;
  bool matchStartBanner = false;
  bool waitForRelease = false;
  bool confirmationPending = false;
  double revertDeadline = 0;
  // A pending display item changed since the last apply, keep or revert: the revert copy already
  // holds the settings from before it.
  bool displayEdited = false;
  int32_t remapPosition = -1;
  int32_t textEntry = kTextNone;
  std::string roomCode;
  int32_t mouseX = 0;
  int32_t mouseY = 0;
  bool mouseMoved = false;  // since the last overlay frame
  bool clicked = false;
  uint16_t previousPadButtons = 0;
  bool startupRequestsDone = false;
  uint64_t overlayFrames = 0;
  std::vector<MonitorInfo> monitors;
  std::vector<AudioDeviceEntry> audioDevices;
  int32_t resolutionIndex = -1;  // the monitor mode that matched the stored size at the refresh
};

OverlayState& overlayState();

struct OverlayHost {
  double (*clockSeconds)();  // the overlay clock
  std::string (*room)();     // the title's current room
  uint64_t (*guestFrame)();
  void (*applyDisplay)();  // the display settings onto the main window
  std::vector<MonitorInfo> (*monitors)();
  std::vector<AudioDeviceEntry> (*audioDevices)();
  std::string (*clipboardText)();  // empty when there is none
  void (*requestQuit)();
  bool (*qaKnobPresent)();  // QUELMAR_QA_UNFOCUSED is set, whatever its value
  bool (*initialiseUi)();   // the UI pass; false while it cannot draw
  void (*submitUi)(uint32_t width, uint32_t height);  // draws the frame's vertex list
};

const OverlayHost& overlayHost();
// Installs a host (null: the runtime's own again).
void SetOverlayHost(const OverlayHost* host);

// The fight rooms, where an open menu holds an offline game paused.
bool IsStageRoom(const std::string& room);

void OpenOverlay(int32_t page);
// F1/F10 (and the controller's Back+Start, which also waits for the buttons to be released so
// the held Start does not reach the game).
void ToggleOverlay(bool waitForRelease = false);
// Closes the menu, ends the paused match and the online flow.
void CloseOverlay(bool waitForRelease);
void OverlayBack();
void NoticeMatchStart();
bool IsOverlayOpen();
bool OverlayHidesGamePicture();
bool OverlayPauseHeld();
// Reads the monitor and audio-device lists again and finds the stored resolution in them.
void RefreshOverlayLists();
// Stores the controller's current buttons, so a button held while the menu opens does not act.
void PrimeOverlayPad();

// Once, at the first overlay frame past guest frame 4.
struct StartupRequests {
  bool openOnline = false;
  bool openSettings = false;
};
StartupRequests ReadStartupRequests();
void RunStartupRequests(const StartupRequests& requests);

// min(W / 960, H / 680) within 0.65 .. 3.
float UiScale(uint32_t width, uint32_t height);

// Display confirmation. `NoteDisplayEdit` comes before a pending display item changes.
void NoteDisplayEdit();
void FillDisplayRevertCopy();  // Alt+Enter: unless a confirmation is pending
void ApplyDisplayWithConfirmation();
void KeepDisplay();
void RevertDisplay();
void RevertWhenDue();
Settings& displayRevertCopy();
// Remaining whole seconds of the confirmation, never below 0.
int32_t RevertSecondsLeft();

// Shutdown: waits for the menu's running online operation, if any.
void StopOverlayBackgroundWork();

// QUELMAR_TEST_INPUT's "dump": the state line and every row of the page to the log.
void DumpOverlayState();

// The per-present overlay sequence (the renderer's overlay-draw seam).
void OverlayFrame(SDL_Window* window, uint32_t width, uint32_t height, bool newFrame);
// Binds the overlay to the renderer, pacing, lifecycle and input seams.
void InstallOverlay();

}  // namespace ps4::ui
