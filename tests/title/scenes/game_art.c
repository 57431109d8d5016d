/* The game's art: its three sheets decoded by the platform's PNG decoder into direct memory,
   where the GPU reads them, and the font's metrics from Font.csv. */
#include "game.h"

/* Direct memory is taken in 64 KiB units; glyphs cover printable ASCII from 32 to 126. */
enum { kDirectAlignment = 0x10000, kReadWriteGpu = 0x33, kGlyphFirst = 32, kGlyphLast = 126 };

/* Indexed by game_texture_id, so the order must match that enum. */
static const char* const kTexturePaths[kTextureCount] = {
    "/app0/Data/background/0.png",
    "/app0/Data/atlas/0.png",
    "/app0/Data/atlas/1.png",
};

static struct game_texture textures[kTextureCount];
/* Indexed by character code minus 32; an entry with zero advance counts as absent. */
static struct game_glyph glyphs[kGlyphLast - kGlyphFirst + 1];

/* Rounds the size up to whole 64 KiB units: 1920 x 1080 x 4 = 8294400 bytes becomes 127 units,
   8323072 bytes. Returns null if allocation or mapping fails. */
void* game_direct_memory(size_t bytes) {
  bytes = (bytes + kDirectAlignment - 1) & ~(size_t)(kDirectAlignment - 1);
  ps_off_t physical = 0;
  void* address = 0;
  if (ps_sceKernelAllocateDirectMemory(0, (ps_off_t)ps_sceKernelGetDirectMemorySize(), bytes,
                                       kDirectAlignment, 0, &physical) != 0 ||
      ps_sceKernelMapDirectMemory(&address, bytes, kReadWriteGpu, 0, physical, kDirectAlignment) !=
          0) {
    return 0;
  }
  return address;
}

/* Header, memory or decoder failures return false and leave the texture untouched. Once decoding
   was attempted, the texture is filled in and the result tells whether it decoded. */
static bool decode_png(const void* png, size_t size, struct game_texture* texture) {
  struct ps_png_source source = {png, (uint32_t)size, 0};
  struct ps_png_info info = {0};
  if (ps_scePngDecParseHeader(&source, &info) != 0) return false;
  uint32_t bytes = info.width * info.height * 4;
  void* texels = game_direct_memory(bytes);
  ps_handle decoder = 0;
  if (!texels || ps_scePngDecCreate(0, 0, 0, &decoder) != 0) return false;
  struct ps_png_decode request = {png, texels, (uint32_t)size, bytes, 0, 0, 0};
  bool decoded = ps_scePngDecDecode(decoder, &request, 0) == 0;
  ps_scePngDecDelete(decoder);
  *texture = (struct game_texture){texels, info.width, info.height};
  return decoded;
}

static bool load_texture(enum game_texture_id id) {
  size_t size = 0;
  /* The file buffer is freed right after decoding; the texels remain in direct memory. */
  void* png = demo_read_file(kTexturePaths[id], &size);
  if (!png) return false;
  bool decoded = decode_png(png, size, &textures[id]);
  ps_free(png);
  return decoded;
}

/* A whole number at text, and where it ends. */
static uint32_t read_field(const char** text) {
  uint32_t value = 0;
  while (**text >= '0' && **text <= '9') value = value * 10 + (uint32_t)(*(*text)++ - '0');
  if (**text == ',') (*text)++;
  return value;
}

/* After a header line, one glyph a line: code,x,y,width,height,advance,xoffset. */
static void read_glyphs(const char* text) {
  while (*text && *text != '\n') text++;
  /* Each pass first steps over the newline. Codes outside 32 to 126 are dropped, and fields
     missing from a short line read as 0. */
  while (*text) {
    text++;
    uint32_t fields[7];
    for (int f = 0; f < 7; f++) fields[f] = read_field(&text);
    if (fields[0] >= kGlyphFirst && fields[0] <= kGlyphLast) {
      glyphs[fields[0] - kGlyphFirst] =
          (struct game_glyph){(uint16_t)fields[1], (uint16_t)fields[2], (uint8_t)fields[3],
                              (uint8_t)fields[4],  (uint8_t)fields[5],  (uint8_t)fields[6]};
    }
    while (*text && *text != '\n') text++;
  }
}

static bool load_font(void) {
  size_t size = 0;
  char* csv = demo_read_file("/app0/Data/Font.csv", &size);
  if (!csv) return false;
  read_glyphs(csv);
  ps_free(csv);
  return true;
}

bool game_art_load(void) {
  bool loaded = load_font();
  for (int id = 0; id < kTextureCount; id++)
    loaded = load_texture((enum game_texture_id)id) && loaded;
  return loaded;
}

const struct game_texture* game_texture(enum game_texture_id id) {
  return &textures[id];
}

const struct game_glyph* game_glyph(char code) {
  /* Returns null outside 32 to 126 and for glyphs Font.csv never set. */
  if (code < kGlyphFirst || code > kGlyphLast) return 0;
  const struct game_glyph* glyph = &glyphs[code - kGlyphFirst];
  return glyph->advance ? glyph : 0;
}
