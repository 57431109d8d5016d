#include "guest/lifecycle.h"

#include <unistd.h>

#include <atomic>

#include "gpu/gnm.h"
#include "gpu/pacing.h"
#include "gpu/pm4.h"
#include "gpu/window.h"
#include "guest/clib.h"
#include "guest/console.h"
#include "guest/files.h"
#include "guest/memory.h"
#include "guest/threads.h"
#include "guest/title.h"
#include "input/exchange.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint32_t kShutdownWorkerWaitMs = 2000;
constexpr uint32_t kResetWorkerWaitMs = 5000;

std::atomic<bool> g_quitRequested{false};
std::atomic<uint64_t> g_frameNumber{0};

// A worker that will not stop must not keep the process alive, nor lose what the title wrote.
[[noreturn]] void ExitWithWorkerStillRunning() {
  logMessage("WARN", "[hle] guest worker did not stop before process exit");
  FlushGuestFiles();
  consoleFlush();
  closeLog();
  _exit(0);
}

// Keeps the window answering (and, with a renderer, showing its last picture) while the title's
// workers wind down.
void PresentWhileWaiting() {
  ExtraPresent();
}

// The file family takes the registry lock for its streams itself; the lock disposal expects its
// caller to hold it.
void ResetGuestRegistries() {
  ResetGuestFiles();
  std::lock_guard<std::mutex> lock(GuestRegistryLock());
  disposeGuestLocks();
}

}  // namespace

std::atomic<uint32_t> g_guestStopRequests{0};

void requestQuit() {
  g_quitRequested.store(true, std::memory_order_relaxed);
}
bool isQuitRequested() {
  return g_quitRequested.load(std::memory_order_relaxed);
}

bool requestGuestReset() {
  return (g_guestStopRequests.fetch_or(kStopForReset) & kStopForReset) != 0;
}
bool isGuestResetRequested() {
  return (g_guestStopRequests.load() & kStopForReset) != 0;
}
bool isShuttingDown() {
  return (g_guestStopRequests.load() & kStopForShutdown) != 0;
}

uint64_t guestFrameNumber() {
  return g_frameNumber.load(std::memory_order_relaxed);
}
void SetGuestFrameNumber(uint64_t frame) {
  g_frameNumber.store(frame, std::memory_order_relaxed);
}

bool resetGuest() {
  if (!stopGuestWorkers(kResetWorkerWaitMs, PresentWhileWaiting)) {
    logMessage("ERROR", "[guest-reset] worker did not quiesce");
    return false;
  }
  ResetGuestRegistries();
  bool heapExists = ResetGuestHeap();
  if (!ResetDirectMemory()) return false;
  ClearProbeCache();
  ResetProcessor(theCommandProcessor());
  SetGuestFrameNumber(0);
  ResetVideoOut();
  ResetPresentLimiter();
  SetCurrentRoom(title::kBootRoom);
  SetMainRandomState(kMainRandomSeed);
  ClearMatchSeed();
  SetExchangeSucceeded(false, 0);
  ResetGuestPausedMicros();
  g_guestStopRequests.fetch_and(~kStopForReset);
  logMessage("INFO", "[guest-reset] completed in process pid=%lu window=%p",
             static_cast<unsigned long>(getpid()), static_cast<void*>(mainWindow()));
  return heapExists;
}

void shutdownRuntime() {
  if ((g_guestStopRequests.fetch_or(kStopForShutdown) & kStopForShutdown) != 0) return;
  logMessage("INFO", "[hle] shutting down cleanly at frame %llu (room=%s)",
             static_cast<unsigned long long>(guestFrameNumber()), currentRoom().c_str());
  if (!stopGuestWorkers(kShutdownWorkerWaitMs)) ExitWithWorkerStillRunning();
  ShutdownGuestFiles();
  ReleasePresentLimiter();
  DestroyMainWindow();
  consoleFlush();
  closeLog();
}

}  // namespace ps4
