/*
 * Turns virtual-key codes into display names and maps the sixteen binding positions onto Settings
 * fields through a table of member pointers, indexed first by player and then by the position
 * within that player. Labels, field lookup and the conflict search all share this position
 * numbering, so a position's label and its field always correspond.
 */
#include "input/bindings.h"

#include <cstdio>

namespace ps4 {
namespace {

constexpr const char* kPositionLabels[kBindingPositions] = {
    "P1 Up", "P1 Down", "P1 Left", "P1 Right", "P1 Jump", "P1 Attack", "P1 Back", "P1 Start",
    "P2 Up", "P2 Down", "P2 Left", "P2 Right", "P2 Jump", "P2 Attack", "P2 Back", "P2 Start"};

constexpr int32_t kPrimaryBindingsPerPlayer = 8;

// Only called with positions 0 to kBindingPositions - 1.
uint32_t Settings::*BindingField(int32_t position) {
  // Position 13, for example, reads row 1, entry 5, the field labelled "P2 Attack".
  return kBindingFields[position / kPrimaryBindingsPerPlayer][position % kPrimaryBindingsPerPlayer];
}

const char* FixedKeyName(uint32_t virtualKey) {
  switch (virtualKey) {
    case 0:
      return "Unbound";
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 13:
      return "Enter";
    case 16:
    // The generic code and the left-side code share a name, so a binding on either reads "Shift".
    case 160:
      return "Shift";
    case 161:
      return "RShift";
    case 17:
    case 162:
      return "Ctrl";
    case 163:
      return "RCtrl";
    case 18:
      return "Alt";
    case 27:
      return "Esc";
    case 32:
      return "Space";
    case 37:
      return "Left";
    case 38:
      return "Up";
    case 39:
      return "Right";
    case 40:
      return "Down";
    default:
      return nullptr;
  }
}

}  // namespace

const char* keyName(uint32_t virtualKey) {
  if (const char* fixed = FixedKeyName(virtualKey)) return fixed;
  static char names[256][8];
  char* name = names[virtualKey & 0xFF];
  // Codes 48-90 print as their own character (65 as "A"), 112-123 as F1-F12 (112 as "F1"), and any
  // other code as the hex of its low byte (0xBA as "0xBA").
  if (virtualKey >= 48 && virtualKey <= 90) {
    snprintf(name, sizeof names[0], "%c", static_cast<char>(virtualKey));
  } else if (virtualKey >= 112 && virtualKey <= 123) {
    snprintf(name, sizeof names[0], "F%u", virtualKey - 111);
  } else {
    snprintf(name, sizeof names[0], "0x%02X", virtualKey & 0xFF);
  }
  return name;
}

std::string controllerLabel(int32_t index) {
  return index < 0 ? "Disabled" : "Controller " + std::to_string(index + 1);
}

uint32_t* bindingAtPosition(Settings& record, int32_t position) {
  if (position < 0 || position >= kBindingPositions) return nullptr;
  return &(record.*BindingField(position));
}

const char* bindingLabel(int32_t position) {
  return position >= 0 && position < kBindingPositions ? kPositionLabels[position] : nullptr;
}

std::vector<BindingConflict> FindBindingConflicts(const Settings& record) {
  std::vector<BindingConflict> conflicts;
  for (int32_t earlier = 0; earlier < kBindingPositions; ++earlier) {
    uint32_t key = record.*BindingField(earlier);
    // Unbound positions (0) never count as a conflict, however many of them there are.
    if (key == 0) continue;
    for (int32_t later = earlier + 1; later < kBindingPositions; ++later) {
      // Each matching later position adds its own pair, so three positions on one key give three
      // conflicts.
      if (record.*BindingField(later) == key) {
        conflicts.push_back({kPositionLabels[earlier], kPositionLabels[later], key});
      }
    }
  }
  return conflicts;
}

}  // namespace ps4
