// Fails the title's build when its ELF holds anything the runtime's loader would not handle:
// a relocation other than R_X86_64_RELATIVE, a relative relocation the loader's scan would skip,
// too few relocations to form a run the scan finds, or thread-local storage.
#include <elf.h>

#include <cstdio>
#include <string>

#include "tools/elf_file.h"

namespace ps4::tools {
namespace {

// The loader only finds runs of at least this many consecutive relocation records.
constexpr uint64_t kMinimumRun = 8;
constexpr uint64_t kFirstPage = 4096;

bool ScannerAccepts(const Elf64_Rela& record, uint64_t span) {
  return record.r_offset >= kFirstPage && record.r_offset % 8 == 0 && record.r_offset + 8 <= span &&
         static_cast<uint64_t>(record.r_addend) < span;
}

// Checks one relocation section; returns the number of records or -1 after reporting a fault.
long CheckRelocationSection(const Bytes& bytes, const SectionHeader& section, uint64_t span) {
  if (section.type == SHT_REL) {
    fprintf(stderr, "elf check: relocations without addend are not supported\n");
    return -1;
  }
  long count = 0;
  for (uint64_t at = section.offset; at + sizeof(Elf64_Rela) <= section.offset + section.size;
       at += sizeof(Elf64_Rela)) {
    auto record = ReadAt<Elf64_Rela>(bytes, at);
    if (!record) return -1;
    if (ELF64_R_TYPE(record->r_info) != R_X86_64_RELATIVE) {
      fprintf(stderr, "elf check: relocation type %u at offset 0x%llx; only R_X86_64_RELATIVE\n",
              static_cast<unsigned>(ELF64_R_TYPE(record->r_info)),
              static_cast<unsigned long long>(record->r_offset));
      return -1;
    }
    if (!ScannerAccepts(*record, span)) {
      fprintf(stderr, "elf check: relocation at 0x%llx (addend 0x%llx) would not be found\n",
              static_cast<unsigned long long>(record->r_offset),
              static_cast<unsigned long long>(record->r_addend));
      return -1;
    }
    ++count;
  }
  return count;
}

int Check(const std::string& path) {
  std::string error;
  auto loaded = ReadElf(path, error);
  if (!loaded) {
    fprintf(stderr, "elf check: %s\n", error.c_str());
    return 1;
  }
  for (const ProgramHeader& program : loaded->elf.programs) {
    if (program.type == PT_TLS || program.type == PT_INTERP) {
      fprintf(stderr, "elf check: thread-local storage or an interpreter is not allowed\n");
      return 1;
    }
  }
  uint64_t span = ImageSpan(loaded->elf);
  long total = 0;
  for (const SectionHeader& section : loaded->elf.sections) {
    if (section.type != SHT_RELA && section.type != SHT_REL) continue;
    long count = CheckRelocationSection(loaded->bytes, section, span);
    if (count < 0) return 1;
    total += count;
  }
  if (static_cast<uint64_t>(total) < kMinimumRun) {
    fprintf(stderr, "elf check: %ld relocations; the loader needs a run of %llu\n", total,
            static_cast<unsigned long long>(kMinimumRun));
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace ps4::tools

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <title.elf>\n", argv[0]);
    return 2;
  }
  return ps4::tools::Check(argv[1]);
}
