// A direct guest call built by hand: the register frame a thunk would fill, a guest stack of
// overflow arguments, and a way to run one C-library slot on it.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "guest/clib.h"
#include "guest/dispatch.h"

struct ClibCall {
  ps4::GuestRegisterFrame frame{};
  uint64_t stack[16] = {};
  uint64_t returnAddress = 0;

  ps4::GuestCall Call() { return ps4::GuestCall{&frame, returnAddress, stack}; }
  void SetInteger(int n, uint64_t value) { frame.gpr[n - 1] = value; }
  void SetPointer(int n, const void* pointer) {
    SetInteger(n, reinterpret_cast<uint64_t>(pointer));
  }
  void SetDouble(int k, double value) { memcpy(frame.xmm[k - 1], &value, sizeof value); }
  void SetFloat(int k, float value) { memcpy(frame.xmm[k - 1], &value, sizeof value); }
  void SetStackDouble(int k, double value) { memcpy(&stack[k], &value, sizeof value); }

  uint64_t Run(uint32_t slot) {
    for (const ps4::SlotBinding& binding : ps4::ClibSlotBindings()) {
      if (binding.slot == slot) return binding.handler(Call());
    }
    ADD_FAILURE() << "no handler bound to slot " << slot;
    return 0;
  }
};

inline double AsDouble(uint64_t bits) {
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

inline float AsFloat(uint64_t bits) {
  uint32_t low = static_cast<uint32_t>(bits);
  float value;
  memcpy(&value, &low, sizeof value);
  return value;
}

// A readable page followed by one that faults, so a test can place guest data flush against
// memory that cannot be touched; `End()` is the first faulting byte.
class PageBeforeGuard {
 public:
  PageBeforeGuard() : page_(sysconf(_SC_PAGESIZE)) {
    void* mapping =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(mapping);
    guarded_ = mprotect(base_ + page_, page_, PROT_NONE) == 0;
  }
  ~PageBeforeGuard() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  PageBeforeGuard(const PageBeforeGuard&) = delete;
  PageBeforeGuard& operator=(const PageBeforeGuard&) = delete;

  bool Ready() const { return guarded_; }
  uint8_t* End() const { return base_ + page_; }

 private:
  size_t page_;
  uint8_t* base_ = nullptr;
  bool guarded_ = false;
};
