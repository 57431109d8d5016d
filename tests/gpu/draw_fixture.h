// A captured draw built by hand: registers set by name into a flat file that the draw's snapshot
// reads, and guest data placed in host memory low enough for the GPU's 40-bit addresses (guest
// addresses are host addresses).
#pragma once

#include <sys/mman.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/draw_decode.h"
#include "../sanitizer_skip.h"

namespace ps4::test {

// A register file that a RegisterSnapshot reads as it stands; every register starts at zero.
class FlatRegisters {
 public:
  FlatRegisters() { history_.current = &file_; }
  FlatRegisters(const FlatRegisters&) = delete;
  FlatRegisters& operator=(const FlatRegisters&) = delete;

  void Set(GpuRegister reg, uint32_t value) { file_.values[reg.space][reg.offset] = value; }
  void SetFloat(GpuRegister reg, float value) { Set(reg, std::bit_cast<uint32_t>(value)); }
  RegisterSnapshot Snapshot() const { return {&history_, 0}; }

 private:
  GpuRegisterFile file_ = {};
  RegisterHistory history_;
};

// Zeroed memory below 2^40, as the title's GPU data lies, ending in a page that faults.
// Allocate() hands it out in order, 256-byte aligned; End() is the first faulting byte.
// GPU memory lives below 2^40, where AddressSanitizer keeps its shadow: tests that need it skip
// there.
#define QUELMAR_SKIP_WITHOUT_GPU_MEMORY() \
  QUELMAR_SKIP_UNDER_ASAN("its shadow covers the addresses below 2^40 that GPU memory needs")

class GpuMemory {
 public:
  explicit GpuMemory(size_t bytes) {
    size_ = (bytes + kPage - 1) / kPage * kPage + kPage;
    for (uint64_t hint = kFirstHint; hint < kHintLimit && base_ == nullptr; hint += kHintStep) {
      void* wanted = reinterpret_cast<void*>(hint);
      void* mapped = mmap(wanted, size_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (mapped == wanted) {
        base_ = static_cast<uint8_t*>(mapped);
      } else if (mapped != MAP_FAILED) {
        munmap(mapped, size_);
      }
    }
    if (base_ != nullptr) mprotect(End(), kPage, PROT_NONE);
  }
  ~GpuMemory() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  GpuMemory(const GpuMemory&) = delete;
  GpuMemory& operator=(const GpuMemory&) = delete;

  bool Ready() const { return base_ != nullptr; }
  uint8_t* End() const { return base_ + size_ - kPage; }
  template <typename T = uint8_t>
  T* Allocate(size_t count) {
    uint8_t* at = base_ + used_;
    used_ += (count * sizeof(T) + 255) / 256 * 256;
    return reinterpret_cast<T*>(at);
  }

 private:
  static constexpr size_t kPage = 4096;
  static constexpr uint64_t kFirstHint = 0x2000000000, kHintStep = 0x10000000;
  static constexpr uint64_t kHintLimit = 0x4000000000;  // the guest arena starts here
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
};

inline uint32_t Low(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uint64_t>(pointer));
}
inline uint32_t High(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uint64_t>(pointer) >> 32);
}

// A draw of one kind whose registers live in `registers`; Draw() hands out the record.
struct DrawFixture {
  std::unique_ptr<FlatRegisters> registers = std::make_unique<FlatRegisters>();
  CapturedDraw draw;

  explicit DrawFixture(uint32_t kind = kDrawIndexed) {
    draw.kind = kind;
    draw.registers = registers->Snapshot();
  }
  void Set(GpuRegister reg, uint32_t value) { registers->Set(reg, value); }
  void SetFloat(GpuRegister reg, float value) { registers->SetFloat(reg, value); }
  void SetTransform(const void* base, uint32_t strideField) {
    Set(VsUserData(8), Low(base));
    Set(VsUserData(9), (High(base) & 0xFFFF) | strideField << 16);
  }
  void SetStreamTable(const void* table) {
    Set(VsUserData(2), Low(table));
    Set(VsUserData(3), High(table));
  }
};

// A V# whose first two words give base and stride.
inline void WriteStream(uint32_t* table, int stream, const void* base, uint32_t stride) {
  table[stream * 4] = Low(base);
  table[stream * 4 + 1] = (High(base) & 0xFF) | stride << 16;
  table[stream * 4 + 2] = 0;
  table[stream * 4 + 3] = 0;
}

inline const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace ps4::test
