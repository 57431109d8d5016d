// Guest mutexes and condition variables, and the registry that lets the guest reset dispose of
// every one of them at once.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "guest/memory.h"
#include "guest/threads.h"
#include "guest/threads_internal.h"

namespace ps4 {
namespace {

constexpr uint64_t kConditionTag = 0xC04D564152;
constexpr uint64_t kMutexBusy = 0x80020010;
constexpr uint64_t kWaitTimedOut = 0x8002003C;
constexpr auto kPlainWaitTimeout = std::chrono::milliseconds(50);

// Re-entrant: the owning thread may lock it again, and a condition wait releases every level.
struct GuestMutex {
  std::mutex lock;
  std::condition_variable released;
  std::thread::id owner;
  uint32_t depth = 0;
};

// The tag leads, so a stale guest variable pointing at a destroyed record is recognised.
struct GuestCondition {
  uint64_t tag = kConditionTag;
  std::mutex lock;
  std::condition_variable wake;
  uint64_t generation = 0;  // bumped by every signal; waiters compare it
};

using Disposal = void (*)(void*);

std::unordered_map<void*, Disposal>& Registry() {
  static std::unordered_map<void*, Disposal> registry;
  return registry;
}

void DisposeMutex(void* object) {
  delete static_cast<GuestMutex*>(object);
}
void DisposeCondition(void* object) {
  delete static_cast<GuestCondition*>(object);
}

void Register(void* object, Disposal disposal) {
  std::lock_guard guard(GuestRegistryLock());
  Registry().emplace(object, disposal);
}

// The object's entry when it was registered with that disposal, else the end. Callers hold the
// registry lock.
auto FindRegistered(uint64_t object, Disposal disposal) {
  auto found = Registry().find(reinterpret_cast<void*>(object));
  return found != Registry().end() && found->second == disposal ? found : Registry().end();
}

bool IsRegisteredAs(uint64_t object, Disposal disposal) {
  std::lock_guard guard(GuestRegistryLock());
  return FindRegistered(object, disposal) != Registry().end();
}

// True when the object was registered with that disposal and is now forgotten.
bool Unregister(uint64_t object, Disposal disposal) {
  std::lock_guard guard(GuestRegistryLock());
  auto found = FindRegistered(object, disposal);
  if (found == Registry().end()) return false;
  Registry().erase(found);
  return true;
}

uint64_t LoadVariable(const uint64_t* variable) {
  return __atomic_load_n(variable, __ATOMIC_ACQUIRE);
}
void StoreVariable(uint64_t* variable, uint64_t value) {
  __atomic_store_n(variable, value, __ATOMIC_RELEASE);
}

GuestMutex* CreateMutex() {
  auto* mutex = new GuestMutex;
  Register(mutex, DisposeMutex);
  return mutex;
}

// The guest's mutex variable resolved to its lock. A statically initialised variable (0) gets
// its lock here; two threads racing on that first use agree on one through the exchange.
GuestMutex* ResolveMutex(uint64_t* variable, bool createOnFirstUse) {
  if (!isGuestRangeReadable(variable, sizeof *variable)) return nullptr;
  uint64_t current = LoadVariable(variable);
  if (current == 0 && createOnFirstUse) {
    GuestMutex* fresh = CreateMutex();
    if (__atomic_compare_exchange_n(variable, &current, reinterpret_cast<uint64_t>(fresh), false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      return fresh;
    }
    Unregister(reinterpret_cast<uint64_t>(fresh), DisposeMutex);
    delete fresh;
  }
  return IsRegisteredAs(current, DisposeMutex) ? reinterpret_cast<GuestMutex*>(current) : nullptr;
}

GuestCondition* ResolveCondition(uint64_t* variable) {
  if (!isGuestRangeReadable(variable, sizeof *variable)) return nullptr;
  uint64_t current = LoadVariable(variable);
  if (!IsRegisteredAs(current, DisposeCondition)) return nullptr;
  auto* condition = reinterpret_cast<GuestCondition*>(current);
  return condition->tag == kConditionTag ? condition : nullptr;
}

// Callers hold the mutex's own lock.
bool HeldByCaller(const GuestMutex& mutex) {
  return mutex.depth > 0 && mutex.owner == std::this_thread::get_id();
}

// Waits until no thread holds the mutex, then holds it levels deep.
void TakeMutex(GuestMutex& mutex, std::unique_lock<std::mutex>& guard, uint32_t levels) {
  mutex.released.wait(guard, [&] { return mutex.depth == 0; });
  mutex.owner = std::this_thread::get_id();
  mutex.depth = levels;
}

void LockMutex(GuestMutex& mutex) {
  std::unique_lock guard(mutex.lock);
  if (HeldByCaller(mutex)) {
    ++mutex.depth;
    return;
  }
  TakeMutex(mutex, guard, 1);
}

bool TryLockMutex(GuestMutex& mutex) {
  std::lock_guard guard(mutex.lock);
  if (mutex.depth > 0 && !HeldByCaller(mutex)) return false;
  mutex.owner = std::this_thread::get_id();
  ++mutex.depth;
  return true;
}

// Releases one level, or every level the calling thread holds, and returns how many; 0 when it
// holds none, which also covers a guest unlocking a mutex it does not own.
uint32_t ReleaseMutex(GuestMutex& mutex, bool allLevels) {
  uint32_t levels = 0;
  {
    std::lock_guard guard(mutex.lock);
    if (!HeldByCaller(mutex)) return 0;
    levels = allLevels ? mutex.depth : 1;
    mutex.depth -= levels;
    if (mutex.depth > 0) return levels;
    mutex.owner = {};
  }
  mutex.released.notify_one();
  return levels;
}

void ReacquireMutex(GuestMutex& mutex, uint32_t levels) {
  if (levels == 0) return;
  std::unique_lock guard(mutex.lock);
  TakeMutex(mutex, guard, levels);
}

// The condition's own lock is taken before the mutex is released, and every signal takes it,
// so a signal sent after the release cannot slip past the waiter.
bool WaitCondition(GuestCondition& condition, GuestMutex& mutex,
                   std::chrono::milliseconds timeout) {
  std::unique_lock guard(condition.lock);
  uint64_t generation = condition.generation;
  uint32_t levels = ReleaseMutex(mutex, true);
  bool woken =
      condition.wake.wait_for(guard, timeout, [&] { return condition.generation != generation; });
  guard.unlock();
  ReacquireMutex(mutex, levels);
  return woken;
}

// Returns the timed-out code when nobody signalled within the time-out.
uint64_t ConditionWait(const GuestCall& call, std::chrono::milliseconds timeout,
                       uint64_t timedOutCode) {
  if (IsLegacyCallSite(call.returnAddress)) return 0;
  GuestCondition* condition = ResolveCondition(ArgPtr<uint64_t>(call, 1));
  GuestMutex* mutex = ResolveMutex(ArgPtr<uint64_t>(call, 2), false);
  if (condition == nullptr || mutex == nullptr) return 0;
  return WaitCondition(*condition, *mutex, timeout) ? 0 : timedOutCode;
}

void AddHeldMutex() {
  ++currentGuestCallState().heldMutexes;
}

}  // namespace

uint64_t HandleMutexInit(const GuestCall& call) {
  auto* variable = ArgPtr<uint64_t>(call, 1);
  if (isGuestRangeReadable(variable, sizeof *variable)) {
    StoreVariable(variable, reinterpret_cast<uint64_t>(CreateMutex()));
  }
  return 0;
}

uint64_t HandleMutexDestroy(const GuestCall& call) {
  auto* variable = ArgPtr<uint64_t>(call, 1);
  if (!isGuestRangeReadable(variable, sizeof *variable)) return 0;
  uint64_t current = LoadVariable(variable);
  if (!Unregister(current, DisposeMutex)) return 0;
  DisposeMutex(reinterpret_cast<void*>(current));
  StoreVariable(variable, 0);
  return 0;
}

uint64_t HandleMutexLock(const GuestCall& call) {
  if (GuestMutex* mutex = ResolveMutex(ArgPtr<uint64_t>(call, 1), true)) {
    LockMutex(*mutex);
    AddHeldMutex();
  }
  return 0;
}

uint64_t HandleMutexUnlock(const GuestCall& call) {
  GuestMutex* mutex = ResolveMutex(ArgPtr<uint64_t>(call, 1), false);
  if (mutex == nullptr) return 0;
  // Unlocking a mutex the thread does not hold releases nothing: the count must still cover the
  // mutexes it does hold, or a stop could end it while others wait on one of them.
  uint32_t& held = currentGuestCallState().heldMutexes;
  if (ReleaseMutex(*mutex, false) > 0 && held > 0) --held;
  return 0;
}

uint64_t HandleMutexTrylock(const GuestCall& call) {
  GuestMutex* mutex = ResolveMutex(ArgPtr<uint64_t>(call, 1), true);
  if (mutex == nullptr) return 0;
  if (!TryLockMutex(*mutex)) return kMutexBusy;
  AddHeldMutex();
  return 0;
}

uint64_t HandleCondInit(const GuestCall& call) {
  auto* variable = ArgPtr<uint64_t>(call, 1);
  if (isGuestRangeReadable(variable, sizeof *variable)) {
    auto* condition = new GuestCondition;
    Register(condition, DisposeCondition);
    StoreVariable(variable, reinterpret_cast<uint64_t>(condition));
  }
  return 0;
}

uint64_t HandleCondDestroy(const GuestCall& call) {
  auto* variable = ArgPtr<uint64_t>(call, 1);
  GuestCondition* condition = ResolveCondition(variable);
  if (condition == nullptr) return 0;
  condition->tag = 0;
  if (Unregister(reinterpret_cast<uint64_t>(condition), DisposeCondition)) delete condition;
  StoreVariable(variable, 0);
  return 0;
}

// Signal wakes every waiter too: the title's waits re-test their predicate.
uint64_t HandleCondSignal(const GuestCall& call) {
  GuestCondition* condition = ResolveCondition(ArgPtr<uint64_t>(call, 1));
  if (condition == nullptr) return 0;
  {
    std::lock_guard guard(condition->lock);
    ++condition->generation;
  }
  condition->wake.notify_all();
  return 0;
}

uint64_t HandleCondTimedwait(const GuestCall& call) {
  uint32_t micros = ArgU32(call, 3);
  auto timeout = std::chrono::milliseconds(micros < 1000 ? 1 : micros / 1000);
  return ConditionWait(call, timeout, kWaitTimedOut);
}

// A plain wait still wakes every 50 ms, so a lost wake-up costs the title one short delay.
uint64_t HandleCondWait(const GuestCall& call) {
  return ConditionWait(call, kPlainWaitTimeout, 0);
}

std::mutex& GuestRegistryLock() {
  static std::mutex lock;
  return lock;
}

void disposeGuestLocks() {
  for (const auto& [object, disposal] : Registry()) disposal(object);
  Registry().clear();
}

}  // namespace ps4
