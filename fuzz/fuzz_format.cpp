// The guest printf formatter on title-supplied format strings. It must stay inside its capacity
// and always terminate its text.
//
// Input: one byte, the capacity of the output buffer, then the format string.

#include <cstdint>
#include <cstdlib>

#include "fuzz/guest_scratch.h"
#include "guest/clib_format.h"

namespace {

constexpr char kUnwritten = 'Z';

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t capacity = data[0];
  ps4::fuzz::GuestScratch& scratch = ps4::fuzz::BeginInput();
  auto* format = reinterpret_cast<char*>(ps4::fuzz::CopyPiece(scratch, data + 1, size - 1, true));
  auto* frame = ps4::fuzz::TakeRecord<ps4::GuestRegisterFrame>(scratch);
  // Every conversion takes at most one argument word, so a zeroed stack as long as the format
  // covers whatever the format asks for; null pointers print as "(null)".
  auto* stack = reinterpret_cast<uint64_t*>(ps4::fuzz::TakePiece(scratch, size * sizeof(uint64_t)));
  auto* output = reinterpret_cast<char*>(ps4::fuzz::TakePiece(scratch, capacity + 1));
  if (format == nullptr || frame == nullptr || stack == nullptr || output == nullptr) return 0;
  memset(stack, 0, size * sizeof(uint64_t));
  memset(output, kUnwritten, capacity + 1);

  ps4::GuestVaList args = ps4::VaListOverCall(ps4::GuestCall{frame, 0, stack}, 1);
  size_t count = ps4::formatGuest(output, capacity, format, args);
  if (capacity == 0) {
    if (count != 0 || output[0] != kUnwritten) abort();
    return 0;
  }
  if (count >= capacity || output[count] != '\0' || output[capacity] != kUnwritten) abort();
  return 0;
}
