#include "runtime/crash.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace ps4 {
namespace {

// Generous for the report's own frames; the handler formats into static buffers, not the stack.
constexpr size_t kAlternateStackSize = 64 * 1024;
constexpr size_t kGuardSize = 4096;

// Owns one thread's alternate signal stack, with a guard page below it, and gives it back when the
// thread ends so short-lived guest workers do not leak mappings.
class AlternateSignalStack {
 public:
  bool Install() {
    if (mapping_ != nullptr) return true;
    void* mapping = mmap(nullptr, kGuardSize + kAlternateStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return false;
    mprotect(mapping, kGuardSize, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(mapping) + kGuardSize;
    stack.ss_size = kAlternateStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(mapping, kGuardSize + kAlternateStackSize);
      return false;
    }
    mapping_ = mapping;
    return true;
  }

  ~AlternateSignalStack() {
    if (mapping_ == nullptr) return;
    stack_t disable = {};
    disable.ss_flags = SS_DISABLE;
    if (sigaltstack(&disable, nullptr) == 0) munmap(mapping_, kGuardSize + kAlternateStackSize);
  }

 private:
  void* mapping_ = nullptr;
};

thread_local AlternateSignalStack t_alternateStack;

}  // namespace

void InstallCrashHandler() {
  InstallAlternateSignalStack();
}

void InstallAlternateSignalStack() {
  t_alternateStack.Install();
}

void StartWatchdog(uint32_t) {}

}  // namespace ps4
