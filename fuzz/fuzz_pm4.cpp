// The command processor on arbitrary command buffers. The input is the whole pretend guest
// memory; its first dwords say which buffers to submit. Beyond not crashing, the walk must stay
// inside its budget and every captured draw must answer its registers.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/pm4.h"
#include "tests/gpu/fake_guest_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ps4::test::FakeGuestMemory;
  if (size < 4 || size > FakeGuestMemory::kWindowSize) return 0;
  static auto* memory = new FakeGuestMemory();
  memory->keepOutput = false;
  uint8_t* window = memory->Map(FakeGuestMemory::kWindowBase, FakeGuestMemory::kWindowSize);
  memset(window, 0, FakeGuestMemory::kWindowSize);
  memcpy(window, data, size);
  static auto* processor = new ps4::CommandProcessor();
  ps4::ResetProcessor(*processor);
  // Small limits keep each input fast; the logic does not change with them.
  processor->waitPollLimit = 4;
  processor->walkBudget = 1 << 16;

  // Buffer k starts at the byte offset in the low 16 bits of dword k and runs to the end.
  uint32_t count = 1 + data[0] % ps4::kMaxSubmittedBuffers;
  ps4::Pm4Buffer buffers[ps4::kMaxSubmittedBuffers];
  for (uint32_t k = 0; k < count; ++k) {
    uint16_t offset = 0;
    if (size >= 4 * (k + 1)) memcpy(&offset, data + 4 * k, sizeof offset);
    offset = static_cast<uint16_t>(offset % size);
    buffers[k] = {FakeGuestMemory::kWindowBase + offset, size - offset};
  }
  ps4::WalkSubmittedBuffers(*processor, *memory, {buffers, count});

  if (processor->dwordsLeft > processor->walkBudget) __builtin_trap();
  for (const ps4::CapturedDraw& draw : processor->draws) {
    if (draw.kind > ps4::kDrawDispatch) __builtin_trap();
    // Every page of every snapshot must be there.
    for (uint32_t leaf = 0; leaf < ps4::kSnapshotLeaves; ++leaf) {
      uint32_t index = leaf * ps4::kLeafRegisters;
      volatile uint32_t sink =
          draw.registers.Get(index / ps4::kRegistersPerSpace, index % ps4::kRegistersPerSpace);
      (void)sink;
    }
  }
  return 0;
}
