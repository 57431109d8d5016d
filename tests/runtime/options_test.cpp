/*
 * Tests command-line parsing, number parsing and the export of options to environment variables.
 * ParseOptions is checked against a table of argument lists whose expected results start from
 * default StartupOptions and change only the fields a case names; both sides are rendered by
 * Describe and compared as strings. The export fixture unsets its three variables before and after
 * each case, since the environment outlives a test.
 */
#include "runtime/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace ps4 {
namespace {

// Every field in one line, so that a failing case shows the whole parse at once.
std::string Describe(const StartupOptions& o) {
  std::ostringstream out;
  // Booleans stream as 0 or 1, so a flag mismatch shows as a single digit.
  out << "user=" << o.userDirectory << " lobby=" << o.lobbyUrl << " assets=" << o.assetsPath
      << " path=" << o.positionalPath << " call=" << o.hasCallOffset << ":" << o.callOffset
      << " error=" << o.optionError << " frames=" << o.maxFrames << " console=" << o.console
      << " noPrompt=" << o.noPrompt << " online=" << o.openOnline << " settings=" << o.openSettings
      << " verify=" << o.verifyOnly;
  return out.str();
}

struct OptionCase {
  const char* name;
  std::vector<std::string> arguments;
  StartupOptions expected;
};

// The captureless lambdas in the table convert to this function pointer; each fills only the
// fields that differ from a default StartupOptions.
StartupOptions With(void (*fill)(StartupOptions&)) {
  StartupOptions options;
  fill(options);
  return options;
}

std::vector<OptionCase> OptionCases() {
  return {
      {"nothing", {}, {}},
      {"value_option_last_is_ignored", {"--user-dir"}, {}},
      {"value_option_takes_next",
       {"--user-dir", "u", "--lobby-url", "http://l", "--assets", "a"},
       With([](StartupOptions& o) {
         // Each value option takes the argument after it; one given last with no value leaves the
         // defaults.
         o.userDirectory = "u";
         o.lobbyUrl = "http://l";
         o.assetsPath = "a";
       })},
      {"value_may_start_with_dash", {"--assets", "--console"}, With([](StartupOptions& o) {
         // "--console" is consumed as the value of --assets, so the console flag stays false.
         o.assetsPath = "--console";
       })},
      {"second_positional_is_ignored", {"game1", "game2"}, With([](StartupOptions& o) {
         o.positionalPath = "game1";
       })},
      {"option_value_is_not_positional", {"--user-dir", "u", "game"}, With([](StartupOptions& o) {
         // "u" is consumed by --user-dir, leaving "game" as the first positional.
         o.userDirectory = "u";
         o.positionalPath = "game";
       })},
      {"unknown_and_empty_are_ignored",
       {"--unknown", "", "-x", "--Console", "game"},
       With([](StartupOptions& o) { o.positionalPath = "game"; })},
      {"flags",
       {"--console", "--no-prompt", "--online", "--settings", "--verify-assets"},
       With([](StartupOptions& o) {
         // Each flag sets one field; matching is case-sensitive, so "--Console" in the case before
         // was ignored.
         o.console = o.noPrompt = o.openOnline = o.openSettings = o.verifyOnly = true;
       })},
      {"numbers_with_automatic_base",
       {"--max-frames", "0x10", "--call", "010"},
       With([](StartupOptions& o) {
         // The base comes from the prefix: "0x10" is hex 16 and "010" is octal 8; --call also sets
         // hasCallOffset.
         o.maxFrames = 16;
         o.callOffset = 8;
         o.hasCallOffset = true;
       })},
      {"unparsable_number_is_zero", {"--max-frames", "many"}, {}},
      {"call_value_must_be_a_whole_number", {"--call", "0x10zz"}, With([](StartupOptions& o) {
         // Unlike --max-frames, where "many" just gives zero, a --call value with trailing
         // characters records an error and leaves hasCallOffset false.
         o.optionError = "--call needs a number (an image offset such as 0x1000), not \"0x10zz\"";
       })},
      {"call_value_must_not_overflow",
       {"--call", "0x10000000000000000"},
       With([](StartupOptions& o) {
         // 0x10000000000000000 is 2^64, one past the largest 64-bit value.
         o.optionError =
             "--call needs a number (an image offset such as 0x1000), not \"0x10000000000000000\"";
       })},
      {"later_value_wins", {"--assets", "a", "--assets", "b"}, With([](StartupOptions& o) {
         o.assetsPath = "b";
       })},
  };
}

class OptionParseTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionParseTest, ParsesAsExpected) {
  EXPECT_EQ(Describe(ParseOptions(GetParam().arguments)), Describe(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Options, OptionParseTest, ::testing::ValuesIn(OptionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParseUnsignedTest, AutomaticBase) {
  // Empty and non-numeric text give 0, and UINT64_MAX parses exactly without overflow.
  const std::pair<const char*, uint64_t> cases[] = {
      {"42", 42}, {"0x10", 16}, {"0X1f", 31}, {"010", 8},
      {"0", 0},   {"", 0},      {"abc", 0},   {"18446744073709551615", UINT64_MAX}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseUnsigned(text), value) << text;
}

// The watchdog's period: 32 bits, larger values held at the maximum rather than cut.
TEST(ParseUnsignedTest, ThirtyTwoBitsSaturate) {
  // Cut to 32 bits, 0x100000001 would become 1 and 4294967296 would become 0; both are held at
  // UINT32_MAX instead.
  const std::pair<const char*, uint32_t> cases[] = {
      {"1500", 1500},
      {"0x10", 16},
      {"4294967295", UINT32_MAX},
      {"0x100000001", UINT32_MAX},
      {"4294967296", UINT32_MAX},
      {"99999999999999999999", UINT32_MAX},
      {"", 0},
      {"soon", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseUnsigned32(text), value) << text;
}

struct ExportCase {
  const char* name;
  std::vector<std::string> arguments;
  // Null means the variable must stay unset; the two fields below follow the same rule.
  const char* maxFrames;  // null: not set
  const char* openOnline;
  const char* openSettings;
};

class OptionExportTest : public ::testing::TestWithParam<ExportCase> {
 protected:
  void SetUp() override { ClearVariables(); }
  void TearDown() override { ClearVariables(); }
  static void ClearVariables() {
    for (const char* name :
         {"QUELMAR_MAX_FRAMES", "QUELMAR_OPEN_ONLINE", "QUELMAR_OPEN_SETTINGS"}) {
      unsetenv(name);
    }
  }
};

void ExpectVariable(const char* name, const char* expected) {
  const char* value = getenv(name);
  if (expected == nullptr) {
    EXPECT_EQ(value, nullptr) << name << "=" << value;
  } else {
    // ASSERT_NE returns only from this helper, so a missing variable skips the string comparison
    // while the test goes on.
    ASSERT_NE(value, nullptr) << name;
    EXPECT_STREQ(value, expected) << name;
  }
}

TEST_P(OptionExportTest, SetsOnlyTheVariablesAsked) {
  ExportOptionVariables(ParseOptions(GetParam().arguments));
  ExpectVariable("QUELMAR_MAX_FRAMES", GetParam().maxFrames);
  ExpectVariable("QUELMAR_OPEN_ONLINE", GetParam().openOnline);
  ExpectVariable("QUELMAR_OPEN_SETTINGS", GetParam().openSettings);
}

// Frames are exported in decimal ("0x10" becomes "16"), zero frames exports nothing, and each flag
// exports "1".
INSTANTIATE_TEST_SUITE_P(
    Options, OptionExportTest,
    ::testing::Values(
        ExportCase{"hex_frames_in_decimal", {"--max-frames", "0x10"}, "16", nullptr, nullptr},
        ExportCase{"zero_frames_set_nothing", {"--max-frames", "0"}, nullptr, nullptr, nullptr},
        ExportCase{"online_and_settings", {"--online", "--settings"}, nullptr, "1", "1"},
        ExportCase{"nothing", {"game"}, nullptr, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ps4
