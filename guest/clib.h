// The guest's C library: strings, memory, formatting, scanning, math, sort, random and PNG
// decoding.
#pragma once

#include <cstdint>
#include <span>

#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> ClibSlotBindings();

constexpr uint32_t kMainRandomSeed = 0x13579BDF;
// The main guest thread's process-wide random stream.
void SetMainRandomState(uint32_t state);
// The stream's state word itself, for the input exchange hook.
uint32_t* MainRandomStatePointer();

}  // namespace ps4
