// The PM4 command processor: walks the title's command buffers, keeps the GPU register file,
// performs the packets that write guest memory and captures every draw and dispatch together
// with the registers as they stood at its packet.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace ps4 {

constexpr uint32_t kRegisterSpaces = 4;
constexpr uint32_t kRegistersPerSpace = 4096;

// Space 0 "config", 1 "context", 2 "sh", 3 "uconfig"; offsets are the ones SET packets carry.
// Aligned so that each 16-register leaf is one cache line: a leaf's copy then reads one line, not
// two, and a register packet's move rarely spans two.
struct alignas(64) GpuRegisterFile {
  uint32_t values[kRegisterSpaces][kRegistersPerSpace];
};

const char* RegisterSpaceName(uint32_t space);

// A snapshot answers every register as a full copy of the file would, but costs only the registers
// that changed after it: a 64 KiB copy per draw costs more than walking the frame, and so does
// copying a table of the unchanged parts per draw. A snapshot is a version number; the registers
// sit in 16-register leaves, and the first write to a leaf after a snapshot first keeps a copy of
// the leaf as that snapshot and the ones before it (back to the leaf's previous copy) saw it. The
// copy is taken from values written long before, where a copy at the draw would reread what the
// last packets had only just stored.
constexpr uint32_t kRegisterCount = kRegisterSpaces * kRegistersPerSpace;
constexpr uint32_t kLeafRegisters = 16;
constexpr uint32_t kSnapshotLeaves = kRegisterCount / kLeafRegisters;

// A leaf's values fill one cache line of their own, so that a copy writes one whole line.
struct alignas(64) LeafValues {
  uint32_t values[kLeafRegisters];
};

// A leaf's copies, oldest first, with the last snapshot that saw each, in storage that only grows.
struct LeafCopies {
  std::unique_ptr<LeafValues[]> values;
  std::unique_ptr<uint32_t[]> lastVersions;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

// Every leaf's copies and the registers as they stand now, which every snapshot after a leaf's
// last copy sees. Versions count from 0 at each walk and a leaf is copied at most once per
// version, so copy k of a leaf has a last version of at least k.
struct RegisterHistory {
  std::array<LeafCopies, kSnapshotLeaves> leaves;
  const GpuRegisterFile* current = nullptr;
};

// The values of a leaf that the snapshot at `version` saw, found by a search of its copies.
const uint32_t* EarlierLeafValues(const RegisterHistory& history, uint32_t leaf, uint32_t version);

struct RegisterSnapshot {
  const RegisterHistory* history = nullptr;
  uint32_t version = 0;

  uint32_t Get(uint32_t space, uint32_t offset) const {
    uint32_t index = space * kRegistersPerSpace + offset;
    return Leaf(index / kLeafRegisters)[index % kLeafRegisters];
  }
  // The leaf's 16 values.
  const uint32_t* Leaf(uint32_t leaf) const {
    const LeafCopies& copies = history->leaves[leaf];
    // A leaf written between every two snapshots, or not since this one, is found at once;
    // others take a search.
    if (version < copies.count) {
      if (version == 0 || copies.lastVersions[version - 1] < version) {
        return copies.values[version].values;
      }
    } else if (copies.count == 0 || copies.lastVersions[copies.count - 1] < version) {
      return &history->current->values[0][0] + leaf * kLeafRegisters;
    }
    return EarlierLeafValues(*history, leaf, version);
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

// Whether this processor has AVX-512's masked moves.
bool HasMaskedMoves();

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

  // The version the next snapshot takes, and per leaf the version at which it was last written
  // (a leaf written at an earlier version is copied before its next write).
  uint32_t version = 0;
  std::array<uint32_t, kSnapshotLeaves> leafVersions{};
  // Behind a pointer so that snapshots stay valid wherever the processor is.
  std::unique_ptr<RegisterHistory> history = std::make_unique<RegisterHistory>();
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
