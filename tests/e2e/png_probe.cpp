// Checks pixels of a PNG for the end-to-end rows.
//
//   quelmar_png_probe FILE                                prints "W H"
//   quelmar_png_probe FILE X Y W H R G B [TOL [MIN [MAX]]]
//
// The second form counts the pixels of the region (row 0 on top) whose red, green and blue each
// lie within TOL (default 2) of R G B, prints "M/N" and exits 0 when MIN <= M <= MAX (both
// default N, the region's pixel count), 1 when not, 2 on a file or region it cannot use. R, G and
// B may each be a comma list of the same length: then a pixel counts when it is close to any of
// the colours (R1 G1 B1), (R2 G2 B2) ...
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/user_dir.h"
#include "guest/png_decoder.h"

namespace {

constexpr uint64_t kMaxPngBytes = 256ull << 20;
constexpr int kBadInput = 2;

std::optional<uint64_t> Number(const char* text) {
  char* end = nullptr;
  unsigned long long value = strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-') return std::nullopt;
  return value;
}

// "72" or "72,248,238".
std::optional<std::vector<uint64_t>> Channel(const char* text) {
  std::vector<uint64_t> values;
  std::string list(text);
  for (size_t start = 0;;) {
    size_t comma = list.find(',', start);
    std::optional<uint64_t> value = Number(list.substr(start, comma - start).c_str());
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (comma == std::string::npos) return values;
    start = comma + 1;
  }
}

struct Colour {
  uint64_t rgb[3];
};

struct Region {
  uint64_t x, y, width, height;
};

bool Close(const uint8_t* pixel, const Colour& colour, uint64_t tolerance) {
  for (int c = 0; c < 3; ++c) {
    uint64_t value = pixel[c];
    uint64_t want = colour.rgb[c];
    if ((value > want ? value - want : want - value) > tolerance) return false;
  }
  return true;
}

uint64_t MatchingPixels(const ps4::RgbaImage& image, const Region& region,
                        const std::vector<Colour>& colours, uint64_t tolerance) {
  uint64_t matching = 0;
  for (uint64_t y = region.y; y < region.y + region.height; ++y) {
    for (uint64_t x = region.x; x < region.x + region.width; ++x) {
      const uint8_t* pixel = &image.pixels[(y * image.width + x) * 4];
      bool close = false;
      for (const Colour& colour : colours) close = close || Close(pixel, colour, tolerance);
      matching += close ? 1 : 0;
    }
  }
  return matching;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && (argc < 9 || argc > 12)) {
    fprintf(stderr, "usage: %s FILE [X Y W H R G B [TOL [MIN [MAX]]]]\n", argv[0]);
    return kBadInput;
  }
  std::optional<std::vector<uint8_t>> file = ps4::ReadRegularFile(argv[1], kMaxPngBytes);
  ps4::RgbaImage image;
  if (!file || ps4::DecodePng(*file, &image) != ps4::PngError::kNone) {
    fprintf(stderr, "cannot read %s as a PNG\n", argv[1]);
    return kBadInput;
  }
  if (argc == 2) {
    printf("%u %u\n", image.width, image.height);
    return 0;
  }
  std::optional<uint64_t> values[10];
  std::optional<std::vector<uint64_t>> channels[3];
  for (int k = 2; k < argc; ++k) {
    bool channel = k >= 6 && k < 9;
    if (channel) channels[k - 6] = Channel(argv[k]);
    values[k - 2] = channel ? 0 : Number(argv[k]);
    if (!values[k - 2] || (channel && !channels[k - 6])) {
      fprintf(stderr, "not a number: %s\n", argv[k]);
      return kBadInput;
    }
  }
  size_t count = channels[0]->size();
  if (channels[1]->size() != count || channels[2]->size() != count) {
    fprintf(stderr, "R, G and B list different numbers of colours\n");
    return kBadInput;
  }
  std::vector<Colour> colours(count);
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) colours[i].rgb[c] = (*channels[c])[i];
  }
  Region region{*values[0], *values[1], *values[2], *values[3]};
  // Each side against what is left of the image, so that huge numbers cannot wrap inside it.
  if (region.width == 0 || region.height == 0 || region.x > image.width ||
      region.width > image.width - region.x || region.y > image.height ||
      region.height > image.height - region.y) {
    fprintf(stderr, "region outside the %ux%u image\n", image.width, image.height);
    return kBadInput;
  }
  uint64_t total = region.width * region.height;
  uint64_t tolerance = values[7].value_or(2);
  uint64_t least = values[8].value_or(total);
  uint64_t most = values[9].value_or(total);
  uint64_t matching = MatchingPixels(image, region, colours, tolerance);
  printf("%llu/%llu\n", static_cast<unsigned long long>(matching),
         static_cast<unsigned long long>(total));
  return matching >= least && matching <= most ? 0 : 1;
}
