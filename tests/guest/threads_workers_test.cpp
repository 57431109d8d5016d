#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "guest/threads.h"
#include "memory_test_support.h"

namespace ps4 {
namespace {

using testing::Address;
using testing::CallSlot;
using testing::LegacyCallSite;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kPthreadCreate = 142, kCreate = 222, kExit = 223, kJoin = 224;

uint64_t Call(uint32_t slot, std::initializer_list<uint64_t> arguments) {
  return CallSlot(ThreadSlotBindings(), slot, arguments);
}

// Guest thread entries; the argument points at the test's state.
uint64_t CountRun(uint64_t counter, uint64_t) {
  reinterpret_cast<std::atomic<int>*>(counter)->fetch_add(1);
  return 0;
}

struct ExitState {
  std::atomic<bool> beforeExit{false};
  std::atomic<bool> afterExit{false};
};

uint64_t ExitHalfway(uint64_t state, uint64_t) {
  auto& flags = *reinterpret_cast<ExitState*>(state);
  flags.beforeExit = true;
  Call(kExit, {0});
  flags.afterExit = true;
  return 0;
}

uint64_t WaitForRelease(uint64_t future, uint64_t) {
  reinterpret_cast<std::shared_future<void>*>(future)->wait();
  return 0;
}

class GuestWorkers : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(stopGuestWorkers(5000)); }
};

TEST_F(GuestWorkers, CreatedThreadRunsItsEntryAndJoins) {
  std::atomic<int> runs{0};
  for (uint32_t slot : {kPthreadCreate, kCreate}) {
    uint64_t handle = 0;
    EXPECT_EQ(Call(slot, {Address(&handle), 0, Address(&CountRun), Address(&runs)}), 0u);
    ASSERT_NE(handle, 0u);
    uint64_t value = 0xFFFF;
    EXPECT_EQ(Call(kJoin, {handle, Address(&value)}), 0u);
    EXPECT_EQ(value, 0u);
  }
  EXPECT_EQ(runs.load(), 2);
}

TEST_F(GuestWorkers, ThreadExitEndsTheWorkerAtOnce) {
  ExitState state;
  uint64_t handle = 0;
  Call(kCreate, {Address(&handle), 0, Address(&ExitHalfway), Address(&state)});
  ASSERT_NE(handle, 0u);
  Call(kJoin, {handle, 0});
  EXPECT_TRUE(state.beforeExit);
  EXPECT_FALSE(state.afterExit);
}

TEST_F(GuestWorkers, CreationFromTheOldestCodeIsIgnoredBySceCreateOnly) {
  std::atomic<int> runs{0};
  uint64_t handle = 0x5555;
  EXPECT_EQ(CallSlot(ThreadSlotBindings(), kCreate,
                     {Address(&handle), 0, Address(&CountRun), Address(&runs)}, LegacyCallSite()),
            0u);
  EXPECT_EQ(handle, 0x5555u);
  EXPECT_TRUE(stopGuestWorkers(1000));
  EXPECT_EQ(runs.load(), 0);

  CallSlot(ThreadSlotBindings(), kPthreadCreate,
           {Address(&handle), 0, Address(&CountRun), Address(&runs)}, LegacyCallSite());
  EXPECT_NE(handle, 0x5555u);
  Call(kJoin, {handle, 0});
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(GuestWorkers, JoinAndStopGiveUpOnAWorkerThatDoesNotEnd) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  uint64_t handle = 0;
  Call(kCreate, {Address(&handle), 0, Address(&WaitForRelease), Address(&released)});
  ASSERT_NE(handle, 0u);

  auto start = Clock::now();
  EXPECT_EQ(Call(kJoin, {handle, 0}), 0u);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));

  static std::atomic<int> steps;
  steps = 0;
  EXPECT_FALSE(stopGuestWorkers(100, [] { ++steps; }));
  EXPECT_GE(steps.load(), 3);

  release.set_value();
  EXPECT_TRUE(stopGuestWorkers(2000));
  // The worker was joined and taken off the list: its handle is no longer waited for.
  start = Clock::now();
  Call(kJoin, {handle, 0});
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
}

// The process's mapped address space, from /proc/self/status.
uint64_t MappedKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7));
  }
  return 0;
}

void RunWorkersOneAfterTheOther(int count, std::atomic<int>& runs) {
  for (int i = 0; i < count; ++i) {
    uint64_t handle = 0;
    Call(kCreate, {Address(&handle), 0, Address(&CountRun), Address(&runs)});
    ASSERT_NE(handle, 0u);
    Call(kJoin, {handle, 0});
  }
}

// Each worker's 2 MiB stack stays mapped until its host thread is joined: a title that keeps
// starting short-lived threads must not pile them up. Joined stacks are reused, so 64 more
// workers one after the other map about one stack, not 64. (The first few settle the host's
// per-thread allocator arenas, which are reused after that.)
TEST_F(GuestWorkers, FinishedWorkersAreJoinedWhenTheNextOneStarts) {
  constexpr int kWorkers = 64;
  std::atomic<int> runs{0};
  RunWorkersOneAfterTheOther(8, runs);
  uint64_t before = MappedKilobytes();
  ASSERT_NE(before, 0u);
  RunWorkersOneAfterTheOther(kWorkers, runs);
  EXPECT_EQ(runs.load(), 8 + kWorkers);
  EXPECT_LT(MappedKilobytes(), before + 16 * 1024) << "kB mapped before: " << before;
}

TEST_F(GuestWorkers, UnknownHandlesAndUnreadablePointersAreHarmless) {
  EXPECT_EQ(Call(kJoin, {0x1234, 0x10}), 0u);
  std::atomic<int> runs{0};
  EXPECT_EQ(Call(kCreate, {0x10, 0, Address(&CountRun), Address(&runs)}), 0u);
  EXPECT_TRUE(stopGuestWorkers(2000));
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace ps4
