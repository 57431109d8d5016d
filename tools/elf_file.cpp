/*
 * Reads whole files into byte vectors, writes them back, and turns a 64-bit little-endian x86-64
 * ELF into plain lists of program and section headers. ParseElf checks the identification bytes,
 * class, byte order and machine, then confirms that both header tables lie inside the file before
 * copying any entry. That check is what lets the entry reads below be dereferenced directly.
 * ReadElf chains reading and parsing, and ImageSpan works from the parsed program headers alone.
 */
#include "tools/elf_file.h"

#include <elf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

namespace ps4::tools {
namespace {

// Divides instead of multiplying, so count times entrySize cannot overflow. With 1000 bytes,
// offset 64 and 56-byte entries, 13 entries pass (936 / 13 = 72) and 17 fail (936 / 17 = 55). Zero
// entries fit at any offset up to the end.
bool TableFits(const Bytes& bytes, uint64_t offset, uint64_t count, uint64_t entrySize) {
  if (offset > bytes.size()) return false;
  return count == 0 || (bytes.size() - offset) / count >= entrySize;
}

std::optional<ProgramHeader> ReadProgramHeader(const Bytes& bytes, uint64_t at) {
  auto header = ReadAt<Elf64_Phdr>(bytes, at);
  if (!header) return std::nullopt;
  return ProgramHeader{header->p_type, header->p_offset, header->p_vaddr, header->p_filesz,
                       header->p_memsz};
}

std::optional<SectionHeader> ReadSectionHeader(const Bytes& bytes, uint64_t at) {
  auto header = ReadAt<Elf64_Shdr>(bytes, at);
  if (!header) return std::nullopt;
  return SectionHeader{header->sh_type, header->sh_offset, header->sh_size};
}

}  // namespace

std::optional<Bytes> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Only a hard read error rejects the data; reaching the end of the file is not a failure.
  if (file.bad()) return std::nullopt;
  return bytes;
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

std::optional<ElfFile> ParseElf(const Bytes& bytes, std::string& error) {
  auto header = ReadAt<Elf64_Ehdr>(bytes, 0);
  if (!header || memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) {
    error = "not an ELF file";
    return std::nullopt;
  }
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_ident[EI_DATA] != ELFDATA2LSB ||
      header->e_machine != EM_X86_64) {
    error = "not a 64-bit little-endian x86-64 ELF";
    return std::nullopt;
  }
  if (!TableFits(bytes, header->e_phoff, header->e_phnum, sizeof(Elf64_Phdr)) ||
      !TableFits(bytes, header->e_shoff, header->e_shnum, sizeof(Elf64_Shdr))) {
    error = "header tables lie outside the file";
    return std::nullopt;
  }
  ElfFile elf;
  for (uint16_t i = 0; i < header->e_phnum; ++i) {
    elf.programs.push_back(*ReadProgramHeader(bytes, header->e_phoff + i * sizeof(Elf64_Phdr)));
  }
  for (uint16_t i = 0; i < header->e_shnum; ++i) {
    elf.sections.push_back(*ReadSectionHeader(bytes, header->e_shoff + i * sizeof(Elf64_Shdr)));
  }
  return elf;
}

std::optional<LoadedElf> ReadElf(const std::string& path, std::string& error) {
  auto bytes = ReadFileBytes(path);
  if (!bytes) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  auto elf = ParseElf(*bytes, error);
  if (!elf) {
    // A parse failure keeps the parser's reason after the path, as in "a.elf: not an ELF file".
    error = path + ": " + error;
    return std::nullopt;
  }
  return LoadedElf{std::move(*bytes), std::move(*elf)};
}

uint64_t ImageSpan(const ElfFile& elf) {
  uint64_t span = 0;
  for (const ProgramHeader& program : elf.programs) {
    // Only PT_LOAD segments count, and the result is 0 when there are none. Segments at 0x0 with
    // memory size 0x3000 and at 0x4000 with 0x800 give 0x4800.
    if (program.type == PT_LOAD) span = std::max(span, program.vaddr + program.memorySize);
  }
  return span;
}

}  // namespace ps4::tools
