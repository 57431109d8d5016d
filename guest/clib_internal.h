// Shared by the C-library sources: safe access to guest strings and words, and each topic's
// slot bindings, which clib.cpp merges into the family's one list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "guest/dispatch.h"

namespace ps4 {

// The guest string, or "" when it is null or unreadable: the C library's null-safe reading.
const char* GuestTextOrEmpty(const char* text);
// Reads one 64-bit guest word; false (and nothing read) when it is not readable.
bool ReadGuestU64(uint64_t address, uint64_t* value);
// Reads the decimal digits of a format from `at` into `value` (0 when there are none, SIZE_MAX
// when they overflow); returns the index just past them.
size_t ReadDecimal(std::string_view format, size_t at, size_t* value);

std::span<const SlotBinding> ClibFormatSlotBindings();
std::span<const SlotBinding> ClibScanSlotBindings();
std::span<const SlotBinding> ClibMathSlotBindings();
std::span<const SlotBinding> ClibRandomSlotBindings();
std::span<const SlotBinding> ClibSortSlotBindings();
std::span<const SlotBinding> ClibPngSlotBindings();

}  // namespace ps4
