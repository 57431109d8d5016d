// Which host faults become a crash report, and under which exception code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ps4 {

constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kInPageError = 0xC0000006;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kPrivilegedInstruction = 0xC0000096;
constexpr uint32_t kStackOverflow = 0xC00000FD;
// Not a report: the fault is passed on to whoever handled the signal before us.
constexpr uint32_t kNotReported = 0;

// Every report ends the process with this status: the exception code 0xC0000005 cut to the
// eight bits a Linux exit status holds, whatever the fault was.
constexpr int kCrashExitStatus = 5;

// The x86 trap numbers the kernel hands a signal handler.
constexpr uint64_t kTrapGeneralProtection = 13;
constexpr uint64_t kTrapPageFault = 14;

// What the kernel told the handler about one synchronous fault.
struct HostFault {
  int signal;
  int signalCode;       // siginfo si_code
  uint64_t trapNumber;  // REG_TRAPNO
  bool privileged;      // the instruction at the fault decodes as a privileged one
  bool onStackGuard;    // the data address is in the guard below the faulting stack
};

uint32_t CrashCodeFor(const HostFault& fault);

// True when the instruction starting at bytes is one user mode may not execute (hlt, cli, sti,
// in, out, ins, outs, rdmsr, wrmsr, control/debug register moves, descriptor-table loads, ...).
bool isPrivilegedInstruction(const uint8_t* bytes, size_t length);

// True when a fault at dataAddress with the stack pointer at stackPointer is the stack running
// into its guard: the address is inaccessible, at most 64 KiB below the stack pointer and less
// than a page above it.
bool isStackGuardHit(uint64_t dataAddress, uint64_t stackPointer, bool dataAccessible);

// The access kind an access violation carries for a page fault with this error code: 1 for a
// write, 8 for an instruction fetch, 0 for a read. The report names every non-zero kind a write,
// so a call through a null pointer shows as a write at address 0.
uint64_t AccessKindOfPageFault(uint64_t errorCode);

}  // namespace ps4
