/* The title as the loader left it: where the image lies, that its pointers were relocated and
   its imports wired, and that the pinned bytes hold what the title put there. */
#include "demo.h"

DEMO_SCENE("layout", run_layout);

enum { kPltOffset = 0x171BC0, kExpectedBase = 0x10000000, kInitialRandomState = 0x2545F491 };

static void check_placement(void) {
  uintptr_t base = (uintptr_t)demo_plt - kPltOffset;
  DEMO_EXPECT_EQ("image-base", base, kExpectedBase);
  const volatile uint8_t* empty = (const volatile uint8_t*)demo_empty_routine;
  DEMO_EXPECT_EQ("empty-routine", *empty, 0xC3);
  DEMO_EXPECT_EQ("random-state", demo_random_state, kInitialRandomState);
}

/* Data pointers are only right after the runtime applied the relocations with the real base. */
static void check_relocations(void) {
  DEMO_EXPECT("transition-hook", demo_room_transition_hook == demo_room_transition_effect,
              "hook holds %p", (void*)demo_room_transition_hook);
  DEMO_EXPECT("flash-hook", demo_screen_flash_hook == demo_screen_flash_effect, "hook holds %p",
              (void*)demo_screen_flash_hook);
}

static void check_imports(void) {
  const volatile uint8_t* entry = (const volatile uint8_t*)ps_free; /* entry 0 */
  DEMO_EXPECT("plt-entry", entry[0] == 0xFF && entry[1] == 0x25, "entry 0 starts %02x %02x",
              entry[0], entry[1]);
  int unwired = 0;
  for (int slot = 0; slot < 528; slot++) unwired += demo_import_slots[slot] == (void*)demo_plt_trap;
  DEMO_EXPECT_EQ("imports-wired", unwired, 0);
  /* An unnamed slot below 512 and one above: both answer 0. */
  DEMO_EXPECT_EQ("unnamed-slot", ps_slot_19(), 0);
  DEMO_EXPECT_EQ("silent-slot", ps_slot_512(), 0);
}

static void run_layout(void) {
  check_placement();
  check_relocations();
  check_imports();
}
