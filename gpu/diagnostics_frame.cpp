// Verbose per-frame reports, chosen by submit number: a summary every 60 submits, the last
// indexed draw in detail on submit 2, the world hash, and the GPU memory probes of submit 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/diagnostics.h"
#include "gpu/diagnostics_internal.h"
#include "gpu/draw_decode.h"
#include "guest/loader.h"
#include "runtime/log.h"

namespace ps4 {

using diagnostics::kFnv64Prime;
using diagnostics::kFnv64Start;
using diagnostics::Readable;
using diagnostics::ReadOr;

namespace {

// Every 60th submit gets a summary (submit % 60 == 1: submits 1, 61, 121 and so on) or a world
// hash (submit % 60 == 0: 60, 120 and so on), so the two never land on the same submit.
constexpr uint64_t kReportPeriod = 60;
constexpr uint64_t kDetailSubmit = 2;
constexpr uint64_t kVertexHashAddress = 0x4011408000;
constexpr uint32_t kVertexHashDwords = 144;
// 128 << 10 = 131072 bytes, counted from the texture address of the last indexed draw.
constexpr uint64_t kNonZeroWindow = 128 << 10;
constexpr uint64_t kWorldImageBytes = 4'320'328;
constexpr uint64_t kWorldUnreadableStart = 0x14650FB0AD30BD6Cull;
constexpr uint64_t kWorldSampleStep = 64;
constexpr uint64_t kUnreadableRegionMark = 0xDEADBEEF;
constexpr uint32_t kFirstFrameIndicesShown = 8;
constexpr uint32_t kTextureBytesShown = 64;

// A guest range in bytes. Each range is tested with Readable before it is hashed or written.
struct MemoryRegion {
  uint64_t address;
  uint64_t bytes;
};

// Hashed after the image in this order, so moving an entry changes every later hash value.
constexpr MemoryRegion kWorldRegions[] = {
    {0x40136F0000, 4096}, {0x401144E000, 8192}, {0x401009CE00, 256}, {0x4012388000, 8 << 20}};

struct Probe {
  const char* name;
  const char* path;
  MemoryRegion region;
};

// Each region is written whole to its file on submit 1 only.
constexpr Probe kProbes[] = {
    {"ring", "work/gpu_ring.bin", {0x4000200000, 0x4000}},
    {"idx", "work/gpu_idx.bin", {0x401144D000, 0x3000}},
    {"direct", "work/gpu_direct.bin", {0x4000000000, 0x10000}},
    {"fetch", "work/gpu_fetch.bin", {0x40100A0000, 0x20000}},
};

// g_worldHashed separates "nothing printed yet" from a hash that happens to equal the zero start
// value.
uint64_t g_lastWorldHash = 0;
bool g_worldHashed = false;

// Walks the draws backwards, so the first indexed match is the last one captured. Returns null
// when the frame has no indexed draw.
const CapturedDraw* LastIndexedDraw(const CommandProcessor& processor) {
  for (auto draw = processor.draws.rbegin(); draw != processor.draws.rend(); ++draw) {
    if (draw->kind == kDrawIndexed) return &*draw;
  }
  return nullptr;
}

// Only every 64th byte is mixed in. A 256-byte region takes bytes 0, 64, 128 and 192, and the
// 4,320,328-byte image takes 67,506 samples. The hash is cheap, but it misses changes that fall
// between samples.
uint64_t HashSampledBytes(uint64_t hash, const uint8_t* bytes, uint64_t length) {
  for (uint64_t i = 0; i < length; i += kWorldSampleStep) hash = (hash ^ bytes[i]) * kFnv64Prime;
  return hash;
}

void PrintSummary(uint64_t submit, const CommandProcessor& processor) {
  // A 32-bit FNV-1a over 144 whole dwords (576 bytes), not over bytes. When the range is
  // unreadable, the start value is printed unchanged.
  uint32_t vhash = 0x811C9DC5;
  if (const uint8_t* bytes = Readable(kVertexHashAddress, kVertexHashDwords * 4)) {
    for (uint32_t i = 0; i < kVertexHashDwords; ++i) {
      uint32_t dword;
      std::memcpy(&dword, bytes + i * 4, 4);
      vhash = (vhash ^ dword) * 0x1000193;
    }
  }
  // With no indexed draw, the texture keeps its default-constructed values, and the non-zero count
  // depends on whether that address reads.
  TextureDescriptor texture;
  if (const CapturedDraw* draw = LastIndexedDraw(processor)) texture = DrawTexture(*draw);
  size_t nonZero = 0;
  if (const uint8_t* bytes = Readable(texture.address, kNonZeroWindow)) {
    for (uint64_t i = 0; i < kNonZeroWindow; ++i) nonZero += bytes[i] != 0;
  }
  consolePrint("[frame %llu] draws=%zu vhash=%08x tex=%llx %ux%u nz=%zu\n",
               static_cast<unsigned long long>(submit), processor.draws.size(), vhash,
               static_cast<unsigned long long>(texture.address), texture.width, texture.height,
               nonZero);
}

void PrintStream(const char* name, const uint8_t* table) {
  uint32_t w[4];
  // Copies a 16-byte descriptor. Words 0 and 1 go to the decoder for base and stride. Word 2 is
  // printed as num, and word 3 is split into df (bits 16-19), nf (bits 12-15) and four 3-bit
  // selects at bits 0, 3, 6 and 9.
  std::memcpy(w, table, sizeof w);
  VertexStream stream = DecodeVertexStream(w[0], w[1]);
  consolePrint("[draw] V# %-6s base=0x%llx stride=%u num=%u fmt=%08x df=%u nf=%u sel=%u,%u,%u,%u\n",
               name, static_cast<unsigned long long>(stream.base), stream.stride, w[2], w[3],
               (w[3] >> 16) & 0xF, (w[3] >> 12) & 0xF, w[3] & 7, (w[3] >> 3) & 7, (w[3] >> 6) & 7,
               (w[3] >> 9) & 7);
  // The first 9 floats at the stream base, printed in groups of 3, 4 and 2. Nothing is printed
  // when those 36 bytes do not read.
  const uint8_t* vertex = Readable(stream.base, 9 * sizeof(float));
  if (vertex == nullptr) return;
  float f[9];
  std::memcpy(f, vertex, sizeof f);
  consolePrint("[draw]   first vertex: %.4f %.4f %.4f | %.3f %.3f %.3f %.3f | %.4f %.4f\n", f[0],
               f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
}

// The matrix line names the descriptor's base and stride field as the decoder reads them, and
// the VS user data that follows them as the count.
void PrintMatrix(const CapturedDraw& draw) {
  TransformSource source = DrawTransformSource(draw);
  // The matrix is printed only when all 64 bytes (16 floats) read. Rows follow memory order, four
  // floats each.
  const uint8_t* rows = Readable(source.base, 64);
  if (rows == nullptr) return;
  consolePrint("[draw] matrix @0x%llx stride=%u num=%u\n",
               static_cast<unsigned long long>(source.base), source.stride,
               ReadRegister(draw, VsUserData(10)));
  float m[16];
  std::memcpy(m, rows, sizeof m);
  for (int r = 0; r < 4; ++r) {
    consolePrint("[draw]   row%d = %10.6f %10.6f %10.6f %10.6f\n", r, m[r * 4], m[r * 4 + 1],
                 m[r * 4 + 2], m[r * 4 + 3]);
  }
}

void PrintTexture(const CapturedDraw& draw) {
  consolePrint("[draw] ps user data:");
  // All 16 PS user data registers are printed, whether or not the texture decode uses them.
  for (uint32_t k = 0; k < 16; ++k) consolePrint(" %08x", ReadRegister(draw, PsUserData(k)));
  TextureDescriptor t = DrawTexture(draw);
  consolePrint(
      "\n[draw] T# words %08x %08x %08x %08x -> 0x%llx %ux%u df=%u nf=%u tile=%u type=%u\n",
      t.words[0], t.words[1], t.words[2], t.words[3], static_cast<unsigned long long>(t.address),
      t.width, t.height, t.dataFormat, t.numberFormat, t.tilingIndex, t.type);
  // The first 64 bytes of the texture are shown only when the whole window reads.
  if (const uint8_t* bytes = Readable(t.address, kTextureBytesShown)) {
    consolePrint("[draw] tex bytes:");
    for (uint32_t i = 0; i < kTextureBytesShown; ++i) consolePrint(" %02x", bytes[i]);
    consolePrint("\n");
  }
}

void PrintDrawDetails(const CommandProcessor& processor) {
  const CapturedDraw* found = LastIndexedDraw(processor);
  if (found == nullptr) {
    consolePrint("[draw] no indexed draw\n");
    return;
  }
  const CapturedDraw& draw = *found;
  consolePrint("[draw] indexed count=%u type=%u base=0x%llx prim=%08x\n", draw.count,
               draw.indexSize, static_cast<unsigned long long>(draw.indexAddress),
               ReadRegister(draw, {kSpaceContext, 0x200}));
  // Joins VS user data k (low half) and k + 1 (high half) into one 64-bit address: pair(0) is
  // printed as fetch and pair(2) as the descriptor table.
  auto pair = [&](uint32_t k) {
    return static_cast<unsigned long long>(uint64_t{ReadRegister(draw, VsUserData(k + 1))} << 32 |
                                           ReadRegister(draw, VsUserData(k)));
  };
  consolePrint("[draw] fetch=0x%llx table=0x%llx\n", pair(0), pair(2));
  // 48 bytes are three 16-byte descriptors, taken at offsets 0, 16 and 32.
  if (const uint8_t* table = Readable(pair(2), 48)) {
    PrintStream("pos", table);
    PrintStream("color", table + 16);
    PrintStream("uv", table + 32);
  }
  PrintMatrix(draw);
  PrintTexture(draw);
  float v[6];
  // Six consecutive context registers, starting at kPaClVportXScale, read as floats.
  for (uint32_t k = 0; k < 6; ++k) {
    v[k] = ReadFloatRegister(draw, {kSpaceContext, kPaClVportXScale.offset + k});
  }
  // The colour target base register is shifted left by 8, that is times 256, to give the printed
  // address.
  consolePrint("[draw] viewport %.1f %.1f %.1f %.1f %.3f %.3f  rt=0x%llx\n", v[0], v[1], v[2], v[3],
               v[4], v[5],
               static_cast<unsigned long long>(uint64_t{ReadRegister(draw, kCbColor0Base)} << 8));
}

void PrintWorldHash(uint64_t submit) {
  const uint8_t* image = Readable(reinterpret_cast<uint64_t>(guestImageBase()), kWorldImageBytes);
  // An unreadable image starts the chain from its own constant, so it cannot match the hash of a
  // readable image.
  uint64_t hash = image != nullptr ? HashSampledBytes(kFnv64Start, image, kWorldImageBytes)
                                   : kWorldUnreadableStart;
  for (const MemoryRegion& region : kWorldRegions) {
    const uint8_t* bytes = Readable(region.address, region.bytes);
    // An unreadable region XORs in a fixed mark instead of its samples, so the region turning
    // readable or unreadable changes the hash.
    hash = bytes != nullptr ? HashSampledBytes(hash, bytes, region.bytes)
                            : hash ^ kUnreadableRegionMark;
  }
  // Prints only the first hash and each change, so a static world stays silent.
  if (g_worldHashed && hash == g_lastWorldHash) return;
  g_worldHashed = true;
  g_lastWorldHash = hash;
  consolePrint("[world] frame %llu state %016llx\n", static_cast<unsigned long long>(submit),
               static_cast<unsigned long long>(hash));
}

void WriteProbes() {
  for (const Probe& probe : kProbes) {
    // The file is opened, and truncated, before the read test. An unmapped region therefore leaves
    // an empty file behind.
    FILE* file = fopen(probe.path, "wb");
    const uint8_t* bytes = Readable(probe.region.address, probe.region.bytes);
    if (bytes == nullptr) {
      consolePrint("[gnm] probe %s: 0x%llx not mapped\n", probe.name,
                   static_cast<unsigned long long>(probe.region.address));
    } else if (file != nullptr) {
      fwrite(bytes, 1, probe.region.bytes, file);
    }
    if (file != nullptr) fclose(file);
  }
}

void PrintFirstFrameDraws(const CommandProcessor& processor) {
  consolePrint("[gnm] first frame: %zu draws\n", processor.draws.size());
  for (const CapturedDraw& draw : processor.draws) {
    if (draw.kind != kDrawIndexed) continue;
    consolePrint("  indexed base=0x%llx count=%u type=%u\n",
                 static_cast<unsigned long long>(draw.indexAddress), draw.count, draw.indexSize);
    // The 16-byte test covers the eight 2-byte indices shown. ReadOr still guards each read, with
    // 0 as the fallback.
    if (Readable(draw.indexAddress, 16) == nullptr) continue;
    consolePrint("    indices:");
    for (uint32_t i = 0; i < std::min(draw.count, kFirstFrameIndicesShown); ++i) {
      consolePrint(" %u", ReadOr<uint16_t>(draw.indexAddress + i * 2, 0));
    }
    consolePrint("\n");
  }
}

}  // namespace

// The checks are independent. Submit 1 gets the summary and the probes, and submit 2 gets only the
// detail.
void ReportFrame(uint64_t submit, const CommandProcessor& processor) {
  if (submit % kReportPeriod == 1) PrintSummary(submit, processor);
  if (submit == kDetailSubmit) PrintDrawDetails(processor);
  if (submit % kReportPeriod == 0) PrintWorldHash(submit);
  if (submit == 1) {
    WriteProbes();
    // The static is initialised the first time this line is reached, so the environment variable
    // is read once per process.
    static const bool dumpArena = getenv("QUELMAR_DUMP_ARENA") != nullptr;
    if (dumpArena) DumpDirectMemoryArena();
    PrintFirstFrameDraws(processor);
  }
  // Flushes on every submit, including those that printed nothing.
  consoleFlush();
}

}  // namespace ps4
