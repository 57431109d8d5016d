/*
 * Host answers to the guest's C string, memory and time calls. Each handler reads its arguments
 * from the GuestCall and checks the guest pointers it will touch with GuestStringLength or
 * isGuestRangeReadable. It then calls the host routine on the same memory and returns pointers as
 * plain 64-bit addresses. Unreadable strings count as empty when they are sources and as null for
 * searches and comparisons, and most failures return 0 or the destination. ClibSlotBindings joins
 * this file's slot table with the other families' tables once, on first use.
 */
#include "guest/clib.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "guest/clib_internal.h"
#include "guest/memory.h"
#include "guest/threads.h"
#include "runtime/log.h"

namespace ps4 {

// Used for sources: an unreadable source copies or appends just the terminator.
const char* GuestTextOrEmpty(const char* text) {
  size_t length = 0;
  return GuestStringLength(text, &length) ? text : "";
}

bool ReadGuestU64(uint64_t address, uint64_t* value) {
  const void* word = reinterpret_cast<const void*>(address);
  if (!isGuestRangeReadable(word, sizeof *value)) return false;
  memcpy(value, word, sizeof *value);
  return true;
}

// Returns the index of the first non-digit. With no digits, value is 0 and at comes back
// unchanged. Example: "12x" from index 0 sets 12 and returns 2.
size_t ReadDecimal(std::string_view format, size_t at, size_t* value) {
  *value = 0;
  for (; at < format.size() && format[at] >= '0' && format[at] <= '9'; ++at) {
    // Saturates: a run of digits too long for the type means "as large as there is".
    size_t digit = static_cast<size_t>(format[at] - '0');
    *value = *value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : *value * 10 + digit;
  }
  return at;
}

namespace {

// Strings the C library reads null-safe; unreadable ones count as null.
const char* ReadableOrNull(const char* text) {
  size_t length = 0;
  return GuestStringLength(text, &length) ? text : nullptr;
}

uint64_t Address(const void* pointer) {
  return reinterpret_cast<uint64_t>(pointer);
}

uint64_t Strchr(const GuestCall& call) {
  const char* text = ReadableOrNull(ArgPtr<const char>(call, 1));
  if (text == nullptr) return 0;
  // strchr converts the int to char, so searching for 0 returns the terminator's address.
  return Address(strchr(text, ArgS32(call, 2)));
}

uint64_t Strrchr(const GuestCall& call) {
  const char* text = ReadableOrNull(ArgPtr<const char>(call, 1));
  if (text == nullptr) return 0;
  return Address(strrchr(text, ArgS32(call, 2)));
}

uint64_t Strstr(const GuestCall& call) {
  const char* text = ReadableOrNull(ArgPtr<const char>(call, 1));
  const char* needle = ReadableOrNull(ArgPtr<const char>(call, 2));
  if (text == nullptr || needle == nullptr) return 0;
  return Address(strstr(text, needle));
}

// The shared null ordering of the compare family: same pointer equal, null sorts first.
template <typename Compare>
uint64_t CompareNullSafe(const GuestCall& call, Compare compare) {
  const char* first = ArgPtr<const char>(call, 1);
  const char* second = ArgPtr<const char>(call, 2);
  // Identical pointers compare equal before any readability check, even when unreadable.
  if (first == second) return 0;
  first = ReadableOrNull(first);
  second = ReadableOrNull(second);
  // Results are zero-extended from 32 bits, so -1 arrives as 0xFFFFFFFF and reads as negative in a
  // 32-bit int. Two distinct unreadable strings give -1.
  if (first == nullptr) return static_cast<uint32_t>(-1);
  if (second == nullptr) return 1;
  return static_cast<uint32_t>(compare(first, second));
}

uint64_t Strcasecmp(const GuestCall& call) {
  return CompareNullSafe(call, strcasecmp);
}
uint64_t Strcmp(const GuestCall& call) {
  return CompareNullSafe(call, strcmp);
}
uint64_t Strncmp(const GuestCall& call) {
  // The count is the low 32 bits of argument 3.
  uint32_t count = ArgU32(call, 3);
  return CompareNullSafe(call,
                         [count](const char* a, const char* b) { return strncmp(a, b, count); });
}

uint64_t Memcmp(const GuestCall& call) {
  const void* first = ArgPtr<const void>(call, 1);
  const void* second = ArgPtr<const void>(call, 2);
  uint64_t count = ArgU64(call, 3);
  if (first == nullptr && second == nullptr) return 0;
  // A single null pointer, or an unreadable range, compares as less.
  if (first == nullptr || second == nullptr) return static_cast<uint32_t>(-1);
  if (!isGuestRangeReadable(first, count) || !isGuestRangeReadable(second, count)) {
    return static_cast<uint32_t>(-1);
  }
  return static_cast<uint32_t>(memcmp(first, second, count));
}

uint64_t Strlen(const GuestCall& call) {
  size_t length = 0;
  // An unreadable string reports length 0.
  return GuestStringLength(ArgPtr<const char>(call, 1), &length) ? length : 0;
}

uint64_t Strcpy(const GuestCall& call) {
  char* destination = ArgPtr<char>(call, 1);
  if (destination == nullptr) return 0;
  const char* source = GuestTextOrEmpty(ArgPtr<const char>(call, 2));
  size_t length = strlen(source);
  // On failure this returns 0 rather than the destination. memmove keeps overlapping source and
  // destination intact.
  if (!isGuestRangeReadable(destination, length + 1)) return 0;
  memmove(destination, source, length + 1);
  return Address(destination);
}

uint64_t Strncpy(const GuestCall& call) {
  char* destination = ArgPtr<char>(call, 1);
  if (destination == nullptr) return 0;
  uint32_t count = ArgU32(call, 3);
  if (!isGuestRangeReadable(destination, count)) return 0;
  // strncpy reads the source only up to count and pads the rest of count with null bytes.
  return Address(strncpy(destination, GuestTextOrEmpty(ArgPtr<const char>(call, 2)), count));
}

uint64_t Strcat(const GuestCall& call) {
  char* destination = ArgPtr<char>(call, 1);
  size_t existing = 0;
  // The destination must already be a readable string. The source is written at its terminator.
  if (!GuestStringLength(destination, &existing)) return 0;
  const char* source = GuestTextOrEmpty(ArgPtr<const char>(call, 2));
  size_t length = strlen(source);
  if (!isGuestRangeReadable(destination + existing, length + 1)) return 0;
  memmove(destination + existing, source, length + 1);
  return Address(destination);
}

// The title's memcpy calls are answered as memmove: overlapping copies must not corrupt.
uint64_t Memmove(const GuestCall& call) {
  void* destination = ArgPtr<void>(call, 1);
  const void* source = ArgPtr<const void>(call, 2);
  uint64_t count = ArgU64(call, 3);
  if (!isGuestRangeReadable(destination, count) || !isGuestRangeReadable(source, count)) {
    // An unreadable range copies nothing but still returns the destination.
    return Address(destination);
  }
  if (count > 0) memmove(destination, source, count);
  return Address(destination);
}

uint64_t Memset(const GuestCall& call) {
  void* destination = ArgPtr<void>(call, 1);
  uint64_t count = ArgU64(call, 3);
  if (count > 0 && isGuestRangeReadable(destination, count)) {
    // Only the low byte of the fill argument is used.
    memset(destination, ArgU32(call, 2) & 0xFF, count);
  }
  return Address(destination);
}

uint64_t Htons(const GuestCall& call) {
  uint16_t value = static_cast<uint16_t>(ArgU64(call, 1));
  // Swaps the two bytes, so 0x1234 becomes 0x3412.
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

// Gettimeofday adds this to the guest clock to form the wall time.
constexpr uint64_t kWallClockEpochMicros = 1'700'000'000'000'000;

uint64_t Gettimeofday(const GuestCall& call) {
  uint64_t address = ArgU64(call, 1);
  if (!isGuestRangeReadable(reinterpret_cast<const void*>(address), 16)) return 0;
  uint64_t now = guestClockMicros() + kWallClockEpochMicros;
  auto* timeval = reinterpret_cast<uint64_t*>(address);
  // The timeval is two 64-bit words. A time of 3,500,000 stores 3 seconds and 500,000
  // microseconds. An unreadable address writes nothing and still returns 0.
  StoreGuestValue(timeval, now / 1'000'000);
  StoreGuestValue(timeval + 1, now % 1'000'000);
  return 0;
}

uint64_t GetProcessTime(const GuestCall&) {
  return guestClockMicros();
}

[[noreturn]] uint64_t StackCheckFail(const GuestCall&) {
  // Both the console and stdout are flushed, so the message is out before abort ends the process.
  consolePrint("\n[stack_chk_fail] guard corrupted\n");
  consoleFlush();
  fflush(stdout);
  abort();
}

constexpr SlotBinding kStringBindings[] = {
    {1, Strchr},        {138, Strrchr},        {155, Strstr},       {2, Strcasecmp}, {68, Strcmp},
    {157, Strncmp},     {102, Memcmp},         {4, Strlen},         {5, Strcpy},     {6, Strncpy},
    {12, Strcat},       {10, Memmove},         {11, Memmove},       {15, Memset},    {59, Htons},
    {89, Gettimeofday}, {409, GetProcessTime}, {9, StackCheckFail},
};

std::vector<SlotBinding> MergeBindings() {
  std::vector<SlotBinding> merged(std::begin(kStringBindings), std::end(kStringBindings));
  // These tables are appended in this fixed order after the string table.
  for (auto part : {ClibFormatSlotBindings(), ClibScanSlotBindings(), ClibMathSlotBindings(),
                    ClibRandomSlotBindings(), ClibSortSlotBindings(), ClibPngSlotBindings()}) {
    merged.insert(merged.end(), part.begin(), part.end());
  }
  return merged;
}

}  // namespace

std::span<const SlotBinding> ClibSlotBindings() {
  // Built once on the first call, since C++ makes static initialisation thread-safe. The span
  // refers to it for the rest of the program.
  static const std::vector<SlotBinding> bindings = MergeBindings();
  return bindings;
}

}  // namespace ps4
