// The packets that touch guest memory: label writes and the memory wait.
#include <gtest/gtest.h>

#include <memory>

#include "gpu/pm4.h"
#include "pm4_test_support.h"

namespace ps4::test {
namespace {

// Walk(commands) places each command buffer at this base, so every packet header below sits at
// kBase; the expected log text shows kLabel printed as 0x70008000, which puts the labels well
// clear of these short buffers.
constexpr uint64_t kBase = FakeGuestMemory::kWindowBase;
constexpr uint64_t kLabel = kBase + 0x8000;
// Lies outside the fake memory window, so any write or wait aimed here finds no mapping.
constexpr uint64_t kUnmapped = 0x2000;
constexpr uint32_t kWriteData = 0x37;
constexpr uint32_t kWaitRegMem = 0x3C;
constexpr uint32_t kEop = 0x47;
constexpr uint32_t kEos = 0x48;
// The control bit that makes WAIT_REG_MEM poll memory; the low bits of the same control dword
// carry the compare function, as in kMemorySpace | 3.
constexpr uint32_t kMemorySpace = 0x10;

class Pm4Memory : public Pm4Fixture {};

TEST_F(Pm4Memory, LabelWritesStoreTheirValues) {
  CommandBuilder commands;
  // WRITE_DATA body: a control dword, the address as low then high dword, then the data dwords,
  // which land one after another at kLabel, kLabel + 4 and kLabel + 8.
  commands.Packet(kWriteData, {0x500, Low(kLabel), High(kLabel), 11, 12, 13});
  // The end-of-pipe packet stores a 64-bit value, low dword first, so 0x89ABCDEF lands at +16 and
  // 0x01234567 at +20.
  commands.Packet(kEop, {0, Low(kLabel + 16), High(kLabel + 16), 0x89ABCDEF, 0x01234567});
  // The end-of-shader packet stores a single dword; the check of kLabel + 36 proves that nothing
  // lands past it.
  commands.Packet(kEos, {0, Low(kLabel + 32), High(kLabel + 32), 0x77});
  Walk(commands);
  EXPECT_EQ(memory.Read32(kLabel), 11u);
  EXPECT_EQ(memory.Read32(kLabel + 8), 13u);
  EXPECT_EQ(memory.Read32(kLabel + 16), 0x89ABCDEFu);
  EXPECT_EQ(memory.Read32(kLabel + 20), 0x01234567u);
  EXPECT_EQ(memory.Read32(kLabel + 32), 0x77u);
  EXPECT_EQ(memory.Read32(kLabel + 36), 0u);
  // Writes are counted per packet, not per dword: three packets make 3, although five dwords were
  // stored.
  EXPECT_EQ(processor.memoryWrites, 3u);
  EXPECT_EQ(processor.errors, 0u);
}

TEST_F(Pm4Memory, OnlyTheLowSixteenBitsOfTheHighDwordCount) {
  CommandBuilder commands;
  // The upper sixteen bits of the high address dword are all set; the walk keeps only the low
  // sixteen, so the address still resolves to kLabel and the value is stored there.
  commands.Packet(kEos, {0, Low(kLabel), 0xFFFF0000 | High(kLabel), 5});
  Walk(commands);
  EXPECT_EQ(memory.Read32(kLabel), 5u);
}

TEST_F(Pm4Memory, WritesToUnmappedMemoryChangeNothing) {
  // One raw packet with an explicit header, and the exact log text expected for it.
  struct Case {
    std::vector<uint32_t> packet;
    std::string output;
  };
  // Dword counts in the messages: WRITE_DATA with 5 body dwords carries 2 data dwords, the
  // end-of-pipe value is 2 dwords, and the end-of-shader value is 1; the last case straddles the
  // window end at base + size - 4.
  const Case cases[] = {
      {{Type3Header(kWriteData, 5), 0, Low(kUnmapped), 0, 1, 2},
       "[pm4] write of 2 dwords to unmapped 0x2000\n"},
      {{Type3Header(kEop, 5), 0, Low(kUnmapped), 0, 1, 2},
       "[pm4] write of 2 dwords to unmapped 0x2000\n"},
      {{Type3Header(kEos, 4), 0, Low(kUnmapped), 0, 1},
       "[pm4] write of 1 dwords to unmapped 0x2000\n"},
      // The range must be mapped whole: the last dword of the window plus one more.
      {{Type3Header(kWriteData, 5), 0, Low(kBase + FakeGuestMemory::kWindowSize - 4), 0, 1, 2},
       "[pm4] write of 2 dwords to unmapped 0x700ffffc\n"},
  };
  for (const Case& c : cases) {
    // Counters and log start fresh for each case, so errors == 1 and the compared output belong to
    // this packet alone.
    ResetProcessor(processor);
    memory.output.clear();
    CommandBuilder commands;
    // Raw dwords here, because the cases give their own headers instead of building them with
    // Packet().
    commands.dwords = c.packet;
    Walk(commands);
    EXPECT_EQ(memory.output, c.output);
    EXPECT_EQ(processor.errors, 1u);
    EXPECT_EQ(processor.memoryWrites, 0u);
  }
  // The straddling write is refused whole: even the one dword that lay inside the window stays
  // zero.
  EXPECT_EQ(memory.Read32(kBase + FakeGuestMemory::kWindowSize - 4), 0u);
}

TEST_F(Pm4Memory, ZeroAddressEventsWriteNothing) {
  CommandBuilder commands;
  // An address of zero in both halves is skipped without an error, unlike an unmapped address,
  // which counts one error and is logged.
  commands.Packet(kEop, {0, 0, 0, 1, 2}).Packet(kEos, {0, 0, 0, 1});
  Walk(commands);
  EXPECT_EQ(processor.memoryWrites, 0u);
  EXPECT_EQ(processor.errors, 0u);
}

// The packet writes over its own body: the copy goes dword by dword, each read after the
// previous write, as the GPU's would.
TEST_F(Pm4Memory, OverlappingWriteCopiesDwordByDword) {
  // The header is at kBase, then the control dword at +4, the low and high address dwords at +8
  // and +12, and the first data dword (value 1) at +16.
  uint64_t body = kBase + 16;  // body dword b3 sits at kBase + 4 * 4
  CommandBuilder commands;
  // The target is the second data dword. Trace: 1 is copied to body+4 over the 2; the next source,
  // body+4, now reads 1 and is copied to body+8; body+8 then gives 1 to body+12, so all four
  // dwords read 1.
  commands.Packet(kWriteData, {0, Low(body + 4), High(body + 4), 1, 2, 3});
  Walk(commands);
  EXPECT_EQ(memory.Read32(body), 1u);
  EXPECT_EQ(memory.Read32(body + 4), 1u);
  EXPECT_EQ(memory.Read32(body + 8), 1u);
  EXPECT_EQ(memory.Read32(body + 12), 1u);
}

// One compare case: the function placed in the control dword, the value stored at the label, the
// reference, the mask applied, and whether the wait is met on its first check.
struct WaitCase {
  uint32_t function;
  uint32_t value;
  uint32_t reference;
  uint32_t mask;
  bool holds;
};

TEST_F(Pm4Memory, WaitComparesMaskedValuesByFunction) {
  // Functions as traced by these cases: 0 always holds, 1 is less, 2 less-or-equal, 3 equal, 4 not
  // equal, 5 greater-or-equal, 6 greater. With mask 0xFF, 0x105 reduces to 5 and equals 5. The
  // case 0x80000000 > 1 shows the compare is unsigned.
  const WaitCase cases[] = {
      {0, 5, 9, ~0u, true},        {1, 4, 5, ~0u, true},        {1, 5, 5, ~0u, false},
      {2, 5, 5, ~0u, true},        {2, 6, 5, ~0u, false},       {3, 5, 5, ~0u, true},
      {3, 0x105, 0x5, 0xFF, true}, {3, 0x105, 0x5, ~0u, false}, {4, 5, 6, ~0u, true},
      {4, 5, 5, ~0u, false},       {5, 5, 5, ~0u, true},        {5, 4, 5, ~0u, false},
      {6, 6, 5, ~0u, true},        {6, 5, 5, ~0u, false},       {6, 0x80000000, 1, ~0u, true},
  };
  // A wait that is met ends without yielding; one that is never met yields once per poll up to
  // this limit of 3 and then counts one error.
  processor.waitPollLimit = 3;
  for (const WaitCase& c : cases) {
    ResetProcessor(processor);
    // Yields add up across walks, so they are zeroed here for each case.
    memory.yields = 0;
    memory.output.clear();
    memory.Write32(kLabel, c.value);
    CommandBuilder commands;
    commands.Packet(kWaitRegMem,
                    {kMemorySpace | c.function, Low(kLabel), High(kLabel), c.reference, c.mask});
    Walk(commands);
    SCOPED_TRACE(testing::Message() << "func " << c.function << " value " << c.value);
    EXPECT_EQ(processor.errors, c.holds ? 0u : 1u);
    EXPECT_EQ(memory.yields, c.holds ? 0u : 3u);
  }
}

TEST_F(Pm4Memory, WaitTimesOutAfterItsPollLimit) {
  processor.waitPollLimit = 7;
  // Value 2 masked by 0xFF never equals reference 1 under function 3, so this wait can only time
  // out.
  memory.Write32(kLabel, 2);
  CommandBuilder commands;
  commands.Packet(kWaitRegMem, {kMemorySpace | 3, Low(kLabel), High(kLabel), 1, 0xFF});
  // SET_CONTEXT_REG writing 1 to context register 0x10; the check of values[1][0x10] shows the
  // walk went on after the timeout.
  commands.Packet(0x69, {0x10, 1});  // processing goes on after the failed wait
  Walk(commands);
  // Exactly the poll limit: one yield per failed poll before the timeout is reported.
  EXPECT_EQ(memory.yields, 7u);
  EXPECT_EQ(processor.errors, 1u);
  EXPECT_EQ(memory.output,
            "[pm4] WAIT_REG_MEM at +0x0 timed out: [0x70008000] = 0x00000002, want 0x00000001 "
            "mask 0x000000ff func 3\n");
  EXPECT_EQ(processor.registers.values[1][0x10], 1u);
}

TEST_F(Pm4Memory, WaitEndsWhenTheLabelChangesWhilePolling) {
  // A limit far above the ten polls used, so the wait can only end by seeing the new value, not by
  // timing out.
  processor.waitPollLimit = 1000;
  memory.Write32(kLabel, 0);
  // Runs on every yield. On the tenth it stores the reference value, so the next check passes and
  // the count stops at 10 with no error.
  memory.onYield = [](FakeGuestMemory& self) {
    if (self.yields == 10) self.Write32(kLabel, 1);
  };
  CommandBuilder commands;
  commands.Packet(kWaitRegMem, {kMemorySpace | 3, Low(kLabel), High(kLabel), 1, ~0u});
  Walk(commands);
  EXPECT_EQ(memory.yields, 10u);
  EXPECT_EQ(processor.errors, 0u);
}

TEST_F(Pm4Memory, WaitsThatAreNotPerformed) {
  struct Case {
    uint32_t control;
    uint64_t address;
    uint32_t errors;
    std::string output;
  };
  // Without kMemorySpace (0x00 and 0x20), or with the unknown function 7, no wait takes place and
  // nothing is logged. An unmapped label is reported at once as timed out, reading 0xffffffff, and
  // that holds even for function 7.
  const Case cases[] = {
      {0x00 | 3, kLabel, 0, ""},  // register wait
      {0x20 | 3, kLabel, 0, ""},
      {kMemorySpace | 7, kLabel, 0, ""},  // no such function
      {kMemorySpace | 3, kUnmapped, 1,
       "[pm4] WAIT_REG_MEM at +0x0 timed out: [0x2000] = 0xffffffff, want 0x00000001 mask "
       "0xffffffff func 3\n"},
      {kMemorySpace | 7, kUnmapped, 1,
       "[pm4] WAIT_REG_MEM at +0x0 timed out: [0x2000] = 0xffffffff, want 0x00000001 mask "
       "0xffffffff func 7\n"},
  };
  // Label 0 against reference 1 would fail and yield if any of these waits were carried out, so
  // zero yields shows that none was.
  memory.Write32(kLabel, 0);
  for (const Case& c : cases) {
    ResetProcessor(processor);
    memory.output.clear();
    memory.yields = 0;
    CommandBuilder commands;
    commands.Packet(kWaitRegMem, {c.control, Low(c.address), High(c.address), 1, ~0u});
    Walk(commands);
    SCOPED_TRACE(c.control);
    EXPECT_EQ(memory.yields, 0u);
    EXPECT_EQ(processor.errors, c.errors);
    EXPECT_EQ(memory.output, c.output);
  }
}

}  // namespace
}  // namespace ps4::test
