// Brings the title's executable (SELF or plain ELF) into this process at a fixed low address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ps4 {

struct GuestSegment {
  uint64_t imageOffset;  // p_vaddr
  uint64_t memorySize;   // p_memsz
  uint32_t flags;        // p_flags; bit 0 = executable
  uint64_t source;       // position in the file bytes
  uint64_t copyLength;   // p_filesz, cut to what the file holds
};

struct GuestRelocation {
  uint64_t imageOffset;
  uint32_t type;  // always R_X86_64_RELATIVE
  uint64_t addend;
};

struct GuestImage {
  std::vector<uint8_t> fileBytes;
  std::vector<GuestSegment> segments;
  std::vector<GuestRelocation> relocations;
  std::vector<uint64_t> importSlots;  // image offsets of the import pointer slots, in PLT order
  uint64_t span = 0;
  uint8_t* base = nullptr;
  uint64_t entry = 0;
};

// Reads, parses and maps the executable; a previously loaded image is released first. On false
// no image is loaded.
bool loadGuestImage(const std::string& path);
size_t applyRelocations();

// Everything the loader derives from the file bytes alone (segments, span, entry, relocations,
// import slots), without mapping anything; `base` stays null. Empty when the bytes are rejected.
std::optional<GuestImage> parseGuestImage(std::vector<uint8_t> fileBytes);

// The two steps of loading after the mapping, for a caller that places many parsed images into
// one mapping of its own (the fuzz target): `base` holds at least `image.span` zeroed bytes.
void copyGuestSegments(const GuestImage& image, uint8_t* base);
size_t relocateGuestImage(const GuestImage& image, uint8_t* base);

// A copy of an image's bytes that keeps only the pages holding a non-zero byte: a title's large
// zero-filled areas then cost memory neither in the copy nor, until the title writes them, in the
// image.
struct GuestImageCopy {
  uint64_t span = 0;
  std::vector<uint64_t> pageOffsets;  // of the kept whole pages, ascending
  std::vector<uint8_t> pageBytes;     // the kept pages, one after the other
  std::vector<uint8_t> tail;          // the bytes after the last whole page, always kept
};
// base holds span bytes, normally of a private anonymous mapping: its zero pages are handed back
// to the kernel, which maps zeros again when they are touched.
GuestImageCopy CopyGuestImage(uint8_t* base, uint64_t span);
// Every byte of the copy's span back as it was copied.
void RestoreGuestImage(const GuestImageCopy& copy, uint8_t* base);

const GuestImage& guestImage();
// The mapped image's base address (null before a successful load) and its span.
uint8_t* guestImageBase();
uint64_t guestImageSpan();
// True when [offset, offset + length) lies inside the loaded image.
bool isInsideGuestImage(uint64_t offset, uint64_t length);

}  // namespace ps4
