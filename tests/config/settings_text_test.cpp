// The settings file text: the writer's exact layout and the tolerant reader's conversions.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/settings.h"

namespace ps4 {
namespace {

// Reads the file whole and in binary; a missing file yields empty text, which the reference test
// rejects before comparing.
std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(QUELMAR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Parses the text and returns the key's value formatted as the writer would write it; a key with
// no row is recorded as a failure and yields an empty string.
std::string ValueAfterParsing(const std::string& text, const char* key) {
  const SettingRow* row = FindSettingRow(key);
  EXPECT_NE(row, nullptr) << key;
  return row ? SettingValueText(ParseSettingsText(text), *row) : "";
}

// The formatter must reproduce the reference file byte for byte, layout included.
TEST(SettingsText, DefaultsAreWrittenExactlyAsTheReferenceFile) {
  std::string expected = ReadSourceFile("tests/config/data/settings_defaults.json");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(FormatSettingsFile(DefaultSettings()), expected);
}

// A record whose every stored field differs from its default, so a key the reader misses fails.
Settings EveryFieldChanged() {
  // Text fields get their own key name plus a quote, backslash, tab, control byte and a two-byte
  // UTF-8 character, so each differs from the others and exercises escaping.
  Settings record = DefaultSettings();
  for (const SettingRow& row : SettingsTable()) {
    if (row.type == SettingType::kText) {
      record.*std::get<std::string Settings::*>(row.field) =
          std::string(row.key) + " \"value\" \\ \t\x01 \xC3\xA9";
    } else if (row.type == SettingType::kBool) {
      // Booleans are flipped.
      StoreSettingNumber(record, row, row.defaultNumber == 0 ? 1 : 0);
    } else {
      // Numbers move to their maximum, or to their minimum when the default already is the
      // maximum.
      StoreSettingNumber(record, row, row.defaultNumber == row.maximum ? row.minimum : row.maximum);
    }
  }
  return record;
}

TEST(SettingsText, EveryKeyRoundTrips) {
  Settings record = EveryFieldChanged();
  Settings defaults = DefaultSettings();
  // Confirms every key really differs from its default, so a round trip that fell back on a
  // default would be caught.
  for (const SettingRow& row : SettingsTable()) {
    EXPECT_NE(SettingValueText(record, row), SettingValueText(defaults, row)) << row.key;
  }
  EXPECT_EQ(ParseSettingsText(FormatSettingsFile(record)), record);
}

// Formatting into a buffer that already holds text replaces that text rather than appending to it.
TEST(SettingsText, WritingIntoAUsedBufferReplacesItsText) {
  std::string text;
  FormatSettingsFile(EveryFieldChanged(), text);
  FormatSettingsFile(DefaultSettings(), text);
  EXPECT_EQ(text, FormatSettingsFile(DefaultSettings()));
}

TEST(SettingsText, EmptyObjectGivesEveryDefault) {
  EXPECT_EQ(ParseSettingsText("{}"), DefaultSettings());
}

TEST(SettingsText, UnknownKeysAreIgnoredAndMissingKeysKeepDefaults) {
  Settings expected = DefaultSettings();
  expected.vsync = 0;
  // Unknown keys, numeric or text, are skipped without disturbing the known key between them.
  EXPECT_EQ(ParseSettingsText("{\"bogus\": 5, \"vsync\": 0, \"other\": \"x\"}"), expected);
}

TEST(SettingsText, PlayerTwoAlternatesOtherThanJumpStayOutOfTheFile) {
  std::string text = FormatSettingsFile(DefaultSettings());
  // Player two's jump alternate is written, but the other alternates have no row, are not written
  // and are ignored when read, leaving 0.
  EXPECT_NE(text.find("\"p2_altJump\": 163"), std::string::npos);
  for (const char* hidden :
       {"p2_altUp", "p2_altDown", "p2_altLeft", "p2_altRight", "p2_altAttack"}) {
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    EXPECT_EQ(FindSettingRow(hidden), nullptr) << hidden;
  }
  EXPECT_EQ(ParseSettingsText("{\"p2_altUp\": 50}").p2_altUp, 0u);
}

struct ConversionCase {
  const char* member;  // the text between the braces
  const char* key;
  const char* expected;  // as the writer puts it
};

class SettingsConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(SettingsConversion, ReadsAsExpected) {
  const ConversionCase& c = GetParam();
  // Wraps the member in braces so each case is a whole object.
  EXPECT_EQ(ValueAfterParsing(std::string("{") + c.member + "}", c.key), c.expected) << c.member;
}

// Worked readings: "x8" converts nothing and keeps anisotropy's default 1, while "8x" reads 8;
// displayWidth -1 wraps as unsigned and clamps to 7680, but p1_up -1 clamps to 0; 0.123456789 is
// written as 0.123457; an unterminated string keeps the default name "Fencer"; with a duplicate
// key the first value wins; several cases run their scans past sixteen characters.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsConversion,
    testing::Values(
        // Quoted numbers convert their text.
        ConversionCase{"\"vsync\": \"2\"", "vsync", "2"},
        ConversionCase{"\"renderScale\": \"0.75\"", "renderScale", "0.75"},
        // Booleans: true/false and 1/0 only.
        ConversionCase{"\"mute\": yes", "mute", "false"},
        ConversionCase{"\"mute\": 1", "mute", "true"},
        ConversionCase{"\"mute\": \"1\"", "mute", "true"},
        ConversionCase{"\"mute\": TRUE", "mute", "false"},
        ConversionCase{"\"vibration\": 0", "vibration", "false"},
        ConversionCase{"\"vibration\": false", "vibration", "false"},
        // Leading-part conversion; nothing converted keeps the default.
        ConversionCase{"\"anisotropy\": 8x", "anisotropy", "8"},
        ConversionCase{"\"anisotropy\": x8", "anisotropy", "1"},
        // A number longer than any sensible one still converts whole.
        ConversionCase{"\"anisotropy\": "
                       "00000000000000000000000000000000000000000000000000000000000000000000008",
                       "anisotropy", "8"},
        ConversionCase{"\"renderScale\": 1.5abc", "renderScale", "1.5"},
        ConversionCase{"\"renderScale\": abc", "renderScale", "1"},
        ConversionCase{"\"vsync\":}", "vsync", "1"},
        // Clamping to the accepted range.
        ConversionCase{"\"displayWidth\": 100", "displayWidth", "640"},
        ConversionCase{"\"displayHeight\": 99999", "displayHeight", "4320"},
        ConversionCase{"\"netHudScale\": 500", "netHudScale", "150"},
        ConversionCase{"\"netHudOpacity\": -5", "netHudOpacity", "0"},
        ConversionCase{"\"audioDeviceId\": -7", "audioDeviceId", "-1"},
        ConversionCase{"\"p1Controller\": -1", "p1Controller", "-1"},
        ConversionCase{"\"inputDelayFrames\": 99999999999999999999", "inputDelayFrames", "12"},
        ConversionCase{"\"p1_up\": 300", "p1_up", "255"},
        // Only the display sizes read unsigned: a minus wraps there and clamps to the maximum.
        ConversionCase{"\"displayWidth\": -1", "displayWidth", "7680"},
        ConversionCase{"\"p1_up\": -1", "p1_up", "0"},
        // Floats: out of range clamps, NaN and infinity keep the default, six digits are kept.
        ConversionCase{"\"renderScale\": 9e9", "renderScale", "2"},
        ConversionCase{"\"renderScale\": nan", "renderScale", "1"},
        ConversionCase{"\"renderScale\": inf", "renderScale", "1"},
        ConversionCase{"\"renderScale\": 1e39", "renderScale", "1"},
        ConversionCase{"\"masterVolume\": -0.5", "masterVolume", "0"},
        ConversionCase{"\"musicVolume\": 0.123456789", "musicVolume", "0.123457"},
        // Strings: raw values are taken as read; escapes resolve.
        ConversionCase{"\"playerName\": 42", "playerName", "\"42\""},
        ConversionCase{"\"region\": \"eu\\u002dwest\"", "region", "\"eu-west\""},
        ConversionCase{"\"playerName\": \"a\\/b\\qc\"", "playerName", "\"a/bqc\""},
        ConversionCase{"\"playerName\": \"\\u0001\\u00e9\"", "playerName", "\"\\u0001\xC3\xA9\""},
        ConversionCase{"\"playerName\": \"x\\u12\"", "playerName", "\"xu12\""},
        ConversionCase{"\"playerName\": \"unterminated", "playerName", "\"Fencer\""},
        ConversionCase{"\"playerName\": \"ends in a backslash\\", "playerName", "\"Fencer\""},
        // Layout is free: no space, space before the colon, first duplicate wins.
        ConversionCase{"\"presentationFpsLimit\":0", "presentationFpsLimit", "0"},
        ConversionCase{"\"vsync\" :\n\t2", "vsync", "2"},
        ConversionCase{"\"vsync\": 0, \"vsync\": 2", "vsync", "0"},
        // Scans that run past the first sixteen characters.
        ConversionCase{"\"vsync\": \t \t \t \t \t \t \t \t \t \t2", "vsync", "2"},
        ConversionCase{"\"renderScale\": 1.50000000000000000000x", "renderScale", "1.5"},
        ConversionCase{"\"playerName\": \"0123456789abcdef\\\"quoted\\\\\"", "playerName",
                       "\"0123456789abcdef\\\"quoted\\\\\""},
        ConversionCase{"\"playerName\": \"a name left open past sixteen\n\"vsync\": 2",
                       "playerName", "\"Fencer\""}));

class HostilePlayerName : public testing::TestWithParam<const char*> {};

// Every other field is off its default, so a key read from the wrong place shows.
TEST_P(HostilePlayerName, RoundTripsWithoutTouchingOtherKeys) {
  // Every other field starts off its default, so a name read as some other key would change that
  // key and break the equality.
  Settings record = EveryFieldChanged();
  record.playerName = GetParam();
  EXPECT_EQ(ParseSettingsText(FormatSettingsFile(record)), record);
}

// Names that spell keys, carry JSON fragments, quotes, backslashes, escape-like text, control
// bytes or UTF-8, and names that end exactly at or run past sixteen characters.
INSTANTIATE_TEST_SUITE_P(Names, HostilePlayerName,
                         testing::Values("lobbyServerUrl", "inputDelayFrames", "netHudCorner",
                                         "\",\"lobbyServerUrl\":\"x", "\", \"vsync\": 0, \"x\": \"",
                                         "{\"region\": \"eu\"}", "a\"b\\c", "\\", "\\u0041",
                                         "tab\there\nline\r\x01\x1f",
                                         "\xC3\xBCn\xC3\xAF \xE2\x9C\x93", ":,}] ",
                                         "0123456789abcde\"", "0123456789abcdef\\",
                                         "a long name with a tab\tpast sixteen characters"));

// Values whose text names a key or holds a key-value pair are read only as text; lobbyServerUrl
// and vsync keep their defaults.
TEST(SettingsText, HandWrittenValuesNamingKeysNeverStandInForThem) {
  Settings read = ParseSettingsText(
      "{\"region\": \"lobbyServerUrl\", \"playerName\": \"x\", "
      "\"assetPath\": \"\\\"vsync\\\": 0\"}");
  EXPECT_EQ(read.region, "lobbyServerUrl");
  EXPECT_EQ(read.playerName, "x");
  EXPECT_EQ(read.assetPath, "\"vsync\": 0");
  EXPECT_EQ(read.lobbyServerUrl, DefaultSettings().lobbyServerUrl);
  EXPECT_EQ(read.vsync, 1);
}

// A hand edit that loses a quote costs at most the key on its own line: the keys after it keep
// their values.
TEST(SettingsText, OneBrokenLineLosesOnlyItsOwnKey) {
  // Four ways to break one line: a missing closing quote, a closing quote escaped by a backslash,
  // a missing quote after the key, and a missing opening quote.
  const char* brokenLines[] = {
      "  \"assetPath\": \"/games/QLMR04242,\n",
      "  \"assetPath\": \"/games/QLMR04242\\\n",
      "  \"assetPath: \"/games/QLMR04242\",\n",
      "  \"assetPath\": /games/QLMR04242\",\n",
  };
  for (const char* broken : brokenLines) {
    SCOPED_TRACE(broken);
    // The broken line sits between region and vsync, so keys both before and after it are checked.
    Settings read = ParseSettingsText(std::string("{\n  \"region\": \"eu\",\n") + broken +
                                      "  \"vsync\": 0,\n  \"playerName\": \"Alice\",\n"
                                      "  \"netHudScale\": 125\n}\n");
    EXPECT_EQ(read.region, "eu");
    EXPECT_EQ(read.vsync, 0);
    EXPECT_EQ(read.playerName, "Alice");
    EXPECT_EQ(read.netHudScale, 125);
  }
}

struct PresetCase {
  int32_t preset;
  float renderScale;
  int32_t textureFilter;
  int32_t anisotropy;
};

TEST(SettingsPresets, SetTheirFiveFields) {
  // Each preset's render scale, filter and anisotropy are checked, and every preset also sets
  // swapBuffers to 2 and turns scanlines off from a start of 3 and on.
  for (PresetCase c : {PresetCase{0, 0.5f, 0, 1}, PresetCase{1, 1.0f, 0, 1},
                       PresetCase{2, 1.0f, 0, 4}, PresetCase{3, 2.0f, 1, 16}}) {
    Settings record = DefaultSettings();
    record.swapBuffers = 3;
    record.postScanlines = true;
    ASSERT_TRUE(ApplyQualityPreset(record, c.preset));
    EXPECT_EQ(record.qualityPreset, c.preset);
    EXPECT_EQ(record.renderScale, c.renderScale) << c.preset;
    EXPECT_EQ(record.textureFilter, c.textureFilter) << c.preset;
    EXPECT_EQ(record.anisotropy, c.anisotropy) << c.preset;
    EXPECT_EQ(record.swapBuffers, 2) << c.preset;
    EXPECT_FALSE(record.postScanlines) << c.preset;
  }
}

// Custom only records itself as the preset; 5 and -1 are refused and leave the record exactly as
// it was.
TEST(SettingsPresets, CustomChangesNothingElseAndUnknownPresetsNothingAtAll) {
  Settings record = EveryFieldChanged();
  Settings expected = record;
  expected.qualityPreset = kQualityPresetCustom;
  ASSERT_TRUE(ApplyQualityPreset(record, kQualityPresetCustom));
  EXPECT_EQ(record, expected);
  EXPECT_FALSE(ApplyQualityPreset(record, 5));
  EXPECT_FALSE(ApplyQualityPreset(record, -1));
  EXPECT_EQ(record, expected);
}

}  // namespace
}  // namespace ps4
