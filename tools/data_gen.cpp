// Generates the demo title's Data folder: the files the runtime's verification requires, in
// the formats the runtime itself reads (menu font, atlas crop, background), and the demo's own
// art, font and sound bank. Output is a pure function of this program, so builds are repeatable.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/atrac9.h"
#include "tools/adpcm.h"
#include "tools/elf_file.h"
#include "tools/font_5x7.h"
#include "tools/rgba_image.h"

namespace ps4::tools {
namespace {

namespace fs = std::filesystem;

constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kGold{255, 210, 12, 255};

// Deterministic pseudo-random numbers for scattering clouds and noise.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

bool WriteText(const fs::path& path, const std::string& text) {
  return WriteFileBytes(path.string(), Bytes(text.begin(), text.end()));
}

// Font metric tables share one layout: a header line, then one glyph per line as
// code,x,y,width,height,advance,x offset.
std::string FontCsvLine(int code, int x, int y, int width, int height, int advance) {
  char line[64];
  snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d\n", code, x, y, width, height, advance, 0);
  return line;
}
constexpr char kFontCsvHeader[] = "code,x,y,width,height,advance,xoffset\n";

// A sheet of the printable codes in 16 columns of cells, each glyph topPadding rows below its
// cell's top, and its metric table.
struct FontSheet {
  RgbaImage image;
  std::string csv;
};

FontSheet DrawFontSheet(int cellWidth, int cellHeight, int topPadding) {
  FontSheet sheet{MakeImage(16 * cellWidth, 6 * cellHeight, kClear), kFontCsvHeader};
  for (int code = 32; code <= 126; ++code) {
    int x = (code - 32) % 16 * cellWidth, y = (code - 32) / 16 * cellHeight;
    DrawText(sheet.image, x, y + topPadding, 1, std::string(1, static_cast<char>(code)), kWhite);
    sheet.csv += FontCsvLine(code, x, y, kGlyphWidth, topPadding + kGlyphHeight, kGlyphWidth + 1);
  }
  return sheet;
}

// The menu font: 8x16 cells with five empty rows above each glyph, which the runtime's overlay
// crops away when it builds its atlas.
bool WriteMenuFont(const fs::path& fonts) {
  FontSheet sheet = DrawFontSheet(8, 16, 5);
  return WritePng(fonts / "fMenu.png", sheet.image) && WriteText(fonts / "fMenu.csv", sheet.csv);
}

// The game's own font sheet (atlas/1.png) and its metrics (Font.csv).
bool WriteGameFont(const fs::path& data) {
  FontSheet sheet = DrawFontSheet(8, 8, 0);
  return WritePng(data / "atlas" / "1.png", sheet.image) && WriteText(data / "Font.csv", sheet.csv);
}

void DrawFighterShape(RgbaImage& image, int x, int y, Rgba body, Rgba eyes, Rgba legs) {
  FillRect(image, x + 8, y + 6, 16, 22, body);
  FillRect(image, x + 11, y + 11, 3, 4, eyes);
  FillRect(image, x + 18, y + 11, 3, 4, eyes);
  FillRect(image, x + 8, y + 28, 5, 4, legs);
  FillRect(image, x + 19, y + 28, 5, 4, legs);
}

void DrawFighter(RgbaImage& image, int x, int y, Rgba body) {
  DrawFighterShape(image, x, y, body, kWhite, {40, 40, 40, 255});
}

// Everything opaque gets a one-pixel white rim in the outline sheet.
RgbaImage OutlineOf(const RgbaImage& sprites) {
  RgbaImage outline = MakeImage(sprites.width, sprites.height, kClear);
  for (int y = 0; y < sprites.height; ++y) {
    for (int x = 0; x < sprites.width; ++x) {
      if (GetPixel(sprites, x, y).a != 0) continue;
      bool touches = GetPixel(sprites, x - 1, y).a || GetPixel(sprites, x + 1, y).a ||
                     GetPixel(sprites, x, y - 1).a || GetPixel(sprites, x, y + 1).a;
      if (touches) SetPixel(outline, x, y, kWhite);
    }
  }
  return outline;
}

// Sprites in 32x32 cells along the top: the two fighters (the only art in their body colours),
// a ground tile, a spark, a stone block, a fighter's white silhouette for hit flashes and a
// white cell the game tints for bars and panels. The logo lettering at (56, 540) in 159x39,
// bright on clear so the runtime's mask turns it into a black logo on transparency.
bool WriteSpriteAtlas(const fs::path& atlas) {
  RgbaImage image = MakeImage(256, 640, kClear);
  DrawFighter(image, 0, 0, {40, 110, 230, 255});
  DrawFighter(image, 32, 0, {220, 50, 50, 255});
  FillRect(image, 64, 0, 32, 32, {150, 100, 50, 255});
  FillRect(image, 64, 0, 32, 6, {60, 180, 60, 255});
  FillDisc(image, 112, 16, 10, kGold);
  FillRect(image, 128, 0, 32, 32, {120, 120, 140, 255});
  DrawFighterShape(image, 160, 0, kWhite, kWhite, kWhite);
  FillRect(image, 192, 0, 32, 32, kWhite);
  DrawText(image, 56 + 18, 540 + 9, 3, "QUELMAR", kGold);
  return WritePng(atlas / "0.png", image) && WritePng(atlas / "0_outline.png", OutlineOf(image));
}

bool WriteCircle(const fs::path& data) {
  RgbaImage image = MakeImage(64, 64, kClear);
  FillDisc(image, 32, 32, 30, kWhite);
  return WritePng(data / "circle.png", image);
}

// The C-library scene decodes this and checks every pixel: a distinct value per channel,
// column and row, so swapped channels or axes show.
bool WriteClibSample(const fs::path& data) {
  RgbaImage image = MakeImage(5, 3, kClear);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      SetPixel(
          image, x, y,
          {uint8_t(40 * x + 1), uint8_t(50 * y + 2), uint8_t(200 - 30 * x), uint8_t(255 - 20 * y)});
    }
  }
  return WritePng(data / "clib.png", image);
}

// Sky with clouds; the overlay tiles the rectangle at (600, 0) of size 320x192.
bool WriteBackground(const fs::path& background) {
  RgbaImage image = MakeImage(920, 192, {110, 170, 235, 255});
  Lcg random{42};
  for (int cloud = 0; cloud < 24; ++cloud) {
    int x = static_cast<int>(random.Next() % 920), y = static_cast<int>(random.Next() % 150) + 20;
    for (int puff = 0; puff < 4; ++puff) {
      FillDisc(image, x + puff * 12, y - (puff % 2) * 6, 10 + puff % 3 * 3, {245, 248, 255, 255});
    }
  }
  return WritePng(background / "0.png", image);
}

// Shader binaries of the demo: a small tagged blob per stage that the title hands to the GPU
// interface; the runtime draws with its own shaders and never interprets them.
bool WriteShader(const fs::path& path, const std::string& stage) {
  Bytes blob;
  WriteAt<uint32_t>(blob, 0, 0x31425351);  // "QSB1"
  WriteAt<uint32_t>(blob, 4, static_cast<uint32_t>(stage.size()));
  blob.insert(blob.end(), stage.begin(), stage.end());
  blob.resize(256, 0);
  return WriteFileBytes(path.string(), blob);
}

// The demo's sound bank: "QBNK", version, count, then 32-byte entries {name[16], sample rate,
// channels (u16), format (u16: 0 = signed 16-bit PCM, 1 = PlayStation ADPCM, 2 = ATRAC9),
// payload offset, payload bytes}. An ATRAC9 payload is the four configuration bytes, then whole
// superframes; stereo ADPCM alternates one 16-byte unit of each channel.
constexpr uint32_t kSampleRate = 48000;
// The music loops are two voices that must stay in step: the same rate and the same length.
constexpr uint32_t kMusicRate = 24000;
constexpr int kMusicBeats = 16;
constexpr int kBeatSamples = kMusicRate / 4;

struct Sound {
  std::string name;
  Bytes payload;
  uint16_t format = 0;
  uint32_t rate = kSampleRate;
  uint16_t channels = 1;
};

constexpr uint16_t kFormatAdpcm = 1;
constexpr uint16_t kFormatAtrac9 = 2;

using Samples = std::vector<int16_t>;

Samples SquareSweep(int milliseconds, int fromHz, int toHz) {
  Samples samples(kSampleRate * milliseconds / 1000);
  uint32_t phase = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    uint32_t hz = fromHz + static_cast<uint32_t>((toHz - fromHz) * i / samples.size());
    phase += hz * 65536 / kSampleRate;
    int32_t fade = static_cast<int32_t>(samples.size() - i) * 8000 / samples.size();
    samples[i] = static_cast<int16_t>((phase & 0x8000) ? fade : -fade);
  }
  return samples;
}

Samples Noise(int milliseconds) {
  Samples samples(kSampleRate * milliseconds / 1000);
  Lcg random{7};
  for (size_t i = 0; i < samples.size(); ++i) {
    int32_t fade = static_cast<int32_t>(samples.size() - i) * 10000 / samples.size();
    samples[i] =
        static_cast<int16_t>(static_cast<int32_t>(random.Next() % 2001) - 1000) * fade / 1000;
  }
  return samples;
}

// One note of the music: a triangle wave whose level falls away over the note, so that repeated
// notes stay apart.
void AddNote(Samples& samples, size_t start, size_t length, int hz, int level) {
  uint32_t period = kMusicRate / static_cast<uint32_t>(hz);
  for (size_t i = 0; i < length && start + i < samples.size(); ++i) {
    int32_t ramp = static_cast<int32_t>(i % period * 4 * 256 / period);  // 0..1023 over a period
    int32_t triangle = ramp < 512 ? ramp - 256 : 768 - ramp;             // -256..256
    int32_t envelope = level * static_cast<int32_t>(length - i) / static_cast<int32_t>(length);
    samples[start + i] = static_cast<int16_t>(samples[start + i] + triangle * envelope / 256);
  }
}

// Notes in hertz, one per beat (0 = rest), over the loop.
Samples Tune(const int (&notes)[kMusicBeats], int beatsPerNote, int level) {
  Samples samples(kMusicBeats * kBeatSamples, 0);
  for (int beat = 0; beat < kMusicBeats; beat += beatsPerNote) {
    if (notes[beat] != 0) {
      AddNote(samples, beat * size_t{kBeatSamples}, beatsPerNote * size_t{kBeatSamples},
              notes[beat], level);
    }
  }
  return samples;
}

// The melody on the left, and on the right the same a third of a beat later and softer.
Sound MelodyLoop() {
  const int notes[kMusicBeats] = {523, 659, 784, 659, 698, 880, 784, 0,
                                  523, 587, 659, 784, 698, 587, 523, 0};
  Samples left = Tune(notes, 1, 7000);
  Samples right(left.size(), 0);
  for (size_t i = kBeatSamples / 3; i < right.size(); ++i) {
    right[i] = static_cast<int16_t>(left[i - kBeatSamples / 3] * 3 / 4);
  }
  return {"melody", EncodeAdpcm({left, right}), kFormatAdpcm, kMusicRate, 2};
}

Sound BassLoop() {
  const int notes[kMusicBeats] = {131, 0, 0, 0, 175, 0, 0, 0, 196, 0, 0, 0, 131, 0, 0, 0};
  Samples bass = Tune(notes, 4, 9000);
  return {"bass", EncodeAdpcm({bass, bass}), kFormatAdpcm, kMusicRate, 2};
}

Sound Effect(const std::string& name, const Samples& samples) {
  return {name, EncodeAdpcm({samples}), kFormatAdpcm};
}

// No ATRAC9 encoder exists here: the superframes are random bytes the decoder happens to accept.
// A candidate is kept when a fresh decoder fed the kept ones, then it, accepts it, so playing
// the payload from its start decodes every superframe.
Bytes Atrac9Payload() {
  const uint8_t config[4] = {0xFE, 0x70, 0x0F, 0xE0};  // 48 kHz mono, one 128-byte frame
  constexpr size_t kSuperframes = 8;
  Lcg random{9};
  Bytes payload(config, config + 4);
  std::vector<Bytes> kept;
  while (kept.size() < kSuperframes) {
    Atrac9Decoder decoder;
    if (!decoder.Open(config)) return {};
    Bytes candidate(decoder.info().superframeBytes);
    for (uint8_t& byte : candidate) byte = static_cast<uint8_t>(random.Next());
    std::vector<int16_t> samples;
    bool accepted = true;
    for (const Bytes& superframe : kept) {
      accepted = accepted && decoder.DecodeSuperframe(superframe.data(), samples);
    }
    if (accepted && decoder.DecodeSuperframe(candidate.data(), samples)) {
      kept.push_back(candidate);
      payload.insert(payload.end(), candidate.begin(), candidate.end());
    }
  }
  return payload;
}

bool WriteAudioBank(const fs::path& audio) {
  std::vector<Sound> sounds = {MelodyLoop(),
                               BassLoop(),
                               Effect("jump", SquareSweep(150, 300, 900)),
                               Effect("hit", Noise(120)),
                               Effect("menu", SquareSweep(60, 988, 1319)),
                               {"atrac9", Atrac9Payload(), kFormatAtrac9}};
  if (sounds.back().payload.empty()) return false;
  constexpr uint32_t kHeaderBytes = 16, kEntryBytes = 32;
  uint32_t payload = kHeaderBytes + kEntryBytes * static_cast<uint32_t>(sounds.size());
  // The table is laid out in full first: payloads follow it, each entry pointing at its own.
  Bytes bank(payload, 0);
  WriteAt<uint32_t>(bank, 0, 0x4B4E4251);  // "QBNK"
  WriteAt<uint32_t>(bank, 4, 1);
  WriteAt<uint32_t>(bank, 8, static_cast<uint32_t>(sounds.size()));
  for (size_t i = 0; i < sounds.size(); ++i) {
    uint32_t entry = kHeaderBytes + kEntryBytes * static_cast<uint32_t>(i);
    uint32_t bytes = static_cast<uint32_t>(sounds[i].payload.size());
    memcpy(&bank[entry], sounds[i].name.data(), sounds[i].name.size());
    WriteAt<uint32_t>(bank, entry + 16, sounds[i].rate);
    WriteAt<uint16_t>(bank, entry + 20, sounds[i].channels);
    WriteAt<uint16_t>(bank, entry + 22, sounds[i].format);
    WriteAt<uint32_t>(bank, entry + 24, payload);
    WriteAt<uint32_t>(bank, entry + 28, bytes);
    payload += bytes;
  }
  for (const Sound& sound : sounds) {
    bank.insert(bank.end(), sound.payload.begin(), sound.payload.end());
  }
  return WriteFileBytes((audio / "audio.bnk").string(), bank);
}

int Generate(const fs::path& data) {
  std::error_code error;
  for (const char* folder : {"atlas", "fonts", "audio", "background"}) {
    fs::create_directories(data / folder, error);
    if (error) {
      fprintf(stderr, "data gen: cannot create %s\n", (data / folder).c_str());
      return 1;
    }
  }
  bool ok = WriteShader(data / "shader_vv.sb", "vertex") &&
            WriteShader(data / "shader_p.sb", "pixel") && WriteGameFont(data) &&
            WriteCircle(data) && WriteClibSample(data) && WriteSpriteAtlas(data / "atlas") &&
            WriteMenuFont(data / "fonts") && WriteAudioBank(data / "audio") &&
            WriteBackground(data / "background");
  if (!ok) fprintf(stderr, "data gen: writing %s failed\n", data.c_str());
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace ps4::tools

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <Data folder>\n", argv[0]);
    return 2;
  }
  return ps4::tools::Generate(argv[1]);
}
