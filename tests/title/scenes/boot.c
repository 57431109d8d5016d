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

/* The runtime writes the canary's address before entry; reading through it must not fault. */
static void check_stack_guard(void) {
  const volatile uint64_t* guard = demo_stack_guard;
  if (!guard) {
    DEMO_EXPECT("stack-guard", false, "pointer at 0x33DAC8 is null");
    return;
  }
  (void)guard[0];
  DEMO_EXPECT("stack-guard", true, "");
}

static void run_boot(void) {
  check_arguments();
  check_stack_guard();
}
