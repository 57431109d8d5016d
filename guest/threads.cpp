// Guest workers: every thread the title creates runs on a host thread of its own, and the reset
// and the shutdown wait for all of them.
#include "guest/threads.h"

#include <pthread.h>
#include <setjmp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <vector>

#include "guest/entry.h"
#include "guest/loader.h"
#include "guest/memory.h"
#include "guest/threads_internal.h"
#include "guest/title.h"
#include "runtime/crash.h"

namespace ps4 {
namespace {

constexpr size_t kWorkerStackSize = 2 * 1024 * 1024;
constexpr auto kJoinTimeout = std::chrono::milliseconds(2000);
constexpr auto kWaitStep = std::chrono::milliseconds(10);

// One guest thread. The guest's thread handle is the record's address; guest join, reset and
// shutdown all wait on `done`. The host thread is joined when it is taken off the worker list:
// at the next creation once it has finished, or by the reset's and shutdown's drain.
struct GuestWorker {
  uint64_t entry = 0;
  uint64_t argument = 0;
  pthread_t thread = {};
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;  // the start gate: opened once the worker is on the list
  bool done = false;
};

struct GuestWorkerList {
  std::mutex lock;  // guest threads create threads concurrently
  std::vector<std::shared_ptr<GuestWorker>> workers;
};

GuestWorkerList& Workers() {
  static GuestWorkerList list;
  return list;
}

void SetFlag(GuestWorker& worker, bool GuestWorker::*flag) {
  {
    std::lock_guard guard(worker.lock);
    worker.*flag = true;
  }
  worker.changed.notify_all();
}

template <typename Duration>
bool WaitUntilDone(GuestWorker& worker, Duration timeout) {
  std::unique_lock guard(worker.lock);
  return worker.changed.wait_for(guard, timeout, [&] { return worker.done; });
}

bool WaitUntilDone(GuestWorker& worker, uint32_t timeoutMs, void (*whileWaiting)()) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (whileWaiting == nullptr)
    return WaitUntilDone(worker, deadline - std::chrono::steady_clock::now());
  for (;;) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (WaitUntilDone(worker, std::min<std::chrono::steady_clock::duration>(left, kWaitStep))) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    whileWaiting();
  }
}

void RecordOwnStack() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* stack = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attributes, &stack, &size) == 0) SetGuestStackRange(stack, size);
  pthread_attr_destroy(&attributes);
}

// A worker stopped inside a guest call (the dispatcher's stop check, or the guest's own thread
// exit) comes back here by siglongjmp: unwinding would run through guest frames.
void RunGuestEntry(uint64_t entry, uint64_t argument) {
  sigjmp_buf exitPoint;
  GuestCallState& state = currentGuestCallState();
  if (sigsetjmp(exitPoint, 1) == 0) {
    state.workerExit = &exitPoint;
    callGuest(entry, argument, 0);
  }
  state.workerExit = nullptr;
}

void* RunGuestWorker(void* record) {
  GuestWorker& worker = *static_cast<GuestWorker*>(record);
  {
    std::unique_lock guard(worker.lock);
    worker.changed.wait(guard, [&] { return worker.released; });
  }
  InstallAlternateSignalStack();
  RecordOwnStack();
  RunGuestEntry(worker.entry, worker.argument);
  SetFlag(worker, &GuestWorker::done);
  return nullptr;
}

std::shared_ptr<GuestWorker> StartWorker(uint64_t entry, uint64_t argument) {
  auto worker = std::make_shared<GuestWorker>();
  worker->entry = entry;
  worker->argument = argument;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kWorkerStackSize);
  int failed = pthread_create(&worker->thread, &attributes, RunGuestWorker, worker.get());
  pthread_attr_destroy(&attributes);
  return failed == 0 ? worker : nullptr;
}

bool IsDone(GuestWorker& worker) {
  std::lock_guard guard(worker.lock);
  return worker.done;
}

// A finished worker's host thread keeps its stack mapped until it is joined. Joining only under
// the list lock, and only what is taken off the list there, joins each thread exactly once; a
// finished thread is at its very end, so the join does not wait. Callers hold the list lock.
void JoinFinishedWorkers(GuestWorkerList& list) {
  std::erase_if(list.workers, [](const std::shared_ptr<GuestWorker>& worker) {
    if (!IsDone(*worker)) return false;
    pthread_join(worker->thread, nullptr);
    return true;
  });
}

std::shared_ptr<GuestWorker> FindWorker(uint64_t handle) {
  GuestWorkerList& list = Workers();
  std::lock_guard guard(list.lock);
  for (const auto& worker : list.workers) {
    if (reinterpret_cast<uint64_t>(worker.get()) == handle) return worker;
  }
  return nullptr;
}

// Creation failures are not the guest's business: it gets 0 either way, and a handle of 0.
uint64_t HandlePthreadCreate(const GuestCall& call) {
  std::shared_ptr<GuestWorker> worker = StartWorker(ArgU64(call, 3), ArgU64(call, 4));
  StoreGuestValue(ArgPtr<uint64_t>(call, 1), reinterpret_cast<uint64_t>(worker.get()));
  if (worker == nullptr) return 0;
  {
    GuestWorkerList& list = Workers();
    std::lock_guard guard(list.lock);
    JoinFinishedWorkers(list);
    list.workers.push_back(worker);
  }
  SetFlag(*worker, &GuestWorker::released);
  return 0;
}

uint64_t HandleScePthreadCreate(const GuestCall& call) {
  if (IsLegacyCallSite(call.returnAddress)) return 0;
  return HandlePthreadCreate(call);
}

// Never returns to the guest: a worker ends, and the main guest thread ends the title the way a
// return from its entry does (orderly shutdown). Only a direct call outside the fiber (--call)
// has nothing to end and gets 0.
uint64_t HandleThreadExit(const GuestCall&) {
  GuestCallState& state = currentGuestCallState();
  if (state.workerExit != nullptr) siglongjmp(*state.workerExit, 1);
  if (isGuestFiberActive()) FinishGuestFiber();
  return 0;
}

// A handle that is not on the worker list (stale, or never one of ours) is not waited for.
uint64_t HandleJoin(const GuestCall& call) {
  if (std::shared_ptr<GuestWorker> worker = FindWorker(ArgU64(call, 1))) {
    WaitUntilDone(*worker, kJoinTimeout);
  }
  StoreGuestValue(ArgPtr<uint64_t>(call, 2), uint64_t{0});
  return 0;
}

constexpr SlotBinding kThreadBindings[] = {
    {119, HandleKernelUsleep},      // sceKernelUsleep
    {142, HandlePthreadCreate},     // pthread_create
    {144, HandleUsleep},            // usleep
    {145, HandleMutexInit},         // pthread_mutex_init
    {146, HandleMutexDestroy},      // pthread_mutex_destroy
    {147, HandleMutexLock},         // pthread_mutex_lock
    {148, HandleMutexUnlock},       // pthread_mutex_unlock
    {222, HandleScePthreadCreate},  // scePthreadCreate
    {223, HandleThreadExit},        // scePthreadExit
    {224, HandleJoin},              // scePthreadJoin
    {345, HandleCondInit},          // scePthreadCondInit
    {347, HandleCondDestroy},       // scePthreadCondDestroy
    {348, HandleCondSignal},        // scePthreadCondSignal
    {349, HandleCondSignal},        // scePthreadCondBroadcast
    {350, HandleCondTimedwait},     // scePthreadCondTimedwait
    {351, HandleCondWait},          // scePthreadCondWait
    {352, HandleMutexInit},         // scePthreadMutexInit
    {353, HandleMutexDestroy},      // scePthreadMutexDestroy
    {354, HandleMutexLock},         // scePthreadMutexLock
    {355, HandleMutexUnlock},       // scePthreadMutexUnlock
    {356, HandleMutexTrylock},      // scePthreadMutexTrylock
    {387, HandleThreadExit},        // scePthreadExit
};

}  // namespace

std::span<const SlotBinding> ThreadSlotBindings() {
  return kThreadBindings;
}

bool IsLegacyCallSite(uint64_t returnAddress) {
  auto base = reinterpret_cast<uint64_t>(guestImageBase());
  return returnAddress < base + title::kLegacyCodeLimit;
}

bool stopGuestWorkers(uint32_t timeoutMs, void (*whileWaiting)()) {
  GuestWorkerList& list = Workers();
  std::vector<std::shared_ptr<GuestWorker>> pending;
  {
    std::lock_guard guard(list.lock);
    pending = list.workers;
  }
  for (const auto& worker : pending) {
    if (!WaitUntilDone(*worker, timeoutMs, whileWaiting)) return false;
    std::lock_guard guard(list.lock);
    JoinFinishedWorkers(list);
  }
  return true;
}

}  // namespace ps4
