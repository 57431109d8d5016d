// The slot table: for every import slot of the title, its name in traces and reports and how it
// behaves. Handlers come from the platform families' binding lists, merged once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "guest/dispatch.h"

namespace ps4 {

// Slots from kSlotTableSize upwards are unnamed and answer 0 silently.
constexpr uint32_t kSlotTableSize = 512;

enum class SlotClass : uint8_t {
  kHandler,        // a platform family implements it
  kReturnsZero,    // does nothing and answers 0
  kUnimplemented,  // reported once, answers 0
};

struct SlotInfo {
  uint32_t number;
  const char* name;
  SlotClass kind;
};

// Every named slot, grouped by family.
std::span<const SlotInfo> NamedSlots();

// The binding lists of every platform family that has landed.
std::vector<std::span<const SlotBinding>> FamilySlotBindings();

// The slot's name, or null when it has none.
const char* slotName(uint32_t slot);

// What the dispatcher calls for the slot; null means the unimplemented path (report once, answer
// 0), which is also where a handler-class slot whose family has not bound it yet ends up.
SlotHandler slotHandler(uint32_t slot);

// All kSlotTableSize handlers at once, for the dispatcher's hot path.
const SlotHandler* SlotHandlerTable();

}  // namespace ps4
