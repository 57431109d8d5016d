// The watchdog: one sample of where the main thread stands, some time after start-up.
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "guest/dispatch.h"
#include "guest/loader.h"
#include "runtime/crash.h"
#include "runtime/log.h"
#include "runtime/startup.h"

namespace ps4 {
namespace {

constexpr long kAnswerTimeoutSeconds = 2;

struct WatchdogState {
  uint32_t delayMilliseconds = 0;
  pthread_t target{};
  sem_t answered;
  std::atomic<uint64_t> sampledRip{0};
};

WatchdogState g_watchdog;

// Private to the watchdog; the real-time range keeps it clear of every conventional signal.
int WatchdogSignal() {
  return SIGRTMIN + 4;
}

// Runs on the main thread: note where it was interrupted and tell the watchdog.
void OnSample(int, siginfo_t*, void* rawContext) {
  const mcontext_t& machine = static_cast<ucontext_t*>(rawContext)->uc_mcontext;
  g_watchdog.sampledRip.store(static_cast<uint64_t>(machine.gregs[REG_RIP]));
  sem_post(&g_watchdog.answered);
}

bool InstallSampleHandler() {
  struct sigaction action = {};
  action.sa_sigaction = OnSample;
  // The main thread's blocking calls restart after the sample instead of failing.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  return sigaction(WatchdogSignal(), &action, nullptr) == 0;
}

void SleepMilliseconds(uint32_t milliseconds) {
  struct timespec remaining = {static_cast<time_t>(milliseconds / 1000),
                               static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

bool WaitForAnswer() {
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += kAnswerTimeoutSeconds;
  int result;
  do {
    result = sem_clockwait(&g_watchdog.answered, CLOCK_MONOTONIC, &deadline);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void LogSample(uint64_t rip) {
  uint64_t base = reinterpret_cast<uint64_t>(guestImageBase());
  const GuestCallState* main = mainGuestCallState();
  LastGuestCall last = main ? lastGuestCall(*main) : LastGuestCall{kNoSlot, 0};
  logMessage("WARN", "[watchdog] %s | rip=+0x%llx (last slot %u from +0x%llx)",
             "no progress, parked at", static_cast<unsigned long long>(rip - base), last.slot,
             static_cast<unsigned long long>(last.returnAddress - base));
}

void* RunWatchdog(void*) {
  SleepMilliseconds(g_watchdog.delayMilliseconds);
  if (pthread_kill(g_watchdog.target, WatchdogSignal()) != 0) return nullptr;
  if (WaitForAnswer()) LogSample(g_watchdog.sampledRip.load());
  return nullptr;
}

}  // namespace

void StartWatchdog(uint32_t milliseconds) {
  g_watchdog.delayMilliseconds = milliseconds;
  g_watchdog.target = MainThreadHandle();
  // Without a recorded main thread there is nobody to sample.
  if (pthread_equal(g_watchdog.target, pthread_t{}) != 0) return;
  if (sem_init(&g_watchdog.answered, 0, 0) != 0 || !InstallSampleHandler()) return;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  pthread_create(&thread, &attributes, RunWatchdog, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace ps4
