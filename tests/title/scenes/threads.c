/* Guest threads and synchronisation: workers and joins, re-entrant mutexes, condition waits
   and their codes, thread exit, and the call sites in the oldest code that behave differently. */
#include "demo.h"

DEMO_SCENE("threads", run_threads);

enum {
  /* The busy and timed-out codes the checks expect; kIncrements is each counting worker's share. */
  kMutexBusy = (int32_t)0x80020010,
  kWaitTimedOut = (int32_t)0x8002003C,
  kIncrements = 2000,
  kLongWaitMicros = 5000000,
};

static ps_handle g_counter_mutex; /* statically zero: created by its first lock */
static uint64_t g_counter;

static void* count_up(void* argument) {
  for (int i = 0; i < kIncrements; ++i) {
    ps_scePthreadMutexLock(&g_counter_mutex);
    /* Both workers update g_counter only while holding the lock, so the total reaches 2 *
       kIncrements only if the lock keeps them apart. */
    g_counter = demo_opaque(g_counter) + 1;
    ps_scePthreadMutexUnlock(&g_counter_mutex);
  }
  return argument;
}

static void check_create_and_join(void) {
  ps_handle first = 0, second = 0;
  int32_t created = ps_scePthreadCreate(&first, 0, count_up, 0, "counter-a");
  /* The sce and POSIX creates are mixed; the combined result is 0 only if both succeed. */
  created |= ps_pthread_create(&second, 0, count_up, 0);
  DEMO_EXPECT("create", created == 0 && first != 0 && second != 0 && first != second,
              "result %d handles %llx %llx", created, (unsigned long long)first,
              (unsigned long long)second);
  /* value starts at 1, so the check sees 0 only if the join stores the worker's return, which is
     its argument 0. */
  void* value = (void*)1;
  DEMO_EXPECT_EQ("join", ps_scePthreadJoin(first, &value) | ps_scePthreadJoin(second, 0), 0);
  DEMO_EXPECT_EQ("join-value", (uintptr_t)value, 0);
  DEMO_EXPECT_EQ("mutex-counts", g_counter, 2 * kIncrements);
}

static ps_handle g_shared_mutex;
static int32_t g_trylock_result;

static void* try_shared_mutex(void* argument) {
  /* Runs on a separate thread, so a mutex held by the main thread reports busy; the worker unlocks
     only what it acquired. */
  g_trylock_result = ps_scePthreadMutexTrylock(&g_shared_mutex);
  if (g_trylock_result == 0) ps_scePthreadMutexUnlock(&g_shared_mutex);
  return argument;
}

static int32_t trylock_from_worker(void) {
  ps_handle worker = 0;
  /* Reset to -1 so a worker that never ran is visible. */
  g_trylock_result = -1;
  ps_scePthreadCreate(&worker, 0, try_shared_mutex, 0, "trylock");
  ps_scePthreadJoin(worker, 0);
  return g_trylock_result;
}

static void check_reentrant_mutex(void) {
  ps_scePthreadMutexInit(&g_shared_mutex, 0, "shared");
  /* The same thread locks twice through the two APIs; both must succeed, leaving two levels held. */
  DEMO_EXPECT_EQ("lock-twice",
                 ps_scePthreadMutexLock(&g_shared_mutex) | ps_pthread_mutex_lock(&g_shared_mutex),
                 0);
  DEMO_EXPECT_EQ("trylock-busy", trylock_from_worker(), kMutexBusy);
  /* One unlock leaves a level held, so the worker still sees it busy; the second unlock releases
     it. */
  ps_scePthreadMutexUnlock(&g_shared_mutex);
  DEMO_EXPECT_EQ("still-held", trylock_from_worker(), kMutexBusy);
  ps_pthread_mutex_unlock(&g_shared_mutex);
  DEMO_EXPECT_EQ("released", trylock_from_worker(), 0);
  /* A trylock by a thread that can take the lock succeeds. */
  DEMO_EXPECT_EQ("trylock-own", ps_scePthreadMutexTrylock(&g_shared_mutex), 0);
  ps_scePthreadMutexUnlock(&g_shared_mutex);
}

static ps_handle g_condition;
static ps_handle g_condition_mutex;
static int32_t g_waiting;
static int32_t g_wait_results[2];

static void* wait_for_signal(void* slot) {
  ps_scePthreadMutexLock(&g_condition_mutex);
  /* Counted under the mutex before waiting; the wait releases the mutex, so the second waiter can
     enter too. */
  ++g_waiting;
  *(int32_t*)slot = ps_scePthreadCondTimedwait(&g_condition, &g_condition_mutex, kLongWaitMicros);
  ps_scePthreadMutexUnlock(&g_condition_mutex);
  return 0;
}

static bool both_waiting(void) {
  ps_scePthreadMutexLock(&g_condition_mutex);
  bool waiting = g_waiting == 2;
  ps_scePthreadMutexUnlock(&g_condition_mutex);
  return waiting;
}

static void check_conditions(void) {
  ps_scePthreadCondInit(&g_condition, 0, "condition");
  ps_scePthreadMutexInit(&g_condition_mutex, 0, "condition-mutex");

  ps_scePthreadMutexLock(&g_condition_mutex);
  uint64_t before = ps_sceKernelGetProcessTime();
  /* A 500-microsecond wait is expected to time out, and only after at least 1000 microseconds. */
  int32_t timed = ps_scePthreadCondTimedwait(&g_condition, &g_condition_mutex, 500);
  uint64_t waited = ps_sceKernelGetProcessTime() - before;
  ps_scePthreadMutexUnlock(&g_condition_mutex);
  DEMO_EXPECT("timedwait-timeout", timed == kWaitTimedOut && waited >= 1000,
              "result 0x%x after %llu us", (unsigned)timed, (unsigned long long)waited);

  ps_handle waiters[2] = {0, 0};
  g_wait_results[0] = g_wait_results[1] = -1;
  ps_scePthreadCreate(&waiters[0], 0, wait_for_signal, &g_wait_results[0], "waiter-a");
  ps_scePthreadCreate(&waiters[1], 0, wait_for_signal, &g_wait_results[1], "waiter-b");
  while (!both_waiting()) ps_sceKernelUsleep(1000);
  before = ps_sceKernelGetProcessTime();
  ps_scePthreadMutexLock(&g_condition_mutex);
  /* A single signal: both waiters must return 0 well within their 5-second limit, or the check
     fails. */
  ps_scePthreadCondSignal(&g_condition);
  ps_scePthreadMutexUnlock(&g_condition_mutex);
  ps_scePthreadJoin(waiters[0], 0);
  ps_scePthreadJoin(waiters[1], 0);
  waited = ps_sceKernelGetProcessTime() - before;
  DEMO_EXPECT("signal-wakes-all",
              g_wait_results[0] == 0 && g_wait_results[1] == 0 && waited < kLongWaitMicros,
              "results 0x%x 0x%x after %llu us", (unsigned)g_wait_results[0],
              (unsigned)g_wait_results[1], (unsigned long long)waited);

  ps_scePthreadMutexLock(&g_condition_mutex);
  /* A plain wait with no signaller is expected to return 0. */
  DEMO_EXPECT_EQ("wait", ps_scePthreadCondWait(&g_condition, &g_condition_mutex), 0);
  ps_scePthreadMutexUnlock(&g_condition_mutex);
  DEMO_EXPECT_EQ("broadcast", ps_scePthreadCondBroadcast(&g_condition), 0);
  ps_scePthreadCondDestroy(&g_condition);
  /* Destroying the condition zeroes its handle. */
  DEMO_EXPECT_EQ("cond-destroyed", g_condition, 0);
}

static int g_before_exit;
static int g_after_exit;

static void* exit_halfway(void* argument) {
  g_before_exit = 1;
  ps_scePthreadExit(argument);
  /* Must never run: the exit ends the thread, so the check expects this to stay 0. */
  g_after_exit = 1;
  return argument;
}

static void check_thread_exit(void) {
  ps_handle worker = 0;
  ps_scePthreadCreate(&worker, 0, exit_halfway, 0, "exiting");
  ps_scePthreadJoin(worker, 0);
  DEMO_EXPECT("exit", g_before_exit == 1 && g_after_exit == 0, "before %d after %d", g_before_exit,
              g_after_exit);
}

static int g_low_runs;

static void* count_low_run(void* argument) {
  /* Atomic because the increment runs on the created threads while the main thread reads the
     count. */
  __atomic_add_fetch(&g_low_runs, 1, __ATOMIC_SEQ_CST);
  return argument;
}

DEMO_LOW_CODE static int32_t create_from_low_code(ps_handle* handle, int sce) {
  if (sce) return ps_scePthreadCreate(handle, 0, count_low_run, 0, "low");
  return ps_pthread_create(handle, 0, count_low_run, 0);
}

DEMO_LOW_CODE static int32_t timedwait_from_low_code(ps_handle* condition, ps_handle* mutex) {
  return ps_scePthreadCondTimedwait(condition, mutex, 1000);
}

static void check_oldest_code(void) {
  /* The handle is prefilled. An sce create from low code must return 0, leave the handle as
     0x5555, and never run the function, as checked after a 20-millisecond sleep. */
  ps_handle ignored = 0x5555;
  int32_t result = create_from_low_code(&ignored, 1);
  ps_sceKernelUsleep(20000);
  DEMO_EXPECT("low-sce-create-ignored", result == 0 && ignored == 0x5555 && g_low_runs == 0,
              "result %d handle %llx runs %d", result, (unsigned long long)ignored, g_low_runs);

  ps_handle created = 0;
  /* A POSIX create from low code does run: after the join, the count is 1. */
  create_from_low_code(&created, 0);
  ps_scePthreadJoin(created, 0);
  DEMO_EXPECT("low-pthread-create", created != 0 && g_low_runs == 1, "handle %llx runs %d",
              (unsigned long long)created, g_low_runs);

  ps_handle condition = 0, mutex = 0;
  ps_scePthreadCondInit(&condition, 0, "low");
  ps_scePthreadMutexInit(&mutex, 0, "low");
  ps_scePthreadMutexLock(&mutex);
  /* The same timed wait returns 0 when called from low code, but times out when called from
     ordinary code. */
  DEMO_EXPECT_EQ("low-wait-returns", timedwait_from_low_code(&condition, &mutex), 0);
  DEMO_EXPECT_EQ("ordinary-wait-times-out", ps_scePthreadCondTimedwait(&condition, &mutex, 1000),
                 kWaitTimedOut);
  ps_scePthreadMutexUnlock(&mutex);
  ps_scePthreadMutexDestroy(&mutex);
  /* Destroying the mutex zeroes its handle. */
  DEMO_EXPECT_EQ("mutex-destroyed", mutex, 0);
}

static void check_sleeps(void) {
  uint64_t before = ps_sceKernelGetProcessTime();
  /* The three sleeps ask for 1500 + 2500 + 0 = 4000 microseconds; the check needs all results to
     be 0 and at least 3000 microseconds to pass. */
  int32_t result = ps_usleep(1500) | ps_sceKernelUsleep(2500) | ps_usleep(0);
  uint64_t slept = ps_sceKernelGetProcessTime() - before;
  DEMO_EXPECT("sleeps", result == 0 && slept >= 3000, "result %d slept %llu us", result,
              (unsigned long long)slept);
}

static void run_threads(void) {
  check_create_and_join();
  check_reentrant_mutex();
  check_conditions();
  check_thread_exit();
  check_oldest_code();
  check_sleeps();
}
