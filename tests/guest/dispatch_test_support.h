// Small guest routines (real x86-64 code calling through import thunks the way the title does) and
// a capture of standard output, shared by the thunk, dispatcher and fiber tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
// Calls `thunk` with integer arguments 0x1111111111111111 * n (n = 1..8, the last two on the
// stack), floats 1.5, 2.5, 3.5, 4.5 in xmm0-3 and doubles 5.25, 6.25, 7.25, 8.25 in xmm4-7.
uint64_t GuestCallWithArguments(uint64_t thunk);
// The address right after that routine's call instruction.
extern const uint8_t GuestCallWithArgumentsReturn[];
// Calls `thunk` once with doubles a and b in xmm0 and xmm1 and stores what the guest sees of the
// result: out[0] = rax, out[1] = low 8 bytes of xmm0.
void GuestCallReadingResults(uint64_t thunk, uint64_t out[2], double a, double b);
// Calls `thunk` `count` times with rax poisoned before each call; returns the OR of the results.
uint64_t GuestCallRepeatedly(uint64_t thunk, uint64_t count);
}

// A guest entry: entry(block, 0) counts a call, calls block->thunk once, counts the return.
struct GuestEntryBlock {
  uint64_t thunk;
  uint64_t callsMade;
  uint64_t callsReturned;
};
extern "C" uint64_t GuestEntryCallingOnce(GuestEntryBlock* block, uint64_t exitHandler);

// Everything written to standard output between construction and Text().
class CapturedStdout {
 public:
  CapturedStdout() {
    fflush(stdout);
    file_ = tmpfile();
    saved_ = dup(STDOUT_FILENO);
    dup2(fileno(file_), STDOUT_FILENO);
  }
  ~CapturedStdout() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    fclose(file_);
  }
  std::string Text() {
    fflush(stdout);
    std::string text;
    char buffer[4096];
    size_t length;
    fseek(file_, 0, SEEK_SET);
    while ((length = fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, length);
    return text;
  }

 private:
  FILE* file_;
  int saved_;
};

inline size_t CountOccurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}
