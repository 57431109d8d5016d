// A fixed-capacity text builder for code that may not allocate or take locks (signal handlers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ps4 {

constexpr size_t kCrashTextCapacity = 8192;

// Appends past the capacity are cut off; the text stays NUL-terminated.
struct CrashText {
  char bytes[kCrashTextCapacity];
  size_t length = 0;
};

void ClearText(CrashText& text);
void AppendText(CrashText& text, std::string_view piece);
// Lower-case hexadecimal without leading zeros ("0" for zero).
void AppendHex(CrashText& text, uint64_t value);
// Upper-case hexadecimal, always 16 digits.
void AppendHexPadded(CrashText& text, uint64_t value);
void AppendDecimal(CrashText& text, uint64_t value);
// Two-digit and three-digit zero-padded decimal, for timestamps.
void AppendDecimalPadded(CrashText& text, uint64_t value, size_t digits);
std::string_view TextView(const CrashText& text);

}  // namespace ps4
