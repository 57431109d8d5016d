// Captured draws: their fields, and register snapshots that answer as full copies would.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "gpu/pm4.h"
#include "pm4_test_support.h"

namespace ps4::test {
namespace {

constexpr uint64_t kBase = FakeGuestMemory::kWindowBase;
// Set-register opcode for each register space, indexed by space number.
constexpr uint32_t kSetOpcodes[kRegisterSpaces] = {0x68, 0x69, 0x76, 0x79};

class Pm4Capture : public Pm4Fixture {};

TEST_F(Pm4Capture, DrawsRecordTheirFieldsInPacketOrder) {
  CommandBuilder commands;
  commands.Packet(0x2D, {36});                              // auto, 16-bit
  commands.Packet(0x2A, {3});                               // index size = 3 & 1
  commands.Packet(0x27, {100, 0x1000, 0xABCD0042, 60, 0});  // indexed, 32-bit
  commands.Packet(0x15, {4, 5, 6, 1});                      // dispatch
  commands.Packet(0x2A, {0});
  commands.Packet(0x2D, {6});
  Walk(commands);
  ASSERT_EQ(processor.draws.size(), 4u);
  const CapturedDraw& autoDraw = processor.draws[0];
  EXPECT_EQ(autoDraw.kind, kDrawAuto);
  EXPECT_EQ(autoDraw.position, 0u);
  EXPECT_EQ(autoDraw.count, 36u);
  EXPECT_EQ(autoDraw.indexSize, 0u);
  const CapturedDraw& indexed = processor.draws[1];
  EXPECT_EQ(indexed.kind, kDrawIndexed);
  // Position is the dword offset of the draw's header: the two 2-dword packets before it place the
  // indexed draw at 4.
  EXPECT_EQ(indexed.position, 4u);
  EXPECT_EQ(indexed.maxSize, 100u);
  // The low dword 0x1000 gives the bottom 32 bits, and only 0x42 of 0xABCD0042 survives above
  // them.
  EXPECT_EQ(indexed.indexAddress, 0x4200001000u);
  EXPECT_EQ(indexed.count, 60u);
  // Indexed draws record the index size set before them, while the dispatch records 0 even though
  // the size is 1 at that point.
  EXPECT_EQ(indexed.indexSize, 1u);
  const CapturedDraw& dispatch = processor.draws[2];
  EXPECT_EQ(dispatch.kind, kDrawDispatch);
  EXPECT_EQ(dispatch.groupCountX, 4u);
  EXPECT_EQ(dispatch.groupCountY, 5u);
  EXPECT_EQ(dispatch.groupCountZ, 6u);
  EXPECT_EQ(dispatch.count, 0u);
  EXPECT_EQ(dispatch.indexSize, 0u);
  EXPECT_EQ(processor.draws[3].indexSize, 0u);
  EXPECT_EQ(processor.indexSize, 0u);
}

TEST_F(Pm4Capture, RegistersPersistAcrossSubmitsUntilReset) {
  CommandBuilder first;
  first.Packet(0x69, {0x100, 42});
  Walk(first);
  CommandBuilder second;
  second.Packet(0x2D, {3});
  Walk(second);
  ASSERT_EQ(processor.draws.size(), 1u);
  // A register set in the first submit is still seen by a draw in the second.
  EXPECT_EQ(processor.draws[0].registers.Get(1, 0x100), 42u);
  ResetProcessor(processor);
  EXPECT_TRUE(processor.draws.empty());
  Walk(second);
  // Reset drops the draws and clears the registers, so the same draw now reads 0.
  EXPECT_EQ(processor.draws[0].registers.Get(1, 0x100), 0u);
}

// Random register packets with runs of draws in between, over several submits: every snapshot
// must equal the full copy taken at its packet, even after everything written later. Half the
// packets go to the first leaves of a space, written between most draws; the rest anywhere,
// leaves written once or never.
TEST_F(Pm4Capture, SnapshotsEqualFullCopies) {
  std::mt19937 random(1234);
  for (int submit = 0; submit < 3; ++submit) {
    CommandBuilder commands;
    std::vector<std::unique_ptr<GpuRegisterFile>> expected;
    // The model starts from the processor's registers because values persist from the previous
    // submit.
    auto model = std::make_unique<GpuRegisterFile>(processor.registers);
    for (int step = 0; step < 600; ++step) {
      if (random() % 5 == 0) {
        // A run of 1 to 3 draws, each expecting a copy of the model as it stands.
        for (uint32_t run = 1 + random() % 3; run > 0; --run) {
          commands.Packet(0x2D, {static_cast<uint32_t>(step)});
          expected.push_back(std::make_unique<GpuRegisterFile>(*model));
        }
        continue;
      }
      uint32_t space = random() % kRegisterSpaces;
      uint32_t count = 1 + random() % 40;
      // Half the packets start within the first 48 registers, so those change between most draws;
      // the rest start anywhere that still fits count values in the space.
      uint32_t start =
          random() % 2 == 0 ? random() % 48 : random() % (kRegistersPerSpace - count + 1);
      // The count field is count + 1: the offset dword plus count values.
      commands.dwords.push_back(Type3Header(kSetOpcodes[space], count + 1));
      commands.dwords.push_back(start);
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t value = static_cast<uint32_t>(random());
        commands.dwords.push_back(value);
        model->values[space][start + k] = value;
      }
    }
    Walk(commands);
    ASSERT_EQ(processor.draws.size(), expected.size());
    for (size_t d = 0; d < expected.size(); ++d) {
      auto copy = std::make_unique<GpuRegisterFile>();
      CopySnapshot(processor.draws[d].registers, *copy);
      ASSERT_EQ(memcmp(copy.get(), expected[d].get(), sizeof *copy), 0)
          << "submit " << submit << " draw " << d;
      // Besides the full copy, one random register is read directly through Get.
      uint32_t space = random() % kRegisterSpaces, offset = random() % kRegistersPerSpace;
      EXPECT_EQ(processor.draws[d].registers.Get(space, offset),
                expected[d]->values[space][offset]);
    }
  }
}

// Register packets of every size, some running past the end of their space or starting far
// outside it, with draws in between: the masked moves must leave what the plain copies leave.
TEST_F(Pm4Capture, MaskedMovesWalkAsThePlainCopies) {
  if (!HasMaskedMoves()) GTEST_SKIP() << "no AVX-512 masked moves on this processor";
  std::mt19937 random(77);
  auto below = [&](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
  CommandBuilder commands;
  for (uint32_t step = 0; step < 3000; ++step) {
    if (below(6) == 0) {
      commands.Packet(0x2D, {step});
      continue;
    }
    // From 0 to 19 values, so empty packets are included.
    uint32_t values = below(20);
    // There are three kinds of start: anywhere, within the last 20 registers so values may run
    // past the end, or within 20 of 0xFFFFFFFF. One packet in 8 takes one of the last two kinds.
    const uint32_t starts[] = {below(kRegistersPerSpace), kRegistersPerSpace - 1 - below(20),
                               0xFFFFFFFFu - below(20)};
    commands.dwords.push_back(Type3Header(kSetOpcodes[below(kRegisterSpaces)], values + 1));
    commands.dwords.push_back(starts[below(8) == 0 ? 1 + below(2) : 0]);
    for (uint32_t k = 0; k < values; ++k) commands.dwords.push_back(below(~0u));
  }
  memory.keepOutput = false;
  processor.maskedMoves = true;
  Walk(commands);
  // A second processor using plain copies walks the same bytes at the window base.
  auto plain = std::make_unique<CommandProcessor>();
  plain->maskedMoves = false;
  Pm4Buffer buffer{FakeGuestMemory::kWindowBase, commands.Bytes()};
  WalkSubmittedBuffers(*plain, memory, {&buffer, 1});

  // Out-of-range packets must produce errors, and both paths must count the same number of them.
  EXPECT_GT(processor.errors, 0u);
  EXPECT_EQ(processor.errors, plain->errors);
  EXPECT_EQ(memcmp(&processor.registers, &plain->registers, sizeof(GpuRegisterFile)), 0);
  ASSERT_EQ(processor.draws.size(), plain->draws.size());
  auto masked = std::make_unique<GpuRegisterFile>(), copied = std::make_unique<GpuRegisterFile>();
  for (size_t d = 0; d < processor.draws.size(); ++d) {
    CopySnapshot(processor.draws[d].registers, *masked);
    CopySnapshot(plain->draws[d].registers, *copied);
    ASSERT_EQ(memcmp(masked.get(), copied.get(), sizeof *masked), 0) << "draw " << d;
  }
}

}  // namespace
}  // namespace ps4::test
