// Small executables built byte by byte for the loader tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ps4::test {

using ByteVector = std::vector<uint8_t>;

constexpr uint32_t kReadExecute = 5;
constexpr uint32_t kReadWrite = 6;
constexpr uint64_t kKeepFileSize = UINT64_MAX;

struct TestSegment {
  uint64_t vaddr;
  uint64_t memsz;
  ByteVector bytes;
  uint32_t flags = kReadExecute;
  uint64_t fileSize = kKeepFileSize;  // p_filesz; by default the size of `bytes`
  uint32_t type = 1;                  // PT_LOAD
};

template <typename T>
void Put(ByteVector& bytes, uint64_t at, T value) {
  if (bytes.size() < at + sizeof value) bytes.resize(at + sizeof value);
  memcpy(bytes.data() + at, &value, sizeof value);
}

inline void PadTo8(ByteVector& bytes) {
  bytes.resize((bytes.size() + 7) & ~size_t{7});
}

inline ByteVector Filled(size_t size, uint8_t value) {
  return ByteVector(size, value);
}

// A little-endian ELF64 with the program headers right after the header, the segment bytes in
// table order after them, then `trailer` (8-byte aligned in the file).
inline ByteVector BuildElf(const std::vector<TestSegment>& segments, uint64_t entry = 0x1000,
                           const ByteVector& trailer = {}) {
  constexpr uint64_t kHeaderSize = 64;
  constexpr uint64_t kProgramHeaderSize = 56;
  ByteVector elf(kHeaderSize + kProgramHeaderSize * segments.size(), 0);
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  memcpy(elf.data(), ident, sizeof ident);
  Put<uint16_t>(elf, 16, 2);     // ET_EXEC
  Put<uint16_t>(elf, 18, 0x3E);  // x86-64
  Put<uint64_t>(elf, 24, entry);
  Put<uint64_t>(elf, 32, kHeaderSize);
  Put<uint16_t>(elf, 54, kProgramHeaderSize);
  Put<uint16_t>(elf, 56, static_cast<uint16_t>(segments.size()));
  for (size_t i = 0; i < segments.size(); ++i) {
    const TestSegment& segment = segments[i];
    PadTo8(elf);
    uint64_t header = kHeaderSize + i * kProgramHeaderSize;
    uint64_t fileSize = segment.fileSize == kKeepFileSize ? segment.bytes.size() : segment.fileSize;
    Put<uint32_t>(elf, header, segment.type);
    Put<uint32_t>(elf, header + 4, segment.flags);
    Put<uint64_t>(elf, header + 8, elf.size());
    Put<uint64_t>(elf, header + 16, segment.vaddr);
    Put<uint64_t>(elf, header + 32, fileSize);
    Put<uint64_t>(elf, header + 40, segment.memsz);
    elf.insert(elf.end(), segment.bytes.begin(), segment.bytes.end());
  }
  if (!trailer.empty()) {
    PadTo8(elf);
    elf.insert(elf.end(), trailer.begin(), trailer.end());
  }
  return elf;
}

// The SELF container: header, the ELF at 288, then one block per segment entry from offset 64
// (the entry at 32 is given `entryAt32` when not empty). The blocks follow the ELF.
inline ByteVector WrapInSelf(const ByteVector& elf, const std::vector<ByteVector>& blocks,
                             const ByteVector& entryAt32 = {}) {
  constexpr uint64_t kElfOffset = 288;
  // Sized first, then copied into: growing the vector by insert trips a false -Warray-bounds
  // in GCC 12 at -O3.
  ByteVector self(kElfOffset + elf.size(), 0);
  Put<uint32_t>(self, 0, 0x1D3D154F);
  std::copy(elf.begin(), elf.end(), self.begin() + kElfOffset);
  auto append = [&self](uint64_t entry, const ByteVector& block) {
    size_t at = self.size();
    Put<uint64_t>(self, entry + 8, at);
    Put<uint64_t>(self, entry + 16, block.size());
    self.resize(at + block.size());
    std::copy(block.begin(), block.end(), self.begin() + static_cast<ptrdiff_t>(at));
  };
  if (!entryAt32.empty()) append(32, entryAt32);
  for (size_t i = 0; i < blocks.size(); ++i) append(64 + 32 * i, blocks[i]);
  if (self.size() < 352) self.resize(352, 0);
  return self;
}

struct RelocationRecord {
  uint64_t offset;
  uint64_t info;
  uint64_t addend;
};

// `count` valid R_X86_64_RELATIVE records for 8-byte words from `firstOffset` on.
inline std::vector<RelocationRecord> RelativeRecords(size_t count, uint64_t firstOffset = 0x1000) {
  std::vector<RelocationRecord> records;
  for (size_t i = 0; i < count; ++i) records.push_back({firstOffset + 8 * i, 8, 0x40 + 0x10 * i});
  return records;
}

inline ByteVector Serialize(const std::vector<RelocationRecord>& records) {
  ByteVector bytes;
  for (const RelocationRecord& record : records) {
    Put<uint64_t>(bytes, bytes.size(), record.offset);
    Put<uint64_t>(bytes, bytes.size(), record.info);
    Put<uint64_t>(bytes, bytes.size(), record.addend);
  }
  return bytes;
}

}  // namespace ps4::test
