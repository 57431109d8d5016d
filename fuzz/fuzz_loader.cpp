// Drives the executable parser with arbitrary bytes. Beyond not crashing, everything it derives
// must stay inside the file and the image: the loader copies and writes by these numbers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "guest/loader.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

void CheckImage(const ps4::GuestImage& image) {
  uint64_t fileSize = image.fileBytes.size();
  Require(image.span != 0 && image.span <= 0x10000000);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<ps4::GuestImage> image =
      ps4::parseGuestImage(std::vector<uint8_t>(data, data + size));
  if (image) CheckImage(*image);
  return 0;
}
