/* The title's objects and routines at fixed image offsets (the linker script pins each one). */
#pragma once

#include <stdint.h>

#pragma GCC visibility push(hidden)

/* Written by the runtime at start-up: where the stack-guard canary lives. */
extern const uint64_t* demo_stack_guard;
/* The title's own random generator state, seeded by the runtime for online matches. */
extern uint32_t demo_random_state;
/* Render-effect hooks: the game calls through them; the runtime may swap in the empty routine. */
extern void (*demo_room_transition_hook)(void);
extern void (*demo_screen_flash_hook)(void);
void demo_room_transition_effect(void);
void demo_screen_flash_effect(void);
void demo_empty_routine(void);
/* Diagnostics read these when verbose dumps are on. */
extern void* demo_gnm_context;
extern void* demo_shader_a;
extern void* demo_shader_b;
extern void* demo_shader_c;
/* Game state the runtime hashes: head of the object list, four hashed bytes, the match start. */
extern void* demo_object_list_head;
extern uint8_t demo_hashed_bytes[4];
extern uint32_t demo_match_start;

/* The PLT header, its pointer slots (one per entry, in slot order, ending before
   demo_import_slots_end) and the routine every slot holds until the runtime wires it. */
void demo_plt(void);
extern void* demo_import_slots[];
extern void* demo_import_slots_end[];
void demo_plt_trap(void);

/* rand() through the two call sites whose return addresses are pinned. */
int32_t demo_seeded_rand_a(void);
int32_t demo_seeded_rand_b(void);

/* How often each effect ran since start (the game's own count, not the runtime's). */
extern uint32_t demo_room_transition_count;
extern uint32_t demo_screen_flash_count;

#pragma GCC visibility pop
