#include "guest/loader.h"

namespace ps4 {
namespace {
GuestImage g_image;
}

bool loadGuestImage(const std::string&) { return false; }
size_t applyRelocations() { return 0; }
const GuestImage& guestImage() { return g_image; }
uint8_t* guestImageBase() { return g_image.base; }
uint64_t guestImageSpan() { return g_image.span; }
bool isInsideGuestImage(uint64_t offset, uint64_t length) {
  return g_image.base != nullptr && offset <= g_image.span && length <= g_image.span - offset;
}

}  // namespace ps4
