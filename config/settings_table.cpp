// The settings table: every stored field with its key, conversion, default and accepted range.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <unordered_map>

#include "config/settings.h"

namespace ps4 {
namespace {

using enum SettingType;

// Each row's value is an index into its label list, so each list has the row's maximum plus one
// labels, e.g. three display modes for the range 0 to 2.
constexpr const char* kDisplayModes[] = {"Windowed", "Borderless Windowed", "Exclusive Fullscreen"};
constexpr const char* kAspectModes[] = {"Preserve 16:9 (Letterbox)", "Integer Pixel Scale"};
constexpr const char* kQualityPresets[] = {"Low", "Medium", "High", "Ultra", "Custom"};
constexpr const char* kTextureFilters[] = {"Pixel Point (Original)", "Sharp Bilinear (Pixel AA)",
                                           "Bilinear Smooth", "Anisotropic"};
constexpr const char* kVsyncModes[] = {"Off (Lowest Latency)", "On", "Adaptive"};
constexpr const char* kHudCorners[] = {"Top left", "Top right", "Bottom left", "Bottom right"};

// The general row builder that the other helpers wrap; numeric rows carry an empty text default,
// no choices and a false qualityItem unless given.
constexpr SettingRow Number(const char* key, SettingType type, SettingField field,
                            double defaultValue, double minimum, double maximum,
                            std::span<const char* const> choices = {}, bool qualityItem = false) {
  return {key, type, field, defaultValue, "", minimum, maximum, choices, qualityItem};
}

// A flag keeps its default as 1.0 or 0.0 with range 0 to 1, so the numeric path that stores every
// other number stores flags too.
constexpr SettingRow Flag(const char* key, bool Settings::*field, bool defaultValue,
                          bool qualityItem = false) {
  return {key, kBool, field, defaultValue ? 1.0 : 0.0, "", 0, 1, {}, qualityItem};
}

// A text row uses only its text default; its numeric default and range stay zero because
// StoreSettingNumber refuses kText rows.
constexpr SettingRow Text(const char* key, std::string Settings::*field, const char* defaultValue) {
  return {key, kText, field, 0, defaultValue, 0, 0, {}, false};
}

// Key bindings are signed rows limited to 0 through 255, so a larger code read from the file is
// clamped to 255.
constexpr SettingRow Key(const char* key, uint32_t Settings::*field, uint32_t virtualKey) {
  return Number(key, kSigned, field, virtualKey, 0, 255);
}

// Row order is the key order of the written file; the reader expects each key to follow the one
// before it and falls back to a hash look-up when it doesn't.
const SettingRow kTable[] = {
    Text("assetPath", &Settings::assetPath, ""),
    Number("displayMode", kSigned, &Settings::displayMode, 0, 0, 2, kDisplayModes),
    Number("displayWidth", kUnsigned, &Settings::displayWidth, 1920, 640, 7680),
    Number("displayHeight", kUnsigned, &Settings::displayHeight, 1080, 360, 4320),
    Number("monitorIndex", kSigned, &Settings::monitorIndex, 0, 0, 15),
    Number("aspectMode", kSigned, &Settings::aspectMode, 0, 0, 1, kAspectModes),
    Number("qualityPreset", kSigned, &Settings::qualityPreset, 2, 0, 4, kQualityPresets),
    Number("renderScale", kFloat, &Settings::renderScale, 1.0, 0.5, 2.0, {}, true),
    Number("textureFilter", kSigned, &Settings::textureFilter, 0, 0, 3, kTextureFilters, true),
    Number("anisotropy", kSigned, &Settings::anisotropy, 1, 1, 16, {}, true),
    Flag("postScanlines", &Settings::postScanlines, false, true),
    Flag("showRoomTransitions", &Settings::showRoomTransitions, false),
    Flag("showScreenFlashes", &Settings::showScreenFlashes, false),
    Number("vsync", kSigned, &Settings::vsync, 1, 0, 2, kVsyncModes),
    Number("swapBuffers", kSigned, &Settings::swapBuffers, 2, 2, 3),
    Number("presentationFpsLimit", kSigned, &Settings::presentationFpsLimit, 60, 0, 1000),
    Number("masterVolume", kFloat, &Settings::masterVolume, 1.0, 0.0, 1.0),
    Number("musicVolume", kFloat, &Settings::musicVolume, 0.85, 0.0, 1.0),
    Number("sfxVolume", kFloat, &Settings::sfxVolume, 1.0, 0.0, 1.0),
    Flag("mute", &Settings::mute, false),
    Number("audioDeviceId", kSigned, &Settings::audioDeviceId, -1, -1, 64),
    Key("p1_up", &Settings::p1_up, 87),                // W
    Key("p1_down", &Settings::p1_down, 83),            // S
    Key("p1_left", &Settings::p1_left, 65),            // A
    Key("p1_right", &Settings::p1_right, 68),          // D
    Key("p1_jump", &Settings::p1_jump, 32),            // Space
    Key("p1_attack", &Settings::p1_attack, 70),        // F
    Key("p1_back", &Settings::p1_back, 27),            // Esc
    Key("p1_start", &Settings::p1_start, 13),          // Enter
    Key("p1_altUp", &Settings::p1_altUp, 38),          // Up arrow
    Key("p1_altDown", &Settings::p1_altDown, 40),      // Down arrow
    Key("p1_altLeft", &Settings::p1_altLeft, 37),      // Left arrow
    Key("p1_altRight", &Settings::p1_altRight, 39),    // Right arrow
    Key("p1_altJump", &Settings::p1_altJump, 90),      // Z
    Key("p1_altAttack", &Settings::p1_altAttack, 88),  // X
    Key("p2_up", &Settings::p2_up, 73),                // I
    Key("p2_down", &Settings::p2_down, 75),            // K
    Key("p2_left", &Settings::p2_left, 74),            // J
    Key("p2_right", &Settings::p2_right, 76),          // L
    Key("p2_jump", &Settings::p2_jump, 79),            // O
    Key("p2_attack", &Settings::p2_attack, 85),        // U
    Key("p2_back", &Settings::p2_back, 8),             // Backspace
    Key("p2_start", &Settings::p2_start, 161),         // right Shift
    Key("p2_altJump", &Settings::p2_altJump, 163),     // right Ctrl
    Number("p1Controller", kSigned, &Settings::p1Controller, 0, -1, 3),
    Number("p2Controller", kSigned, &Settings::p2Controller, 1, -1, 3),
    Flag("vibration", &Settings::vibration, true),
    Text("playerName", &Settings::playerName, "Fencer"),
    Text("region", &Settings::region, "us-east"),
    // No lobby server of ours is public yet; a name that can never resolve keeps players' data
    // from reaching whoever might register a real-looking domain.
    Text("lobbyServerUrl", &Settings::lobbyServerUrl, "https://lobby.quelmar.invalid"),
    Number("inputDelayFrames", kSigned, &Settings::inputDelayFrames, 2, 1, 12),
    Flag("autoInputDelay", &Settings::autoInputDelay, true),
    Flag("launchDirectly", &Settings::launchDirectly, false),
    Flag("showFps", &Settings::showFps, false),
    Flag("showFrameGraph", &Settings::showFrameGraph, false),
    Flag("showNetStats", &Settings::showNetStats, false),
    Flag("netShowPing", &Settings::netShowPing, true),
    Flag("netShowDelay", &Settings::netShowDelay, false),
    Flag("netShowTransport", &Settings::netShowTransport, false),
    Flag("netShowSync", &Settings::netShowSync, false),
    Number("netHudCorner", kSigned, &Settings::netHudCorner, 1, 0, 3, kHudCorners),
    Number("netHudScale", kSigned, &Settings::netHudScale, 100, 75, 150),
    Number("netHudOpacity", kSigned, &Settings::netHudOpacity, 45, 0, 90),
};
// The reader's per-row arrays are sized by kSettingRowCount, so a row added without updating that
// count fails here at compile time.
static_assert(std::size(kTable) == kSettingRowCount);

struct QualityPreset {
  float renderScale;
  int32_t textureFilter;
  int32_t anisotropy;
  int32_t swapBuffers;
  bool postScanlines;
};

// Indexed by preset number in the order of kQualityPresets; Custom has no row because it keeps the
// current values.
constexpr QualityPreset kQualityPresetFields[] = {
    {0.5f, 0, 1, 2, false},   // Low
    {1.0f, 0, 1, 2, false},   // Medium
    {1.0f, 0, 4, 2, false},   // High
    {2.0f, 1, 16, 2, false},  // Ultra
};

}  // namespace

std::span<const SettingRow> SettingsTable() {
  return kTable;
}

const SettingRow* FindSettingRow(std::string_view key) {
  // Built on the first call only; the keys view the table's literal strings, so they never dangle,
  // and for a repeated key emplace keeps the first row.
  static const std::unordered_map<std::string_view, const SettingRow*> rows = [] {
    std::unordered_map<std::string_view, const SettingRow*> byKey;
    for (const SettingRow& row : kTable) byKey.emplace(row.key, &row);
    return byKey;
  }();
  auto found = rows.find(key);
  return found == rows.end() ? nullptr : found->second;
}

// Built once: the reader starts from the defaults on every fuzzing input.
const Settings& DefaultSettings() {
  static const Settings defaults = [] {
    Settings record;
    for (const SettingRow& row : kTable) {
      // The variant holds a member pointer of the field's own type: string members get the text
      // default, and every other member gets the numeric default converted, e.g. 0.85 for
      // musicVolume.
      std::visit(
          [&](auto member) {
            using Value = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<Value, std::string>) {
              record.*member = row.defaultText;
            } else {
              record.*member = static_cast<Value>(row.defaultNumber);
            }
          },
          row.field);
    }
    return record;
  }();
  return defaults;
}

bool StoreSettingNumber(Settings& record, const SettingRow& row, double value) {
  // NaN is refused because std::clamp would return it unchanged; infinities are clamped like any
  // other value.
  if (row.type == kText || std::isnan(value)) return false;
  // Flags become 1 for any nonzero value; other numbers are clamped to the row's range, so
  // renderScale 3.7 becomes 2.0 and anisotropy 0 becomes 1.
  double clamped =
      row.type == kBool ? (value != 0 ? 1 : 0) : std::clamp(value, row.minimum, row.maximum);
  std::visit(
      [&](auto member) {
        using Value = std::remove_reference_t<decltype(record.*member)>;
        // Integer members take the clamped value truncated toward zero, so 1.7 becomes 1; the
        // string check lets the lambda compile for every alternative.
        if constexpr (!std::is_same_v<Value, std::string>)
          record.*member = static_cast<Value>(clamped);
      },
      row.field);
  return true;
}

bool ApplyQualityPreset(Settings& record, int32_t preset) {
  // A value out of range is refused and leaves the record untouched.
  if (preset < 0 || preset > kQualityPresetCustom) return false;
  record.qualityPreset = preset;
  // Custom only records the choice and keeps the current per-item values.
  if (preset == kQualityPresetCustom) return true;
  // Preset 2, for example, sets render scale 1.0, filter 0, anisotropy 4, two swap buffers and no
  // scanlines.
  const QualityPreset& fields = kQualityPresetFields[preset];
  record.renderScale = fields.renderScale;
  record.textureFilter = fields.textureFilter;
  record.anisotropy = fields.anisotropy;
  record.swapBuffers = fields.swapBuffers;
  record.postScanlines = fields.postScanlines;
  return true;
}

}  // namespace ps4
