/*
 * Tests of the guest mutex and condition handlers, called through their slot numbers. A guest
 * mutex or condition is a 64-bit word that init, or a first lock of a zero word, fills and destroy
 * clears. Locks are reentrant, and each thread's call state counts the lock levels it holds.
 * Condition waits wake on a signal, time out with their own code, or return at once when they come
 * from the oldest code, name a stale condition or follow a disposal. TrylockElsewhere probes
 * ownership from a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "guest/threads.h"
#include "memory_test_support.h"

namespace ps4 {
namespace {

using testing::Address;
using testing::CallSlot;
using testing::LegacyCallSite;
using Clock = std::chrono::steady_clock;

// kPthreadLock and kPthreadUnlock are a second lock pair; the static-mutex test shows that the
// first also creates a mutex in a zero word.
constexpr uint32_t kMutexInit = 352, kMutexDestroy = 353, kLock = 354, kUnlock = 355,
                   kTrylock = 356, kPthreadLock = 147, kPthreadUnlock = 148;
constexpr uint32_t kCondInit = 345, kCondDestroy = 347, kSignal = 348, kTimedwait = 350,
                   kWait = 351;
// kBusy is what trylock returns when another thread holds the mutex; kTimedOut is what a timed
// wait returns when no signal came.
constexpr uint64_t kBusy = 0x80020010, kTimedOut = 0x8002003C;

uint64_t Call(uint32_t slot, std::initializer_list<uint64_t> arguments) {
  return CallSlot(ThreadSlotBindings(), slot, arguments);
}

// Runs on a fresh thread so ownership is tested from outside. A successful probe unlocks again,
// leaving the mutex as it was: 0 means it was free, kBusy that it was held.
uint64_t TrylockElsewhere(uint64_t* mutex) {
  uint64_t result = 0;
  std::thread([&] {
    result = Call(kTrylock, {Address(mutex)});
    if (result == 0) Call(kUnlock, {Address(mutex)});
  }).join();
  return result;
}

TEST(GuestMutex, StaticMutexIsCreatedOnFirstLockAndIsReentrant) {
  uint64_t mutex = 0;
  // A reference, so later reads see every change the handlers make to this thread's count.
  uint32_t& held = currentGuestCallState().heldMutexes;
  uint32_t before = held;
  // A zero word is taken as a static initializer: the first lock writes a non-zero value into it.
  EXPECT_EQ(Call(kPthreadLock, {Address(&mutex)}), 0u);
  ASSERT_NE(mutex, 0u);
  EXPECT_EQ(Call(kLock, {Address(&mutex)}), 0u);
  EXPECT_EQ(held, before + 2);
  EXPECT_EQ(TrylockElsewhere(&mutex), kBusy);

  Call(kUnlock, {Address(&mutex)});
  EXPECT_EQ(TrylockElsewhere(&mutex), kBusy);  // still held once
  Call(kPthreadUnlock, {Address(&mutex)});
  EXPECT_EQ(held, before);
  EXPECT_EQ(TrylockElsewhere(&mutex), 0u);

  Call(kMutexDestroy, {Address(&mutex)});
  EXPECT_EQ(mutex, 0u);
}

TEST(GuestMutex, TrylockCountsAndReenters) {
  uint64_t mutex = 0;
  ASSERT_EQ(Call(kMutexInit, {Address(&mutex), 0, 0}), 0u);
  // Cleared so the count can be checked as an absolute number; earlier tests on this thread may
  // have left it elsewhere.
  currentGuestCallState().heldMutexes = 0;
  EXPECT_EQ(Call(kTrylock, {Address(&mutex)}), 0u);
  EXPECT_EQ(Call(kTrylock, {Address(&mutex)}), 0u);
  EXPECT_EQ(currentGuestCallState().heldMutexes, 2u);
  Call(kUnlock, {Address(&mutex)});
  Call(kUnlock, {Address(&mutex)});
  Call(kUnlock, {Address(&mutex)});  // one too many: the count stays at its floor
  EXPECT_EQ(currentGuestCallState().heldMutexes, 0u);
  Call(kMutexDestroy, {Address(&mutex)});
}

// Unlocking a mutex the thread does not hold (one another thread holds, or nobody) leaves its
// count of held mutexes alone: it still holds its own, and a stop must not end it there.
TEST(GuestMutex, UnlockingAForeignMutexKeepsTheHeldCount) {
  uint64_t own = 0;
  uint64_t foreign = 0;
  uint64_t unheld = 0;
  for (uint64_t* mutex : {&own, &foreign, &unheld}) {
    ASSERT_EQ(Call(kMutexInit, {Address(mutex), 0, 0}), 0u);
  }
  // The other thread keeps holding `foreign` until the checks are done.
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    Call(kLock, {Address(&foreign)});
    locked.set_value();
    release.get_future().wait();
    Call(kUnlock, {Address(&foreign)});
  });
  locked.get_future().wait();
  uint32_t& held = currentGuestCallState().heldMutexes;
  uint32_t before = held;
  EXPECT_EQ(Call(kLock, {Address(&own)}), 0u);
  // Neither unlock may lower the count, because this thread holds neither mutex.
  Call(kUnlock, {Address(&foreign)});
  Call(kUnlock, {Address(&unheld)});
  EXPECT_EQ(held, before + 1);
  EXPECT_EQ(TrylockElsewhere(&foreign), kBusy);  // still the other thread's
  Call(kUnlock, {Address(&own)});
  EXPECT_EQ(held, before);
  release.set_value();
  holder.join();
  for (uint64_t* mutex : {&own, &foreign, &unheld}) Call(kMutexDestroy, {Address(mutex)});
}

TEST(GuestMutex, ValuesThatAreNoGuestMutexAreIgnored) {
  // A value that init never produced: the handlers must not recognise it or write to it, and the
  // address 0x10 is likewise answered with 0.
  uint64_t garbage = 0x1234567;
  uint32_t before = currentGuestCallState().heldMutexes;
  for (uint32_t slot : {kLock, kUnlock, kTrylock, kMutexDestroy}) {
    EXPECT_EQ(Call(slot, {Address(&garbage)}), 0u) << "slot " << slot;
    EXPECT_EQ(Call(slot, {0x10}), 0u) << "slot " << slot;
  }
  EXPECT_EQ(garbage, 0x1234567u);
  EXPECT_EQ(currentGuestCallState().heldMutexes, before);
}

class GuestCondition : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp skips the test body when either object cannot be created.
    ASSERT_EQ(Call(kCondInit, {Address(&condition_), 0, 0}), 0u);
    ASSERT_EQ(Call(kMutexInit, {Address(&mutex_), 0, 0}), 0u);
  }
  void TearDown() override {
    Call(kCondDestroy, {Address(&condition_)});
    Call(kMutexDestroy, {Address(&mutex_)});
  }
  uint64_t condition_ = 0;
  uint64_t mutex_ = 0;
};

TEST_F(GuestCondition, TimedWaitWithoutSignalTimesOutWithItsCode) {
  Call(kLock, {Address(&mutex_)});
  auto start = Clock::now();
  // No one signals, so the wait can only end by timing out, and it must reacquire the mutex before
  // returning.
  EXPECT_EQ(Call(kTimedwait, {Address(&condition_), Address(&mutex_), 500}), kTimedOut);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1));
  // The mutex is held again after the wait.
  EXPECT_EQ(TrylockElsewhere(&mutex_), kBusy);
  Call(kUnlock, {Address(&mutex_)});
}

TEST_F(GuestCondition, PlainWaitReturnsZeroAfterItsQuantum) {
  Call(kLock, {Address(&mutex_)});
  auto start = Clock::now();
  // An unsignalled plain wait still returns 0, and only after at least 50 ms.
  EXPECT_EQ(Call(kWait, {Address(&condition_), Address(&mutex_)}), 0u);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
  Call(kUnlock, {Address(&mutex_)});
}

TEST_F(GuestCondition, SignalWakesEveryWaiter) {
  std::atomic<int> waiting{0};
  uint64_t results[2] = {1, 1};
  auto waiter = [&](int index) {
    Call(kLock, {Address(&mutex_)});
    Call(kLock, {Address(&mutex_)});  // a wait releases every level the waiter holds
    ++waiting;
    // The timeout is far longer than the 5 s bound below, so only the signal can end the wait in
    // time.
    results[index] = Call(kTimedwait, {Address(&condition_), Address(&mutex_), 10000000});
    Call(kUnlock, {Address(&mutex_)});
    Call(kUnlock, {Address(&mutex_)});
  };
  auto start = Clock::now();
  std::thread first(waiter, 0), second(waiter, 1);
  while (waiting < 2) std::this_thread::yield();
  // Holding the mutex here means both waiters are inside their wait.
  Call(kLock, {Address(&mutex_)});
  // A single signal must wake both waiters, not just one.
  Call(kSignal, {Address(&condition_)});
  Call(kUnlock, {Address(&mutex_)});
  first.join();
  second.join();
  EXPECT_EQ(results[0], 0u);
  EXPECT_EQ(results[1], 0u);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(GuestCondition, WaitsFromTheOldestCodeReturnAtOnce) {
  Call(kLock, {Address(&mutex_)});
  auto start = Clock::now();
  // The same timed wait made from the oldest code returns 0 at once instead of waiting.
  EXPECT_EQ(CallSlot(ThreadSlotBindings(), kTimedwait,
                     {Address(&condition_), Address(&mutex_), 3000000}, LegacyCallSite()),
            0u);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  Call(kUnlock, {Address(&mutex_)});
}

TEST_F(GuestCondition, DestroyedConditionIsRecognisedAsStale) {
  // Keeps the value destroy is about to clear, so it can be reused as a stale handle.
  uint64_t stale = condition_;
  EXPECT_EQ(Call(kCondDestroy, {Address(&condition_)}), 0u);
  EXPECT_EQ(condition_, 0u);
  Call(kLock, {Address(&mutex_)});
  auto start = Clock::now();
  // A stale condition gives an immediate 0, not a wait or a timeout.
  EXPECT_EQ(Call(kTimedwait, {Address(&stale), Address(&mutex_), 3000000}), 0u);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(Call(kSignal, {Address(&stale)}), 0u);
  Call(kUnlock, {Address(&mutex_)});
}

TEST(GuestResourceRegistry, DisposalForgetsEveryLockAndCondition) {
  uint64_t mutex = 0, condition = 0;
  Call(kMutexInit, {Address(&mutex), 0, 0});
  Call(kCondInit, {Address(&condition), 0, 0});
  {
    // Disposal runs with the registry lock held, as done here.
    std::lock_guard guard(GuestRegistryLock());
    disposeGuestLocks();
  }
  uint32_t before = currentGuestCallState().heldMutexes;
  // After disposal the lock still returns 0, but the mutex is no longer known, so no level is
  // counted.
  EXPECT_EQ(Call(kLock, {Address(&mutex)}), 0u);
  EXPECT_EQ(currentGuestCallState().heldMutexes, before);
  EXPECT_EQ(Call(kWait, {Address(&condition), Address(&mutex)}), 0u);
  EXPECT_EQ(Call(kCondDestroy, {Address(&condition)}), 0u);
  EXPECT_NE(condition, 0u);  // not ours any more: left untouched
}

}  // namespace
}  // namespace ps4
