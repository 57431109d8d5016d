// Drives the executable loader with arbitrary bytes: parse, then copy and relocate into an image
// mapped once at the fixed base. Beyond not crashing, everything the parse derives must stay
// inside the file and the image: the loader copies and writes by these numbers.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "guest/loader.h"

namespace {

// The loader rejects larger spans: one mapping of this size holds every image it accepts.
constexpr uint64_t kMaxSpan = 0x10000000;
constexpr uint64_t kFixedBase = 0x10000000;

void Require(bool condition) {
  if (!condition) abort();
}

void CheckImage(const ps4::GuestImage& image) {
  uint64_t fileSize = image.fileBytes.size();
  Require(image.span != 0 && image.span <= kMaxSpan);
  Require(!image.segments.empty());
  for (const ps4::GuestSegment& segment : image.segments) {
    Require(segment.copyLength <= segment.memorySize);
    Require(segment.copyLength == 0 ||
            (segment.source <= fileSize && segment.copyLength <= fileSize - segment.source));
    Require(segment.imageOffset <= image.span &&
            segment.memorySize <= image.span - segment.imageOffset);
  }
  for (const ps4::GuestRelocation& relocation : image.relocations) {
    Require(relocation.imageOffset % 8 == 0 && relocation.imageOffset <= image.span - 8);
    Require(relocation.addend < image.span);
  }
  for (uint64_t slot : image.importSlots) Require(slot <= image.span - 8);
}

// Mapped once, without backing: only the pages inputs write cost memory.
uint8_t* ImageMapping() {
  static uint8_t* base = [] {
    void* wanted = reinterpret_cast<void*>(kFixedBase);
    void* mapped = mmap(wanted, kMaxSpan, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (mapped != wanted) abort();
    return static_cast<uint8_t*>(mapped);
  }();
  return base;
}

// Zeroes exactly what placing the image wrote, so the next input starts from zeros as a fresh
// mapping would, without handing pages back and faulting them in again.
void ClearPlacedImage(const ps4::GuestImage& image, uint8_t* base) {
  for (const ps4::GuestSegment& segment : image.segments) {
    // Inputs may hold tens of thousands of empty segments.
    if (segment.copyLength != 0) memset(base + segment.imageOffset, 0, segment.copyLength);
  }
  for (const ps4::GuestRelocation& relocation : image.relocations) {
    memset(base + relocation.imageOffset, 0, sizeof(uint64_t));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<ps4::GuestImage> image =
      ps4::parseGuestImage(std::vector<uint8_t>(data, data + size));
  if (!image) return 0;
  CheckImage(*image);
  uint8_t* base = ImageMapping();
  ps4::copyGuestSegments(*image, base);
  ps4::relocateGuestImage(*image, base);
  ClearPlacedImage(*image, base);
  return 0;
}
