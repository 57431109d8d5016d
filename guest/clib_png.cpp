// The platform's PNG decoder on libpng: frame 0 of a PNG in guest memory, as 8-bit RGBA rows.
#include "guest/clib_png.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "guest/clib_internal.h"
#include "guest/memory.h"

namespace ps4 {
namespace {

constexpr uint64_t kPngDecoderMemorySize = 4096;
constexpr uint64_t kBytesPerPixel = 4;
constexpr uint16_t kColourSpaceRgba = 3;
constexpr uint16_t kBitDepth = 8;

uint64_t g_pngDecoderCounter = 0;

struct PngSource {
  const void* address;
  uint32_t size;
};

// libpng's reader over the guest's PNG; owns nothing the guest can see.
class PngReader {
 public:
  PngReader() {
    memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngReader() { png_image_free(&image_); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Parses the header only; the source range is tested before libpng sees a byte of it.
  bool Open(PngSource source) {
    if (source.address == nullptr || source.size == 0) return false;
    if (!isGuestRangeReadable(source.address, source.size)) return false;
    if (!png_image_begin_read_from_memory(&image_, source.address, source.size)) return false;
    image_.format = PNG_FORMAT_RGBA;
    return image_.width > 0 && image_.height > 0;
  }
  uint32_t width() const { return image_.width; }
  uint32_t height() const { return image_.height; }
  bool Decode(std::vector<uint8_t>& pixels) {
    pixels.resize(PNG_IMAGE_SIZE(image_));
    return png_image_finish_read(&image_, nullptr, pixels.data(), 0, nullptr) != 0;
  }

 private:
  png_image image_;
};

uint64_t ParseHeader(const GuestCall& call) {
  const auto* source = ArgPtr<const PngSourceRecord>(call, 1);
  auto* info = ArgPtr<PngImageInfo>(call, 2);
  if (!isGuestRangeReadable(source, sizeof *source) || !isGuestRangeReadable(info, sizeof *info)) {
    return kPngBadArgument;
  }
  PngSourceRecord record;
  memcpy(&record, source, sizeof record);
  PngReader reader;
  if (!reader.Open({reinterpret_cast<const void*>(record.address), record.size})) {
    return kPngBadHeader;
  }
  *info = PngImageInfo{reader.width(), reader.height(), kColourSpaceRgba, kBitDepth, 0};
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
  PngReader reader;
  if (!reader.Open({reinterpret_cast<const void*>(parameters.pngAddress), parameters.pngSize})) {
    return kPngDecodeFailed;
  }
  Destination destination;
  if (!FitDestination(parameters, reader.width(), reader.height(), &destination)) {
    return kPngDecodeFailed;
  }
  std::vector<uint8_t> pixels;
  if (!reader.Decode(pixels)) return kPngDecodeFailed;
  uint64_t rowBytes = static_cast<uint64_t>(reader.width()) * kBytesPerPixel;
  for (uint32_t row = 0; row < reader.height(); ++row) {
    memcpy(destination.address + row * destination.stride, pixels.data() + row * rowBytes,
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
