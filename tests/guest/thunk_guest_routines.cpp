// The guest routines of dispatch_test_support.h. Each keeps the guest convention: rsp is 16-byte
// aligned at every call, callee-saved registers are restored.
#include "dispatch_test_support.h"

// GuestCallWithArguments moves the target from rdi to rax and calls it with rdi..r9 set to 1 to 6
// times 0x1111111111111111. It passes 7x and 8x on the stack (7x at the lower address) and
// xmm0-xmm7 loaded from guest_floats and guest_doubles. Pushing rbx plus the two stack words
// leaves rsp aligned at the call, and GuestCallWithArgumentsReturn marks that call's return
// address. GuestCallReadingResults stores rax and xmm0's low 64 bits at rsi. GuestCallRepeatedly
// calls rdi with counts from rsi down to 1, rax preset to -1, and returns the OR of the results; a
// zero count makes no call. GuestEntryCallingOnce bumps [rdi+8] and [rdi+16] around calling [rdi].
asm(R"(
  .intel_syntax noprefix
  .text

  .globl GuestCallWithArguments
  .globl GuestCallWithArgumentsReturn
GuestCallWithArguments:
  push rbx
  mov rax, rdi
  movabs rbx, 0x1111111111111111
  mov rdi, rbx
  lea rsi, [rbx + rbx]
  lea rdx, [rsi + rbx]
  lea rcx, [rdx + rbx]
  lea r8, [rcx + rbx]
  lea r9, [r8 + rbx]
  lea r10, [r9 + rbx]
  lea r11, [r10 + rbx]
  push r11
  push r10
  movss xmm0, [rip + guest_floats]
  movss xmm1, [rip + guest_floats + 4]
  movss xmm2, [rip + guest_floats + 8]
  movss xmm3, [rip + guest_floats + 12]
  movsd xmm4, [rip + guest_doubles]
  movsd xmm5, [rip + guest_doubles + 8]
  movsd xmm6, [rip + guest_doubles + 16]
  movsd xmm7, [rip + guest_doubles + 24]
  call rax
GuestCallWithArgumentsReturn:
  add rsp, 16
  pop rbx
  ret

  .globl GuestCallReadingResults
GuestCallReadingResults:
  push rbx
  mov rbx, rsi
  call rdi
  mov [rbx], rax
  movq [rbx + 8], xmm0
  pop rbx
  ret

  .globl GuestCallRepeatedly
GuestCallRepeatedly:
  push rbx
  push r12
  push r13
  mov rbx, rdi
  mov r12, rsi
  xor r13d, r13d
1:
  test r12, r12
  jz 2f
  mov rdi, r12
  mov rax, -1
  call rbx
  or r13, rax
  dec r12
  jmp 1b
2:
  mov rax, r13
  pop r13
  pop r12
  pop rbx
  ret

  .globl GuestEntryCallingOnce
GuestEntryCallingOnce:
  push rbx
  mov rbx, rdi
  inc qword ptr [rbx + 8]
  call qword ptr [rbx]
  inc qword ptr [rbx + 16]
  pop rbx
  ret

  .section .rodata
  .balign 16
guest_floats:
  .float 1.5, 2.5, 3.5, 4.5
guest_doubles:
  .double 5.25, 6.25, 7.25, 8.25

  .text
  .att_syntax prefix
)");
