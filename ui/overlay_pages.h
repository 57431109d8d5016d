// The overlay's rows over the settings table: every options page's items, their activation
// (`AdjustSettingRow`) and the page hints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ps4::ui {

enum class Tone : uint8_t { kTitle, kDim, kGold, kGreen, kRed };

struct MenuItem {
  std::string label;
  std::string value;
  bool action = false;  // only a confirm acts; the value shows unadorned
  Tone tone = Tone::kGold;
};

// The rows of a page as they are shown this frame (pages 4 and 6 through the online pages).
std::vector<MenuItem> PageItems(int32_t page);
std::string PageHint(int32_t page);
// The page's title line.
const char* PageTitle(int32_t page);

// Activates a row: direction -1 or +1 (0 counts as +1), confirm for Enter, A and clicks.
void AdjustSettingRow(int32_t page, int32_t item, int32_t direction, bool confirm);

// value into 0 .. count - 1, stepping past either end onto the other.
int32_t Wrap(int32_t value, int32_t count);

// "%d%%" of a 0..1 level.
std::string PercentText(float level);

}  // namespace ps4::ui
