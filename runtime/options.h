// The command line of the runtime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ps4 {

struct StartupOptions {
  std::string userDirectory;
  std::string lobbyUrl;
  std::string assetsPath;
  std::string positionalPath;
  uint64_t callOffset = 0;
  bool hasCallOffset = false;
  // Why the command line cannot be run as given (a developer option with a value it cannot use);
  // empty when it can.
  std::string optionError;
  uint64_t maxFrames = 0;
  bool console = false;
  bool noPrompt = false;
  bool openOnline = false;
  bool openSettings = false;
  bool verifyOnly = false;
};

// Arguments without argument 0. Unknown options and empty arguments are ignored, and so is an
// option that needs a value but stands last.
StartupOptions ParseOptions(const std::vector<std::string>& arguments);

// Unsigned 64-bit with automatic base (decimal, "0x" hexadecimal, leading "0" octal); 0 when the
// text does not parse.
uint64_t ParseUnsigned(const std::string& text);
// The same bases, but the whole text must be one unsigned number that fits in 64 bits.
std::optional<uint64_t> ParseWholeUnsigned(const std::string& text);
// Unsigned 32-bit with automatic base: larger values give the maximum, text that does not parse 0.
uint32_t ParseUnsigned32(const std::string& text);

// Hands the options later stages need on as QUELMAR_MAX_FRAMES, QUELMAR_OPEN_ONLINE and
// QUELMAR_OPEN_SETTINGS.
void ExportOptionVariables(const StartupOptions& options);

// The process-wide no-prompt option.
bool isNoPrompt();
void SetNoPrompt(bool noPrompt);

}  // namespace ps4
