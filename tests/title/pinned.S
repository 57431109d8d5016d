/* Routines whose addresses the runtime knows. The linker script places each section and asserts
   the addresses of the labels below. */

  /* The empty routine the runtime swaps in for disabled render effects: one return byte. */
  .section .demo.empty_routine, "ax", @progbits
  .globl demo_empty_routine
  .hidden demo_empty_routine
  .type demo_empty_routine, @function
demo_empty_routine:
  ret

/* The two rand() calls whose return addresses the runtime answers with the match seed. Each
   keeps a frame record so crash reports can walk through it. */
.macro RAND_SITE name
  .globl \name
  .hidden \name
  .type \name, @function
\name:
  push %rbp
  mov %rsp, %rbp
  call ps_rand
  .globl \name\()_return
  .hidden \name\()_return
\name\()_return:
  pop %rbp
  ret
.endm

  .section .demo.rand_site_a, "ax", @progbits
  RAND_SITE demo_seeded_rand_a

  .section .demo.rand_site_b, "ax", @progbits
  RAND_SITE demo_seeded_rand_b

  .section .note.GNU-stack, "", @progbits
