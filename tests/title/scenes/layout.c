/* The title as the loader left it: where the image lies, that its pointers were relocated and
   its imports wired, and that the pinned bytes hold what the title put there. */
#include "demo.h"

DEMO_SCENE("layout", run_layout);

enum {
  kPltOffset = 0x171BC0,
  kExpectedBase = 0x10000000,
  kInitialRandomState = 0x2545F491,
  kLowCodeStart = 0x50000,
  kInitialUserLimit = 0x88000,
  kOrdinaryCodeStart = 0xF0000,
};

/* The PLT's own address tells where the runtime put the image. */
static uintptr_t image_base(void) {
  return (uintptr_t)demo_plt - kPltOffset;
}
static uintptr_t image_offset(const void* address) {
  return (uintptr_t)address - image_base();
}

DEMO_LOW_CODE static int32_t low_routine(int32_t value) {
  return (int32_t)demo_opaque(value) + 1;
}

static void check_placement(void) {
  DEMO_EXPECT_EQ("image-base", image_base(), kExpectedBase);
  const volatile uint8_t* empty = (const volatile uint8_t*)demo_empty_routine;
  DEMO_EXPECT_EQ("empty-routine", *empty, 0xC3);
  DEMO_EXPECT_EQ("random-state", demo_random_state, kInitialRandomState);
  uintptr_t low = image_offset((const void*)low_routine);
  DEMO_EXPECT("low-code", low >= kLowCodeStart && low < kInitialUserLimit && low_routine(41) == 42,
              "low routine at +0x%llx", (unsigned long long)low);
  uintptr_t ordinary = image_offset((const void*)check_placement);
  DEMO_EXPECT("ordinary-code", ordinary >= kOrdinaryCodeStart, "code at +0x%llx",
              (unsigned long long)ordinary);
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
  for (void** slot = demo_import_slots; slot < demo_import_slots_end; slot++) {
    unwired += *slot == (void*)demo_plt_trap;
  }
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
