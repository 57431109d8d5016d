#include "guest/lifecycle.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "audio/audio_out.h"
#include "audio/ngs2.h"
#include "gpu/diagnostics.h"
#include "gpu/gnm.h"
#include "gpu/pacing.h"
#include "gpu/pm4.h"
#include "gpu/renderer.h"
#include "gpu/window.h"
#include "guest/clib.h"
#include "guest/console.h"
#include "guest/files.h"
#include "guest/memory.h"
#include "guest/threads.h"
#include "guest/title.h"
#include "input/exchange.h"
#include "input/pad.h"
#include "runtime/log.h"
#include "runtime/options.h"
#include "ui/overlay.h"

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
  CloseGuestStreams();
  std::lock_guard<std::mutex> lock(GuestRegistryLock());
  disposeGuestLocks();
}

// One number of the switch, as --max-frames reads it but whole: no sign, no blanks, no rest.
bool ParseSwitchNumber(std::string_view field, uint64_t limit, uint64_t& value) {
  std::optional<uint64_t> number = ParseWholeUnsigned(std::string(field));
  if (!number || *number > limit) return false;
  value = *number;
  return true;
}

ResetSwitch g_testReset;
uint32_t g_testResetsRequested = 0;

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

// Runs on the main fiber while the guest is parked; each step undoes one kind of state the title
// built up, in this order.
bool resetGuest() {
  if (!stopGuestWorkers(kResetWorkerWaitMs, PresentWhileWaiting)) {
    logMessage("ERROR", "[guest-reset] worker did not quiesce");
    return false;
  }
  ResetAudio();
  ResetGuestRegistries();
  CloseGuestDescriptors();
  bool heapExists = ResetGuestHeap();
  if (!ResetDirectMemory()) return false;
  ClearProbeCache();
  ResetProcessor(theCommandProcessor());
  ResetDiagnostics();
  ResetRenderer();
  SetGuestFrameNumber(0);
  ResetVideoOut();
  SetCurrentRoom(title::kBootRoom);
  SetMainRandomState(kMainRandomSeed);
  ClearMatchSeed();
  ResetInputExchange();
  ResetGuestPausedMicros();
  // The renderer resets its per-run state here once it exists, told whether the exchange had
  // succeeded (read before the input step above clears it).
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
  StopVibration();
  ShutdownGuestFiles();
  ui::StopOverlayBackgroundWork();
  // Online play shuts down (logging its summary) here, before audio output closes, once it exists.
  ShutdownAudioOut();
  // GPU objects go while the window's context still exists.
  ReleaseRenderer();
  DestroyMainWindow();
  // Frame pacing raises no system timer resolution on Linux: nothing to restore.
  consoleFlush();
  closeLog();
}

bool ParseResetSwitch(std::string_view text, ResetSwitch& plan, std::string& error) {
  plan = ResetSwitch{};
  error.clear();
  if (text.empty()) return true;
  uint64_t fields[3] = {0, 1, 0};
  const uint64_t limits[3] = {UINT64_MAX, UINT32_MAX, UINT32_MAX};
  size_t count = 0;
  for (std::string_view rest = text;; ++count) {
    size_t colon = rest.find(':');
    if (count == 3 || !ParseSwitchNumber(rest.substr(0, colon), limits[count], fields[count])) {
      error = "not N[:COUNT[:SEED]]: \"" + std::string(text) + "\"";
      return false;
    }
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  if (fields[1] == 0) {
    error = "COUNT must be at least 1: \"" + std::string(text) + "\"";
    return false;
  }
  plan.frame = fields[0];
  plan.count = static_cast<uint32_t>(fields[1]);
  plan.seeded = count == 2;
  plan.seed = static_cast<uint32_t>(fields[2]);
  return true;
}

void ReadTestResetSwitch() {
  const char* value = getenv("QUELMAR_RESET_AT_FRAME");
  std::string error;
  if (value != nullptr && !ParseResetSwitch(value, g_testReset, error)) {
    logMessage("WARN", "[guest-reset] QUELMAR_RESET_AT_FRAME ignored: %s", error.c_str());
  }
}

void RequestTestResetAt(uint64_t frame) {
  const ResetSwitch& plan = g_testReset;
  if (plan.frame == 0 || frame != plan.frame || g_testResetsRequested >= plan.count) return;
  ++g_testResetsRequested;
  requestGuestReset();
  logMessage("INFO", "[guest-reset] test reset requested at frame %llu (%u left)",
             static_cast<unsigned long long>(frame), plan.count - g_testResetsRequested);
}

void ApplyTestResetSeed() {
  const ResetSwitch& plan = g_testReset;
  if (plan.seeded && g_testResetsRequested != 0) setMatchSeed(plan.seed);
}

}  // namespace ps4
