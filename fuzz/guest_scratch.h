// The fuzz targets' stand-in for guest memory: one block mapped once per process and registered
// with the readability test the way a guest thread's stack is, so that the handlers' checks of
// the target's own buffers are answered from what the runtime knows instead of by a probe through
// the kernel for every fresh heap allocation.
//
// Each input lays its pieces out from the start of the block. Everything outside the pieces stays
// poisoned for AddressSanitizer, with a gap between pieces, so a read or write past the end of a
// piece is still reported as it would be on an exactly sized heap allocation.
#pragma once

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "guest/memory.h"

namespace ps4::fuzz {

constexpr size_t kScratchSize = 16 << 20;
constexpr size_t kPieceAlignment = 16;
constexpr size_t kPieceGap = 16;

struct GuestScratch {
  uint8_t* base = nullptr;
  size_t used = 0;  // bytes handed out to the current input, gaps included
};

inline GuestScratch& Scratch() {
  static GuestScratch scratch = [] {
    void* block = mmap(nullptr, kScratchSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) abort();
    ASAN_POISON_MEMORY_REGION(block, kScratchSize);
    return GuestScratch{static_cast<uint8_t*>(block), 0};
  }();
  // The registration is per thread; libFuzzer runs every input on the same one, but a target
  // must not depend on that.
  SetGuestStackRange(scratch.base, kScratchSize);
  return scratch;
}

// Starts a new input: the previous input's pieces become poisoned again.
inline GuestScratch& BeginInput() {
  GuestScratch& scratch = Scratch();
  ASAN_POISON_MEMORY_REGION(scratch.base, scratch.used);
  scratch.used = 0;
  return scratch;
}

// A piece of `size` bytes, or null when the block is full (the input is then skipped).
inline uint8_t* TakePiece(GuestScratch& scratch, size_t size) {
  size_t start = (scratch.used + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment;
  if (size > kScratchSize - kPieceGap || start > kScratchSize - kPieceGap - size) return nullptr;
  scratch.used = start + size + kPieceGap;
  ASAN_UNPOISON_MEMORY_REGION(scratch.base + start, size);
  return scratch.base + start;
}

// A copy of `size` bytes; `terminated` adds a NUL behind them, as a C string needs.
inline uint8_t* CopyPiece(GuestScratch& scratch, const uint8_t* data, size_t size,
                          bool terminated = false) {
  uint8_t* piece = TakePiece(scratch, size + (terminated ? 1 : 0));
  if (piece == nullptr) return nullptr;
  if (size != 0) memcpy(piece, data, size);
  if (terminated) piece[size] = 0;
  return piece;
}

// A value-initialised record in the block.
template <typename T>
T* TakeRecord(GuestScratch& scratch) {
  uint8_t* piece = TakePiece(scratch, sizeof(T));
  return piece == nullptr ? nullptr : new (piece) T{};
}

}  // namespace ps4::fuzz
