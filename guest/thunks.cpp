#include "guest/thunks.h"

#include <sys/mman.h>

#include <array>
#include <cstring>

namespace ps4 {
namespace {

// The System V form of the thunk. On entry rsp is 8 modulo 16 (the guest's return address);
// reserving 0xB8 bytes aligns it for the call and leaves the 176-byte frame at [rsp] with the
// return address at [rsp+0xB8] and the first stack argument at [rsp+0xC0]. The argument
// registers are saved before any of them is reused for the dispatcher's own arguments, and the
// result goes back in rax and, for float and double functions, in xmm0.
constexpr std::array<uint8_t, 134> kThunkTemplate = {
    0x48, 0x81, 0xEC, 0xB8, 0x00, 0x00, 0x00,              // sub rsp, 0xB8
    0x48, 0x89, 0x3C, 0x24,                                // mov [rsp], rdi
    0x48, 0x89, 0x74, 0x24, 0x08,                          // mov [rsp+0x08], rsi
    0x48, 0x89, 0x54, 0x24, 0x10,                          // mov [rsp+0x10], rdx
    0x48, 0x89, 0x4C, 0x24, 0x18,                          // mov [rsp+0x18], rcx
    0x4C, 0x89, 0x44, 0x24, 0x20,                          // mov [rsp+0x20], r8
    0x4C, 0x89, 0x4C, 0x24, 0x28,                          // mov [rsp+0x28], r9
    0x0F, 0x11, 0x44, 0x24, 0x30,                          // movups [rsp+0x30], xmm0
    0x0F, 0x11, 0x4C, 0x24, 0x40,                          // movups [rsp+0x40], xmm1
    0x0F, 0x11, 0x54, 0x24, 0x50,                          // movups [rsp+0x50], xmm2
    0x0F, 0x11, 0x5C, 0x24, 0x60,                          // movups [rsp+0x60], xmm3
    0x0F, 0x11, 0x64, 0x24, 0x70,                          // movups [rsp+0x70], xmm4
    0x0F, 0x11, 0xAC, 0x24, 0x80, 0x00, 0x00, 0x00,        // movups [rsp+0x80], xmm5
    0x0F, 0x11, 0xB4, 0x24, 0x90, 0x00, 0x00, 0x00,        // movups [rsp+0x90], xmm6
    0x0F, 0x11, 0xBC, 0x24, 0xA0, 0x00, 0x00, 0x00,        // movups [rsp+0xA0], xmm7
    0xBF, 0x00, 0x00, 0x00, 0x00,                          // mov edi, slot
    0x48, 0x89, 0xE6,                                      // mov rsi, rsp
    0x48, 0x8B, 0x94, 0x24, 0xB8, 0x00, 0x00, 0x00,        // mov rdx, [rsp+0xB8]
    0x48, 0x8D, 0x8C, 0x24, 0xC0, 0x00, 0x00, 0x00,        // lea rcx, [rsp+0xC0]
    0x48, 0xB8, 0,    0,    0,    0,    0,    0,    0, 0,  // mov rax, target
    0xFF, 0xD0,                                            // call rax
    0x48, 0x81, 0xC4, 0xB8, 0x00, 0x00, 0x00,              // add rsp, 0xB8
    0x66, 0x48, 0x0F, 0x6E, 0xC0,                          // movq xmm0, rax
    0xC3,                                                  // ret
};
constexpr size_t kSlotImmediate = 86;
constexpr size_t kTargetImmediate = 111;
static_assert(kThunkTemplate.size() <= kThunkStride);
static_assert(kThunkTemplate[kSlotImmediate - 1] == 0xBF);
static_assert(kThunkTemplate[kTargetImmediate - 2] == 0x48 &&
              kThunkTemplate[kTargetImmediate - 1] == 0xB8);

void WriteThunk(uint8_t* at, uint32_t slot, DispatchFunction target) {
  memcpy(at, kThunkTemplate.data(), kThunkTemplate.size());
  uint64_t targetAddress = reinterpret_cast<uint64_t>(target);
  memcpy(at + kSlotImmediate, &slot, sizeof slot);
  memcpy(at + kTargetImmediate, &targetAddress, sizeof targetAddress);
  // The unused tail traps rather than runs into the next thunk.
  memset(at + kThunkTemplate.size(), 0xCC, kThunkStride - kThunkTemplate.size());
}

}  // namespace

ImportThunkBlock CreateImportThunks(size_t count, DispatchFunction target) {
  if (count == 0) return {};
  size_t bytes = count * kThunkStride;
  void* memory =
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return {};
  uint8_t* base = static_cast<uint8_t*>(memory);
  for (size_t slot = 0; slot < count; ++slot) {
    WriteThunk(base + slot * kThunkStride, static_cast<uint32_t>(slot), target);
  }
  __builtin___clear_cache(reinterpret_cast<char*>(base), reinterpret_cast<char*>(base + bytes));
  return {base, count};
}

}  // namespace ps4
