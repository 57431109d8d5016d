/* Storage for the pinned objects. Each lives in its own section with explicit alignment so the
   linker script can put it at its offset without the linker moving it. */
#include "layout.h"

#define DEMO_PINNED(section_name, alignment) \
  __attribute__((section(section_name), aligned(alignment), used))

DEMO_PINNED(".bss.demo_stack_guard", 8) const uint64_t* demo_stack_guard;
DEMO_PINNED(".demo.random_state", 4) uint32_t demo_random_state = 0x2545F491u;
DEMO_PINNED(".demo.room_transition_hook", 8)
void (*demo_room_transition_hook)(void) = demo_room_transition_effect;
DEMO_PINNED(".demo.screen_flash_hook", 8)
void (*demo_screen_flash_hook)(void) = demo_screen_flash_effect;
DEMO_PINNED(".bss.demo_shader_a", 8) void* demo_shader_a;
DEMO_PINNED(".bss.demo_shader_b", 8) void* demo_shader_b;
DEMO_PINNED(".bss.demo_shader_c", 8) void* demo_shader_c;
DEMO_PINNED(".bss.demo_gnm_context", 8) void* demo_gnm_context;
DEMO_PINNED(".bss.demo_object_list_head", 8) void* demo_object_list_head;
DEMO_PINNED(".bss.demo_hashed_bytes", 4) uint8_t demo_hashed_bytes[4];
DEMO_PINNED(".bss.demo_match_start", 8) uint32_t demo_match_start;

uint32_t demo_room_transition_count;
uint32_t demo_screen_flash_count;

DEMO_PINNED(".demo.room_transition_effect", 16) void demo_room_transition_effect(void) {
  demo_room_transition_count++;
}

DEMO_PINNED(".demo.screen_flash_effect", 16) void demo_screen_flash_effect(void) {
  demo_screen_flash_count++;
}
