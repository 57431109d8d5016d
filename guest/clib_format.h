// The guest's printf family: a System V va_list cursor over guest memory and the formatter that
// hands one conversion at a time to the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "guest/dispatch.h"

namespace ps4 {

// The guest's va_list exactly as the System V ABI lays it out, so a guest-owned one can be
// used in place.
struct GuestVaList {
  uint32_t gpOffset;          // next integer register in the save area, used while <= 47
  uint32_t fpOffset;          // next vector register in the save area, used while <= 175
  uint64_t overflowArea;      // next stack argument
  uint64_t registerSaveArea;  // a GuestRegisterFrame
};
static_assert(sizeof(GuestVaList) == 24);

// The variadic arguments of a direct call that has this many fixed integer arguments.
GuestVaList VaListOverCall(const GuestCall& call, uint32_t fixedIntegerArguments);

uint64_t NextIntegerArgument(GuestVaList& args);
double NextDoubleArgument(GuestVaList& args);

// Formats into `text`, storing at most `limit` characters; returns how many it stored.
size_t FormatGuestText(std::string& text, size_t limit, const char* format, GuestVaList& args);
// Formats into a host buffer of `capacity` bytes, always terminated when capacity > 0.
size_t formatGuest(char* destination, size_t capacity, const char* format, GuestVaList& args);

}  // namespace ps4
