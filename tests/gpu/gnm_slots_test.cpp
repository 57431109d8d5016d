// The GNM and VideoOut slots as the title calls them: binding packets word by word, filler,
// display-buffer registration and the event and flip queries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/gnm.h"
#include "gpu/pm4.h"
#include "guest/dispatch.h"
#include "guest/slot_table.h"

namespace ps4::test {
namespace {

// Every refused call in these tests returns this value; a slot that succeeds returns 0, except
// filler slot 420, which returns the count it wrote.
constexpr uint64_t kFailed = 0xFFFFFFFF;
constexpr uint32_t kCanary = 0xDEADBEEF;

// Arguments fill the frame's general registers in order, and extra values go on the stack vector.
// A trailing 0 is appended so data() points at storage even when no stack values were given. A
// slot with no handler fails the expectation and yields 0.
uint64_t CallSlot(uint32_t slot, std::initializer_list<uint64_t> arguments,
                  std::vector<uint64_t> stack = {}) {
  GuestRegisterFrame frame{};
  size_t n = 0;
  for (uint64_t argument : arguments) frame.gpr[n++] = argument;
  stack.push_back(0);
  GuestCall call{&frame, 0, stack.data()};
  SlotHandler handler = slotHandler(slot);
  EXPECT_NE(handler, nullptr) << slot;
  return handler ? handler(call) : 0;
}

uint64_t Address(const void* pointer) {
  return reinterpret_cast<uint64_t>(pointer);
}

// A command area with canaries after the space a call may use.
std::vector<uint32_t> CommandArea(size_t dwords) {
  // The four extra dwords stay kCanary unless a slot writes past the count it was given, so
  // comparing against a fresh area catches stray writes and overruns alike.
  return std::vector<uint32_t>(dwords + 4, kCanary);
}

// Type-3 PM4 header: the top two bits are set and the count field holds the dwords after the
// header minus one, so Header(kSh, 2) precedes an offset and two values.
uint32_t Header(uint32_t opcode, uint32_t values) {
  return 0xC0000000 | values << 16 | opcode << 8;
}

// One NOP packet filling exactly count dwords. The field is count - 2 because the header and the
// minus-one rule each take one: Nops(12) is a header and 11 zero dwords. Needs a count of at least
// 2.
std::vector<uint32_t> Nops(uint32_t count) {
  std::vector<uint32_t> filler(count, 0);
  filler[0] = 0xC0001000 | (count - 2) << 16;
  return filler;
}

std::vector<uint32_t> Concat(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Set opcodes for the two register spaces these slots write; the processor stores kSh writes in
// space 2 and kContext writes in space 1, as BoundShadersReachTheRegisterFile checks.
constexpr uint32_t kSh = 0x76, kContext = 0x69;

TEST(GnmBindings, PixelShaderPacketsWordByWord) {
  uint32_t r[12];
  for (uint32_t k = 0; k < 12; ++k) r[k] = 0x100 + k;
  auto commands = CommandArea(40);
  // 40 dwords exactly fit the output: two 4-dword SH packets, two 4-dword context packets and four
  // 3-dword ones make 28, padded to 40 by a 12-dword NOP.
  EXPECT_EQ(CallSlot(421, {Address(commands.data()), 40, Address(r)}), 0u);
  std::vector<uint32_t> expected = Concat({
      {Header(kSh, 2), 0x08, r[0], r[1]},
      {Header(kSh, 2), 0x0A, r[2], r[3]},
      {Header(kContext, 2), 0x1C4, r[4], r[5]},
      {Header(kContext, 2), 0x1B3, r[6], r[7]},
      {Header(kContext, 1), 0x1B6, r[8]},
      {Header(kContext, 1), 0x1B8, r[9]},
      {Header(kContext, 1), 0x203, r[10]},
      {Header(kContext, 1), 0x08F, r[11]},
      Nops(12),
      {kCanary, kCanary, kCanary, kCanary},
  });
  EXPECT_EQ(commands, expected);
}

TEST(GnmBindings, PixelShaderWithoutRegistersBindsNothing) {
  for (uint64_t registers : {uint64_t{0}, uint64_t{0x1000}}) {  // null, then unmapped
    auto commands = CommandArea(40);
    EXPECT_EQ(CallSlot(421, {Address(commands.data()), 40, registers}), 0u);
    // With no readable register block the slot still fills all 40 dwords: zero values at SH offset
    // 0x08 and context 0x203, then a 33-dword NOP, 4 + 3 + 33.
    std::vector<uint32_t> expected = Concat({{Header(kSh, 2), 0x08, 0, 0},
                                             {Header(kContext, 1), 0x203, 0},
                                             Nops(33),
                                             {kCanary, kCanary, kCanary, kCanary}});
    EXPECT_EQ(commands, expected);
  }
}

TEST(GnmBindings, VertexShaderPacketsWithAndWithoutModifier) {
  const uint32_t r[7] = {0x11, 0x22, 0xFFFFFFFF, 0x44, 0x55, 0x66, 0x77};
  for (uint32_t slot : {422u, 427u}) {
    // Modifier 0 passes r[2] through unchanged; modifier 0x100 turns the same 0xFFFFFFFF into
    // 0xFCFFFD3F in the second SH packet, and no other word changes. Slots 422 and 427 must write
    // identical output.
    for (auto [modifier, rsrc1] : {std::pair{0u, 0xFFFFFFFFu}, std::pair{0x100u, 0xFCFFFD3Fu}}) {
      auto commands = CommandArea(29);
      EXPECT_EQ(CallSlot(slot, {Address(commands.data()), 29, Address(r), modifier}), 0u);
      // 17 dwords of packets plus a 12-dword NOP fill the 29; r[6] is written before r[4] and
      // r[5].
      std::vector<uint32_t> expected = Concat({{Header(kSh, 2), 0x48, r[0], r[1]},
                                               {Header(kSh, 2), 0x4A, rsrc1, r[3]},
                                               {Header(kContext, 1), 0x207, r[6]},
                                               {Header(kContext, 1), 0x1B1, r[4]},
                                               {Header(kContext, 1), 0x1C3, r[5]},
                                               Nops(12),
                                               {kCanary, kCanary, kCanary, kCanary}});
      EXPECT_EQ(commands, expected) << slot << " modifier " << modifier;
    }
  }
}

TEST(GnmBindings, ComputeShaderPackets) {
  const uint32_t r[7] = {1, 2, 3, 4, 5, 6, 7};
  auto commands = CommandArea(25);
  EXPECT_EQ(CallSlot(426, {Address(commands.data()), 25, Address(r)}), 0u);
  // Packets of 4, 4 and 5 dwords plus the 12-dword NOP fill the 25.
  std::vector<uint32_t> expected = Concat({{Header(kSh, 2), 0x20C, 1, 2},
                                           {Header(kSh, 2), 0x212, 3, 4},
                                           {Header(kSh, 3), 0x207, 5, 6, 7},
                                           Nops(12),
                                           {kCanary, kCanary, kCanary, kCanary}});
  EXPECT_EQ(commands, expected);
}

TEST(GnmBindings, RefusedCallsWriteNothing) {
  const uint32_t r[12] = {};
  struct Case {
    uint32_t slot;
    uint64_t dwords;
    bool nullCommands;
    bool nullRegisters;
  };
  // Each slot gets one dword less than its output needs (39, 28, 24), a null command pointer, or a
  // null register block for 422 and 426; 421 has no null-register case because it falls back to
  // zeros instead.
  const Case cases[] = {
      {421, 39, false, false}, {421, 40, true, false},  {422, 28, false, false},
      {422, 29, true, false},  {422, 29, false, true},  {426, 24, false, false},
      {426, 25, false, true},  {427, 28, false, false},
  };
  for (const Case& c : cases) {
    auto commands = CommandArea(40);
    uint64_t target = c.nullCommands ? 0 : Address(commands.data());
    uint64_t registers = c.nullRegisters ? 0 : Address(r);
    EXPECT_EQ(CallSlot(c.slot, {target, c.dwords, registers, 0}), kFailed) << c.slot;
    // A refused call must leave every dword, canaries included, as allocated.
    EXPECT_EQ(commands, CommandArea(40)) << c.slot;
  }
}

TEST(GnmBindings, BoundShadersReachTheRegisterFile) {
  uint32_t r[12];
  for (uint32_t k = 0; k < 12; ++k) r[k] = 0xA00 + k;
  auto commands = CommandArea(40);
  CallSlot(421, {Address(commands.data()), 40, Address(r)});
  CommandProcessor processor;
  ResetProcessor(processor);
  // The walk reads the 40 dwords slot 421 wrote; the length is in bytes, 40 * 4.
  Pm4Buffer buffer{Address(commands.data()), 40 * 4};
  WalkSubmittedBuffers(processor, GuestPm4Host(), {&buffer, 1});
  EXPECT_EQ(processor.errors, 0u);
  // Space 2 receives the SH packet at offset 0x08, and space 1 receives the last context packet at
  // 0x08F.
  EXPECT_EQ(processor.registers.values[2][0x08], r[0]);
  EXPECT_EQ(processor.registers.values[2][0x09], r[1]);
  EXPECT_EQ(processor.registers.values[1][0x08F], r[11]);
}

TEST(GnmFiller, DefaultStateAndMarkers) {
  struct Case {
    uint32_t slot;
    uint64_t dwords;
    uint64_t result;
    std::vector<uint32_t> written;
  };
  // Slot 420 fills only when given exactly 256 dwords and then returns 256; with 255 it writes
  // nothing. 428 writes one 0x80000000 dword, 429 and 433 write NOP packets of 2 and 5 dwords, and
  // 430 with 0 or 431 with 4097 write nothing.
  const Case cases[] = {
      {420, 256, 256, Nops(256)},   {420, 255, 0, {}},    {428, 1, 0, {0x80000000}},
      {429, 2, 0, {0xC0001000, 0}}, {433, 5, 0, Nops(5)}, {430, 0, 0, {}},
      {431, 4097, 0, {}},
  };
  for (const Case& c : cases) {
    // 4100 dwords leave room for the 4097-dword case inside the vector.
    auto commands = CommandArea(4100);
    EXPECT_EQ(CallSlot(c.slot, {Address(commands.data()), c.dwords}), c.result) << c.slot;
    auto expected = CommandArea(4100);
    std::copy(c.written.begin(), c.written.end(), expected.begin());
    EXPECT_EQ(commands, expected) << c.slot << " count " << c.dwords;
  }
}

// Laid out as the slot writes it: six 32-bit fields, then a 64-bit one at byte 24, 32 bytes in
// all.
struct Attribute {
  uint32_t pixelFormat, tilingMode, aspectRatio, width, height, pitch;
  uint64_t reserved;
};

TEST(VideoOut, BufferAttributeIsStoredInOrder) {
  Attribute attribute;
  // The 0xCC fill shows which fields the slot writes; reserved must come back 0, and aspectRatio
  // is left unchecked.
  memset(&attribute, 0xCC, sizeof attribute);
  // Six values fill the registers, and the pitch arrives as the first stack value.
  EXPECT_EQ(CallSlot(116, {Address(&attribute), 0x80000000, 1, 0, 1280, 720}, {1536}), 0u);
  EXPECT_EQ(attribute.pixelFormat, 0x80000000u);
  EXPECT_EQ(attribute.tilingMode, 1u);
  EXPECT_EQ(attribute.width, 1280u);
  EXPECT_EQ(attribute.height, 720u);
  EXPECT_EQ(attribute.pitch, 1536u);
  EXPECT_EQ(attribute.reserved, 0u);
}

TEST(VideoOut, RegisteredBuffersStayInsideTheTable) {
  struct Case {
    int32_t start;
    int32_t count;
    std::vector<uint32_t> slots;
  };
  // Slots outside 0..7 are skipped, not clamped. Start 6 with 4 buffers fills only 6 and 7, and
  // start -2 with 4 fills slots 0 and 1 from addresses[2] and [3]. Calls that are negative, past
  // the end or zero-count register nothing.
  const Case cases[] = {
      {0, 2, {0, 1}}, {6, 4, {6, 7}}, {-1, 1, {}}, {-2, 4, {0, 1}}, {8, 1, {}}, {3, 0, {}},
  };
  const Attribute attribute{0x80000000, 0, 0, 640, 360, 704, 0};
  uint64_t addresses[8];
  for (int i = 0; i < 8; ++i) addresses[i] = 0x4000000000 + 0x100000 * i;
  for (const Case& c : cases) {
    ResetVideoOut();
    // Start and count go through int64_t so negative values arrive sign-extended in the 64-bit
    // registers.
    CallSlot(117, {1, static_cast<uint64_t>(static_cast<int64_t>(c.start)), Address(addresses),
                   static_cast<uint64_t>(static_cast<int64_t>(c.count)), Address(&attribute)});
    const VideoOutState& state = videoOutState();
    // displayBuffersInUse is one past the highest slot filled, and 0 when none are.
    uint32_t expectedInUse = c.slots.empty() ? 0 : c.slots.back() + 1;
    EXPECT_EQ(state.displayBuffersInUse, expectedInUse) << c.start << " " << c.count;
    for (uint32_t slot : c.slots) {
      EXPECT_EQ(state.displayBuffers[slot].address, addresses[slot - c.start]);
      EXPECT_EQ(state.displayBuffers[slot].width, 640u);
      EXPECT_EQ(state.displayBuffers[slot].pitch, 704u);
      EXPECT_EQ(state.displayBuffers[slot].slot, slot);
    }
  }
}

TEST(VideoOut, WaitEqueueNeverBlocksAndReportsTheFlip) {
  uint8_t events[32];
  for (uint32_t capacity : {1u, 0u}) {
    memset(events, 0xAB, sizeof events);
    uint32_t got = 7;
    // With room for one event the call reports exactly one; with capacity 0 it reports none and
    // must not touch the buffer, which keeps its 0xAB fill.
    EXPECT_EQ(CallSlot(118, {1, Address(events), capacity, Address(&got), 0}), 0u);
    EXPECT_EQ(got, capacity != 0 ? 1u : 0u);
    uint64_t identifier, data;
    int16_t filter;
    // The event is read as an identifier at byte 0, a 16-bit filter at byte 8 and data at byte 16.
    memcpy(&identifier, events, 8);
    memcpy(&filter, events + 8, 2);
    memcpy(&data, events + 16, 8);
    if (capacity != 0) {
      EXPECT_EQ(identifier, 0x40u);
      EXPECT_EQ(filter, -13);
      EXPECT_EQ(data, static_cast<uint64_t>(videoOutState().latestFlipArgument));
    } else {
      EXPECT_EQ(identifier, 0xABABABABABABABABu);
    }
  }
}

}  // namespace
}  // namespace ps4::test
