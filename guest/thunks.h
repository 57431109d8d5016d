// Import thunks: one small machine-code routine per import slot that saves the guest's argument
// registers into a GuestRegisterFrame on the guest stack and calls the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guest/dispatch.h"

namespace ps4 {

using DispatchFunction = uint64_t (*)(uint32_t slot, GuestRegisterFrame* frame,
                                      uint64_t returnAddress, const uint64_t* stackArgs) noexcept;

constexpr size_t kThunkStride = 160;

// One executable block holding the thunks of slots 0 .. count-1, each kThunkStride bytes apart.
struct ImportThunkBlock {
  uint8_t* base = nullptr;
  size_t count = 0;
};

// Allocates and fills the block; every thunk calls `target`. An empty block when allocation fails.
// The block lives until the process ends.
ImportThunkBlock CreateImportThunks(size_t count, DispatchFunction target);

inline uint64_t ImportThunkAddress(const ImportThunkBlock& block, uint32_t slot) {
  return reinterpret_cast<uint64_t>(block.base + static_cast<size_t>(slot) * kThunkStride);
}

}  // namespace ps4
