/* Layout of the demo title. Virtual addresses start at 0 like the console's executables; every
   offset the runtime relies on is placed here and checked by an ASSERT. Six load segments, each
   with its own file size (the SELF wrapper matches segments to SELF entries by size). */
ENTRY(demo_entry)

PHDRS {
  headers PT_LOAD FILEHDR PHDRS FLAGS(4);  /* at 0, like the console's executables */
  low PT_LOAD FLAGS(5);      /* empty routine, effect routines, low code */
  seeds PT_LOAD FLAGS(5);    /* the two pinned rand call sites */
  code PT_LOAD FLAGS(5);     /* PLT, ordinary code, read-only data */
  data PT_LOAD FLAGS(6);     /* random state, import slots, data */
  pinned PT_LOAD FLAGS(6);   /* effect hooks, then zero-filled pinned objects and bss */
  dynamic PT_DYNAMIC FLAGS(6);
}

SECTIONS {
  . = SIZEOF_HEADERS;
  /* Dynamic-linking tables the linker synthesises; a static title leaves them (nearly) empty. */
  .dynsym : { *(.dynsym) } :headers
  .dynstr : { *(.dynstr) } :headers
  .gnu.hash : { *(.gnu.hash) } :headers
  .hash : { *(.hash) } :headers
  .gnu.version : { *(.gnu.version) } :headers
  .gnu.version_d : { *(.gnu.version_d) } :headers
  .gnu.version_r : { *(.gnu.version_r) } :headers

  . = 0x4FA20;
  .demo.empty_routine : { KEEP(*(.demo.empty_routine)) } :low
  . = 0x4FEC0;
  .demo.room_transition_effect : { KEEP(*(.demo.room_transition_effect)) } :low
  . = 0x4FFB0;
  .demo.screen_flash_effect : { KEEP(*(.demo.screen_flash_effect)) } :low
  /* Code here may create threads that are ignored and wait on conditions that return at once;
     its initial-user queries succeed. */
  . = 0x50000;
  .text.demo_low : { *(.text.demo_low .text.demo_low.*) } :low
  demo_low_code_end = .;

  . = 0x70C00;
  .demo.rand_site_a : { KEEP(*(.demo.rand_site_a)) } :seeds
  . = 0x70D93;
  .demo.rand_site_b : { KEEP(*(.demo.rand_site_b)) } :seeds

  /* Ordinary code follows the PLT: at or above 0xF0000, where handlers behave normally. */
  . = 0x171BC0;
  .demo.plt : { KEEP(*(.demo.plt)) } :code
  .text : { *(.text .text.*) } :code
  .rodata : { *(.rodata .rodata.*) } :code
  .rela.dyn : { *(.rela.dyn .rela*) } :code
  .plt : { *(.plt) *(.plt.got) *(.iplt) } :code
  demo_code_end = .;

  . = 0x1F0068;
  .demo.random_state : { KEEP(*(.demo.random_state)) } :data
  .demo.import_slots : { KEEP(*(.demo.import_slots)) } :data
  .demo_scenes : ALIGN(16) {
    demo_scenes_start = .;
    KEEP(*(demo_scenes))
    demo_scenes_end = .;
  } :data
  .data.rel.ro : { *(.data.rel.ro .data.rel.ro.*) } :data
  .data : { *(.data .data.*) } :data
  .got : { *(.got) *(.got.plt) *(.igot.plt) } :data
  .dynamic : { *(.dynamic) } :data :dynamic
  demo_data_end = .;

  . = 0x329C10;
  .demo.room_transition_hook : { KEEP(*(.demo.room_transition_hook)) } :pinned
  . = 0x329C90;
  .demo.screen_flash_hook : { KEEP(*(.demo.screen_flash_hook)) } :pinned
  . = 0x33DAC8;
  .bss.demo_stack_guard (NOLOAD) : { KEEP(*(.bss.demo_stack_guard)) } :pinned
  . = 0x3A1510;
  .bss.demo_shader_a (NOLOAD) : { KEEP(*(.bss.demo_shader_a)) } :pinned
  . = 0x3A1518;
  .bss.demo_shader_b (NOLOAD) : { KEEP(*(.bss.demo_shader_b)) } :pinned
  . = 0x3A1568;
  .bss.demo_shader_c (NOLOAD) : { KEEP(*(.bss.demo_shader_c)) } :pinned
  . = 0x3A7908;
  .bss.demo_gnm_context (NOLOAD) : { KEEP(*(.bss.demo_gnm_context)) } :pinned
  . = 0x3E2230;
  .bss.demo_object_list_head (NOLOAD) : { KEEP(*(.bss.demo_object_list_head)) } :pinned
  . = 0x3E22B0;
  .bss.demo_hashed_bytes (NOLOAD) : { KEEP(*(.bss.demo_hashed_bytes)) } :pinned
  . = 0x3E3160;
  .bss.demo_match_start (NOLOAD) : { KEEP(*(.bss.demo_match_start)) } :pinned
  .bss (NOLOAD) : ALIGN(64) { *(.dynbss) *(.bss .bss.*) *(COMMON) } :pinned
  demo_image_end = .;

  /* Debug information stays in the file for addr2line; it is never loaded. */
  .debug_info 0 : { *(.debug_info) }
  .debug_abbrev 0 : { *(.debug_abbrev) }
  .debug_aranges 0 : { *(.debug_aranges) }
  .debug_line 0 : { *(.debug_line) }
  .debug_line_str 0 : { *(.debug_line_str) }
  .debug_str 0 : { *(.debug_str) }
  .debug_frame 0 : { *(.debug_frame) }
  .debug_loclists 0 : { *(.debug_loclists) }
  .debug_rnglists 0 : { *(.debug_rnglists) }

  /DISCARD/ : { *(.note .note.*) *(.eh_frame .eh_frame_hdr .sframe) *(.comment) *(.interp) }
}

ASSERT(demo_empty_routine == 0x4FA20, "empty routine must sit at 0x4FA20")
ASSERT(demo_room_transition_effect == 0x4FEC0, "room-transition effect must sit at 0x4FEC0")
ASSERT(demo_screen_flash_effect == 0x4FFB0, "screen-flash effect must sit at 0x4FFB0")
ASSERT(demo_low_code_end <= 0x70C00, "low code runs into the first rand call site")
ASSERT(demo_seeded_rand_a_return == 0x70C09, "first rand call must return to 0x70C09")
ASSERT(demo_seeded_rand_b_return == 0x70D9C, "second rand call must return to 0x70D9C")
ASSERT(demo_plt == 0x171BC0, "PLT header must sit at 0x171BC0")
ASSERT(ps_slot_0 == 0x171BD0, "first PLT entry must sit at 0x171BD0")
ASSERT(demo_code_end <= 0x1F0068, "read-only data runs into the random state")
ASSERT(demo_random_state == 0x1F0068, "random state must sit at 0x1F0068")
ASSERT(demo_data_end <= 0x329C10, "data runs into the effect hooks")
ASSERT(demo_room_transition_hook == 0x329C10, "room-transition hook must sit at 0x329C10")
ASSERT(demo_screen_flash_hook == 0x329C90, "screen-flash hook must sit at 0x329C90")
ASSERT(demo_stack_guard == 0x33DAC8, "stack-guard pointer must sit at 0x33DAC8")
ASSERT(demo_shader_a == 0x3A1510, "shader pointer A must sit at 0x3A1510")
ASSERT(demo_shader_b == 0x3A1518, "shader pointer B must sit at 0x3A1518")
ASSERT(demo_shader_c == 0x3A1568, "shader pointer C must sit at 0x3A1568")
ASSERT(demo_gnm_context == 0x3A7908, "GNM context pointer must sit at 0x3A7908")
ASSERT(demo_object_list_head == 0x3E2230, "object list head must sit at 0x3E2230")
ASSERT(demo_hashed_bytes == 0x3E22B0, "hashed bytes must sit at 0x3E22B0")
ASSERT(demo_match_start == 0x3E3160, "match start value must sit at 0x3E3160")
