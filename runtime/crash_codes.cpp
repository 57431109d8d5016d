#include "runtime/crash_codes.h"

#include <signal.h>

namespace ps4 {
namespace {

constexpr uint64_t kStackReachBelow = 64 * 1024;
constexpr uint64_t kStackReachAbove = 4096;

bool isPrefixByte(uint8_t byte) {
  switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF2:
    case 0xF3:
      return true;
    default:
      return (byte & 0xF0) == 0x40;  // REX
  }
}

bool isPrivilegedOneByte(uint8_t opcode) {
  switch (opcode) {
    case 0x6C:  // ins, outs
    case 0x6D:
    case 0x6E:
    case 0x6F:
    case 0xE4:  // in, out with an immediate port
    case 0xE5:
    case 0xE6:
    case 0xE7:
    case 0xEC:  // in, out through dx
    case 0xED:
    case 0xEE:
    case 0xEF:
    case 0xF4:  // hlt
    case 0xFA:  // cli
    case 0xFB:  // sti
      return true;
    default:
      return false;
  }
}

// Opcode 0F 00 and 0F 01 carry the operation in the ModRM reg field.
bool isPrivilegedGroup(uint8_t opcode, uint8_t modrm) {
  uint8_t reg = (modrm >> 3) & 7;
  bool memoryOperand = (modrm >> 6) != 3;
  if (opcode == 0x00) return reg == 2 || reg == 3;  // lldt, ltr
  // lgdt, lidt, lmsw, invlpg; with a register operand 0F 01 F8 is swapgs.
  if (memoryOperand) return reg == 2 || reg == 3 || reg == 6 || reg == 7;
  return modrm == 0xF8 || reg == 6;
}

bool isPrivilegedTwoByte(const uint8_t* bytes, size_t length) {
  uint8_t opcode = bytes[0];
  if (opcode <= 0x01) return length >= 2 && isPrivilegedGroup(opcode, bytes[1]);
  switch (opcode) {
    case 0x06:  // clts
    case 0x08:  // invd
    case 0x09:  // wbinvd
    case 0x20:  // mov from/to control and debug registers
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x30:  // wrmsr
    case 0x32:  // rdmsr
    case 0x35:  // sysexit
      return true;
    default:
      return false;
  }
}

uint32_t SegmentationCode(const HostFault& fault) {
  if (fault.signalCode == SEGV_MAPERR || fault.signalCode == SEGV_ACCERR ||
      fault.trapNumber == kTrapPageFault) {
    return fault.onStackGuard ? kStackOverflow : kAccessViolation;
  }
  return fault.privileged ? kPrivilegedInstruction : kAccessViolation;
}

}  // namespace

uint32_t CrashCodeFor(const HostFault& fault) {
  // Signals sent by a process (kill, tgkill, raise) are no faults of the code that runs.
  if (fault.signalCode <= 0) return kNotReported;
  switch (fault.signal) {
    case SIGSEGV:
      return SegmentationCode(fault);
    case SIGBUS:
      return kInPageError;
    case SIGILL:
      return kIllegalInstruction;
    case SIGFPE:
      return fault.signalCode == FPE_INTDIV ? kIntegerDivideByZero : kNotReported;
    default:
      return kNotReported;
  }
}

bool isPrivilegedInstruction(const uint8_t* bytes, size_t length) {
  size_t at = 0;
  while (at < length && isPrefixByte(bytes[at])) ++at;
  if (at >= length) return false;
  if (bytes[at] != 0x0F) return isPrivilegedOneByte(bytes[at]);
  ++at;
  return at < length && isPrivilegedTwoByte(bytes + at, length - at);
}

bool isStackGuardHit(uint64_t dataAddress, uint64_t stackPointer, bool dataAccessible) {
  if (dataAccessible) return false;
  if (dataAddress <= stackPointer) return stackPointer - dataAddress <= kStackReachBelow;
  return dataAddress - stackPointer < kStackReachAbove;
}

uint64_t AccessKindOfPageFault(uint64_t errorCode) {
  constexpr uint64_t kWriteBit = 1 << 1;
  constexpr uint64_t kInstructionFetchBit = 1 << 4;
  return ((errorCode & kWriteBit) != 0 ? 1 : 0) | ((errorCode & kInstructionFetchBit) != 0 ? 8 : 0);
}

}  // namespace ps4
