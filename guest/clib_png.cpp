// The platform's PNG decoder slots: frame 0 of a PNG in guest memory, as 8-bit RGBA rows, through
// the runtime's one PNG decoder.
#include "guest/clib_png.h"

#include <cstring>
#include <span>

#include "guest/clib_internal.h"
#include "guest/memory.h"
#include "guest/png_decoder.h"

namespace ps4 {
namespace {

constexpr uint64_t kPngDecoderMemorySize = 4096;
constexpr uint64_t kBytesPerPixel = 4;
constexpr uint16_t kColourSpaceRgba = 3;
constexpr uint16_t kBitDepth = 8;

uint64_t g_pngDecoderCounter = 0;

// The guest's PNG bytes, once the whole range is known to be readable; empty otherwise.
std::span<const uint8_t> GuestPngBytes(uint64_t address, uint32_t size) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(address);
  if (bytes == nullptr || size == 0 || !isGuestRangeReadable(bytes, size)) return {};
  return {bytes, size};
}

uint64_t ParseHeader(const GuestCall& call) {
  const auto* source = ArgPtr<const PngSourceRecord>(call, 1);
  auto* info = ArgPtr<PngImageInfo>(call, 2);
  if (!isGuestRangeReadable(source, sizeof *source) || !isGuestRangeReadable(info, sizeof *info)) {
    return kPngBadArgument;
  }
  PngSourceRecord record;
  memcpy(&record, source, sizeof record);
  PngSize size;
  if (ReadPngSize(GuestPngBytes(record.address, record.size), &size) != PngError::kNone) {
    return kPngBadHeader;
  }
  *info = PngImageInfo{size.width, size.height, kColourSpaceRgba, kBitDepth, 0};
  return 0;
}

uint64_t QueryMemorySize(const GuestCall&) {
  return kPngDecoderMemorySize;
}

uint64_t Create(const GuestCall& call) {
  if (StoreGuestValue(ArgPtr<uint64_t>(call, 4), g_pngDecoderCounter)) ++g_pngDecoderCounter;
  return 0;
}

// Where the decoded rows go: every byte from the first row's start to the last row's end must
// lie in the guest's buffer before anything is decoded. All sums in 64 bits.
struct Destination {
  uint8_t* address;
  uint64_t stride;
};

bool FitDestination(const PngDecodeParameters& parameters, uint32_t width, uint32_t height,
                    Destination* destination) {
  uint64_t stride =
      static_cast<uint64_t>(parameters.pitch != 0 ? parameters.pitch : width) * kBytesPerPixel;
  uint64_t rowBytes = static_cast<uint64_t>(width) * kBytesPerPixel;
  // A pitch below the width would let the last row run past the image size the guest stated.
  if (stride < rowBytes || parameters.imageSize < stride * height) return false;
  uint64_t end = stride * (height - 1) + rowBytes;
  auto* address = reinterpret_cast<uint8_t*>(parameters.imageAddress);
  if (!isGuestRangeReadable(address, end)) return false;
  *destination = Destination{address, stride};
  return true;
}

uint64_t DecodeInto(const PngDecodeParameters& parameters) {
  std::span<const uint8_t> file = GuestPngBytes(parameters.pngAddress, parameters.pngSize);
  PngSize size;
  Destination destination;
  if (ReadPngSize(file, &size) != PngError::kNone ||
      !FitDestination(parameters, size.width, size.height, &destination)) {
    return kPngDecodeFailed;
  }
  RgbaImage image;
  if (DecodePng(file, &image) != PngError::kNone) return kPngDecodeFailed;
  uint64_t rowBytes = static_cast<uint64_t>(image.width) * kBytesPerPixel;
  for (uint32_t row = 0; row < image.height; ++row) {
    memcpy(destination.address + row * destination.stride, image.pixels.data() + row * rowBytes,
           rowBytes);
  }
  return 0;
}

uint64_t Decode(const GuestCall& call) {
  const auto* parameters = ArgPtr<const PngDecodeParameters>(call, 2);
  if (!isGuestRangeReadable(parameters, sizeof *parameters)) return kPngBadArgument;
  PngDecodeParameters copy;
  memcpy(&copy, parameters, sizeof copy);
  return DecodeInto(copy);
}

constexpr SlotBinding kPngBindings[] = {
    {20, ParseHeader}, {21, QueryMemorySize}, {22, Create}, {23, Decode}};

}  // namespace

std::span<const SlotBinding> ClibPngSlotBindings() {
  return kPngBindings;
}

}  // namespace ps4
