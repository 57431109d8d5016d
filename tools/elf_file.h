// Reading the few parts of an x86-64 ELF file the build-time tools look at. Every read is
// bounds-checked against the file: the tools run on whatever the linker produced.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace ps4::tools {

using Bytes = std::vector<uint8_t>;

std::optional<Bytes> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const Bytes& bytes);

// A little-endian value of type T at offset, or nothing when it does not fit in the bytes.
template <typename T>
std::optional<T> ReadAt(const Bytes& bytes, uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  T value;
  memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <typename T>
void WriteAt(Bytes& bytes, uint64_t offset, T value) {
  if (bytes.size() < offset + sizeof value) bytes.resize(offset + sizeof value);
  memcpy(bytes.data() + offset, &value, sizeof value);
}

struct ProgramHeader {
  uint32_t type;
  uint64_t offset;
  uint64_t vaddr;
  uint64_t fileSize;
  uint64_t memorySize;
};

struct SectionHeader {
  uint32_t type;
  uint64_t offset;
  uint64_t size;
};

struct ElfFile {
  std::vector<ProgramHeader> programs;
  std::vector<SectionHeader> sections;
};

// Parses a 64-bit little-endian x86-64 ELF; on failure returns nothing and says why in error.
std::optional<ElfFile> ParseElf(const Bytes& bytes, std::string& error);

// Reads and parses the ELF at path; on failure error names the path and the reason.
struct LoadedElf {
  Bytes bytes;
  ElfFile elf;
};
std::optional<LoadedElf> ReadElf(const std::string& path, std::string& error);

// Highest end (vaddr + memory size) over the load segments.
uint64_t ImageSpan(const ElfFile& elf);

}  // namespace ps4::tools
