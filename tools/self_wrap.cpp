// Wraps the title's ELF into the SELF container the runtime loads as eboot.bin: a 32-byte
// header, eight 32-byte segment entries, then the ELF itself at offset 288. Entries 1 to 7
// describe the load segments in program-header order (file offset and size inside the SELF);
// the loader pairs each load segment with the first entry of the same size, so sizes must be
// distinct. The whole ELF travels along, relocation records included.
//
// With --broken KIND it writes one of the damaged files the loader must refuse instead.
#include <elf.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tools/elf_file.h"

namespace ps4::tools {
namespace {

constexpr uint32_t kSelfMagic = 0x1D3D154F;
constexpr uint64_t kHeaderSize = 32;
constexpr uint64_t kEntrySize = 32;
constexpr uint64_t kEntryCount = 8;
constexpr uint64_t kElfOffset = kHeaderSize + kEntryCount * kEntrySize;  // 288
constexpr size_t kMaximumLoadSegments = kEntryCount - 1;                 // entry 0 is not read

struct SelfEntry {
  uint64_t offset;
  uint64_t size;
};

void WriteEntry(Bytes& self, uint64_t index, uint64_t properties, const SelfEntry& entry) {
  uint64_t at = kHeaderSize + index * kEntrySize;
  WriteAt<uint64_t>(self, at, properties);
  WriteAt<uint64_t>(self, at + 8, entry.offset);
  WriteAt<uint64_t>(self, at + 16, entry.size);
  WriteAt<uint64_t>(self, at + 24, entry.size);  // stored uncompressed
}

std::vector<SelfEntry> LoadSegmentEntries(const ElfFile& elf, std::string& error) {
  std::vector<SelfEntry> entries;
  std::set<uint64_t> sizes;
  for (const ProgramHeader& program : elf.programs) {
    if (program.type != PT_LOAD) continue;
    if (program.fileSize == 0 || !sizes.insert(program.fileSize).second) {
      error = "load segment sizes must be non-zero and distinct";
      return {};
    }
    entries.push_back({kElfOffset + program.offset, program.fileSize});
  }
  if (entries.empty() || entries.size() > kMaximumLoadSegments) {
    error = "a SELF holds one to seven load segments";
    return {};
  }
  return entries;
}

Bytes BuildSelf(const Bytes& elfBytes, const std::vector<SelfEntry>& entries) {
  Bytes self(kElfOffset, 0);
  WriteAt<uint32_t>(self, 0, kSelfMagic);
  WriteAt<uint8_t>(self, 4, 0);     // version
  WriteAt<uint8_t>(self, 5, 1);     // mode
  WriteAt<uint8_t>(self, 6, 1);     // little-endian
  WriteAt<uint8_t>(self, 7, 0x12);  // attributes
  WriteAt<uint16_t>(self, 12, static_cast<uint16_t>(kElfOffset));
  WriteAt<uint16_t>(self, 24, static_cast<uint16_t>(kEntryCount));
  // Entry 0 describes the ELF and program headers; the loader skips it.
  WriteEntry(self, 0, 0, {kElfOffset, sizeof(Elf64_Ehdr)});
  for (size_t i = 0; i < entries.size(); ++i) WriteEntry(self, i + 1, 1, entries[i]);
  self.insert(self.end(), elfBytes.begin(), elfBytes.end());
  WriteAt<uint64_t>(self, 16, self.size());
  return self;
}

// Damaged variants, each failing one rule of the loader's SELF recognition or segment pairing.
bool Break(Bytes& self, const std::string& kind) {
  if (kind == "short") {
    self.resize(kElfOffset + 63);
  } else if (kind == "magic") {
    WriteAt<uint32_t>(self, 0, kSelfMagic ^ 1);
  } else if (kind == "no-elf") {
    WriteAt<uint8_t>(self, kElfOffset, 0);
  } else if (kind == "elf32") {
    WriteAt<uint8_t>(self, kElfOffset + EI_CLASS, ELFCLASS32);
  } else if (kind == "unmatched") {
    for (uint64_t i = 1; i < kEntryCount; ++i) {
      uint64_t at = kHeaderSize + i * kEntrySize + 16;
      uint64_t size = *ReadAt<uint64_t>(self, at);
      if (size != 0) WriteAt<uint64_t>(self, at, size + 1);
    }
  } else {
    return false;
  }
  return true;
}

int Wrap(const std::string& input, const std::string& output, const std::string& broken) {
  std::string error;
  auto loaded = ReadElf(input, error);
  if (!loaded) {
    fprintf(stderr, "self wrap: %s\n", error.c_str());
    return 1;
  }
  std::vector<SelfEntry> entries = LoadSegmentEntries(loaded->elf, error);
  if (entries.empty()) {
    fprintf(stderr, "self wrap: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  Bytes self = BuildSelf(loaded->bytes, entries);
  if (!broken.empty() && !Break(self, broken)) {
    fprintf(stderr, "self wrap: unknown damage '%s' (short, magic, no-elf, elf32, unmatched)\n",
            broken.c_str());
    return 2;
  }
  if (!WriteFileBytes(output, self)) {
    fprintf(stderr, "self wrap: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace ps4::tools

int main(int argc, char** argv) {
  if (argc == 3) return ps4::tools::Wrap(argv[1], argv[2], "");
  if (argc == 5 && std::string(argv[3]) == "--broken") {
    return ps4::tools::Wrap(argv[1], argv[2], argv[4]);
  }
  fprintf(stderr, "usage: %s <title.elf> <eboot.bin> [--broken KIND]\n", argv[0]);
  return 2;
}
