// The C library's parsers of title-supplied bytes: PNG files handed to the decoder and format
// strings handed to the formatter. The decoder must never write outside the image size it was
// given; the formatter must stay inside its capacity and always terminate its text.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "guest/clib.h"
#include "guest/clib_format.h"
#include "guest/clib_png.h"

namespace {

constexpr uint32_t kParseHeaderSlot = 20;
constexpr uint32_t kDecodeSlot = 23;
constexpr uint64_t kMaxImageBytes = 1 << 22;

uint64_t RunSlot(uint32_t slot, ps4::GuestRegisterFrame& frame) {
  uint64_t stack[2] = {};
  for (const ps4::SlotBinding& binding : ps4::ClibSlotBindings()) {
    if (binding.slot == slot) return binding.handler(ps4::GuestCall{&frame, 0, stack});
  }
  abort();
}

// The image buffer is exactly as large as the decoder is told; a canary right behind it must
// survive every decode.
void FuzzPng(const uint8_t* data, size_t size, uint32_t pitch) {
  ps4::PngSourceRecord source{reinterpret_cast<uint64_t>(data), static_cast<uint32_t>(size), 0};
  ps4::PngImageInfo info{};
  ps4::GuestRegisterFrame frame{};
  frame.gpr[0] = reinterpret_cast<uint64_t>(&source);
  frame.gpr[1] = reinterpret_cast<uint64_t>(&info);
  if (RunSlot(kParseHeaderSlot, frame) != 0) return;
  uint64_t stride = static_cast<uint64_t>(pitch != 0 ? pitch : info.width) * 4;
  uint64_t imageSize = stride * info.height;
  if (imageSize == 0 || imageSize > kMaxImageBytes) return;
  std::vector<uint8_t> image(imageSize + 16, 0xA5);
  ps4::PngDecodeParameters parameters{reinterpret_cast<uint64_t>(data),
                                      reinterpret_cast<uint64_t>(image.data()),
                                      static_cast<uint32_t>(size),
                                      static_cast<uint32_t>(imageSize),
                                      0,
                                      0,
                                      pitch};
  frame.gpr[1] = reinterpret_cast<uint64_t>(&parameters);
  RunSlot(kDecodeSlot, frame);
  for (size_t i = imageSize; i < image.size(); ++i) {
    if (image[i] != 0xA5) abort();
  }
}

// Every conversion takes at most one argument word, so a zeroed stack as long as the format
// covers whatever the format asks for; null pointers print as "(null)".
void FuzzFormat(const uint8_t* data, size_t size, size_t capacity) {
  std::string format(reinterpret_cast<const char*>(data), size);
  std::vector<uint64_t> stack(size + 1, 0);
  ps4::GuestRegisterFrame frame{};
  ps4::GuestCall call{&frame, 0, stack.data()};
  ps4::GuestVaList args = ps4::VaListOverCall(call, 1);
  std::vector<char> output(capacity + 1, 'Z');
  size_t count = ps4::formatGuest(output.data(), capacity, format.c_str(), args);
  if (capacity == 0) {
    if (count != 0 || output[0] != 'Z') abort();
    return;
  }
  if (count >= capacity || output[count] != '\0' || output[capacity] != 'Z') abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (data[0] & 1) {
    FuzzPng(data + 2, size - 2, data[1] & 0x0F);
  } else {
    FuzzFormat(data + 2, size - 2, data[1]);
  }
  return 0;
}
