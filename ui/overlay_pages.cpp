/*
 * Builds each page's rows from the live settings and turns a row's activation into a settings
 * change or an overlay state change. Each options page has an Items function that lists its rows
 * and an Adjust function that switches on the same row positions, so the two orders must stay in
 * step. PageItems, PageHint and AdjustSettingRow dispatch by page and pass the online pages to
 * their own handlers. Most edits go through ChangeSetting. Display rows are instead held unsaved
 * in the live settings until the apply row runs.
 */
#include "ui/overlay_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "config/settings.h"
#include "input/bindings.h"
#include "ui/hud.h"
#include "ui/online_pages.h"
#include "ui/overlay.h"

namespace ps4::ui {
namespace {

constexpr std::array<float, 6> kRenderScales = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
constexpr size_t kDefaultScaleStep = 2;  // 1.0
constexpr float kScaleMatch = 0.05f;
constexpr std::array<int32_t, 5> kAnisotropyLevels = {1, 2, 4, 8, 16};
// 0 stands for unlimited and is listed last, so stepping up from 240 gives unlimited, and stepping
// past that wraps to 30.
constexpr std::array<int32_t, 6> kFpsLimits = {30, 60, 120, 144, 240, 0};
constexpr size_t kDefaultFpsLimit = 1;  // 60
constexpr double kVolumeStep = 0.05;
constexpr int32_t kHudScaleStep = 25;
constexpr int32_t kHudOpacityStep = 15;
constexpr size_t kDeviceNameLength = 28;
constexpr int32_t kFirstBindingRow = 3;
constexpr int32_t kControllerChoices = 5;  // -1 .. 3

// Labels in binding position order; the controls page shows position p on row kFirstBindingRow +
// p.
constexpr const char* kBindingRowLabels[kBindingPositions] = {
    "P1 Up",   "P1 Down",  "P1 Left",  "P1 Right", "P1 Jump / Confirm", "P1 Attack / Throw",
    "P1 Back", "P1 Start", "P2 Up",    "P2 Down",  "P2 Left",           "P2 Right",
    "P2 Jump / Confirm",   "P2 Attack / Throw",    "P2 Back",           "P2 Start"};

// snprintf cuts any output longer than 95 characters to fit the 96-byte buffer.
std::string Format(const char* format, auto... values) {
  char text[96];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The name the settings table gives an enumerated value.
std::string ChoiceName(const char* key, int32_t value) {
  const SettingRow& row = *FindSettingRow(key);
  // The choices list starts at the row's minimum, so a value equal to the minimum names
  // choices[0]. A value below the minimum becomes a huge index through the size_t cast and, like
  // an index past the end, gives an empty name.
  size_t index = static_cast<size_t>(value - static_cast<int32_t>(row.minimum));
  return index < row.choices.size() ? row.choices[index] : "";
}

MenuItem Choice(const char* label, const char* key, int32_t value) {
  return {label, ChoiceName(key, value), false, Tone::kGold};
}

MenuItem Toggle(const char* label, bool on, const char* onText, const char* offText) {
  return {label, on ? onText : offText, false, Tone::kGold};
}

MenuItem Shown(const char* label, bool on) {
  return Toggle(label, on, "Shown", "Hidden");
}

MenuItem Action(const char* label, const char* value, Tone tone) {
  return {label, value, true, tone};
}

// The direction is ignored: left, right and confirm all switch a two-state setting between 0 and
// 1.
void Flip(const char* key, bool current) {
  ChangeSetting(key, current ? 0 : 1);
}

template <size_t N>
int32_t CycleFrom(const std::array<int32_t, N>& values, int32_t current, size_t fallback,
                  int32_t direction) {
  // An unknown current value counts from the fallback index. Example: anisotropy 8 (index 3)
  // stepped +1 gives 16, and 16 stepped +1 wraps to 1. An FPS limit of 75 is not listed, so it
  // counts from index 1 (60) and +1 gives 120.
  auto found = std::find(values.begin(), values.end(), current);
  size_t index = found == values.end() ? fallback : static_cast<size_t>(found - values.begin());
  return values[Wrap(static_cast<int32_t>(index) + direction, static_cast<int32_t>(N))];
}

float NextRenderScale(float current, int32_t direction) {
  size_t index = kDefaultScaleStep;
  for (size_t i = 0; i < kRenderScales.size(); ++i) {
    // Any stop within 0.05 of the current scale counts as the current one. When none matches,
    // stepping starts from 1.0, so 0.9 stepped +1 gives 1.25. The ends clamp rather than wrap: 2.0
    // stepped +1 stays 2.0.
    if (std::fabs(kRenderScales[i] - current) <= kScaleMatch) index = i;
  }
  int32_t next = std::clamp(static_cast<int32_t>(index) + direction, 0,
                            static_cast<int32_t>(kRenderScales.size()) - 1);
  return kRenderScales[next];
}

std::vector<MenuItem> GraphicsItems(const Settings& s) {
  // The row order here is the case order of AdjustGraphics.
  return {
      Choice("Quality Preset", "qualityPreset", s.qualityPreset),
      {"Internal Render Scale",
       Format("%.2fx (%ux%u)", static_cast<double>(s.renderScale),
              InternalSize(1920, s.renderScale), InternalSize(1080, s.renderScale)),
       false, Tone::kGold},
      Choice("Texture / Shader Filter", "textureFilter", s.textureFilter),
      {"Anisotropic Filtering", Format("%dx", s.anisotropy), false, Tone::kGold},
      Toggle("Scanline Post-FX", s.postScanlines, "Enabled", "Off"),
      Choice("Vertical Sync (VSync)", "vsync", s.vsync),
      Toggle("Presentation Buffering", s.swapBuffers == 3, "Triple (3)", "Double (2)"),
      {"Presentation FPS Limit",
       s.presentationFpsLimit == 0 ? std::string("Unlimited (Sim 60 Hz)")
                                   : Format("%d FPS (Sim 60 Hz)", s.presentationFpsLimit),
       false, Tone::kGold},
      Toggle("Room Transition Effects", s.showRoomTransitions, "Original", "Off"),
      Toggle("Screen Flashes", s.showScreenFlashes, "Original", "Off"),
  };
}

void AdjustGraphics(const Settings& s, int32_t item, int32_t d) {
  switch (item) {
    case 0:
      // The preset wraps over 0 .. kQualityPresetCustom inclusive.
      ChangeSetting("qualityPreset", Wrap(s.qualityPreset + d, kQualityPresetCustom + 1));
      break;
    case 1:
      ChangeSetting("renderScale", NextRenderScale(s.renderScale, d));
      break;
    case 2:
      ChangeSetting("textureFilter", Wrap(s.textureFilter + d, 4));
      break;
    case 3:
      ChangeSetting("anisotropy", CycleFrom(kAnisotropyLevels, s.anisotropy, 0, d));
      break;
    case 4:
      Flip("postScanlines", s.postScanlines);
      break;
    case 5:
      ChangeSetting("vsync", Wrap(s.vsync + d, 3));
      break;
    case 6:
      // Any value other than 2 becomes 2, whatever the direction.
      ChangeSetting("swapBuffers", s.swapBuffers == 2 ? 3 : 2);
      break;
    case 7:
      ChangeSetting("presentationFpsLimit",
                    CycleFrom(kFpsLimits, s.presentationFpsLimit, kDefaultFpsLimit, d));
      break;
    case 8:
      Flip("showRoomTransitions", s.showRoomTransitions);
      break;
    case 9:
      Flip("showScreenFlashes", s.showScreenFlashes);
      break;
    default:
      break;
  }
}

const MonitorInfo* SelectedMonitor(const OverlayState& state, const Settings& s) {
  if (state.monitors.empty()) return nullptr;
  // A stored index past the end of the list falls back to the last monitor. With no monitors,
  // MonitorText reads Primary Display.
  return &state.monitors[std::clamp<size_t>(s.monitorIndex, 0, state.monitors.size() - 1)];
}

std::string MonitorText(const OverlayState& state, const Settings& s) {
  const MonitorInfo* monitor = SelectedMonitor(state, s);
  if (monitor == nullptr) return "Primary Display";
  return Format("#%u %ux%u", monitor->index, monitor->width, monitor->height);
}

std::vector<MenuItem> DisplayItems(const Settings& s) {
  const OverlayState& state = overlayState();
  return {
      Choice("Display Mode", "displayMode", s.displayMode),
      {"Target Monitor", MonitorText(state, s), false, Tone::kGold},
      {"Display Resolution", Format("%u x %u", s.displayWidth, s.displayHeight), false,
       Tone::kGold},
      Choice("Aspect Scaling", "aspectMode", s.aspectMode),
      Action("[ APPLY DISPLAY SETTINGS ]", "Enter / Click", Tone::kGreen),
  };
}

// The display items wait, unsaved, for the apply.
void StorePending(const char* key, double value) {
  NoteDisplayEdit();
  StoreSettingNumber(LiveSettings(), *FindSettingRow(key), value);
}

void StepResolution(int32_t d) {
  OverlayState& state = overlayState();
  const MonitorInfo* monitor = SelectedMonitor(state, LiveSettings());
  if (monitor == nullptr || monitor->modes.empty()) return;
  int32_t count = static_cast<int32_t>(monitor->modes.size());
  // A resolutionIndex below 0 counts as 0 before the step. With 5 modes and an index of -1, a step
  // of +1 picks mode 1 and a step of -1 wraps to mode 4. Width and height are both stored pending
  // from that same mode.
  state.resolutionIndex = Wrap(std::max(state.resolutionIndex, 0) + d, count);
  const DisplayModeEntry& mode = monitor->modes[state.resolutionIndex];
  StorePending("displayWidth", mode.width);
  StorePending("displayHeight", mode.height);
}

void AdjustDisplay(const Settings& s, int32_t item, int32_t d, bool confirm) {
  OverlayState& state = overlayState();
  switch (item) {
    case 0:
      StorePending("displayMode", Wrap(s.displayMode + d, 3));
      break;
    case 1:
      // With no monitors listed, the count is taken as 1, so the index stays 0 and Wrap never
      // divides by zero. The lists are refreshed after the store, when the new index is already in
      // the live settings.
      StorePending("monitorIndex",
                   Wrap(s.monitorIndex + d, std::max<int32_t>(1, state.monitors.size())));
      RefreshOverlayLists();
      break;
    case 2:
      StepResolution(d);
      break;
    case 3:
      // Aspect scaling changes at once through Flip instead of waiting for the apply: a mode of 1
      // becomes 0, and any other mode becomes 1.
      Flip("aspectMode", s.aspectMode == 1);
      break;
    case 4:
      // Only a confirm applies; left and right on this row do nothing.
      if (confirm) ApplyDisplayWithConfirmation();
      break;
    default:
      break;
  }
}

std::string DeviceName(const OverlayState& state, int32_t id) {
  std::string name = "Default";
  // The last entry with a matching id wins, and with no match the name is Default. The result is
  // cut to its first 28 characters.
  for (const AudioDeviceEntry& entry : state.audioDevices) {
    if (entry.id == id) name = entry.name;
  }
  return name.substr(0, kDeviceNameLength);
}

std::vector<MenuItem> AudioItems(const Settings& s) {
  return {
      {"Master Volume", PercentText(s.masterVolume), false, Tone::kGold},
      {"Music Volume (ATRAC9)", PercentText(s.musicVolume), false, Tone::kGold},
      {"Sound Effects Volume", PercentText(s.sfxVolume), false, Tone::kGold},
      {"Mute All Audio", s.mute ? "Muted" : "Unmuted", false, s.mute ? Tone::kRed : Tone::kGreen},
      {"Audio Output Device", DeviceName(overlayState(), s.audioDeviceId), false, Tone::kGold},
  };
}

void StepAudioDevice(int32_t currentId, int32_t d) {
  const std::vector<AudioDeviceEntry>& devices = overlayState().audioDevices;
  if (devices.empty()) return;
  auto found = std::find_if(devices.begin(), devices.end(),
                            [&](const AudioDeviceEntry& entry) { return entry.id == currentId; });
  // A current id that is not in the list counts as index 0, so +1 then picks the second device and
  // -1 the last.
  int32_t index = found == devices.end() ? 0 : static_cast<int32_t>(found - devices.begin());
  ChangeSetting("audioDeviceId", devices[Wrap(index + d, devices.size())].id);
}

void AdjustAudio(const Settings& s, int32_t item, int32_t d) {
  constexpr const char* kVolumeKeys[] = {"masterVolume", "musicVolume", "sfxVolume"};
  const float volumes[] = {s.masterVolume, s.musicVolume, s.sfxVolume};
  if (item < 3) {
    // In whole percent, so that the float kept is the one the file's short text reads back as.
    double level = static_cast<double>(volumes[item]) + kVolumeStep * d;
    // Example: 0.35f is held as about 0.34999999. Adding 0.05 gives 0.39999999, which times 100
    // rounds to 40, so 0.40 is written.
    ChangeSetting(kVolumeKeys[item], std::round(level * 100) / 100);
  } else if (item == 3) {
    Flip("mute", s.mute);
  } else if (item == 4) {
    StepAudioDevice(s.audioDeviceId, d);
  }
}

std::vector<MenuItem> ControlItems(const Settings& s) {
  const OverlayState& state = overlayState();
  std::vector<MenuItem> items = {
      {"Player 1 Controller", controllerLabel(s.p1Controller), false, Tone::kGold},
      {"Player 2 Controller", controllerLabel(s.p2Controller), false, Tone::kGold},
      Toggle("Controller Vibration", s.vibration, "Enabled", "Off"),
  };
  // One row per binding position; the row whose position equals remapPosition shows the PRESS KEY
  // prompt in green instead of the key name.
  for (int32_t position = 0; position < kBindingPositions; ++position) {
    bool remapping = state.remapPosition == position;
    items.push_back(Action(kBindingRowLabels[position],
                           remapping ? ">> PRESS KEY <<" : keyName(*bindingAtPosition(LiveSettings(), position)),
                           remapping ? Tone::kGreen : Tone::kGold));
  }
  items.push_back(Action("[ Reset Controls to Defaults ]", "Reset", Tone::kDim));
  return items;
}

void AdjustControls(const Settings& s, int32_t item, int32_t d, bool confirm) {
  if (item < 2) {
    const char* key = item == 0 ? "p1Controller" : "p2Controller";
    int32_t value = item == 0 ? s.p1Controller : s.p2Controller;
    // Adding one maps -1 .. 3 onto 0 .. 4 for the wrap, and subtracting one maps it back. Example:
    // 3 stepped +1 gives Wrap(5, 5) - 1 = -1, and -1 stepped -1 gives Wrap(-1, 5) - 1 = 3.
    ChangeSetting(key, Wrap(value + 1 + d, kControllerChoices) - 1);
  } else if (item == 2) {
    Flip("vibration", s.vibration);
  } else if (!confirm) {
    return;
  } else if (item < kFirstBindingRow + kBindingPositions) {
    // A binding row starts remapping position item - kFirstBindingRow; the one row after the
    // bindings resets the controls.
    overlayState().remapPosition = item - kFirstBindingRow;
  } else {
    ResetControlSettings();
  }
}

std::string ControlsHint(const Settings& s) {
  std::vector<BindingConflict> conflicts = FindBindingConflicts(s);
  if (conflicts.empty()) {
    return "Select any binding and press Enter/Click to remap. Zero key conflicts.";
  }
  // Only the first conflict found is named, however many there are.
  const BindingConflict& first = conflicts.front();
  std::string hint = "CONFLICT: ";
  hint += first.first;
  hint += " & ";
  hint += first.second;
  hint += " both bound to [";
  hint += keyName(first.virtualKey);
  hint += "]!";
  return hint;
}

std::vector<MenuItem> HudItems(const Settings& s) {
  // Row 10, the language, has no case in AdjustHud, so activating it changes nothing.
  return {
      Shown("Connection HUD (F3)", s.showNetStats),
      Shown("Ping", s.netShowPing),
      Shown("Input Delay", s.netShowDelay),
      Shown("Connection Type", s.netShowTransport),
      Shown("Sync Status", s.netShowSync),
      Choice("HUD Position", "netHudCorner", s.netHudCorner),
      {"HUD Size", Format("%d%%", s.netHudScale), false, Tone::kGold},
      {"HUD Background", Format("%d%%", s.netHudOpacity), false, Tone::kGold},
      Shown("FPS Counter", s.showFps),
      Shown("Frame-Time Graph", s.showFrameGraph),
      {"Game Language", "English", false, Tone::kGold},
      Toggle("Startup Mode", s.launchDirectly, "Direct to Game", "Show Launcher"),
      Action("Reset All Settings", "Reset", Tone::kRed),
      Action("Resume Game", "F1", Tone::kGreen),
      Action("Quit to Desktop", "Quit", Tone::kRed),
  };
}

void ResetEverything() {
  ResetAllSettings();
  RefreshOverlayLists();
  // The display is applied at once through the host, not through ApplyDisplayWithConfirmation as
  // on the display page.
  overlayHost().applyDisplay();
}

void AdjustHud(const Settings& s, int32_t item, int32_t d, bool confirm) {
  constexpr const char* kFlagKeys[] = {"showNetStats", "netShowPing", "netShowDelay",
                                       "netShowTransport", "netShowSync"};
  const bool flags[] = {s.showNetStats, s.netShowPing, s.netShowDelay, s.netShowTransport,
                        s.netShowSync};
  // Rows 0-4 are the five show/hide flags, in the order of kFlagKeys and flags.
  if (item < 5) return Flip(kFlagKeys[item], flags[item]);
  switch (item) {
    case 5:
      return void(ChangeSetting("netHudCorner", Wrap(s.netHudCorner + d, 4)));
    case 6:
      // Size and background step by 25 and 15 points in the chosen direction.
      return void(ChangeSetting("netHudScale", s.netHudScale + kHudScaleStep * d));
    case 7:
      return void(ChangeSetting("netHudOpacity", s.netHudOpacity + kHudOpacityStep * d));
    case 8:
      return Flip("showFps", s.showFps);
    case 9:
      return Flip("showFrameGraph", s.showFrameGraph);
    case 11:
      return Flip("launchDirectly", s.launchDirectly);
    default:
      break;
  }
  // Rows 12-14 act only on a confirm. A row with no case above, such as 10, also ends up here and
  // does nothing.
  if (!confirm) return;
  if (item == 12) ResetEverything();
  // Resuming waits for the keys to be let go: the Enter that chose it is P1 Start in the game.
  if (item == 13) CloseOverlay(true);
  if (item == 14) overlayHost().requestQuit();
}

std::vector<MenuItem> PausedItems() {
  return {
      Action("RESUME", "Continue", Tone::kGold),
      Action("SETTINGS", "Display, sound, controls", Tone::kGold),
      Action("ONLINE MULTIPLAYER", "Rooms", Tone::kGold),
      Action("QUIT TO DESKTOP", "Exit", Tone::kRed),
  };
}

void AdjustPaused(int32_t item, bool confirm) {
  OverlayState& state = overlayState();
  if (!confirm) return;
  switch (item) {
    case 0:
      CloseOverlay(true);
      break;
    case 1:
      // Settings opens the first options page and leaves onlineFlow as it is.
      state.page = kPageGraphics;
      state.item = 0;
      break;
    case 2:
      // Entering online marks the online flow, which hides the tab bar on the online page and
      // titles it MULTIPLAYER. A player already in a room goes to the online page; anyone else
      // gets the room list, which is refreshed.
      state.onlineFlow = true;
      state.item = 0;
      state.page = InRoom(CurrentLobbyView()) ? kPageOnline : kPageMultiplayer;
      if (state.page == kPageMultiplayer) RefreshRoomsAsync();
      break;
    case 3:
      overlayHost().requestQuit();
      break;
    default:
      break;
  }
}

}  // namespace

int32_t Wrap(int32_t value, int32_t count) {
  // The second modulo folds the negative remainders of C++ into range: Wrap(-1, 4) = (-1 + 4) % 4
  // = 3, and Wrap(5, 4) = 1. count must be positive.
  return ((value % count) + count) % count;
}

std::string PercentText(float level) {
  // Rounds to the nearest whole percent: 0.4f is about 0.40000001, which times 100 rounds to 40.
  return Format("%d%%", static_cast<int>(std::lround(static_cast<double>(level) * 100)));
}

std::vector<MenuItem> PageItems(int32_t page) {
  const Settings& s = LiveSettings();
  switch (page) {
    case kPageGraphics:
      return GraphicsItems(s);
    case kPageDisplay:
      return DisplayItems(s);
    case kPageAudio:
      return AudioItems(s);
    case kPageControls:
      return ControlItems(s);
    case kPageHud:
      return HudItems(s);
    case kPagePaused:
      return PausedItems();
    default:
      // Every page without a case here, the online and multiplayer pages among them, gets its rows
      // from the online pages.
      return OnlinePageItems(page);
  }
}

std::string PageHint(int32_t page) {
  switch (page) {
    case kPageGraphics:
      return "Original 60.00 Hz physics & combat speed is always preserved.";
    case kPageDisplay:
      return "Display mode changes auto-revert in 15s unless confirmed. Alt+Enter toggles "
             "Fullscreen.";
    case kPageAudio:
      return "Audio levels and output device switch live without restarting.";
    case kPageControls:
      return ControlsHint(LiveSettings());
    case kPageHud:
      return "Choose the details you want. F3 hides or shows the HUD.";
    case kPagePaused:
      return "The offline game is paused. Your settings save automatically.";
    default:
      return OnlinePageHint(page);
  }
}

const char* PageTitle(int32_t page) {
  const OverlayState& state = overlayState();
  // The online page takes the MULTIPLAYER title whenever the online flow runs or the player is in
  // a room; otherwise it counts as an options page.
  bool online = page == kPageMultiplayer ||
                (page == kPageOnline && (state.onlineFlow || InRoom(CurrentLobbyView())));
  if (online) return "MULTIPLAYER";
  return page == kPagePaused ? "PAUSED" : "OPTIONS";
}

void AdjustSettingRow(int32_t page, int32_t item, int32_t direction, bool confirm) {
  // While an online operation runs, only row 0 of the multiplayer page can be activated; every
  // other row on every page is ignored.
  if (OnlineOperationRunning() && !(page == kPageMultiplayer && item == 0)) return;
  // Only the sign of the direction matters, and 0 counts as +1.
  int32_t d = direction < 0 ? -1 : 1;
  const Settings& s = LiveSettings();
  switch (page) {
    case kPageGraphics:
      return AdjustGraphics(s, item, d);
    case kPageDisplay:
      return AdjustDisplay(s, item, d, confirm);
    case kPageAudio:
      return AdjustAudio(s, item, d);
    case kPageControls:
      return AdjustControls(s, item, d, confirm);
    case kPageOnline:
      return HandleOnlineAction(item, d, confirm);
    case kPageHud:
      return AdjustHud(s, item, d, confirm);
    case kPageMultiplayer:
      return ActivateMultiplayerRow(item, confirm);
    case kPagePaused:
      return AdjustPaused(item, confirm);
    default:
      break;
  }
}

}  // namespace ps4::ui
