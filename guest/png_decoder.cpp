// libpng's low-level reader with explicit transforms only. The simplified reader would apply the
// file's gamma (a gAMA 1.0 pixel of 128 comes out 186), which the title never asked for.
#include "guest/png_decoder.h"

#include <png.h>

#include <cstring>
#include <exception>

namespace ps4 {
namespace {

constexpr size_t kSignatureSize = 8;
constexpr uint32_t kBytesPerPixel = 4;

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
  auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (length > source->size - source->offset) png_error(png, "truncated");
  memcpy(out, source->data + source->offset, length);
  source->offset += length;
}

// libpng reports through these; nothing is printed, errors jump back to the step that failed.
[[noreturn]] void FailQuietly(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void IgnoreWarning(png_structp, png_const_charp) {}

// One read of one file. The steps that may jump back (ReadHeader, ReadRows) hold no object with
// a destructor, so nothing is skipped when they do.
class PngSession {
 public:
  explicit PngSession(std::span<const uint8_t> file) : source_{file.data(), file.size(), 0} {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailQuietly, IgnoreWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngSession() { png_destroy_read_struct(&png_, &info_, nullptr); }
  PngSession(const PngSession&) = delete;
  PngSession& operator=(const PngSession&) = delete;

  bool ReadHeader(PngSize* size) {
    if (info_ == nullptr || source_.size < kSignatureSize ||
        png_sig_cmp(source_.data, 0, kSignatureSize) != 0) {
      return false;
    }
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_set_read_fn(png_, &source_, ReadFromMemory);
    png_read_info(png_, info_);
    size->width = png_get_image_width(png_, info_);
    size->height = png_get_image_height(png_, info_);
    return size->width > 0 && size->height > 0;
  }

  // After ReadHeader: every row as 8-bit RGBA into rows[0 .. height).
  bool ReadRows(png_bytepp rows, uint32_t width) {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    ExpandToRgba8();
    png_read_update_info(png_, info_);
    if (png_get_rowbytes(png_, info_) != static_cast<size_t>(width) * kBytesPerPixel) return false;
    png_read_image(png_, rows);
    return true;
  }

 private:
  void ExpandToRgba8() {
    png_byte colourType = png_get_color_type(png_, info_);
    png_byte bitDepth = png_get_bit_depth(png_, info_);
    bool hasTransparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16) png_set_strip_16(png_);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (hasTransparency) png_set_tRNS_to_alpha(png_);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png_);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency) {
      png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png_);
  }

  MemorySource source_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Room for the decoded rows; false when the image does not fit in memory.
bool AllocateRows(const PngSize& size, RgbaImage* image, std::vector<png_bytep>* rows) {
  uint64_t rowBytes = static_cast<uint64_t>(size.width) * kBytesPerPixel;
  try {
    image->pixels.resize(rowBytes * size.height);
    rows->resize(size.height);
  } catch (const std::exception&) {  // bad_alloc, or length_error past what a vector holds
    return false;
  }
  for (uint32_t row = 0; row < size.height; ++row) {
    (*rows)[row] = image->pixels.data() + row * rowBytes;
  }
  return true;
}

}  // namespace

PngError ReadPngSize(std::span<const uint8_t> file, PngSize* size) {
  PngSession session(file);
  return session.ReadHeader(size) ? PngError::kNone : PngError::kBadHeader;
}

PngError DecodePng(std::span<const uint8_t> file, RgbaImage* image) {
  PngSession session(file);
  PngSize size;
  if (!session.ReadHeader(&size)) return PngError::kBadHeader;
  RgbaImage decoded;
  decoded.width = size.width;
  decoded.height = size.height;
  std::vector<png_bytep> rows;
  if (!AllocateRows(size, &decoded, &rows)) return PngError::kOutOfMemory;
  if (!session.ReadRows(rows.data(), size.width)) return PngError::kBadData;
  *image = std::move(decoded);
  return PngError::kNone;
}

}  // namespace ps4
