// Between the diagnostics files; the rest of the runtime uses gpu/diagnostics.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "guest/memory.h"

namespace ps4::diagnostics {

constexpr uint64_t kFnv64Start = 0x14650FB0739D0383ull;
constexpr uint64_t kFnv64Prime = 0x100000001B3ull;

inline const uint8_t* Readable(uint64_t address, uint64_t length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(address);
  return address != 0 && isGuestRangeReadable(bytes, length) ? bytes : nullptr;
}

// The value at address, or fallback when it cannot be read.
template <typename T>
T ReadOr(uint64_t address, T fallback) {
  const uint8_t* bytes = Readable(address, sizeof(T));
  if (bytes == nullptr) return fallback;
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Writes the bytes to a file under work/; skipped when the file cannot be opened.
void WriteWorkFile(const char* path, const void* bytes, uint64_t length);

}  // namespace ps4::diagnostics
