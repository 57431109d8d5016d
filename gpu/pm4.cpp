#include "gpu/pm4.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "guest/memory.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint32_t kMaxNestingDepth = 4;
constexpr uint32_t kPrintedBodyDwords = 8;

enum Opcode : uint32_t {
  kNop = 0x10,
  kDispatchDirect = 0x15,
  kDrawIndex2 = 0x27,
  kIndexType = 0x2A,
  kDrawIndexAuto = 0x2D,
  kWriteData = 0x37,
  kWaitRegMem = 0x3C,
  kIndirectBuffer = 0x3F,
  kEventWrite = 0x46,
  kEventWriteEop = 0x47,
  kEventWriteEos = 0x48,
  kAcquireMem = 0x58,
  kSetConfigReg = 0x68,
  kSetContextReg = 0x69,
  kSetShReg = 0x76,
  kSetUconfigReg = 0x79,
};

// The register space each SET packet writes; -1 for every other opcode.
constexpr std::array<int8_t, 256> kSetPacketSpaces = [] {
  std::array<int8_t, 256> spaces{};
  spaces.fill(-1);
  spaces[kSetConfigReg] = 0;
  spaces[kSetContextReg] = 1;
  spaces[kSetShReg] = 2;
  spaces[kSetUconfigReg] = 3;
  return spaces;
}();

// Reported once per process, whatever resets happen in between.
std::array<std::atomic<bool>, 256> g_reportedOpcodes{};

struct Packet {
  uint32_t opcode;
  const uint32_t* body;
  uint32_t length;  // body dwords
  uint64_t position;
  uint32_t depth;
};

[[gnu::format(printf, 2, 3)]] void Report(Pm4Host& host, const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  host.Print(line);
}

void* AsPointer(uint64_t address) {
  return reinterpret_cast<void*>(address);
}

uint64_t Address48(uint32_t low, uint32_t high) {
  return low | static_cast<uint64_t>(high & 0xFFFF) << 32;
}

void CountError(CommandProcessor& processor) {
  ++processor.errors;
}

// Everything is written anew: the previous snapshots' copies may be dropped.
void ForgetSnapshots(CommandProcessor& processor) {
  for (LeafCopies& copies : processor.history->leaves) copies.count = 0;
  processor.history->current = &processor.registers;
  processor.version = 0;
  processor.leafVersions.fill(0);
}

// The registers stand as they are until something writes them: the copy is made then.
RegisterSnapshot TakeSnapshot(CommandProcessor& processor) {
  return {processor.history.get(), processor.version++};
}

void RecordDraw(CommandProcessor& processor, CapturedDraw draw, uint64_t position) {
  draw.position = position;
  if (processor.captureRegisters) draw.registers = TakeSnapshot(processor);
  processor.draws.push_back(draw);
}

// Grows both arrays of a leaf's copies, keeping the ones made.
template <typename T>
void Regrow(std::unique_ptr<T[]>& array, uint32_t count, uint32_t capacity) {
  auto grown = std::make_unique_for_overwrite<T[]>(capacity);
  std::copy_n(array.get(), count, grown.get());
  array = std::move(grown);
}

[[gnu::noinline, gnu::cold]] void GrowLeafCopies(LeafCopies& copies) {
  uint32_t capacity = std::max<uint32_t>(64, copies.capacity * 2);
  Regrow(copies.values, copies.count, capacity);
  Regrow(copies.lastVersions, copies.count, capacity);
  copies.capacity = capacity;
}

// Before a leaf is written for the first time since a snapshot, a copy keeps what that snapshot
// and the ones before it saw. False, with nothing done, when the leaf's storage is full: the packet
// loop then leaves the packet to the general path, which grows it. The loop so makes no call,
// which would put its registers on the stack.
[[gnu::always_inline]] inline bool KeepLeafWithinCapacity(CommandProcessor& processor,
                                                          uint32_t leaf, uint32_t version) {
  if (processor.leafVersions[leaf] == version) return true;
  LeafCopies& copies = processor.history->leaves[leaf];
  if (copies.count == copies.capacity) [[unlikely]] {
    return false;
  }
  processor.leafVersions[leaf] = version;
  memcpy(copies.values[copies.count].values,
         &processor.registers.values[0][0] + leaf * kLeafRegisters, sizeof(LeafValues));
  copies.lastVersions[copies.count++] = version - 1;
  return true;
}

// Registers first .. last of the flat file, at most a leaf apart, lie in the first and the last
// register's leaves. One test for both: most packets find both already copied. The version is
// passed in so that a loop can keep it where register stores cannot be thought to change it.
// The leaf versions are reached through the processor, like the registers: a pointer of their own
// would hold one more of the loop's registers and push the copies' work onto the stack.
[[gnu::always_inline]] inline bool KeepFewLeavesWithinCapacity(CommandProcessor& processor,
                                                               uint32_t version, uint32_t first,
                                                               uint32_t last) {
  const auto& leafVersions = processor.leafVersions;
  uint32_t firstLeaf = first / kLeafRegisters, lastLeaf = last / kLeafRegisters;
  if (((leafVersions[firstLeaf] ^ version) | (leafVersions[lastLeaf] ^ version)) == 0) [[likely]] {
    return true;
  }
  return KeepLeafWithinCapacity(processor, firstLeaf, version) &&
         KeepLeafWithinCapacity(processor, lastLeaf, version);
}

// Registers first .. first + count - 1 of the flat file, for the packets the loop leaves aside.
[[gnu::noinline]] void KeepLeaves(CommandProcessor& processor, uint32_t first, uint32_t count) {
  for (uint32_t leaf = first / kLeafRegisters; leaf <= (first + count - 1) / kLeafRegisters;
       ++leaf) {
    if (KeepLeafWithinCapacity(processor, leaf, processor.version)) continue;
    GrowLeafCopies(processor.history->leaves[leaf]);
    KeepLeafWithinCapacity(processor, leaf, processor.version);
  }
}

// Most register packets carry up to 16 values: two overlapping fixed-size moves copy those
// without a loop or a call.
inline void CopyDwords(uint32_t* destination, const uint32_t* source, uint64_t count) {
  if (count >= 4 && count <= 8) {
    memcpy(destination, source, 16);
    memcpy(destination + count - 4, source + count - 4, 16);
  } else if (count > 8 && count <= 16) {
    memcpy(destination, source, 32);
    memcpy(destination + count - 8, source + count - 8, 32);
  } else if (count < 4) {
    for (uint64_t k = 0; k < count; ++k) destination[k] = source[k];
  } else {
    memcpy(destination, source, count * sizeof(uint32_t));
  }
}

[[gnu::cold, gnu::noinline]] void ReportOutsideSpace(CommandProcessor& processor, Pm4Host& host,
                                                     uint32_t space, uint64_t first, uint64_t end) {
  for (uint64_t offset = first; offset < end; ++offset) {
    CountError(processor);
    Report(host, "[pm4] register 0x%llx outside space %u\n",
           static_cast<unsigned long long>(offset), space);
  }
}

// The most values a register packet may carry to take the run loop below, plain or masked: as
// many as one masked move holds.
constexpr uint32_t kShortPacketValues = 16;

// Up to 16 dwords in one masked move, without a branch on the count; masked-off lanes are neither
// read nor written, so nothing past the packet or the register file is touched.
[[gnu::target("avx512f")]] inline void CopyDwordsMasked(uint32_t* destination,
                                                        const uint32_t* source, uint32_t count) {
  auto lanes = static_cast<__mmask16>((1u << count) - 1);
  _mm512_mask_storeu_epi32(destination, lanes, _mm512_maskz_loadu_epi32(lanes, source));
}

// Offsets are 64-bit so that a start near 2^32 never wraps back into the space.
void WriteRegisters(CommandProcessor& processor, Pm4Host& host, uint32_t space,
                    const uint32_t* body, uint32_t length) {
  uint64_t start = body[0];
  uint64_t end = start + (length - 1);
  uint64_t insideEnd = std::min<uint64_t>(end, kRegistersPerSpace);
  if (start < insideEnd) {
    uint64_t count = insideEnd - start;
    KeepLeaves(processor, static_cast<uint32_t>(space * kRegistersPerSpace + start),
               static_cast<uint32_t>(count));
    CopyDwords(processor.registers.values[space] + start, body + 1, count);
  }
  if (end > kRegistersPerSpace) [[unlikely]] {
    ReportOutsideSpace(processor, host, space, std::max<uint64_t>(start, kRegistersPerSpace), end);
  }
}

// Register packets of 1 to 16 values inside their space are most of every buffer. Their loop keeps
// little else live, so it runs from registers; it stops at the first packet that needs the general
// path (or at the limit) and returns that packet's index.
template <bool kMasked>
[[gnu::always_inline]] inline uint64_t WriteRegisterRunOf(CommandProcessor& processor,
                                                          const uint32_t* dwords, uint64_t i,
                                                          uint64_t limit) {
  // Local, so that the register stores need not be assumed to change it.
  const uint32_t version = processor.version;
  uint32_t* registers = &processor.registers.values[0][0];
  const uint32_t* packet = dwords + i;
  const uint32_t* const end = dwords + limit;
  while (packet < end) {
    // A type-3 header's top half is 0xC000 plus the body length less one (the values), its second
    // byte the opcode. Loading the top half alone keeps the step from one header to the next to a
    // load and an add: that chain, not the work per packet, bounds this loop.
    uint16_t top;
    memcpy(&top, reinterpret_cast<const uint8_t*>(packet) + 2, sizeof top);
    int space = kSetPacketSpaces[reinterpret_cast<const uint8_t*>(packet)[1]];
    if (top < 0xC000 || space < 0) break;
    uint32_t values = top - 0xC000u;
    if (values + 2 > static_cast<uint64_t>(end - packet) || values - 1 >= kShortPacketValues) break;
    uint64_t start = packet[1];
    if (start + values > kRegistersPerSpace) break;
    uint32_t first = static_cast<uint32_t>(space * kRegistersPerSpace + start);
    if (!KeepFewLeavesWithinCapacity(processor, version, first, first + values - 1)) break;
    if constexpr (kMasked) {
      CopyDwordsMasked(registers + first, packet + 2, values);
    } else {
      CopyDwords(registers + first, packet + 2, values);
    }
    packet += top - 0xBFFEu;
  }
  return packet - dwords;
}

// Out of the walk's loop, so that the walk's own state leaves this loop all the registers.
[[gnu::noinline]] uint64_t WriteRegisterRun(CommandProcessor& processor, const uint32_t* dwords,
                                            uint64_t i, uint64_t limit) {
  return WriteRegisterRunOf<false>(processor, dwords, i, limit);
}

[[gnu::noinline, gnu::target("avx512f")]] uint64_t WriteRegisterRunMasked(
    CommandProcessor& processor, const uint32_t* dwords, uint64_t i, uint64_t limit) {
  return WriteRegisterRunOf<true>(processor, dwords, i, limit);
}

bool WriteMemory(CommandProcessor& processor, Pm4Host& host, uint64_t address,
                 const uint32_t* values, uint32_t count) {
  auto* destination = reinterpret_cast<uint32_t*>(host.Map(address, uint64_t{count} * 4));
  if (destination == nullptr) {
    CountError(processor);
    Report(host, "[pm4] write of %u dwords to unmapped %p\n", count, AsPointer(address));
    return false;
  }
  // Dword by dword, in order: the source may overlap the destination (the packet can write over
  // itself), and the outcome must be the same as the GPU's.
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t value;
    memcpy(&value, values + k, sizeof value);
    memcpy(destination + k, &value, sizeof value);
  }
  ++processor.memoryWrites;
  return true;
}

bool Compare(uint32_t function, uint32_t value, uint32_t reference) {
  switch (function) {
    case 0:
      return true;
    case 1:
      return value < reference;
    case 2:
      return value <= reference;
    case 3:
      return value == reference;
    case 4:
      return value != reference;
    case 5:
      return value >= reference;
    default:
      return value > reference;
  }
}

void WaitRegMem(CommandProcessor& processor, Pm4Host& host, const Packet& packet) {
  const uint32_t* b = packet.body;
  if ((b[0] & 0x30) != 0x10) return;  // only memory waits are performed
  uint32_t function = b[0] & 0xF;
  uint64_t address = Address48(b[1], b[2]);
  uint32_t reference = b[3], mask = b[4];
  auto* label = reinterpret_cast<const volatile uint32_t*>(host.Map(address, 4));
  uint32_t value = 0xFFFFFFFF;
  if (label != nullptr) {
    if (function > 6) return;
    for (uint32_t poll = 0; poll < processor.waitPollLimit; ++poll) {
      value = *label;
      if (Compare(function, value & mask, reference & mask)) return;
      host.Yield();
    }
  }
  CountError(processor);
  Report(host,
         "[pm4] WAIT_REG_MEM at +0x%llx timed out: [%p] = 0x%08x, want 0x%08x mask 0x%08x func "
         "%u\n",
         static_cast<unsigned long long>(packet.position * 4), AsPointer(address), value, reference,
         mask, function);
}

void ReportUnhandled(CommandProcessor& processor, Pm4Host& host, const Packet& packet) {
  CountError(processor);
  if (g_reportedOpcodes[packet.opcode].exchange(true, std::memory_order_relaxed)) return;
  char line[256];
  int used =
      snprintf(line, sizeof line, "[pm4] unhandled op 0x%02x at +0x%llx, n=%u:", packet.opcode,
               static_cast<unsigned long long>(packet.position * 4), packet.length);
  for (uint32_t k = 0; k < std::min(packet.length, kPrintedBodyDwords); ++k) {
    used += snprintf(line + used, sizeof line - used, " %08x", packet.body[k]);
  }
  snprintf(line + used, sizeof line - used, "\n");
  host.Print(line);
}

void HandlePacket(CommandProcessor& processor, Pm4Host& host, const Packet& packet) {
  const uint32_t* b = packet.body;
  uint32_t n = packet.length;
  switch (packet.opcode) {
    case kNop:
    case kEventWrite:
    case kAcquireMem:
      return;
    case kDispatchDirect:
      if (n >= 3) {
        CapturedDraw draw;
        draw.kind = kDrawDispatch;
        draw.groupCountX = b[0], draw.groupCountY = b[1], draw.groupCountZ = b[2];
        RecordDraw(processor, draw, packet.position);
      }
      return;
    case kDrawIndex2:
      if (n >= 5) {
        CapturedDraw draw;
        draw.kind = kDrawIndexed;
        draw.maxSize = b[0];
        draw.indexAddress = Address48(b[1], b[2]);
        draw.count = b[3];
        draw.indexSize = processor.indexSize;
        RecordDraw(processor, draw, packet.position);
      }
      return;
    case kIndexType:
      if (n >= 1) processor.indexSize = b[0] & 1;
      return;
    case kDrawIndexAuto:
      if (n >= 1) {
        CapturedDraw draw;
        draw.kind = kDrawAuto;
        draw.count = b[0];
        draw.indexSize = processor.indexSize;
        RecordDraw(processor, draw, packet.position);
      }
      return;
    case kWriteData:
      if (n >= 4) WriteMemory(processor, host, Address48(b[1], b[2]), b + 3, n - 3);
      return;
    case kWaitRegMem:
      if (n >= 5) WaitRegMem(processor, host, packet);
      return;
    case kIndirectBuffer:
      if (n >= 3 && Address48(b[0], b[1]) != 0 && b[2] != 0) {
        WalkBuffer(processor, host, Address48(b[0], b[1]), b[2], packet.depth + 1);
      }
      return;
    case kEventWriteEop:
      if (n >= 5 && Address48(b[1], b[2]) != 0) {
        WriteMemory(processor, host, Address48(b[1], b[2]), b + 3, 2);
      }
      return;
    case kEventWriteEos:
      if (n >= 4 && Address48(b[1], b[2]) != 0) {
        WriteMemory(processor, host, Address48(b[1], b[2]), b + 3, 1);
      }
      return;
    default:
      return ReportUnhandled(processor, host, packet);
  }
}

[[gnu::cold, gnu::noinline]] void ExhaustBudget(CommandProcessor& processor, Pm4Host& host,
                                                uint64_t at) {
  processor.budgetExhausted = true;
  CountError(processor);
  Report(host, "[pm4] walk budget exhausted at %p\n", AsPointer(at));
}

// The dword index in a buffer at which the submit's budget runs out, for a walk now at index i.
uint64_t BudgetEnd(const CommandProcessor& processor, uint64_t i) {
  return processor.dwordsLeft > UINT64_MAX - i ? UINT64_MAX : i + processor.dwordsLeft;
}

// Guest memory is host memory at the same address; the readability test guards every access.
class GuestMemoryHost final : public Pm4Host {
 public:
  uint8_t* Map(uint64_t address, uint64_t length) override {
    void* pointer = AsPointer(address);
    return isGuestRangeReadable(pointer, length) ? static_cast<uint8_t*>(pointer) : nullptr;
  }
  void Yield() override { sched_yield(); }
  void Print(const char* text) override {
    consolePrint("%s", text);
    consoleFlush();
  }
};

// The packet loop over a mapped buffer of total dwords at address.
void WalkPackets(CommandProcessor& processor, Pm4Host& host, uint64_t address,
                 const uint32_t* dwords, uint64_t total, uint32_t depth) {
  // The budget is kept as the index where it runs out, so that a packet needs one comparison for
  // both its buffer and the budget; nested walks spend from the processor's count, which is
  // brought up to date around every packet that may walk one.
  uint64_t i = 0;
  uint64_t budgetEnd = BudgetEnd(processor, 0);
  uint64_t limit = std::min(total, budgetEnd);
  while (true) {
    i = processor.maskedMoves ? WriteRegisterRunMasked(processor, dwords, i, limit)
                              : WriteRegisterRun(processor, dwords, i, limit);
    if (i >= total) break;
    uint32_t header = dwords[i];
    if (header >> 30 != 3) [[unlikely]] {
      uint64_t next = i + SkippedDwords(header);
      if (next > budgetEnd) return ExhaustBudget(processor, host, address + i * 4);
      i = next;
      continue;
    }
    uint32_t bodyLength = ((header >> 16) & 0x3FFF) + 1;
    uint64_t next = i + bodyLength + 1;
    if (next > limit) [[unlikely]] {
      if (next <= total) return ExhaustBudget(processor, host, address + i * 4);
      CountError(processor);
      Report(host, "[pm4] packet at +0x%llx runs past the buffer\n",
             static_cast<unsigned long long>(i * 4));
      break;
    }
    uint32_t opcode = (header >> 8) & 0xFF;
    if (int space = kSetPacketSpaces[opcode]; space >= 0) {
      if (bodyLength > 1) WriteRegisters(processor, host, space, dwords + i + 1, bodyLength);
    } else {
      processor.dwordsLeft = budgetEnd - next;
      HandlePacket(processor, host, {opcode, dwords + i + 1, bodyLength, i, depth});
      if (processor.budgetExhausted) return;
      budgetEnd = BudgetEnd(processor, next);
      limit = std::min(total, budgetEnd);
    }
    i = next;
  }
  processor.dwordsLeft = budgetEnd - i;
}

}  // namespace

// Filler and types 0 and 1 are only stepped over, without checks.
uint64_t SkippedDwords(uint32_t header) {
  switch (header >> 30) {
    case 2:
      return 1;
    case 1:
      return 2;
    default:
      return 1 + (header & 0xFFFF);
  }
}

bool HasMaskedMoves() {
  // A processor may be built during static initialisation, before the CPU model is read.
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
  return has;
}

const char* RegisterSpaceName(uint32_t space) {
  static const char* const kNames[kRegisterSpaces] = {"config", "context", "sh", "uconfig"};
  return space < kRegisterSpaces ? kNames[space] : "?";
}

const uint32_t* EarlierLeafValues(const RegisterHistory& history, uint32_t leaf, uint32_t version) {
  const LeafCopies& copies = history.leaves[leaf];
  const uint32_t* begin = copies.lastVersions.get();
  const uint32_t* seen = std::lower_bound(begin, begin + copies.count, version);
  if (seen != begin + copies.count) return copies.values[seen - begin].values;
  return &history.current->values[0][0] + leaf * kLeafRegisters;
}

void CopySnapshot(const RegisterSnapshot& snapshot, GpuRegisterFile& file) {
  uint32_t* flat = &file.values[0][0];
  for (uint32_t leaf = 0; leaf < kSnapshotLeaves; ++leaf) {
    memcpy(flat + leaf * kLeafRegisters, snapshot.Leaf(leaf), sizeof(LeafValues));
  }
}

void ResetProcessor(CommandProcessor& processor) {
  memset(&processor.registers, 0, sizeof processor.registers);
  processor.draws.clear();
  processor.memoryWrites = 0;
  processor.errors = 0;
  processor.indexSize = 0;
  ForgetSnapshots(processor);
}

void WalkSubmittedBuffers(CommandProcessor& processor, Pm4Host& host,
                          std::span<const Pm4Buffer> buffers) {
  processor.draws.clear();
  ForgetSnapshots(processor);
  processor.dwordsLeft = processor.walkBudget;
  processor.budgetExhausted = false;
  for (const Pm4Buffer& buffer : buffers) {
    if (processor.budgetExhausted) return;
    WalkBuffer(processor, host, buffer.address, buffer.length, 0);
  }
}

void WalkBuffer(CommandProcessor& processor, Pm4Host& host, uint64_t address, uint64_t length,
                uint32_t depth) {
  if (address == 0 || length == 0 || processor.budgetExhausted) return;
  if (depth > kMaxNestingDepth) {
    CountError(processor);
    Report(host, "[pm4] indirect buffers nested too deep at %p\n", AsPointer(address));
    return;
  }
  auto* dwords = reinterpret_cast<const uint32_t*>(host.Map(address, length));
  if (dwords == nullptr) {
    CountError(processor);
    Report(host, "[pm4] buffer %p size=0x%llx is not mapped\n", AsPointer(address),
           static_cast<unsigned long long>(length));
    return;
  }
  WalkPackets(processor, host, address, dwords, length / 4, depth);
}

CommandProcessor& theCommandProcessor() {
  static CommandProcessor* processor = new CommandProcessor();
  return *processor;
}

Pm4Host& GuestPm4Host() {
  static GuestMemoryHost host;
  return host;
}

}  // namespace ps4
