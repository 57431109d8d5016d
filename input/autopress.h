// Scripted pad input for unattended runs: per player a list of button masks held over frame
// ranges, read from QUELMAR_AUTOPRESS (player 1) and QUELMAR_AUTOPRESS_P2 (player 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ps4 {

struct AutopressEntry {
  uint64_t firstFrame;
  uint64_t length;  // frames
  uint32_t mask;

  bool operator==(const AutopressEntry&) const = default;
};

constexpr size_t kMaxAutopressEntries = 512;
constexpr uint64_t kDefaultAutopressLength = 6;

// "first:mask[:length]" items separated by commas; the mask takes 0x and leading-0 prefixes.
// Reading stops quietly at the first item it cannot read, keeping the entries before it.
std::vector<AutopressEntry> ParseAutopress(std::string_view text);

// The buttons the entries hold on the frame.
uint32_t AutopressMask(std::span<const AutopressEntry> entries, uint64_t frame);

// The player's (1 or 2) scripted buttons on the frame; both variables are read on the first call.
uint32_t AutopressButtons(int player, uint64_t frame);

}  // namespace ps4
