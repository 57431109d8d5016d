// Verbose diagnostics of the submit: the report of the first submits, the command-buffer change
// hash, the first-frame dump, the slot statistics and the command-buffer dump.
#include "gpu/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "gpu/diagnostics_internal.h"
#include "gpu/draw_decode.h"
#include "guest/dispatch.h"
#include "guest/loader.h"
#include "guest/slot_table.h"
#include "guest/title.h"
#include "runtime/log.h"

namespace ps4 {

using diagnostics::kFnv64Prime;
using diagnostics::kFnv64Start;
using diagnostics::Readable;
using diagnostics::ReadOr;

namespace {

// Prints and dumps verbose diagnostics about guest GPU submits. ReportSubmit logs the first few
// submits with their label value, submitted command buffers, three shader objects and the GNM
// context. ReportDrawBufferChange hashes the submitted buffers and logs each change until a line
// cap is reached. DumpFirstFrame writes every captured draw's registers, and ReportSlotStatistics
// lists the busiest slots. Guest memory is read only through Readable or ReadOr, so an unreadable
// address yields a default or a skipped step. DiagnosticsState is shared by ReportSubmit and
// ReportDrawBufferChange, and files go under work/ relative to the current folder.
constexpr uint64_t kReportedSubmits = 3;
constexpr uint32_t kMaxChangeLines = 60;
constexpr uint64_t kLabelOffset = 0x23A0;
constexpr uint64_t kContextBytes = 12736;
constexpr uint64_t kContextVsLow = 0xBB8, kContextVsHigh = 0xBBC;
constexpr uint64_t kArenaProbeAddress = 0x4010000000;
constexpr uint64_t kArenaProbeBytes = 1 << 20;
constexpr uint32_t kFirstDwordsShown = 24;
constexpr uint32_t kStatisticsPeriod = 300;
constexpr uint32_t kStatisticsLines = 64;
constexpr uint32_t kCountedSlots = 512;
constexpr uint32_t kShaderAddressLow = 0x40000000, kShaderAddressHigh = 0x401FFFFF;
constexpr uint32_t kShRegistersShown = 1024;
constexpr uint32_t kWriteDataOpcode = 0x37;

// firstSubmitSeen lets the arena probe be written once. lastBufferHash and changeLines belong to
// ReportDrawBufferChange and start at zero.
struct DiagnosticsState {
  bool firstSubmitSeen = false;
  uint64_t lastBufferHash = 0;
  uint32_t changeLines = 0;
};

DiagnosticsState& State() {
  static DiagnosticsState state;
  return state;
}

uint64_t ImageAddress(uint64_t offset) {
  return reinterpret_cast<uint64_t>(guestImageBase()) + offset;
}

// The title's GNM context object, or 0.
uint64_t GnmContext() {
  // Without a loaded image there is no pointer slot to read, so the context is 0.
  if (guestImageBase() == nullptr) return 0;
  return ReadOr<uint64_t>(ImageAddress(title::kGnmContextPointer), 0);
}

void PrintSubmitLine(const SubmitArguments& a) {
  uint64_t context = GnmContext();
  // The label is found through the context, and its value is read from the label. With no context
  // the label is 0, and an unreadable label prints value 4294967295.
  uint64_t label = context != 0 ? ReadOr<uint64_t>(context + kLabelOffset, 0) : 0;
  uint32_t value = ReadOr<uint32_t>(label, 0xFFFFFFFF);
  consolePrint(
      "[gnm] submit #%llu count=%u vid=%llu display=%u mode=%d arg=%lld label=%p value=%u\n",
      static_cast<unsigned long long>(a.submit), a.count,
      static_cast<unsigned long long>(a.videoHandle), a.displayIndex, a.flipMode,
      static_cast<long long>(a.flipArgument), reinterpret_cast<void*>(label), value);
}

// Every entry the walk could take: at most eight, as the submit collects them.
void DumpSubmittedBuffers(const SubmitArguments& a) {
  // At most kMaxSubmittedBuffers entries are shown, whatever count says. The address and size
  // arrays are read as 8-byte and 4-byte entries.
  for (uint32_t i = 0; i < std::min(a.count, kMaxSubmittedBuffers); ++i) {
    uint64_t address = ReadOr<uint64_t>(a.addresses + i * 8, 0);
    uint32_t size = ReadOr<uint32_t>(a.sizes + i * 4, 0);
    // An address that cannot be read is retried shifted left by eight bits, so 0x40123456 becomes
    // 0x4012345600. When neither can be read, the unshifted address is reported as not mapped.
    uint64_t resolved = Readable(address, size) ? address : address << 8;
    if (Readable(resolved, size) != nullptr) {
      DumpCommandBuffer(resolved, size, "dcb");
    } else {
      consolePrint("[gnm] dcb[%u] addr=0x%llx size=0x%x NOT MAPPED\n", i,
                   static_cast<unsigned long long>(address), size);
    }
  }
}

void PrintShader(const char* name, uint64_t pointerOffset) {
  uint64_t object =
      guestImageBase() != nullptr ? ReadOr<uint64_t>(ImageAddress(pointerOffset), 0) : 0;
  if (Readable(object, 16) == nullptr) {
    consolePrint("[gnm] shader %s: (null)\n", name);
    return;
  }
  uint32_t d0 = ReadOr<uint32_t>(object, 0), d4 = ReadOr<uint32_t>(object + 4, 0);
  uint64_t q8 = ReadOr<uint64_t>(object + 8, 0);
  // The code address joins the low 23 bits of d0 with q8 shifted left by eight. For example,
  // d0=0x12 and q8=0x1 give 0x112, and "lo" prints code shifted back right by eight.
  uint64_t code = (d0 & 0x7FFFFF) | (q8 << 8);
  consolePrint("[gnm] shader %s obj=%p d0=%08x d4=%08x q8=%08x%08x code=0x%010llx lo=%08x\n", name,
               reinterpret_cast<void*>(object), d0, d4, static_cast<uint32_t>(q8 >> 32),
               static_cast<uint32_t>(q8), static_cast<unsigned long long>(code),
               static_cast<uint32_t>(code >> 8));
}

void DumpGnmContext(uint64_t submit) {
  uint64_t context = GnmContext();
  const uint8_t* bytes = Readable(context, kContextBytes);
  if (bytes == nullptr) return;
  // The submit number names the file, so each reported submit keeps its own context dump.
  std::string path = "work/gnmctx" + std::to_string(submit) + ".bin";
  diagnostics::WriteWorkFile(path.c_str(), bytes, kContextBytes);
  uint32_t low = ReadOr<uint32_t>(context + kContextVsLow, 0);
  uint32_t high = ReadOr<uint32_t>(context + kContextVsHigh, 0);
  consolePrint("[gnm] submit %llu ctx+0xbb8=%08x ctx+0xbbc=%08x vs=0x%010llx\n",
               static_cast<unsigned long long>(submit), low, high,
               static_cast<unsigned long long>(uint64_t{high} << 32 | low));
}

// Dwords a packet header spans.
uint64_t PacketDwords(uint32_t header) {
  // A type-3 header spans its count field plus two dwords (the header and count+1 body dwords), so
  // a field of 3 spans 5. Other types are sized by SkippedDwords.
  return header >> 30 == 3 ? ((header >> 16) & 0x3FFF) + 2 : SkippedDwords(header);
}

void PrintWriteDataPackets(const uint32_t* dwords, uint64_t count) {
  for (uint64_t i = 0; i < count; i += PacketDwords(dwords[i])) {
    uint32_t header = dwords[i];
    // Only type-3 packets whose opcode byte (bits 8 to 15) is WRITE_DATA are printed.
    if (header >> 30 != 3 || ((header >> 8) & 0xFF) != kWriteDataOpcode) continue;
    uint32_t body = ((header >> 16) & 0x3FFF) + 1;
    consolePrint("[gnm]   %04llu WRITE_DATA n=%u:", static_cast<unsigned long long>(i), body);
    // The k < count bound stops a packet that claims more body than the buffer holds from reading
    // past its end.
    for (uint64_t k = i + 1; k <= i + body && k < count; ++k) consolePrint(" %08x", dwords[k]);
    consolePrint("\n");
  }
}

void PrintDrawShaderAddresses(const CapturedDraw& draw) {
  for (uint32_t offset = 0; offset < kShRegistersShown; ++offset) {
    uint32_t value = draw.registers.Get(kSpaceSh, offset);
    // Values in 0x40000000 to 0x401FFFFF are shown with the eight-bit shift applied, so 0x40000000
    // maps to 0x4000000000.
    if (value < kShaderAddressLow || value > kShaderAddressHigh) continue;
    consolePrint("[gnm]   sh[0x%03x] = %08x  -> 0x%010llx\n", offset, value,
                 static_cast<unsigned long long>(uint64_t{value} << 8));
  }
}

void WriteDrawRegisters(size_t index, const CapturedDraw& draw) {
  std::string path = "work/draw" + std::to_string(index) + "_regs.txt";
  FILE* file = fopen(path.c_str(), "w");
  if (file == nullptr) return;
  for (uint32_t space = 0; space < kRegisterSpaces; ++space) {
    fprintf(file, "[%s]\n", RegisterSpaceName(space));
    for (uint32_t offset = 0; offset < kRegistersPerSpace; ++offset) {
      uint32_t value = draw.registers.Get(space, offset);
      // Zero registers are left out, so each file lists only registers that were set.
      if (value != 0) fprintf(file, "  %03x = %08x\n", offset, value);
    }
  }
  fclose(file);
}

}  // namespace

void diagnostics::WriteWorkFile(const char* path, const void* bytes, uint64_t length) {
  FILE* file = fopen(path, "wb");
  if (file == nullptr) return;
  fwrite(bytes, 1, length, file);
  fclose(file);
}

void ReportSubmit(const SubmitArguments& arguments) {
  // Submits numbered above kReportedSubmits produce no report at all.
  if (arguments.submit > kReportedSubmits) return;
  PrintSubmitLine(arguments);
  DumpSubmittedBuffers(arguments);
  PrintShader("vs", title::kShaderPointerA);
  PrintShader("ps", title::kShaderPointerB);
  PrintShader("vsbuf", title::kShaderPointerC);
  DiagnosticsState& state = State();
  if (!state.firstSubmitSeen) {
    state.firstSubmitSeen = true;
    // The probe is written once after each reset, not once per reported submit.
    if (const uint8_t* probe = Readable(kArenaProbeAddress, kArenaProbeBytes)) {
      diagnostics::WriteWorkFile("work/arena_probe.bin", probe, kArenaProbeBytes);
    }
  }
  DumpGnmContext(arguments.submit);
  consoleFlush();
}

void ReportDrawBufferChange(uint64_t submit, std::span<const Pm4Buffer> buffers) {
  uint64_t hash = kFnv64Start;
  for (const Pm4Buffer& buffer : buffers) {
    const uint8_t* bytes = Readable(buffer.address, buffer.length);
    if (bytes == nullptr) continue;
    // FNV-1a runs over the bytes of every readable buffer in order. An unreadable buffer adds
    // nothing, so its contents cannot change the hash.
    for (uint64_t i = 0; i < buffer.length; ++i) hash = (hash ^ bytes[i]) * kFnv64Prime;
  }
  DiagnosticsState& state = State();
  // Once 60 lines have been printed, later changes are neither logged nor stored in
  // lastBufferHash.
  if (hash == state.lastBufferHash || state.changeLines >= kMaxChangeLines) return;
  ++state.changeLines;
  state.lastBufferHash = hash;
  consolePrint("[dcb] frame %llu changed -> %016llx (%u bytes)\n",
               static_cast<unsigned long long>(submit), static_cast<unsigned long long>(hash),
               buffers.empty() ? 0u : static_cast<uint32_t>(buffers[0].length));
  consoleFlush();
}

void DumpFirstFrame(const CommandProcessor& processor) {
  consolePrint("[gnm] first frame: %zu draws, %llu memory writes, %u errors\n",
               processor.draws.size(), static_cast<unsigned long long>(processor.memoryWrites),
               processor.errors);
  // Every draw's register file is written before any of the summary lines are printed.
  for (size_t i = 0; i < processor.draws.size(); ++i) {
    WriteDrawRegisters(i, processor.draws[i]);
  }
  for (size_t i = 0; i < processor.draws.size(); ++i) {
    const CapturedDraw& draw = processor.draws[i];
    // The position is printed as a byte offset, which is four times its value.
    consolePrint("[gnm] draw%zu kind=%d pos=+0x%llx count=%u max=%u base=%08x prim=%08x\n", i,
                 static_cast<int>(draw.kind), static_cast<unsigned long long>(draw.position * 4),
                 draw.count, draw.maxSize, static_cast<uint32_t>(draw.indexAddress),
                 ReadRegister(draw, kVgtPrimitiveType));
    PrintDrawShaderAddresses(draw);
  }
  consoleFlush();
}

void ReportSlotStatistics() {
  uint64_t counts[kCountedSlots];
  for (uint32_t slot = 0; slot < kCountedSlots; ++slot) counts[slot] = callCount(slot);
  for (uint32_t line = 0; line < kStatisticsLines; ++line) {
    // Each round takes the largest remaining count and then zeroes it, so lines come out in
    // descending order. A tie goes to the lowest slot, and the list stops at the first zero count.
    uint64_t* busiest = std::max_element(counts, counts + kCountedSlots);
    if (*busiest == 0) break;
    auto slot = static_cast<uint32_t>(busiest - counts);
    const char* name = slotName(slot);
    consolePrint("    slot %3u  n=%6llu (%llu/frame)  %s\n", slot,
                 static_cast<unsigned long long>(*busiest),
                 static_cast<unsigned long long>(*busiest / kStatisticsPeriod),
                 name != nullptr ? name : "unimplemented");
    *busiest = 0;
  }
  consoleFlush();
}

void DumpCommandBuffer(uint64_t address, uint32_t bytes, const char* tag) {
  // Trailing bytes beyond a multiple of four are dropped, so 10 bytes give 2 dwords.
  uint32_t count = bytes / 4;
  const auto* dwords = reinterpret_cast<const uint32_t*>(Readable(address, uint64_t{count} * 4));
  // An empty buffer is still reported even when it cannot be read; with count 0 the loops below do
  // nothing.
  if (dwords == nullptr && count != 0) return;
  consolePrint("[gnm] %s buffer %p size=0x%x dwords=%u\n", tag, reinterpret_cast<void*>(address),
               bytes, count);
  consolePrint("[gnm]   first dwords:");
  for (uint32_t i = 0; i < std::min(count, kFirstDwordsShown); ++i) {
    consolePrint(" %08x", dwords[i]);
  }
  consolePrint("\n");
  char path[64];
  // The file is named by tag and address, so dumping the same buffer again overwrites its earlier
  // file.
  snprintf(path, sizeof path, "work/%s_%llx.bin", tag, static_cast<unsigned long long>(address));
  diagnostics::WriteWorkFile(path, dwords, uint64_t{count} * 4);
  PrintWriteDataPackets(dwords, count);
  consoleFlush();
}

void ResetDiagnostics() {
  // Only the arena probe is rearmed. The change hash and the line count carry on.
  State().firstSubmitSeen = false;
}

}  // namespace ps4
