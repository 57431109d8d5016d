// The key-binding model shared by sampling, the settings file and the overlay's controls page:
// key names, controller labels, bindings by position and conflicting bindings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/settings.h"

namespace ps4 {

// The display name of a virtual-key code. The text lives in a fixed table of 256 entries, one
// per low byte of the code, and stays valid until a code with the same low byte is named again.
const char* keyName(uint32_t virtualKey);

// "Disabled" for a negative index, else "Controller <index + 1>".
std::string controllerLabel(int32_t index);

// Positions 0-7 are player 1's primary bindings (Up, Down, Left, Right, Jump, Attack, Back,
// Start), 8-15 player 2's; null for any other position.
uint32_t* bindingAtPosition(Settings& record, int32_t position);
const char* bindingLabel(int32_t position);
constexpr int32_t kBindingPositions = 16;

struct BindingConflict {
  std::string first;   // label of the earlier binding
  std::string second;  // label of the later one
  uint32_t virtualKey;
};

// Every pair of primary bindings on the same key, in position order; alternates take no part.
std::vector<BindingConflict> FindBindingConflicts(const Settings& record);

}  // namespace ps4
