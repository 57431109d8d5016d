/* What the title can see before it does anything: its arguments and the stack guard. */
#include "demo.h"

DEMO_SCENE("boot", run_boot);

static void check_arguments(void) {
  const struct demo_arguments* args = demo_args();
  DEMO_EXPECT_EQ("argc", args->argc, 1);
  DEMO_EXPECT_STR("argv0", args->argv[0], "quelmar");
  DEMO_EXPECT("argv-end", args->argv[1] == 0, "argv[1] is %p", (const void*)args->argv[1]);
  DEMO_EXPECT_STR("env-lang", demo_getenv("LANG"), "en_US.UTF-8");
  DEMO_EXPECT_STR("env-home", demo_getenv("HOME"), "/app0");
}

/* The runtime writes the canary's address before entry. The canary itself is a random word whose
   low byte is zero (so a string overrun stops at it), and nothing may change it while the title
   runs: the word read at the end of the scene is the one read first. */
static uint64_t g_first_canary;

static void check_stack_guard(void) {
  const volatile uint64_t* guard = demo_stack_guard;
  if (!guard) {
    DEMO_EXPECT("stack-guard", false, "pointer at 0x33DAC8 is null");
    return;
  }
  g_first_canary = guard[0];
  DEMO_EXPECT("stack-guard", g_first_canary != 0 && (g_first_canary & 0xFF) == 0, "canary 0x%llx",
              (unsigned long long)g_first_canary);
}

static void check_canary_unchanged(void) {
  const volatile uint64_t* guard = demo_stack_guard;
  uint64_t now = guard ? guard[0] : 0;
  DEMO_EXPECT("stack-guard-stable", now == g_first_canary, "canary 0x%llx, first 0x%llx",
              (unsigned long long)now, (unsigned long long)g_first_canary);
}

static void run_boot(void) {
  check_stack_guard();
  check_arguments();
  check_canary_unchanged();
}
