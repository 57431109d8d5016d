/*
 * Implements the GNM calls that write into a title's command buffer, and the slot table that
 * routes GNM and VideoOut calls to their handlers. Each shader-binding handler checks the reserved
 * space and reads the title's register block into a host array. It then builds the packets in a
 * PacketWriter and stores them in one copy at the end, so a failed check leaves the buffer
 * untouched. Space the register writes leave over is padded with WriteNopFiller, which the marker
 * and default-state handlers also use on its own. The VideoOut and submit handlers are defined in
 * the other GNM files and are only bound here.
 */
#include "gpu/gnm.h"

#include <cstring>

#include "gpu/gnm_internal.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

constexpr uint32_t kSetContextReg = 0x69;
constexpr uint32_t kSetShReg = 0x76;
constexpr uint32_t kType3Nop = 0xC0001000;
constexpr uint32_t kFillerDword = 0x80000000;
constexpr uint64_t kFailed = 0xFFFFFFFF;

// Dword counts each handler fills exactly, and every binding path below adds up to its count. For
// example, the PS path is 4+4+4+4+3+3+3+3 = 28 register dwords plus 12 filler, which makes 40.
constexpr uint32_t kDefaultStateDwords = 256;
constexpr uint32_t kPsBindingDwords = 40;
constexpr uint32_t kVsBindingDwords = 29;
constexpr uint32_t kCsBindingDwords = 25;
constexpr uint32_t kBindingFillerDwords = 12;
constexpr uint32_t kMaxMarkerDwords = 4096;

// The packets GNM itself would write into the title's buffer, gathered before they are stored.
struct PacketWriter {
  // Sized for the largest binding, the PS shader's 40 dwords. SetRegisters and Filler do not
  // compare used against this size, so every path must stay within it.
  uint32_t dwords[kPsBindingDwords];
  uint32_t used = 0;

  // One packet is a header carrying the value count and opcode, then the register offset, then the
  // values, so it takes count+2 dwords; {r[0], r[1]} takes 4.
  void SetRegisters(uint32_t opcode, uint32_t offset, std::initializer_list<uint32_t> values) {
    auto count = static_cast<uint32_t>(values.size());
    dwords[used++] = 0xC0000000 | count << 16 | opcode << 8;
    dwords[used++] = offset;
    for (uint32_t value : values) dwords[used++] = value;
  }
  void Filler(uint32_t count) {
    WriteNopFiller(dwords + used, count);
    used += count;
  }
  // Copies only the used dwords, in one go, after every check has passed.
  void StoreTo(uint32_t* commands) const { memcpy(commands, dwords, used * sizeof(uint32_t)); }
};

// Needs a non-null buffer whose title-stated capacity count covers needed dwords, and a mapped
// guest range of needed*4 bytes.
bool CommandsWritable(uint32_t* commands, uint64_t count, uint32_t needed) {
  return commands != nullptr && count >= needed && isGuestRangeReadable(commands, needed * 4);
}

// Register blocks are arrays of u32 in the title's own structure order.
bool ReadRegisterBlock(const GuestCall& call, int argument, uint32_t* block, uint32_t count) {
  // The block is copied into a host array so later reads of r[] never touch guest memory; false on
  // null or an unreadable range.
  const void* source = ArgPtr<const void>(call, argument);
  if (source == nullptr || !isGuestRangeReadable(source, count * 4)) return false;
  memcpy(block, source, count * 4);
  return true;
}

uint64_t HandleInitDefaultHardwareState(const GuestCall& call) {
  auto* commands = ArgPtr<uint32_t>(call, 1);
  // Returns the 256 dwords written, or 0 when the buffer cannot hold them; the whole reserved
  // stretch becomes NOP filler.
  if (!CommandsWritable(commands, ArgU64(call, 2), kDefaultStateDwords)) return 0;
  WriteNopFiller(commands, kDefaultStateDwords);
  return kDefaultStateDwords;
}

uint64_t HandleSetPsShader(const GuestCall& call) {
  auto* commands = ArgPtr<uint32_t>(call, 1);
  // Only too small a buffer fails. An unreadable register block still writes a full 40-dword
  // binding through the else branch.
  if (!CommandsWritable(commands, ArgU32(call, 2), kPsBindingDwords)) return kFailed;
  uint32_t r[12];
  PacketWriter packets;
  if (ReadRegisterBlock(call, 3, r, 12)) {
    packets.SetRegisters(kSetShReg, 0x08, {r[0], r[1]});
    packets.SetRegisters(kSetShReg, 0x0A, {r[2], r[3]});
    packets.SetRegisters(kSetContextReg, 0x1C4, {r[4], r[5]});
    packets.SetRegisters(kSetContextReg, 0x1B3, {r[6], r[7]});
    packets.SetRegisters(kSetContextReg, 0x1B6, {r[8]});
    packets.SetRegisters(kSetContextReg, 0x1B8, {r[9]});
    packets.SetRegisters(kSetContextReg, 0x203, {r[10]});
    packets.SetRegisters(kSetContextReg, 0x08F, {r[11]});
    // 28 register dwords plus 12 filler fill the 40 reserved.
    packets.Filler(kBindingFillerDwords);
  } else {
    // Without a block, zeroes the pair at 0x08 and the value at 0x203, then pads to 40: 4 + 3 +
    // 33.
    packets.SetRegisters(kSetShReg, 0x08, {0, 0});
    packets.SetRegisters(kSetContextReg, 0x203, {0});
    packets.Filler(33);
  }
  packets.StoreTo(commands);
  return 0;
}

uint64_t HandleSetVsShader(const GuestCall& call) {
  auto* commands = ArgPtr<uint32_t>(call, 1);
  uint32_t r[7];
  if (!CommandsWritable(commands, ArgU32(call, 2), kVsBindingDwords) ||
      !ReadRegisterBlock(call, 3, r, 7)) {
    return kFailed;
  }
  uint32_t modifier = ArgU32(call, 4);
  // A non-zero modifier clears the bits of r[2] outside the mask and ORs the modifier in; 0 keeps
  // r[2] as the title gave it.
  uint32_t rsrc1 = modifier == 0 ? r[2] : (r[2] & 0xFCFFFC3F) | modifier;
  PacketWriter packets;
  packets.SetRegisters(kSetShReg, 0x48, {r[0], r[1]});
  packets.SetRegisters(kSetShReg, 0x4A, {rsrc1, r[3]});
  // Registers go out of block order, with r[6] before r[4] and r[5]; 17 register dwords plus 12
  // filler make 29.
  packets.SetRegisters(kSetContextReg, 0x207, {r[6]});
  packets.SetRegisters(kSetContextReg, 0x1B1, {r[4]});
  packets.SetRegisters(kSetContextReg, 0x1C3, {r[5]});
  packets.Filler(kBindingFillerDwords);
  packets.StoreTo(commands);
  return 0;
}

uint64_t HandleSetCsShader(const GuestCall& call) {
  auto* commands = ArgPtr<uint32_t>(call, 1);
  uint32_t r[7];
  if (!CommandsWritable(commands, ArgU32(call, 2), kCsBindingDwords) ||
      !ReadRegisterBlock(call, 3, r, 7)) {
    return kFailed;
  }
  PacketWriter packets;
  packets.SetRegisters(kSetShReg, 0x20C, {r[0], r[1]});
  packets.SetRegisters(kSetShReg, 0x212, {r[2], r[3]});
  // A three-value packet takes 5 dwords, so 4+4+5 = 13 plus 12 filler make 25.
  packets.SetRegisters(kSetShReg, 0x207, {r[4], r[5], r[6]});
  packets.Filler(kBindingFillerDwords);
  packets.StoreTo(commands);
  return 0;
}

// Markers and the flip wait only fill the space the title reserved: nothing reads marker texts,
// and flips never wait here.
uint64_t HandleMarker(const GuestCall& call) {
  auto* commands = ArgPtr<uint32_t>(call, 1);
  uint32_t count = ArgU32(call, 2);
  // Only counts from 1 to 4096 are filled; any other count, or an unmapped range, leaves the
  // buffer as it is. Always returns 0.
  if (commands != nullptr && count >= 1 && count <= kMaxMarkerDwords &&
      isGuestRangeReadable(commands, uint64_t{count} * 4)) {
    WriteNopFiller(commands, count);
  }
  return 0;
}

// Slot numbers route guest calls to handlers. The set and update VS calls share one handler, and
// all six marker and flip-wait calls share HandleMarker.
constexpr SlotBinding kGnmBindings[] = {
    {112, HandleVideoOutOpen},              // sceVideoOutOpen
    {113, HandleSetFlipRate},               // sceVideoOutSetFlipRate
    {116, HandleSetBufferAttribute},        // sceVideoOutSetBufferAttribute
    {117, HandleRegisterBuffers},           // sceVideoOutRegisterBuffers
    {118, HandleWaitEqueue},                // sceKernelWaitEqueue
    {120, HandleGetFlipStatus},             // sceVideoOutGetFlipStatus
    {420, HandleInitDefaultHardwareState},  // sceGnmDrawInitDefaultHardwareState
    {421, HandleSetPsShader},               // sceGnmSetPsShader
    {422, HandleSetVsShader},               // sceGnmSetVsShader
    {426, HandleSetCsShader},               // sceGnmSetCsShader
    {427, HandleSetVsShader},               // sceGnmUpdateVsShader
    {428, HandleMarker},                    // sceGnmInsertSetMarker
    {429, HandleMarker},                    // sceGnmInsertSetColorMarker
    {430, HandleMarker},                    // sceGnmInsertPushMarker
    {431, HandleMarker},                    // sceGnmInsertPushColorMarker
    {432, HandleMarker},                    // sceGnmInsertPopMarker
    {433, HandleMarker},                    // sceGnmInsertWaitFlipDone
    {437, HandleSubmitAndFlip},             // sceGnmSubmitAndFlipCommandBuffers
};

}  // namespace

std::span<const SlotBinding> GnmSlotBindings() {
  return kGnmBindings;
}

void WriteNopFiller(uint32_t* commands, uint32_t count) {
  if (count == 0) return;
  // A single dword cannot hold a NOP header plus a body, so it gets the lone filler dword.
  if (count == 1) {
    commands[0] = kFillerDword;
    return;
  }
  // The header's count field holds count-2 and the rest is zeroed; for 12 dwords, the field is 10
  // and 11 zero dwords follow.
  commands[0] = kType3Nop | (count - 2) << 16;
  memset(commands + 1, 0, (count - 1) * sizeof(uint32_t));
}

}  // namespace ps4
