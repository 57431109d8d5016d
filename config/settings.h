// The one live settings record, mirrored in "config/settings.json" under the user directory.
//
// Every user choice is a field of `Settings`; the table `SettingsTable()` names each stored field
// with its key, conversion, default and accepted range, and drives loading, clamping, writing and
// the overlay's rows. Numeric and boolean fields are single aligned words that other threads may
// read at any time. The string fields are only replaced under the settings lock: other threads
// take copies through `SettingsLobbyUrl()` and its siblings, never read the live strings directly.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace ps4 {

// Fields in file order. Key bindings are Windows virtual-key codes, 0 meaning unbound. Player
// 2's alternates other than jump have no key in the file and stay unbound.
struct Settings {
  std::string assetPath;
  int32_t displayMode = 0;
  uint32_t displayWidth = 0;
  uint32_t displayHeight = 0;
  int32_t monitorIndex = 0;
  int32_t aspectMode = 0;
  int32_t qualityPreset = 0;
  float renderScale = 0;
  int32_t textureFilter = 0;
  int32_t anisotropy = 0;
  bool postScanlines = false;
  bool showRoomTransitions = false;
  bool showScreenFlashes = false;
  int32_t vsync = 0;
  int32_t swapBuffers = 0;
  int32_t presentationFpsLimit = 0;
  float masterVolume = 0;
  float musicVolume = 0;
  float sfxVolume = 0;
  bool mute = false;
  int32_t audioDeviceId = 0;
  uint32_t p1_up = 0, p1_down = 0, p1_left = 0, p1_right = 0;
  uint32_t p1_jump = 0, p1_attack = 0, p1_back = 0, p1_start = 0;
  uint32_t p1_altUp = 0, p1_altDown = 0, p1_altLeft = 0, p1_altRight = 0;
  uint32_t p1_altJump = 0, p1_altAttack = 0;
  uint32_t p2_up = 0, p2_down = 0, p2_left = 0, p2_right = 0;
  uint32_t p2_jump = 0, p2_attack = 0, p2_back = 0, p2_start = 0;
  uint32_t p2_altUp = 0, p2_altDown = 0, p2_altLeft = 0, p2_altRight = 0;
  uint32_t p2_altJump = 0, p2_altAttack = 0;
  int32_t p1Controller = 0;
  int32_t p2Controller = 0;
  bool vibration = false;
  std::string playerName;
  std::string region;
  std::string lobbyServerUrl;
  int32_t inputDelayFrames = 0;
  bool autoInputDelay = false;
  bool launchDirectly = false;
  bool showFps = false;
  bool showFrameGraph = false;
  bool showNetStats = false;
  bool netShowPing = false;
  bool netShowDelay = false;
  bool netShowTransport = false;
  bool netShowSync = false;
  int32_t netHudCorner = 0;
  int32_t netHudScale = 0;
  int32_t netHudOpacity = 0;

  bool operator==(const Settings&) const = default;
};

// A player's fourteen bindings: Up, Down, Left, Right, Jump, Attack, Back, Start, then the
// alternates Up, Down, Left, Right, Jump, Attack.
using PlayerBindingFields = std::array<uint32_t Settings::*, 14>;
inline constexpr std::array<PlayerBindingFields, 2> kBindingFields = {{
    {&Settings::p1_up, &Settings::p1_down, &Settings::p1_left, &Settings::p1_right,
     &Settings::p1_jump, &Settings::p1_attack, &Settings::p1_back, &Settings::p1_start,
     &Settings::p1_altUp, &Settings::p1_altDown, &Settings::p1_altLeft, &Settings::p1_altRight,
     &Settings::p1_altJump, &Settings::p1_altAttack},
    {&Settings::p2_up, &Settings::p2_down, &Settings::p2_left, &Settings::p2_right,
     &Settings::p2_jump, &Settings::p2_attack, &Settings::p2_back, &Settings::p2_start,
     &Settings::p2_altUp, &Settings::p2_altDown, &Settings::p2_altLeft, &Settings::p2_altRight,
     &Settings::p2_altJump, &Settings::p2_altAttack},
}};

inline constexpr int32_t kQualityPresetCustom = 4;

// How a value is read from the file: bindings are stored unsigned but read with the signed
// conversion, so that only the two display sizes wrap a leading minus.
enum class SettingType : uint8_t { kBool, kSigned, kUnsigned, kFloat, kText };

using SettingField = std::variant<bool Settings::*, int32_t Settings::*, uint32_t Settings::*,
                                  float Settings::*, std::string Settings::*>;

struct SettingRow {
  std::string_view key;
  SettingType type;
  SettingField field;
  double defaultNumber;     // booleans as 0 or 1; unused for text
  const char* defaultText;  // text rows only
  double minimum;           // numeric rows only
  double maximum;
  std::span<const char* const> choices;  // names of the values minimum.. of enumerated rows
  bool qualityItem;                      // a hand change turns the quality preset to Custom
};

// Every stored field in file order; the count is fixed so that a reader's per-row scratch
// needs no allocation.
inline constexpr size_t kSettingRowCount = 63;
std::span<const SettingRow> SettingsTable();
const SettingRow* FindSettingRow(std::string_view key);

// Stores a number into a numeric or boolean row's field (non-zero is true), clamped to the row's
// range. False, and no change, for a text row or NaN.
bool StoreSettingNumber(Settings& record, const SettingRow& row, double value);

const Settings& DefaultSettings();
// The live record (process lifetime), holding the defaults until the first load.
Settings& LiveSettings();

// The file text of a record, byte for byte, and the tolerant reader of such text. The reader
// starts from the defaults; unknown keys are ignored, missing or malformed values keep their
// default and numbers are clamped to their row's range.
std::string FormatSettingsFile(const Settings& record);
// The same into `text`, whose storage is reused (a caller writing many files allocates once).
void FormatSettingsFile(const Settings& record, std::string& text);
Settings ParseSettingsText(std::string_view text);
// The same into `record`, whose text storage is reused (a caller reading many files allocates
// only for texts longer than any before).
void ParseSettingsText(std::string_view text, Settings& record);
// One value as the file writes it (strings quoted and escaped).
std::string SettingValueText(const Settings& record, const SettingRow& row);

// Load and save with an empty path use the user directory's "config/settings.json".
// Load always leaves the record valid; it returns true when the file was read. Save replaces the
// file atomically and returns true when every byte reached it; a failure is logged as WARN.
bool LoadSettings(const std::string& path = "");
bool SaveSettings(const std::string& path = "");

// Start-up: load, and when that fails keep the unreadable file as "settings.json.bak" and write
// the defaults.
void LoadSettingsAtStartup();

// Every field back to its default except `assetPath`, then save.
bool ResetAllSettings();
// Both players' bindings and controller slots back to their defaults, then save.
bool ResetControlSettings();
// Sets `qualityPreset` and the fields the preset fixes (Custom fixes nothing). False, and no
// change, for a preset outside 0..4.
bool ApplyQualityPreset(Settings& record, int32_t preset);
// Full copy taken under the settings lock, so either side may be the live record.
void CopySettings(Settings& destination, const Settings& source);

// A hand edit of one live field (overlay menu, shortcuts, key remap): the value is clamped to
// the row's range (booleans: non-zero is true), a quality item turns the preset to Custom, a
// new `qualityPreset` applies that preset, and the record is saved. False when no row of a
// fitting type has the key.
bool ChangeSetting(std::string_view key, double value);
bool ChangeSettingText(std::string_view key, const std::string& text);

// Copies of the strings that other threads read, taken under the settings lock.
std::string SettingsAssetPath();
std::string SettingsPlayerName();
std::string SettingsRegion();
std::string SettingsLobbyUrl();
// Replace a string for this run without saving (start-up, and the overlay's typing, which saves
// when the entry ends).
void SetSettingsAssetPath(const std::string& folder);
void SetSettingsLobbyUrl(const std::string& url);
void SetSettingsPlayerName(const std::string& name);

}  // namespace ps4
