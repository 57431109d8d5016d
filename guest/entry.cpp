#include "guest/entry.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdlib>
#include <cstring>

#include "guest/dispatch.h"
#include "guest/files.h"
#include "guest/lifecycle.h"
#include "guest/loader.h"
#include "guest/memory.h"
#include "guest/thunks.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr size_t kGuestStackSize = 16u << 20;
constexpr size_t kGuardSize = 4096;

// The guest fiber and the main fiber share the main thread; swapping between them is the only
// hand-over, so none of this needs a lock.
struct GuestFiber {
  ucontext_t mainContext;
  ucontext_t guestContext;
  uint8_t* stack = nullptr;  // lowest address; the first page is the guard
  uint64_t entry = 0;
  void* argumentBlock = nullptr;
  bool finished = false;
  bool active = false;
};

GuestFiber g_fiber;
GuestImageCopy g_imageSnapshot;

bool EnsureGuestStack() {
  if (g_fiber.stack != nullptr) return true;
  void* memory = mmap(nullptr, kGuestStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return false;
  if (mprotect(memory, kGuardSize, PROT_NONE) != 0) {
    munmap(memory, kGuestStackSize);
    return false;
  }
  g_fiber.stack = static_cast<uint8_t*>(memory);
  // The title hands pointers into its own stack to most calls: known, they need no kernel probe.
  SetGuestStackRange(g_fiber.stack + kGuardSize, kGuestStackSize - kGuardSize);
  return true;
}

// The title's entry takes its process arguments and an exit handler, of which it gets none.
uint64_t CallGuestEntry(uint64_t entry, void* argumentBlock) {
  return callGuest(entry, reinterpret_cast<uint64_t>(argumentBlock), 0);
}

// Never returns: a context without a successor would end the thread.
void GuestFiberMain() {
  CallGuestEntry(g_fiber.entry, g_fiber.argumentBlock);
  FinishGuestFiber();
}

void TakeImageSnapshot() {
  g_imageSnapshot = CopyGuestImage(guestImageBase(), guestImageSpan());
}

// The image stays readable, writable and executable for its whole life, so the copy needs no
// protection change.
void RestoreImageSnapshot() {
  RestoreGuestImage(g_imageSnapshot, guestImageBase());
  __builtin___clear_cache(reinterpret_cast<char*>(guestImageBase()),
                          reinterpret_cast<char*>(guestImageBase() + g_imageSnapshot.span));
}

int ExitCodeAfterFailure() {
  FlushGuestFiles();
  consoleFlush();
  closeLog();
  return 1;
}

void StoreImagePointer(uint64_t offset, uint64_t value) {
  if (isInsideGuestImage(offset, sizeof value))
    memcpy(guestImageBase() + offset, &value, sizeof value);
}

}  // namespace

size_t wireImports() {
  const GuestImage& image = guestImage();
  if (image.base == nullptr || image.importSlots.empty()) return 0;
  ImportThunkBlock thunks = CreateImportThunks(image.importSlots.size(), dispatchGuestCall);
  if (thunks.base == nullptr) return 0;
  for (size_t slot = 0; slot < thunks.count; ++slot) {
    StoreImagePointer(image.importSlots[slot],
                      ImportThunkAddress(thunks, static_cast<uint32_t>(slot)));
  }
  return thunks.count;
}

std::optional<uint64_t> CallGuestAt(uint64_t offset) {
  if (!isInsideGuestImage(offset, 1)) {
    logMessage("WARN", "[hle] call offset 0x%llx lies outside the image",
               static_cast<unsigned long long>(offset));
    return std::nullopt;
  }
  return callGuest(reinterpret_cast<uint64_t>(guestImageBase()) + offset, 0, 0);
}

GuestFiberOutcome RunGuestFiber(uint64_t entry, void* argumentBlock) {
  if (!EnsureGuestStack() || getcontext(&g_fiber.guestContext) != 0) {
    return GuestFiberOutcome::kFailed;
  }
  g_fiber.guestContext.uc_stack.ss_sp = g_fiber.stack + kGuardSize;
  g_fiber.guestContext.uc_stack.ss_size = kGuestStackSize - kGuardSize;
  g_fiber.guestContext.uc_link = nullptr;
  makecontext(&g_fiber.guestContext, GuestFiberMain, 0);
  g_fiber.entry = entry;
  g_fiber.argumentBlock = argumentBlock;
  g_fiber.finished = false;
  g_fiber.active = true;
  int switched = swapcontext(&g_fiber.mainContext, &g_fiber.guestContext);
  g_fiber.active = false;
  if (switched != 0) return GuestFiberOutcome::kFailed;
  return g_fiber.finished ? GuestFiberOutcome::kFinished : GuestFiberOutcome::kParked;
}

bool isGuestFiberActive() {
  return g_fiber.active;
}

void FinishGuestFiber() {
  g_fiber.finished = true;
  setcontext(&g_fiber.mainContext);
  abort();
}

void ParkGuestFiber() {
  swapcontext(&g_fiber.guestContext, &g_fiber.mainContext);
  abort();
}

int RunGuestSupervised(void* argumentBlock) {
  uint64_t entry = reinterpret_cast<uint64_t>(guestImageBase()) + guestImage().entry;
  TakeImageSnapshot();
  for (;;) {
    GuestFiberOutcome outcome = RunGuestFiber(entry, argumentBlock);
    if (outcome == GuestFiberOutcome::kFinished) {
      shutdownRuntime();
      return 0;
    }
    if (outcome == GuestFiberOutcome::kFailed) {
      logMessage("ERROR", "[hle] guest fiber could not be created");
      return ExitCodeAfterFailure();
    }
    if (!isGuestResetRequested() || !resetGuest()) return ExitCodeAfterFailure();
    RestoreImageSnapshot();
    // Online play's post-reset hook seeds the match and starts the lockstep here once it exists.
    ApplyTestResetSeed();
  }
}

}  // namespace ps4
