/*
 * Turns the runtime's arguments into StartupOptions through two tables: value options, whose
 * handler receives the following argument, and flag options, which set a bool member through a
 * member pointer. It also holds the number parsers with automatic base, the process-wide no-prompt
 * switch that SetNoPrompt sets, and ExportOptionVariables, which hands some options to later
 * stages through environment variables.
 */
#include "runtime/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace ps4 {
namespace {

// Read by isNoPrompt and false until SetNoPrompt is called.
bool g_noPrompt = false;

struct ValueOption {
  std::string_view name;
  void (*apply)(StartupOptions& options, const std::string& value);
};

// --max-frames uses ParseUnsigned, so "abc" gives 0, which ExportOptionVariables treats as unset.
const ValueOption kValueOptions[] = {
    {"--user-dir", [](StartupOptions& o, const std::string& v) { o.userDirectory = v; }},
    {"--lobby-url", [](StartupOptions& o, const std::string& v) { o.lobbyUrl = v; }},
    {"--assets", [](StartupOptions& o, const std::string& v) { o.assetsPath = v; }},
    {"--call",
     [](StartupOptions& o, const std::string& v) {
       // A value read as 0 would jump into the image's header.
       std::optional<uint64_t> offset = ParseWholeUnsigned(v);
       // "0x1000" gives 4096, while "12abc", "-1" or " 5" leave callOffset unset and record
       // optionError, which stops the run at start-up.
       if (!offset) {
         o.optionError =
             "--call needs a number (an image offset such as 0x1000), not \"" + v + "\"";
         return;
       }
       o.callOffset = *offset;
       o.hasCallOffset = true;
     }},
    {"--max-frames",
     [](StartupOptions& o, const std::string& v) { o.maxFrames = ParseUnsigned(v); }},
};

struct FlagOption {
  std::string_view name;
  bool StartupOptions::*field;
};

// Any flag given more than once simply sets its member again.
const FlagOption kFlagOptions[] = {
    {"--console", &StartupOptions::console},          {"--no-prompt", &StartupOptions::noPrompt},
    {"--online", &StartupOptions::openOnline},        {"--settings", &StartupOptions::openSettings},
    {"--verify-assets", &StartupOptions::verifyOnly},
};

}  // namespace

uint64_t ParseUnsigned(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  // Base 0 reads "010" as 8, and trailing text is ignored, so "12abc" gives 12.
  unsigned long long value = strtoull(text.c_str(), &end, 0);
  // No digits consumed gives 0.
  return end == text.c_str() ? 0 : value;
}

std::optional<uint64_t> ParseWholeUnsigned(const std::string& text) {
  // strtoull would take leading blanks and a minus sign.
  if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = strtoull(text.c_str(), &end, 0);
  // The end pointer must sit on the terminator, so "4096abc" is rejected instead of read as 4096.
  if (errno == ERANGE || *end != '\0') return std::nullopt;
  return value;
}

uint32_t ParseUnsigned32(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = strtoull(text.c_str(), &end, 0);
  if (end == text.c_str()) return 0;
  // For example "5000000000" gives 4294967295.
  if (errno == ERANGE || value > UINT32_MAX) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

StartupOptions ParseOptions(const std::vector<std::string>& arguments) {
  StartupOptions options;
  bool havePositional = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Skipping empty arguments is what makes argument[0] below readable.
    if (argument.empty()) continue;
    bool matched = false;
    for (const ValueOption& option : kValueOptions) {
      if (argument != option.name) continue;
      matched = true;
      // The next argument is taken even when it starts with "-", so "--assets --console" sets
      // assetsPath to "--console".
      if (i + 1 < arguments.size()) option.apply(options, arguments[++i]);
    }
    for (const FlagOption& option : kFlagOptions) {
      if (argument != option.name) continue;
      matched = true;
      options.*option.field = true;
    }
    // Only the first argument that is neither a known option nor starts with "-" becomes the path;
    // later ones are dropped.
    if (!matched && argument[0] != '-' && !havePositional) {
      options.positionalPath = argument;
      havePositional = true;
    }
  }
  return options;
}

void ExportOptionVariables(const StartupOptions& options) {
  // Zero means no limit, so nothing is exported; setenv overwrites any value already in the
  // environment.
  if (options.maxFrames != 0) {
    setenv("QUELMAR_MAX_FRAMES", std::to_string(options.maxFrames).c_str(), 1);
  }
  if (options.openOnline) setenv("QUELMAR_OPEN_ONLINE", "1", 1);
  if (options.openSettings) setenv("QUELMAR_OPEN_SETTINGS", "1", 1);
}

bool isNoPrompt() {
  return g_noPrompt;
}
void SetNoPrompt(bool noPrompt) {
  g_noPrompt = noPrompt;
}

}  // namespace ps4
