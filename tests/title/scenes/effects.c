/* The visual-effect switches: every frame the game calls through both render-effect hooks, then
   submits. Four scenes, one per way the runtime must treat the hooks; each checks submits 1 to 5,
   then prints its tally and keeps playing frames.

   effects             defaults (both effects off): the first submit points both hooks at the
                       empty routine and the handlers stop running.
   effects-on          both settings on: the hooks keep the handlers, which run every frame.
   effects-foreign     the transition hook holds a routine of the game's own: it stays, and the
                       flash hook is still switched off.
   effects-unpatchable the empty routine is not a return instruction: nothing is changed. */
#include "demo.h"
#include "pm4.h"

DEMO_SCENE("effects", run_effects);
DEMO_SCENE("effects-on", run_effects_on);
DEMO_SCENE("effects-foreign", run_effects_foreign);
DEMO_SCENE("effects-unpatchable", run_effects_unpatchable);

enum { kCheckedFrames = 5, kNop = 0x90 };

static uint32_t commands[64] __attribute__((aligned(256)));
static uint32_t foreign_count;

static void foreign_effect(void) {
  foreign_count++;
}

static void play_frame(void) {
  demo_room_transition_hook();
  demo_screen_flash_hook();
  struct pm4_writer w;
  pm4_begin(&w, commands);
  pm4_packet(&w, 0x10, 1)[0] = 0; /* a NOP: the frame has nothing to draw */
  int32_t result = demo_submit_one(&w, 0);
  if (result != 0) DEMO_EXPECT_EQ("submit", result, 0);
}

/* What each hook holds after a submit, and how often its handler has run by then. */
struct expectation {
  void (*transition_hook)(void);
  void (*flash_hook)(void);
  bool transitions_run_every_frame;
  bool flashes_run_every_frame;
};

static void check_frames(const struct expectation* want) {
  for (uint32_t frame = 1; frame <= kCheckedFrames; frame++) {
    play_frame();
    bool hooks = demo_room_transition_hook == want->transition_hook &&
                 demo_screen_flash_hook == want->flash_hook;
    DEMO_EXPECT("hooks", hooks, "frame %u: transition %p flash %p", frame,
                (void*)demo_room_transition_hook, (void*)demo_screen_flash_hook);
    /* A switched-off handler ran once, in the first frame, before the runtime saw a submit. */
    uint32_t transitions = want->transitions_run_every_frame ? frame : 1;
    uint32_t flashes = want->flashes_run_every_frame ? frame : 1;
    DEMO_EXPECT("handler-calls",
                demo_room_transition_count == transitions && demo_screen_flash_count == flashes,
                "frame %u: transitions %u want %u, flashes %u want %u", frame,
                demo_room_transition_count, transitions, demo_screen_flash_count, flashes);
  }
  demo_loop_frames(play_frame);
}

static void run_effects(void) {
  struct expectation want = {demo_empty_routine, demo_empty_routine, false, false};
  check_frames(&want);
}

static void run_effects_on(void) {
  struct expectation want = {demo_room_transition_effect, demo_screen_flash_effect, true, true};
  check_frames(&want);
}

static void run_effects_foreign(void) {
  demo_room_transition_hook = foreign_effect;
  struct expectation want = {foreign_effect, demo_empty_routine, false, false};
  for (uint32_t frame = 1; frame <= kCheckedFrames; frame++) {
    play_frame();
    DEMO_EXPECT("hooks",
                demo_room_transition_hook == want.transition_hook &&
                    demo_screen_flash_hook == want.flash_hook,
                "frame %u: transition %p flash %p", frame, (void*)demo_room_transition_hook,
                (void*)demo_screen_flash_hook);
    DEMO_EXPECT("handler-calls", foreign_count == frame && demo_screen_flash_count == 1,
                "frame %u: own routine %u, flashes %u", frame, foreign_count,
                demo_screen_flash_count);
  }
  demo_loop_frames(play_frame);
}

static void run_effects_unpatchable(void) {
  *(volatile uint8_t*)(uintptr_t)demo_empty_routine = kNop;
  struct expectation want = {demo_room_transition_effect, demo_screen_flash_effect, true, true};
  check_frames(&want);
}
