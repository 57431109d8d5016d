// Calling the memory and threads families' handlers the way the dispatcher does: a register
// frame built in the test, the handler found by its slot number in the family's bindings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "guest/dispatch.h"
#include "guest/loader.h"
#include "guest/title.h"

namespace ps4::testing {

// Return addresses in the title's ordinary code and in its oldest code, wherever the image lies.
inline uint64_t OrdinaryCallSite() {
  return reinterpret_cast<uint64_t>(guestImageBase()) + title::kLegacyCodeLimit + 0x100;
}
inline uint64_t LegacyCallSite() {
  return reinterpret_cast<uint64_t>(guestImageBase()) + title::kLegacyCodeLimit - 0x70000;
}

inline SlotHandler FindHandler(std::span<const SlotBinding> bindings, uint32_t slot) {
  for (const SlotBinding& binding : bindings) {
    if (binding.slot == slot) return binding.handler;
  }
  return nullptr;
}

// Calls the handler bound to slot with up to six integer arguments; 0xDEAD when none is bound,
// which no handler of these families returns.
inline uint64_t CallSlot(std::span<const SlotBinding> bindings, uint32_t slot,
                         std::initializer_list<uint64_t> arguments,
                         uint64_t returnAddress = OrdinaryCallSite()) {
  SlotHandler handler = FindHandler(bindings, slot);
  if (handler == nullptr) return 0xDEAD;
  GuestRegisterFrame frame = {};
  int index = 0;
  for (uint64_t argument : arguments) frame.gpr[index++] = argument;
  uint64_t stack[2] = {};
  return handler(GuestCall{&frame, returnAddress, stack});
}

template <typename T>
uint64_t Address(T* pointer) {
  return reinterpret_cast<uint64_t>(pointer);
}

}  // namespace ps4::testing
