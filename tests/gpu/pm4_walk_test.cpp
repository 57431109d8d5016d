// The packet loop: buffers, packet types, nesting, faults and the walk budget.
#include <gtest/gtest.h>

#include <memory>

#include "gpu/pm4.h"
#include "pm4_test_support.h"

namespace ps4::test {
namespace {

constexpr uint64_t kBase = FakeGuestMemory::kWindowBase;
// Outside the fake memory window; buffers placed here cannot be read.
constexpr uint64_t kUnmapped = 0x1000;
constexpr uint32_t kSetContextReg = 0x69;
constexpr uint32_t kIndirectBuffer = 0x3F;
constexpr uint32_t kDrawIndexAuto = 0x2D;

class Pm4Walk : public Pm4Fixture {
 protected:
  // Space 1 is the one SET_CONTEXT_REG (0x69) writes, as EachSetPacketWritesItsOwnSpace shows.
  uint32_t Context(uint32_t offset) const { return processor.registers.values[1][offset]; }
};

TEST_F(Pm4Walk, PacketPastTheEndStopsOnlyItsBuffer) {
  CommandBuilder first;
  first.Packet(kSetContextReg, {0x10, 1});
  // The second header sits at byte +0xc, after the 3-dword first packet, but only one body dword
  // follows it before the buffer ends.
  first.Raw({Type3Header(kSetContextReg, 4), 0x11});  // claims 4 body dwords, has 1
  CommandBuilder second;
  second.Packet(kSetContextReg, {0x12, 3});
  // The second buffer is still walked after the first one is cut short, so register 0x12 gets its
  // value.
  Walk({first.Place(memory, kBase), second.Place(memory, kBase + 0x1000)});
  EXPECT_EQ(processor.errors, 1u);
  EXPECT_EQ(memory.output, "[pm4] packet at +0xc runs past the buffer\n");
  EXPECT_EQ(Context(0x10), 1u);
  EXPECT_EQ(Context(0x12), 3u);
}

TEST_F(Pm4Walk, RegisterWritesStopAtTheEndOfTheirSpace) {
  struct Case {
    uint32_t start;
    std::vector<uint32_t> values;
    std::vector<std::pair<uint32_t, uint32_t>> written;  // offset, value
    std::string output;
  };
  // The space holds 4096 registers. From 4094, three values fill 4094 and 4095, and the third
  // (0x1000) is refused. From 0xFFFFFFFF the next offset is printed as 0x100000000: it is not
  // wrapped to register 0.
  const Case cases[] = {
      {4094, {7, 8, 9}, {{4094, 7}, {4095, 8}}, "[pm4] register 0x1000 outside space 1\n"},
      {0xFFFFFFFF,
       {1, 2},
       {},
       "[pm4] register 0xffffffff outside space 1\n[pm4] register 0x100000000 outside space 1\n"},
      {4096, {5}, {}, "[pm4] register 0x1000 outside space 1\n"},
      {0, {4, 5, 6}, {{0, 4}, {1, 5}, {2, 6}}, ""},
  };
  for (const Case& c : cases) {
    ResetProcessor(processor);
    memory.output.clear();
    std::vector<uint32_t> body = {c.start};
    body.insert(body.end(), c.values.begin(), c.values.end());
    CommandBuilder commands;
    commands.dwords.push_back(Type3Header(kSetContextReg, static_cast<uint32_t>(body.size())));
    commands.dwords.insert(commands.dwords.end(), body.begin(), body.end());
    Walk({commands.Place(memory, kBase)});
    SCOPED_TRACE(c.start);
    EXPECT_EQ(memory.output, c.output);
    // Each refused value counts one error.
    EXPECT_EQ(processor.errors, c.values.size() - c.written.size());
    uint32_t nonZero = 0;
    // Counts every non-zero register in space 1, so a write that wrapped to a low offset would
    // show up. This relies on ResetProcessor leaving the space all zero before each case.
    for (uint32_t value : processor.registers.values[1]) nonZero += value != 0;
    EXPECT_EQ(nonZero, c.written.size());
    for (auto [offset, value] : c.written) EXPECT_EQ(Context(offset), value);
  }
}

TEST_F(Pm4Walk, EachSetPacketWritesItsOwnSpace) {
  // The set-register opcode for each space, in space order 0 to 3.
  const uint32_t opcodes[kRegisterSpaces] = {0x68, 0x69, 0x76, 0x79};
  CommandBuilder commands;
  for (uint32_t space = 0; space < kRegisterSpaces; ++space) {
    commands.Packet(opcodes[space], {0x20 + space, 0xA0 + space});
  }
  Walk({commands.Place(memory, kBase)});
  for (uint32_t space = 0; space < kRegisterSpaces; ++space) {
    EXPECT_EQ(processor.registers.values[space][0x20 + space], 0xA0 + space) << space;
  }
  EXPECT_EQ(processor.errors, 0u);
}

TEST_F(Pm4Walk, SelfReferencingIndirectBufferStopsBelowDepthFive) {
  CommandBuilder nested;
  // The nested buffer is 24 bytes, its own two packets (4 + 2 dwords), and its first packet points
  // back at itself.
  nested.Packet(kIndirectBuffer, {Low(kBase + 0x1000), High(kBase + 0x1000), 24});
  nested.Packet(kDrawIndexAuto, {3});
  nested.Place(memory, kBase + 0x1000);
  CommandBuilder submitted;
  submitted.Packet(kIndirectBuffer, {Low(kBase + 0x1000), High(kBase + 0x1000), 24});
  Walk({submitted.Place(memory, kBase)});
  EXPECT_EQ(processor.errors, 1u);
  EXPECT_EQ(memory.output, "[pm4] indirect buffers nested too deep at 0x70001000\n");
  // At each depth the indirect buffer is followed before the draw, so the refusal at depth 5 comes
  // first; then the draws at depths 4 down to 1 run as each walk returns.
  EXPECT_EQ(processor.draws.size(), 4u);  // one per walked depth, 1 to 4
}

TEST_F(Pm4Walk, UnmappedBuffersAreCountedAndSkipped) {
  CommandBuilder commands;
  commands.Packet(kIndirectBuffer, {Low(kUnmapped), High(kUnmapped), 64});
  commands.Packet(kIndirectBuffer, {0, 0, 64});          // null address: silently nothing
  commands.Packet(kIndirectBuffer, {Low(kBase), 0, 0});  // zero length: silently nothing
  commands.Packet(kSetContextReg, {0x30, 9});
  // Submitted buffers follow the same rules as indirect ones: unmapped counts one error, a null
  // address or zero length is skipped silently. That makes 2 errors in all, one from the submit
  // list and one from the packet.
  Walk({{kUnmapped, 8}, {0, 16}, {kBase + 0x100, 0}, commands.Place(memory, kBase)});
  EXPECT_EQ(processor.errors, 2u);
  EXPECT_EQ(memory.output,
            "[pm4] buffer 0x1000 size=0x8 is not mapped\n"
            "[pm4] buffer 0x1000 size=0x40 is not mapped\n");
  EXPECT_EQ(Context(0x30), 9u);
}

TEST_F(Pm4Walk, PacketTypesAdvanceByTheirSizes) {
  CommandBuilder commands;
  // Each filler dword 0xFFFFFFFF would read as a type-3 header if reached, so a packet measured
  // wrongly would show as an error or leave register 0x40 unset.
  commands.Raw({0x80000000});                          // type 2: one filler dword
  commands.Raw({0x00000002, 0xFFFFFFFF, 0xFFFFFFFF});  // type 0: header + 2 register dwords
  commands.Raw({0x40000000, 0xFFFFFFFF});              // type 1: two dwords
  commands.Packet(kSetContextReg, {0x40, 1});
  Walk({commands.Place(memory, kBase)});
  EXPECT_EQ(Context(0x40), 1u);
  EXPECT_EQ(processor.errors, 0u);
  EXPECT_EQ(memory.output, "");
}

TEST_F(Pm4Walk, UnhandledOpcodeIsPrintedOnceButCountedEveryTime) {
  CommandBuilder commands;
  // Nine body dwords each time; the report shows only the first eight.
  for (int i = 0; i < 100; ++i) commands.Packet(0xE3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Walk({commands.Place(memory, kBase)});
  EXPECT_EQ(processor.errors, 100u);
  EXPECT_EQ(memory.output,
            "[pm4] unhandled op 0xe3 at +0x0, n=9: 00000001 00000002 00000003 00000004 00000005 "
            "00000006 00000007 00000008\n");
  // Reported once per process: a reset does not bring the report back.
  ResetProcessor(processor);
  memory.output.clear();
  Walk({commands.Place(memory, kBase)});
  EXPECT_EQ(processor.errors, 100u);
  EXPECT_EQ(memory.output, "");
}

TEST_F(Pm4Walk, ShortPacketsAreIgnoredWithoutError) {
  struct Case {
    uint32_t opcode;
    uint32_t minimum;
  };
  // Each opcode with the fewest body dwords it needs; every packet below gets one dword fewer than
  // that.
  const Case cases[] = {{0x15, 3}, {0x27, 5}, {0x37, 4}, {0x3C, 5},
                        {0x3F, 3}, {0x47, 5}, {0x48, 4}};
  for (const Case& c : cases) {
    ResetProcessor(processor);
    // Every body dword points into the window, so a packet that did act would leave a trace.
    std::vector<uint32_t> body(c.minimum - 1, Low(kBase + 0x800));
    CommandBuilder commands;
    commands.dwords.push_back(Type3Header(c.opcode, c.minimum - 1));
    commands.dwords.insert(commands.dwords.end(), body.begin(), body.end());
    // Written again before each walk; a packet that acted on its short body would be likely to
    // change this sentinel.
    memory.Write32(kBase + 0x800, 0x5A5A5A5A);
    Walk({commands.Place(memory, kBase)});
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(processor.errors, 0u);
    EXPECT_EQ(processor.memoryWrites, 0u);
    EXPECT_TRUE(processor.draws.empty());
    EXPECT_EQ(memory.Read32(kBase + 0x800), 0x5A5A5A5Au);
    // Yields are never reset in this loop, so a wait polled in any case would show here.
    EXPECT_EQ(memory.yields, 0u);
  }
}

TEST_F(Pm4Walk, BudgetEndsTheWholeSubmit) {
  // The check is made per packet, before it runs: the second packet would raise the total to 6 and
  // is stopped at its header, kBase + 0xc.
  processor.walkBudget = 5;  // the first packet's three dwords, not the second's
  CommandBuilder first;
  first.Packet(kSetContextReg, {0x50, 1}).Packet(kSetContextReg, {0x51, 2});
  CommandBuilder second;
  second.Packet(kSetContextReg, {0x52, 3});
  Walk({first.Place(memory, kBase), second.Place(memory, kBase + 0x1000)});
  EXPECT_EQ(Context(0x50), 1u);
  EXPECT_EQ(Context(0x51), 0u);
  // Exhausting the budget ends the whole submit, so the second buffer is not walked either.
  EXPECT_EQ(Context(0x52), 0u);
  EXPECT_EQ(processor.errors, 1u);
  EXPECT_EQ(memory.output, "[pm4] walk budget exhausted at 0x7000000c\n");
  // The next submit has its budget again.
  memory.output.clear();
  // Each submit gets a full budget again.
  Walk({second.Place(memory, kBase + 0x1000)});
  EXPECT_EQ(Context(0x52), 3u);
  EXPECT_EQ(memory.output, "");
}

// A thousand indirect buffers to their own buffer: within the depth limit that is 10^12 walks;
// the budget ends it after one error.
TEST_F(Pm4Walk, ManySelfReferencesEndWithinTheBudget) {
  CommandBuilder commands;
  for (int i = 0; i < 1000; ++i) {
    // Each packet is 4 dwords and 1000 of them are 16000 bytes, the whole buffer, so every
    // indirect buffer walks the entire buffer again.
    commands.Packet(kIndirectBuffer, {Low(kBase), High(kBase), 4000 * 4});
  }
  // Thousands of refusal lines would be printed; only lastLine and the line count are checked.
  memory.keepOutput = false;
  Walk({commands.Place(memory, kBase)});
  EXPECT_TRUE(memory.lastLine.starts_with("[pm4] walk budget exhausted at 0x7000"))
      << memory.lastLine;
  // The budget runs down until less than one 4-dword packet's worth is left.
  EXPECT_LT(processor.dwordsLeft, 4u);
  EXPECT_TRUE(processor.budgetExhausted);
  // Every refusal at depth 5 and the exhaustion itself printed one line each.
  EXPECT_EQ(processor.errors, memory.lines);
}

}  // namespace
}  // namespace ps4::test
