// Building the UI atlas from the built-in font and the game's own font sheet and artwork. Every
// PNG's size is read from its header first, so a file that claims a huge image is refused before
// anything is allocated for it.
#include "ui/ui_atlas.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

#include "config/user_dir.h"
#include "guest/png_decoder.h"
#include "ui/ui_font.h"

namespace ps4::ui {
namespace {

constexpr uint32_t kCellSize = 16;
constexpr uint32_t kWhiteBlockSize = 8;
constexpr uint32_t kMenuFontMaxSide = 1024;
constexpr uint32_t kCropMaxSide = 4096;
// Far above any real sheet: a 4096 x 4096 RGBA image stored without compression is 64 MiB.
constexpr uint64_t kMaxPngFileBytes = 128ull << 20;
constexpr size_t kMaxCsvLineLength = 255;
constexpr int32_t kMaxGlyphSide = 16;
// The game's font sheet leaves blank rows above every glyph; the atlas cells start at the ink.
constexpr int32_t kDroppedTopRows = 5;
constexpr int kLogoInkThreshold = 101;

using Texel = std::array<uint8_t, 4>;
constexpr Texel kTransparent = {0, 0, 0, 0};
constexpr Texel kOpaqueWhite = {255, 255, 255, 255};

struct AtlasRect {
  uint32_t x, y, width, height;
};

struct Crop {
  const char* file;  // under "/Data/"
  AtlasRect source;
  uint32_t atlasX, atlasY;
  bool UiAtlasLayout::*loaded;
};
constexpr Crop kBackgroundCrop = {
    "background/0.png", {600, 0, 320, 192}, 256, 0, &UiAtlasLayout::backgroundLoaded};
constexpr Crop kLogoCrop = {"atlas/0.png", {56, 540, 159, 39}, 576, 0, &UiAtlasLayout::logoLoaded};

constexpr bool FitsInAtlas(const Crop& crop) {
  return crop.atlasX + crop.source.width <= kUiAtlasColumns &&
         crop.atlasY + crop.source.height <= kUiAtlasRows;
}
static_assert(FitsInAtlas(kBackgroundCrop) && FitsInAtlas(kLogoCrop));

uint8_t* AtlasTexel(UiAtlasImage& atlas, uint32_t x, uint32_t y) {
  return &atlas.pixels[(size_t{y} * kUiAtlasColumns + x) * 4];
}

void FillAtlasRect(UiAtlasImage& atlas, const AtlasRect& rect, const Texel& texel) {
  for (uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
    for (uint32_t x = rect.x; x < rect.x + rect.width; ++x) {
      std::copy(texel.begin(), texel.end(), AtlasTexel(atlas, x, y));
    }
  }
}

void CopyRowsIntoAtlas(UiAtlasImage& atlas, const RgbaImage& image, const AtlasRect& source,
                       uint32_t atlasX, uint32_t atlasY) {
  for (uint32_t row = 0; row < source.height; ++row) {
    const uint8_t* from = &image.pixels[(size_t{source.y + row} * image.width + source.x) * 4];
    std::copy(from, from + size_t{source.width} * 4, AtlasTexel(atlas, atlasX, atlasY + row));
  }
}

void PaintBuiltinFont(UiAtlasImage& atlas) {
  for (int code = kFirstGlyphCode; code <= kLastGlyphCode; ++code) {
    GlyphCell cell = GlyphCellOf(code);
    std::span<const uint8_t, kBuiltinGlyphRows> rows = BuiltinGlyphRows(code);
    for (uint32_t y = 0; y < kBuiltinGlyphRows; ++y) {
      for (uint32_t x = 0; x < 8; ++x) {
        if ((rows[y] & (0x80u >> x)) == 0) continue;
        std::copy(kOpaqueWhite.begin(), kOpaqueWhite.end(),
                  AtlasTexel(atlas, static_cast<uint32_t>(cell.x) + x,
                             static_cast<uint32_t>(cell.y) + y));
      }
    }
  }
}

// The image when its header gives at least minWidth x minHeight and at most maxSide a side.
std::optional<RgbaImage> DecodePngFile(const std::string& path, uint32_t minWidth,
                                       uint32_t minHeight, uint32_t maxSide) {
  std::optional<std::vector<uint8_t>> file = ReadRegularFile(path, kMaxPngFileBytes);
  PngSize size;
  if (!file || ReadPngSize(*file, &size) != PngError::kNone) return std::nullopt;
  if (size.width < minWidth || size.height < minHeight || size.width > maxSide ||
      size.height > maxSide) {
    return std::nullopt;
  }
  RgbaImage image;
  if (DecodePng(*file, &image) != PngError::kNone) return std::nullopt;
  return image;
}

// One line without its line feed; false at the end of the file. A line longer than the limit
// comes back marked, so it is skipped whole instead of its tail being read as another line.
bool ReadCsvLine(FILE* file, std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  int c;
  bool readAny = false;
  while ((c = std::getc(file)) != EOF) {
    readAny = true;
    if (c == '\n') return true;
    if (line->size() < kMaxCsvLineLength) {
      line->push_back(static_cast<char>(c));
    } else {
      *tooLong = true;
    }
  }
  return readAny;
}

// A decimal as scanf's "%d" reads it (leading blanks, optional sign); nullptr when there is none
// or it does not fit 32 bits.
const char* ParseDecimal(const char* text, const char* end, int32_t* value) {
  while (text < end && std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (text < end && *text == '+') {
    ++text;
    if (text < end && *text == '-') return nullptr;
  }
  auto [next, error] = std::from_chars(text, end, *value);
  return error == std::errc{} ? next : nullptr;
}

struct CsvGlyph {
  int32_t code, x, y, width, height, advance, xOffset;
};

// "code,x,y,width,height,advance,x offset"; anything after the seventh number is ignored.
bool ParseCsvGlyph(const std::string& line, CsvGlyph* glyph) {
  std::array<int32_t*, 7> fields = {&glyph->code,   &glyph->x,       &glyph->y,      &glyph->width,
                                    &glyph->height, &glyph->advance, &glyph->xOffset};
  const char* text = line.data();
  const char* end = text + line.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (text == end || *text != ',') return false;
      ++text;
    }
    text = ParseDecimal(text, end, fields[i]);
    if (text == nullptr) return false;
  }
  return true;
}

bool FitsFontImage(const CsvGlyph& g, const RgbaImage& image) {
  return g.code >= kFirstGlyphCode && g.code <= kLastGlyphCode && g.width >= 0 &&
         g.width <= kMaxGlyphSide && g.height >= 0 && g.height <= kMaxGlyphSide && g.x >= 0 &&
         g.y >= 0 && int64_t{g.x} + g.width <= image.width &&
         int64_t{g.y} + g.height <= image.height;
}

// The glyph's rows below the dropped ones, from the top of its cell.
void PlaceMenuGlyph(UiAtlasImage& atlas, const RgbaImage& image, const CsvGlyph& g) {
  GlyphCell cell = GlyphCellOf(g.code);
  const auto cellX = static_cast<uint32_t>(cell.x);
  const auto cellY = static_cast<uint32_t>(cell.y);
  FillAtlasRect(atlas, {cellX, cellY, kCellSize, kCellSize}, kTransparent);
  const int32_t dropped = std::min(g.height, kDroppedTopRows);
  const AtlasRect source = {static_cast<uint32_t>(g.x), static_cast<uint32_t>(g.y + dropped),
                            static_cast<uint32_t>(g.width),
                            static_cast<uint32_t>(g.height - dropped)};
  CopyRowsIntoAtlas(atlas, image, source, cellX, cellY);
  atlas.layout.glyphs.at(static_cast<size_t>(g.code - kFirstGlyphCode)) =
      GlyphMetrics{g.width, g.height - dropped, g.advance, g.xOffset};
}

void LoadMenuFont(UiAtlasImage& atlas, const std::string& gameFolder) {
  const std::string base = gameFolder + "/Data/fonts/fMenu";
  std::optional<RgbaImage> image = DecodePngFile(base + ".png", 1, 1, kMenuFontMaxSide);
  if (!image) return;
  FILE* csv = openFile(base + ".csv");
  if (csv == nullptr) return;
  std::string line;
  bool tooLong = false;
  bool header = true;
  while (ReadCsvLine(csv, &line, &tooLong)) {
    CsvGlyph glyph;
    if (!header && !tooLong && ParseCsvGlyph(line, &glyph) && FitsFontImage(glyph, *image)) {
      PlaceMenuGlyph(atlas, *image, glyph);
    }
    header = false;
  }
  std::fclose(csv);
}

void LoadCrop(UiAtlasImage& atlas, const std::string& gameFolder, const Crop& crop) {
  std::optional<RgbaImage> image =
      DecodePngFile(gameFolder + "/Data/" + crop.file, crop.source.x + crop.source.width,
                    crop.source.y + crop.source.height, kCropMaxSide);
  if (!image) return;
  CopyRowsIntoAtlas(atlas, *image, crop.source, crop.atlasX, crop.atlasY);
  atlas.layout.*crop.loaded = true;
}

// Dark texels vanish and the rest turn black, keeping their alpha: the lettering becomes a mask
// the backdrop tints.
void MaskLogo(UiAtlasImage& atlas) {
  for (uint32_t y = 0; y < kLogoCrop.source.height; ++y) {
    for (uint32_t x = 0; x < kLogoCrop.source.width; ++x) {
      uint8_t* texel = AtlasTexel(atlas, kLogoCrop.atlasX + x, kLogoCrop.atlasY + y);
      bool ink = texel[0] + texel[1] + texel[2] >= kLogoInkThreshold;
      Texel masked = {0, 0, 0, ink ? texel[3] : uint8_t{0}};
      std::copy(masked.begin(), masked.end(), texel);
    }
  }
}

}  // namespace

UiAtlasImage BuildUiAtlas(const std::string& gameFolder) {
  UiAtlasImage atlas;
  atlas.pixels.assign(size_t{kUiAtlasColumns} * kUiAtlasRows * 4, 0);
  FillAtlasRect(atlas, {0, 0, kWhiteBlockSize, kWhiteBlockSize}, kOpaqueWhite);
  PaintBuiltinFont(atlas);
  if (gameFolder.empty()) return atlas;
  LoadMenuFont(atlas, gameFolder);
  LoadCrop(atlas, gameFolder, kBackgroundCrop);
  LoadCrop(atlas, gameFolder, kLogoCrop);
  if (atlas.layout.logoLoaded) MaskLogo(atlas);
  return atlas;
}

}  // namespace ps4::ui
