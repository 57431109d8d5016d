// The PM4 command processor: walks the title's command buffers, keeps the GPU register file,
// performs the packets that write guest memory and captures every draw and dispatch together
// with the registers as they stood at its packet.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ps4 {

constexpr uint32_t kRegisterSpaces = 4;
constexpr uint32_t kRegistersPerSpace = 4096;

// Space 0 "config", 1 "context", 2 "sh", 3 "uconfig"; offsets are the ones SET packets carry.
struct GpuRegisterFile {
  uint32_t values[kRegisterSpaces][kRegistersPerSpace];
};

const char* RegisterSpaceName(uint32_t space);

// A snapshot answers every register as a full copy of the file would, but shares whatever did not
// change with the draws before it: a 64 KiB copy per draw costs more than walking the frame. The
// registers sit in 32-register leaves under 512-register nodes; a draw copies only the leaves
// written since the previous draw and the nodes above them.
constexpr uint32_t kRegisterCount = kRegisterSpaces * kRegistersPerSpace;
constexpr uint32_t kLeafRegisters = 32;
constexpr uint32_t kLeavesPerNode = 16;
constexpr uint32_t kNodeRegisters = kLeafRegisters * kLeavesPerNode;
constexpr uint32_t kSnapshotNodes = kRegisterCount / kNodeRegisters;
constexpr uint32_t kSnapshotLeaves = kRegisterCount / kLeafRegisters;
static_assert(kLeavesPerNode == 16, "a node's dirty leaves are read as one 16-byte vector");
static_assert(kSnapshotNodes == 32, "the dirty nodes are read as two 16-byte vectors");

struct RegisterLeaf {
  uint32_t values[kLeafRegisters];
};
struct RegisterNode {
  const RegisterLeaf* leaves[kLeavesPerNode];
};
struct RegisterRoot {
  const RegisterNode* nodes[kSnapshotNodes];
};

struct RegisterSnapshot {
  const RegisterRoot* root = nullptr;

  uint32_t Get(uint32_t space, uint32_t offset) const {
    uint32_t index = space * kRegistersPerSpace + offset;
    const RegisterNode* node = root->nodes[index / kNodeRegisters];
    return node->leaves[index / kLeafRegisters % kLeavesPerNode]->values[index % kLeafRegisters];
  }
};

// The whole register file as the snapshot holds it (dumps, decoding that wants a flat copy).
void CopySnapshot(const RegisterSnapshot& snapshot, GpuRegisterFile& file);

enum DrawKind : uint32_t {
  kDrawAuto = 0,      // DRAW_INDEX_AUTO
  kDrawIndexed = 1,   // DRAW_INDEX_2
  kDrawDispatch = 2,  // DISPATCH_DIRECT
};

struct CapturedDraw {
  uint32_t kind = kDrawAuto;
  uint64_t position = 0;  // dword index of the packet header in the buffer being walked
  uint32_t count = 0;
  uint32_t maxSize = 0;
  uint64_t indexAddress = 0;
  uint32_t groupCountX = 0, groupCountY = 0, groupCountZ = 0;
  uint32_t indexSize = 0;  // 0 = 16-bit, 1 = 32-bit
  RegisterSnapshot registers;
};

// What the processor needs from where it runs: guest memory, a yield for polling waits and the
// console. The runtime binds the real guest memory; tests and fuzzing bind a window of their own.
class Pm4Host {
 public:
  virtual ~Pm4Host() = default;
  // The host pointer for [address, address + length) when all of it may be read and written,
  // else null.
  virtual uint8_t* Map(uint64_t address, uint64_t length) = 0;
  virtual void Yield() = 0;
  // One console line, newline included.
  virtual void Print(const char* text) = 0;
};

constexpr uint32_t kWaitPollLimit = 4'000'000;
// Indirect buffers that name themselves multiply the work per level: the cap on dwords walked per
// submit keeps even that to seconds.
constexpr uint64_t kWalkBudgetDwords = 1ull << 26;

// Storage for snapshot leaves and nodes, handed out in order and recycled at every walk.
struct alignas(64) SnapshotBlock {
  uint8_t bytes[128];
};
struct SnapshotArena {
  std::vector<std::unique_ptr<SnapshotBlock[]>> chunks;
  size_t chunk = 0;
  size_t used = 0;  // blocks used in the current chunk
};

// Whether this processor has AVX-512's masked moves.
bool HasMaskedMoves();

template <size_t kCount>
constexpr std::array<uint8_t, kCount> AllDirty() {
  std::array<uint8_t, kCount> marks{};
  marks.fill(1);
  return marks;
}

struct CommandProcessor {
  GpuRegisterFile registers{};
  std::vector<CapturedDraw> draws;
  uint64_t memoryWrites = 0;
  uint32_t errors = 0;
  uint32_t indexSize = 0;

  // Decoding needs every draw's registers; off only to measure what the snapshots cost.
  bool captureRegisters = true;
  // Register packets of up to 16 values take one masked move where the processor has them; off,
  // the plain copies that tests compare the masked walk against.
  bool maskedMoves = HasMaskedMoves();
  uint32_t waitPollLimit = kWaitPollLimit;
  uint64_t walkBudget = kWalkBudgetDwords;

  // Per submit.
  uint64_t dwordsLeft = 0;
  bool budgetExhausted = false;

  // Leaves and nodes written since the last snapshot, one byte each (0 = clean), and that
  // snapshot's root. Bytes, not bits: a register packet marks them with plain stores, where bits
  // would chain every packet through a read-modify-write of the same word.
  std::array<uint8_t, kSnapshotLeaves> dirtyLeaves = AllDirty<kSnapshotLeaves>();
  std::array<uint8_t, kSnapshotNodes> dirtyNodes = AllDirty<kSnapshotNodes>();
  RegisterRoot* latestRoot = nullptr;
  SnapshotArena arena;
};

struct Pm4Buffer {
  uint64_t address;
  uint64_t length;  // bytes
};

constexpr uint32_t kMaxSubmittedBuffers = 8;

void ResetProcessor(CommandProcessor& processor);
// Empties the draw list, then walks each buffer in order at depth 0.
void WalkSubmittedBuffers(CommandProcessor& processor, Pm4Host& host,
                          std::span<const Pm4Buffer> buffers);
// Dwords a filler, type-0 or type-1 header spans (not type 3).
uint64_t SkippedDwords(uint32_t header);
void WalkBuffer(CommandProcessor& processor, Pm4Host& host, uint64_t address, uint64_t length,
                uint32_t depth);

// The runtime's one processor, over the real guest memory.
CommandProcessor& theCommandProcessor();
Pm4Host& GuestPm4Host();

}  // namespace ps4
