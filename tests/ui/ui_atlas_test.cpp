// The UI atlas from small game folders the tests write: the built-in font, each menu-font CSV
// rule, the artwork crops with their size limits and the logo mask.
#include "ui/ui_atlas.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "ui/png_fixture.h"

namespace ps4::ui {
namespace {

using Texel = std::array<uint8_t, 4>;

Texel AtlasTexel(const UiAtlasImage& atlas, uint32_t x, uint32_t y) {
  // Atlas rows are kUiAtlasColumns texels of four bytes; at() throws std::out_of_range rather than
  // reading past the pixel buffer.
  const uint8_t* p = &atlas.pixels.at((size_t{y} * kUiAtlasColumns + x) * 4);
  return {p[0], p[1], p[2], p[3]};
}

// Every texel differs from its neighbours, so a copy from the wrong place shows.
std::vector<uint8_t> PatternImage(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Red is x*3, green y*5 and blue x^y, each wrapped to a byte by the cast; for example (2, 6)
      // gives (6, 30, 4, 255).
      rgba.insert(rgba.end(), {static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5),
                               static_cast<uint8_t>(x ^ y), 255});
    }
  }
  return rgba;
}
Texel PatternTexel(uint32_t x, uint32_t y) {
  // Must compute the same formula as PatternImage so expected texels come without reading the file
  // back.
  return {static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y),
          255};
}

// A game folder with whichever of the four files a case gives.
class GameFolder {
 public:
  GameFolder() {
    // Only the folders are made; a file no case writes stays missing, which the missing-file cases
    // rely on.
    for (const char* folder : {"/Data/fonts", "/Data/background", "/Data/atlas"}) {
      std::filesystem::create_directories(scratch_.path() + folder);
    }
  }
  const std::string& path() const { return scratch_.path(); }
  void Png(const std::string& name, uint32_t width, uint32_t height, bool headerOnly = false) {
    // A header-only file gets an empty pixel vector, which WritePngFile never reads in that mode;
    // ASSERT_TRUE here returns from this helper only, not from the test.
    ASSERT_TRUE(test::WritePngFile(
        path() + "/Data/" + name, width, height,
        headerOnly ? std::vector<uint8_t>{} : PatternImage(width, height), headerOnly));
  }
  void PngPixels(const std::string& name, uint32_t width, uint32_t height,
                 const std::vector<uint8_t>& rgba) {
    ASSERT_TRUE(test::WritePngFile(path() + "/Data/" + name, width, height, rgba));
  }
  // Always writes fonts/fMenu.csv, the table read beside fonts/fMenu.png.
  void Csv(const std::string& text) { scratch_.Write("Data/fonts/fMenu.csv", text); }

 private:
  test::ScratchFolder scratch_;
};

const UiAtlasImage& BuiltinAtlas() {
  // Built once on first use and shared by the tests; the empty folder path yields the built-in
  // font alone, the baseline that CellMatchesBuiltin compares against.
  static const UiAtlasImage atlas = BuildUiAtlas("");
  return atlas;
}

bool CellMatchesBuiltin(const UiAtlasImage& atlas, int code) {
  // Compares the code's whole 16 x 16 cell, so a rejected CSV row must leave every texel of it,
  // not only the glyph area, as built in.
  GlyphCell cell = GlyphCellOf(code);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      uint32_t ax = static_cast<uint32_t>(cell.x) + x, ay = static_cast<uint32_t>(cell.y) + y;
      if (AtlasTexel(atlas, ax, ay) != AtlasTexel(BuiltinAtlas(), ax, ay)) return false;
    }
  }
  return true;
}

void ExpectMetrics(const GlyphMetrics& m, const GlyphMetrics& expected) {
  EXPECT_EQ(m.width, expected.width);
  EXPECT_EQ(m.height, expected.height);
  EXPECT_EQ(m.advance, expected.advance);
  EXPECT_EQ(m.xOffset, expected.xOffset);
}

TEST(UiAtlasTest, EmptyGameFolderGivesTheBuiltinFontOnly) {
  const UiAtlasImage& atlas = BuiltinAtlas();
  // 2048 x 1024 texels of four bytes each, whether or not any artwork loads.
  ASSERT_EQ(atlas.pixels.size(), 2048u * 1024 * 4);
  EXPECT_FALSE(atlas.layout.backgroundLoaded);
  EXPECT_FALSE(atlas.layout.logoLoaded);
  for (const GlyphMetrics& m : atlas.layout.glyphs) ExpectMetrics(m, GlyphMetrics{8, 8, 8, 0});
  const Texel white = {255, 255, 255, 255}, clear = {0, 0, 0, 0};
  // An 8 x 8 white block sits at the atlas's top-left corner, with clear texels just right of and
  // below it.
  EXPECT_EQ(AtlasTexel(atlas, 0, 0), white);
  EXPECT_EQ(AtlasTexel(atlas, 7, 7), white);
  EXPECT_EQ(AtlasTexel(atlas, 8, 0), clear);
  EXPECT_EQ(AtlasTexel(atlas, 0, 8), clear);
  struct Glyph {
    int code;
    std::array<uint8_t, 8> rows;
  };
  for (const Glyph& g : {Glyph{'!', {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00}},
                         Glyph{'F', {0x7E, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x60, 0x00}},
                         Glyph{' ', {0, 0, 0, 0, 0, 0, 0, 0}}}) {
    SCOPED_TRACE(g.code);
    GlyphCell cell = GlyphCellOf(g.code);
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        // Bit 0x80 of a row byte is column 0, and only the cell's top-left 8 x 8 carries the
        // glyph; the rest of the 16 x 16 cell is clear.
        bool set = x < 8 && y < 8 && (g.rows[y] & (0x80 >> x)) != 0;
        EXPECT_EQ(
            AtlasTexel(atlas, static_cast<uint32_t>(cell.x) + x, static_cast<uint32_t>(cell.y) + y),
            set ? white : clear)
            << x << "," << y;
      }
    }
  }
  // The background and logo regions stay transparent.
  EXPECT_EQ(AtlasTexel(atlas, 300, 100), clear);
  EXPECT_EQ(AtlasTexel(atlas, 600, 20), clear);
}

// The font image is 64 x 32; glyph 'A' would come from (2, 1).
struct CsvCase {
  const char* name;
  std::string csv;
  int code;
  std::optional<GlyphMetrics> used;    // nothing: the built-in glyph stays
  int firstKeptX = 0, firstKeptY = 0;  // where the cell's top row comes from
};

std::vector<CsvCase> CsvCases() {
  const std::string header = "code,x,y,width,height,advance,xoffset\n";
  // The first record is padded to 255 characters, the second starts at 255 and the whole is padded
  // to 300; the 300-character line is rejected whole, so neither 'A' nor 'B' is taken, while the
  // line after it still is.
  std::string overLong = "65,2,1,5,12,6,1,";
  overLong.resize(255, ' ');
  overLong += "66,2,1,5,12,6,1";  // read as a line of its own only if the limit splits it
  overLong.resize(300, ' ');
  // In "used", 'A' is cut at (2, 1), 5 wide and 12 high; five top rows are dropped, leaving height
  // 7 starting at source y 6. At the edge, 48 + 16 reaches the image width of 64 exactly and
  // height 16 keeps 11 rows from y 21. The rejects go past a limit: 60 + 5 > 64, 21 + 12 > 32,
  // width or height 17 > 16, or code 200.
  return {
      {"used", header + "65,2,1,5,12,6,1\n", 'A', GlyphMetrics{5, 7, 6, 1}, 2, 6},
      {"last line without a line feed", header + "65,2,1,5,12,6,-2", 'A', GlyphMetrics{5, 7, 6, -2},
       2, 6},
      {"blanks before numbers", header + " 65, 2, 1, 5, 12, 6, 1\r\n", 'A',
       GlyphMetrics{5, 7, 6, 1}, 2, 6},
      {"full size at the image edge", header + "65,48,16,16,16,16,0\n", 'A',
       GlyphMetrics{16, 11, 16, 0}, 48, 21},
      {"height 3 keeps nothing", header + "65,2,1,4,3,5,0\n", 'A', GlyphMetrics{4, 0, 5, 0}, 2, 4},
      {"first line is skipped", "65,2,1,5,12,6,1\n", 'A', std::nullopt},
      {"code 200", header + "200,2,1,5,12,6,1\n", 'A', std::nullopt},
      {"width 17", header + "65,2,1,17,12,6,1\n", 'A', std::nullopt},
      {"height 17", header + "65,2,1,5,17,6,1\n", 'A', std::nullopt},
      {"negative x", header + "65,-1,1,5,12,6,1\n", 'A', std::nullopt},
      {"negative y", header + "65,2,-1,5,12,6,1\n", 'A', std::nullopt},
      {"right of the image", header + "65,60,1,5,12,6,1\n", 'A', std::nullopt},
      {"below the image", header + "65,2,21,5,12,6,1\n", 'A', std::nullopt},
      {"six fields", header + "65,2,1,5,12,6\n", 'A', std::nullopt},
      {"number too large", header + "65,2,1,5,12,6,99999999999\n", 'A', std::nullopt},
      {"300 characters", header + overLong + "\n", 'A', std::nullopt},
      {"300 characters, tail", header + overLong + "\n", 'B', std::nullopt},
      {"line after a long one", header + overLong + "\n67,2,1,5,12,6,1\n", 'C',
       GlyphMetrics{5, 7, 6, 1}, 2, 6},
  };
}

TEST(UiAtlasTest, MenuFontCsvRules) {
  for (const CsvCase& c : CsvCases()) {
    SCOPED_TRACE(c.name);
    GameFolder game;
    game.Png("fonts/fMenu.png", 64, 32);
    game.Csv(c.csv);
    UiAtlasImage atlas = BuildUiAtlas(game.path());
    // Metrics are indexed from code 32, so 'A' (65) is entry 33.
    const GlyphMetrics& metrics = atlas.layout.glyphs[static_cast<size_t>(c.code - 32)];
    if (!c.used) {
      ExpectMetrics(metrics, GlyphMetrics{});
      EXPECT_TRUE(CellMatchesBuiltin(atlas, c.code));
      continue;
    }
    ExpectMetrics(metrics, *c.used);
    // The source rows below the five dropped ones, from the cell's top; the rest of the cell
    // is cleared.
    GlyphCell cell = GlyphCellOf(c.code);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Texels inside the kept width and height come from the source offset by the first kept
        // row and column; the rest of the cell must be clear, so a leftover built-in glyph would
        // fail.
        bool inside = x < c.used->width && y < c.used->height;
        Texel expected = inside ? PatternTexel(static_cast<uint32_t>(c.firstKeptX + x),
                                               static_cast<uint32_t>(c.firstKeptY + y))
                                : Texel{0, 0, 0, 0};
        ASSERT_EQ(
            AtlasTexel(atlas, static_cast<uint32_t>(cell.x + x), static_cast<uint32_t>(cell.y + y)),
            expected)
            << x << "," << y;
      }
    }
  }
}

TEST(UiAtlasTest, MenuFontOutsideItsSizeLimitsIsSkipped) {
  struct Case {
    uint32_t width, height;
    bool used;
  };
  for (Case c :
       {Case{1024, 32, true}, Case{64, 1024, true}, Case{1025, 32, false}, Case{64, 1025, false}}) {
    SCOPED_TRACE(c.width * 10000 + c.height);
    GameFolder game;
    game.Png("fonts/fMenu.png", c.width, c.height);
    game.Csv("header\n65,2,1,5,12,6,1\n");
    UiAtlasImage atlas = BuildUiAtlas(game.path());
    // Height 7 means the CSV row was used (12 minus the five dropped rows); 8 is the built-in
    // height.
    EXPECT_EQ(atlas.layout.glyphs['A' - 32].height, c.used ? 7 : 8);
  }
  GameFolder noCsv;
  // A font image without its CSV leaves 'A' as built in.
  noCsv.Png("fonts/fMenu.png", 64, 32);
  UiAtlasImage atlas = BuildUiAtlas(noCsv.path());
  EXPECT_TRUE(CellMatchesBuiltin(atlas, 'A'));
  ExpectMetrics(atlas.layout.glyphs['A' - 32], GlyphMetrics{});
}

// kMissing writes nothing; kNotPng puts a non-PNG file under the PNG name; kHeaderOnly writes only
// the header, enough for a size check to reject it.
enum class CropFile { kMissing, kPattern, kHeaderOnly, kNotPng };
struct CropCase {
  const char* name;
  const char* file;
  CropFile kind;
  uint32_t width, height;
  bool loaded;
};

TEST(UiAtlasTest, ArtworkCropsAndTheirLimits) {
  for (const CropCase& c : {
           // The background needs at least 920 x 192; the logo needs at least 579 rows and at most
           // 4096 columns; each case writes only one of the two files.
           CropCase{"background", "background/0.png", CropFile::kPattern, 920, 192, true},
           CropCase{"background too narrow", "background/0.png", CropFile::kPattern, 919, 192,
                    false},
           CropCase{"background too short", "background/0.png", CropFile::kPattern, 920, 191,
                    false},
           CropCase{"background missing", "background/0.png", CropFile::kMissing, 0, 0, false},
           CropCase{"background not a PNG", "background/0.png", CropFile::kNotPng, 0, 0, false},
           CropCase{"background 60000 x 60000 header", "background/0.png", CropFile::kHeaderOnly,
                    60000, 60000, false},
           CropCase{"logo", "atlas/0.png", CropFile::kPattern, 215, 579, true},
           CropCase{"logo at the size limit", "atlas/0.png", CropFile::kPattern, 4096, 579, true},
           CropCase{"logo wider than 4096", "atlas/0.png", CropFile::kHeaderOnly, 4097, 579, false},
           CropCase{"logo too small", "atlas/0.png", CropFile::kPattern, 215, 578, false},
       }) {
    SCOPED_TRACE(c.name);
    GameFolder game;
    if (c.kind == CropFile::kPattern || c.kind == CropFile::kHeaderOnly) {
      game.Png(c.file, c.width, c.height, c.kind == CropFile::kHeaderOnly);
    } else if (c.kind == CropFile::kNotPng) {
      std::filesystem::copy_file(QUELMAR_SOURCE_DIR + "/CMakeLists.txt",
                                 game.path() + "/Data/" + c.file);
    }
    UiAtlasImage atlas = BuildUiAtlas(game.path());
    bool background = std::string(c.file) == "background/0.png";
    EXPECT_EQ(background ? atlas.layout.backgroundLoaded : atlas.layout.logoLoaded, c.loaded);
    // The artwork that was not written stays unloaded in each case.
    EXPECT_FALSE(background ? atlas.layout.logoLoaded : atlas.layout.backgroundLoaded);
    if (background) {
      // Atlas x 256 + 5 holds source x 605 on the same row, so the crop starts at source x 600 and
      // lands at atlas x 256; 256 + 319 holds source (919, 191), making the crop 320 x 192 and
      // ending at the right edge of a 920-wide image.
      Texel expected = c.loaded ? PatternTexel(600 + 5, 7) : Texel{0, 0, 0, 0};
      EXPECT_EQ(AtlasTexel(atlas, 256 + 5, 7), expected);
      expected = c.loaded ? PatternTexel(919, 191) : Texel{0, 0, 0, 0};
      EXPECT_EQ(AtlasTexel(atlas, 256 + 319, 191), expected);
    }
  }
}

// Texels darker than R + G + B = 101 vanish; the rest turn black with their alpha.
TEST(UiAtlasTest, LogoMaskThreshold) {
  // A 215 x 579 image of transparent black; only the texels set below can reach the mask.
  std::vector<uint8_t> rgba(215 * 579 * 4, 0);
  auto set = [&](uint32_t x, uint32_t y, Texel t) {
    std::copy(t.begin(), t.end(), &rgba[(size_t{y} * 215 + x) * 4]);
  };
  set(56, 540, {50, 30, 20, 200});     // 100
  set(57, 540, {50, 30, 21, 200});     // 101
  set(214, 578, {255, 255, 255, 77});  // the region's far corner
  set(55, 540, {255, 255, 255, 255});  // outside the region
  GameFolder game;
  game.PngPixels("atlas/0.png", 215, 579, rgba);
  UiAtlasImage atlas = BuildUiAtlas(game.path());
  ASSERT_TRUE(atlas.layout.logoLoaded);
  // Source (56, 540) lands at atlas (576, 0): R + G + B = 100 vanishes, while its neighbour at 101
  // becomes black with alpha 200; (214, 578) lands at (576 + 158, 38), so the region is 159 x 39.
  EXPECT_EQ(AtlasTexel(atlas, 576, 0), (Texel{0, 0, 0, 0}));
  EXPECT_EQ(AtlasTexel(atlas, 577, 0), (Texel{0, 0, 0, 200}));
  EXPECT_EQ(AtlasTexel(atlas, 576 + 158, 38), (Texel{0, 0, 0, 77}));
  // Texels just outside the region on either side stay clear, whatever their source colour.
  EXPECT_EQ(AtlasTexel(atlas, 575, 0), (Texel{0, 0, 0, 0}));
  EXPECT_EQ(AtlasTexel(atlas, 576 + 159, 0), (Texel{0, 0, 0, 0}));
}

TEST(UiAtlasTest, DemoGameFolderLoadsEverything) {
  // The demo folder supplies the font, its CSV, the background and the logo together.
  UiAtlasImage atlas = BuildUiAtlas(QUELMAR_GAME_DIR);
  EXPECT_TRUE(atlas.layout.backgroundLoaded);
  EXPECT_TRUE(atlas.layout.logoLoaded);
  ExpectMetrics(atlas.layout.glyphs['A' - 32], GlyphMetrics{5, 7, 6, 0});
  EXPECT_FALSE(CellMatchesBuiltin(atlas, 'A'));
}

}  // namespace
}  // namespace ps4::ui
