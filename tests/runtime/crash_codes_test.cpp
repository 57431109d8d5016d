#include "runtime/crash_codes.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

namespace ps4 {
namespace {

struct CodeCase {
  const char* name;
  HostFault fault;
  uint32_t code;
};

TEST(CrashCodes, HostFaultsMapToTheirExceptionCodes) {
  const CodeCase cases[] = {
      {"page fault", {SIGSEGV, SEGV_MAPERR, kTrapPageFault, false, false}, kAccessViolation},
      {"protection fault", {SIGSEGV, SEGV_ACCERR, kTrapPageFault, false, false}, kAccessViolation},
      {"stack guard", {SIGSEGV, SEGV_ACCERR, kTrapPageFault, false, true}, kStackOverflow},
      {"hlt", {SIGSEGV, SI_KERNEL, kTrapGeneralProtection, true, false}, kPrivilegedInstruction},
      {"non-canonical",
       {SIGSEGV, SI_KERNEL, kTrapGeneralProtection, false, false},
       kAccessViolation},
      {"bus error", {SIGBUS, BUS_ADRERR, kTrapPageFault, false, false}, kInPageError},
      {"ud2", {SIGILL, ILL_ILLOPN, 6, false, false}, kIllegalInstruction},
      {"divide", {SIGFPE, FPE_INTDIV, 0, false, false}, kIntegerDivideByZero},
      {"float", {SIGFPE, FPE_FLTDIV, 19, false, false}, kNotReported},
      {"kill", {SIGSEGV, SI_USER, 0, false, false}, kNotReported},
      {"tgkill", {SIGILL, SI_TKILL, 0, false, false}, kNotReported},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(CrashCodeFor(c.fault), c.code) << c.name;
}

struct InstructionCase {
  std::vector<uint8_t> bytes;
  bool privileged;
};

TEST(CrashCodes, PrivilegedInstructionsDecode) {
  const InstructionCase cases[] = {
      {{0xF4}, true},               // hlt
      {{0xFA}, true},               // cli
      {{0xFB}, true},               // sti
      {{0xE4, 0x60}, true},         // in al, 0x60
      {{0x66, 0xEF}, true},         // out dx, ax
      {{0xF3, 0x6C}, true},         // rep insb
      {{0x0F, 0x32}, true},         // rdmsr
      {{0x0F, 0x30}, true},         // wrmsr
      {{0x0F, 0x22, 0xD8}, true},   // mov cr3, rax
      {{0x0F, 0x01, 0x10}, true},   // lgdt [rax]
      {{0x0F, 0x01, 0xF8}, true},   // swapgs
      {{0x0F, 0x00, 0x18}, true},   // ltr [rax]
      {{0x48, 0x0F, 0x09}, true},   // wbinvd behind a REX prefix
      {{0x90}, false},              // nop
      {{0x48, 0x89, 0x07}, false},  // mov [rdi], rax
      {{0x0F, 0x0B}, false},        // ud2 raises its own signal
      {{0x0F, 0x01, 0xF9}, false},  // rdtscp
      {{0x0F, 0x01, 0x00}, false},  // sgdt [rax]
      {{0x0F, 0x01}, false},        // cut short
      {{0x66, 0x66}, false},        // prefixes only
      {{}, false},
  };
  for (const InstructionCase& c : cases) {
    EXPECT_EQ(isPrivilegedInstruction(c.bytes.data(), c.bytes.size()), c.privileged)
        << testing::PrintToString(c.bytes);
  }
}

TEST(CrashCodes, StackGuardNeedsAnInaccessibleAddressNearTheStackPointer) {
  const uint64_t sp = 0x7ffd00010000;
  EXPECT_TRUE(isStackGuardHit(sp - 8, sp, false));
  EXPECT_TRUE(isStackGuardHit(sp - 0x10000, sp, false));
  EXPECT_TRUE(isStackGuardHit(sp + 0x100, sp, false));
  EXPECT_FALSE(isStackGuardHit(sp - 0x10001, sp, false));
  EXPECT_FALSE(isStackGuardHit(sp + 0x1000, sp, false));
  EXPECT_FALSE(isStackGuardHit(sp - 8, sp, true));
  EXPECT_FALSE(isStackGuardHit(0, sp, false));
}

TEST(CrashCodes, PageFaultErrorCodesGiveTheAccessKind) {
  struct KindCase {
    uint64_t errorCode;
    uint64_t kind;
  };
  const KindCase cases[] = {
      {0x4, 0},   // user read of a page that is not there
      {0x5, 0},   // user read of a protected page
      {0x6, 1},   // user write
      {0x7, 1},   // user write to a protected page
      {0x14, 8},  // instruction fetch: a call through a null pointer
      {0x15, 8},  // instruction fetch from a page that may not run
  };
  for (const KindCase& c : cases)
    EXPECT_EQ(AccessKindOfPageFault(c.errorCode), c.kind) << c.errorCode;
}

}  // namespace
}  // namespace ps4
