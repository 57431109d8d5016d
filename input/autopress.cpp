#include "input/autopress.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "config/user_dir.h"

namespace ps4 {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Unsigned decimal digits at position; saturates like strtoull. False when no digit is there.
bool ReadDecimal(std::string_view text, size_t& position, uint64_t& value) {
  size_t start = position;
  value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; position < text.size() && IsDigit(text[position]); ++position) {
    uint64_t digit = static_cast<uint64_t>(text[position] - '0');
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return position > start;
}

// A mask in C's automatic base, saturated to 32 bits as a 32-bit strtoul would.
bool ReadMask(std::string_view text, size_t& position, uint32_t& mask) {
  if (position >= text.size() || !IsDigit(text[position])) return false;
  std::string rest(text.substr(position));
  char* end = nullptr;
  unsigned long long value = std::strtoull(rest.c_str(), &end, 0);
  position += static_cast<size_t>(end - rest.c_str());
  mask = value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(value);
  return true;
}

// An explicit length replaces the default only when it is a non-zero number; otherwise reading
// goes on at the colon, which then ends the script.
uint64_t ReadLength(std::string_view text, size_t& position) {
  if (position >= text.size() || text[position] != ':') return kDefaultAutopressLength;
  size_t afterColon = position + 1;
  uint64_t length = 0;
  if (!ReadDecimal(text, afterColon, length) || length == 0) return kDefaultAutopressLength;
  position = afterColon;
  return length;
}

std::vector<AutopressEntry> ParseVariable(const char* name) {
  return ParseAutopress(EnvironmentValue(name));
}

}  // namespace

std::vector<AutopressEntry> ParseAutopress(std::string_view text) {
  std::vector<AutopressEntry> entries;
  size_t position = 0;
  while (entries.size() < kMaxAutopressEntries) {
    while (position < text.size() && (text[position] == ' ' || text[position] == ',')) ++position;
    if (position >= text.size()) break;
    AutopressEntry entry{};
    if (!ReadDecimal(text, position, entry.firstFrame)) break;
    if (position >= text.size() || text[position] != ':') break;
    ++position;
    if (!ReadMask(text, position, entry.mask)) break;
    entry.length = ReadLength(text, position);
    entries.push_back(entry);
    if (position < text.size() && text[position] == ',') ++position;
  }
  return entries;
}

uint32_t AutopressMask(std::span<const AutopressEntry> entries, uint64_t frame) {
  uint32_t mask = 0;
  for (const AutopressEntry& entry : entries) {
    // Measured from the first frame, so that a length reaching past 2^64 cannot wrap around.
    if (frame >= entry.firstFrame && frame - entry.firstFrame < entry.length) mask |= entry.mask;
  }
  return mask;
}

uint32_t AutopressButtons(int player, uint64_t frame) {
  // Static locals: built once, whichever guest thread reads a pad first.
  static const std::vector<AutopressEntry> player1 = ParseVariable("QUELMAR_AUTOPRESS");
  static const std::vector<AutopressEntry> player2 = ParseVariable("QUELMAR_AUTOPRESS_P2");
  return AutopressMask(player == 1 ? player1 : player2, frame);
}

}  // namespace ps4
