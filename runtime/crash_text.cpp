/*
 * Fills a CrashText's fixed array one character at a time through AppendChar, which stops
 * accepting characters once only the terminator's byte is left, so the text holds at most 8191
 * characters and stays NUL-terminated. Numbers are built in a scratch array least significant
 * digit first, then zero-padded and copied out in reverse.
 */
#include "runtime/crash_text.h"

namespace ps4 {
namespace {

void AppendChar(CrashText& text, char c) {
  if (text.length + 1 >= kCrashTextCapacity) return;
  text.bytes[text.length++] = c;
  text.bytes[text.length] = '\0';
}

// Digits of value in base, least significant first, into scratch; returns how many.
size_t Digits(uint64_t value, unsigned base, const char* alphabet, char* scratch) {
  size_t count = 0;
  // The do-while gives zero one digit, "0". The 24 scratch bytes cover the 20 decimal digits of
  // the largest uint64_t.
  do {
    scratch[count++] = alphabet[value % base];
    value /= base;
  } while (value != 0);
  return count;
}

void AppendNumber(CrashText& text, uint64_t value, unsigned base, const char* alphabet,
                  size_t minimumDigits) {
  char scratch[24];
  size_t count = Digits(value, base, alphabet, scratch);
  // For example, AppendHexPadded of 0xABC writes thirteen zeros and then ABC.
  for (size_t pad = count; pad < minimumDigits; ++pad) AppendChar(text, '0');
  while (count > 0) AppendChar(text, scratch[--count]);
}

constexpr const char* kLowerDigits = "0123456789abcdef";
constexpr const char* kUpperDigits = "0123456789ABCDEF";

}  // namespace

void ClearText(CrashText& text) {
  text.length = 0;
  text.bytes[0] = '\0';
}

void AppendText(CrashText& text, std::string_view piece) {
  for (char c : piece) AppendChar(text, c);
}

void AppendHex(CrashText& text, uint64_t value) {
  AppendNumber(text, value, 16, kLowerDigits, 1);
}

void AppendHexPadded(CrashText& text, uint64_t value) {
  AppendNumber(text, value, 16, kUpperDigits, 16);
}

void AppendDecimal(CrashText& text, uint64_t value) {
  AppendNumber(text, value, 10, kLowerDigits, 1);
}

void AppendDecimalPadded(CrashText& text, uint64_t value, size_t digits) {
  AppendNumber(text, value, 10, kLowerDigits, digits);
}

std::string_view TextView(const CrashText& text) {
  return {text.bytes, text.length};
}

}  // namespace ps4
