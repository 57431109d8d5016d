// The PNG decoder on title-supplied bytes: header parsing, then a decode into a buffer exactly as
// large as the decoder is told. The decoder must never write outside that size.
//
// Input: one byte whose low four bits are the pitch in pixels (0 means the width), then the file.

#include <cstdint>
#include <cstdlib>

#include "fuzz/guest_scratch.h"
#include "guest/clib.h"
#include "guest/clib_png.h"

namespace {

constexpr uint32_t kParseHeaderSlot = 20;
constexpr uint32_t kDecodeSlot = 23;
// Larger images spend the time in decoding pixels rather than in the code under test.
constexpr uint64_t kMaxImageBytes = 1 << 20;
constexpr size_t kCanaryBytes = 16;
constexpr uint8_t kCanary = 0xA5;

ps4::SlotHandler Handler(uint32_t slot) {
  for (const ps4::SlotBinding& binding : ps4::ClibSlotBindings()) {
    if (binding.slot == slot) return binding.handler;
  }
  abort();
}

uint64_t RunSlot(uint32_t slot, ps4::GuestRegisterFrame* frame) {
  static const uint64_t kNoStackArguments[2] = {};
  return Handler(slot)(ps4::GuestCall{frame, 0, kNoStackArguments});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t pitch = data[0] & 0x0F;
  ps4::fuzz::GuestScratch& scratch = ps4::fuzz::BeginInput();
  uint8_t* png = ps4::fuzz::CopyPiece(scratch, data + 1, size - 1);
  auto* source = ps4::fuzz::TakeRecord<ps4::PngSourceRecord>(scratch);
  auto* info = ps4::fuzz::TakeRecord<ps4::PngImageInfo>(scratch);
  auto* frame = ps4::fuzz::TakeRecord<ps4::GuestRegisterFrame>(scratch);
  if (png == nullptr || source == nullptr || info == nullptr || frame == nullptr) return 0;
  *source = {reinterpret_cast<uint64_t>(png), static_cast<uint32_t>(size - 1), 0};
  frame->gpr[0] = reinterpret_cast<uint64_t>(source);
  frame->gpr[1] = reinterpret_cast<uint64_t>(info);
  if (RunSlot(kParseHeaderSlot, frame) != 0) return 0;

  uint64_t stride = static_cast<uint64_t>(pitch != 0 ? pitch : info->width) * 4;
  uint64_t imageSize = stride * info->height;
  if (imageSize == 0 || imageSize > kMaxImageBytes) return 0;
  uint8_t* image = ps4::fuzz::TakePiece(scratch, imageSize + kCanaryBytes);
  auto* parameters = ps4::fuzz::TakeRecord<ps4::PngDecodeParameters>(scratch);
  if (image == nullptr || parameters == nullptr) return 0;
  memset(image + imageSize, kCanary, kCanaryBytes);
  *parameters = {reinterpret_cast<uint64_t>(png),
                 reinterpret_cast<uint64_t>(image),
                 static_cast<uint32_t>(size - 1),
                 static_cast<uint32_t>(imageSize),
                 0,
                 0,
                 pitch};
  frame->gpr[1] = reinterpret_cast<uint64_t>(parameters);
  RunSlot(kDecodeSlot, frame);
  for (size_t i = 0; i < kCanaryBytes; ++i) {
    if (image[imageSize + i] != kCanary) abort();
  }
  return 0;
}
