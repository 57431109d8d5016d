// The GPU resource caches on a real GL context: render targets with their pending clears and
// feedback copies, texture uploads per format, content keys, blend and sampler states.
#include "gpu/resource_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "draw_fixture.h"
#include "gl_context.h"

namespace ps4 {
namespace {

using RGBA = std::array<float, 4>;

// Transparent black, pending colours and clears as RGBA8 words (red in the low byte).
constexpr uint32_t kBlack = 0, kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kMagenta = 0xFFFF00FF;

// T# words for a texture at a 256-byte aligned address.
TextureDescriptor Descriptor(const void* data, uint32_t width, uint32_t height, uint32_t df,
                             uint32_t nf, uint32_t pitch, uint32_t tiling = 0) {
  auto address = reinterpret_cast<uint64_t>(data);
  std::array<uint32_t, 8> w = {};
  // The address is stored shifted right 8 bits, which is why the data must be 256-byte aligned.
  // Bits 40 and up go to word 1, next to the data format (df) and number format (nf).
  w[0] = static_cast<uint32_t>(address >> 8);
  w[1] = static_cast<uint32_t>(address >> 40) | df << 20 | nf << 26;
  // Width and height are stored minus one, height from bit 14; the pitch is stored minus one from
  // bit 13 of word 4.
  w[2] = (width - 1) | (height - 1) << 14;
  w[3] = tiling << 20 | 9u << 28;
  w[4] = (pitch - 1) << 13;
  return DecodeTextureDescriptor(w);
}

// Texture data where the title keeps it: 256-byte aligned, below 2^40.
struct TextureData {
  test::GpuMemory memory;
  uint8_t* bytes;
  // The whole allocation is filled first, so bytes a test does not set have a known value.
  explicit TextureData(size_t size, uint8_t fill = 0) : memory(size) {
    bytes = memory.Allocate(size);
    std::memset(bytes, fill, size);
  }
};

class ResourceCacheTest : public test::GlContextTest {
 protected:
  void TearDown() override { ReleaseResourceCaches(caches); }
  std::vector<uint32_t> Pixels(const GlRenderTarget* target) {
    return ReadTextureRgba8(target->texture, target->width, target->height);
  }
  GpuResourceCaches caches;
};

TEST_F(ResourceCacheTest, PendingClearColoursOnlyTheNextTargetMade) {
  constexpr uint64_t kAddress = 0x4000100000;
  // No target exists at this address yet, so the clear returns false and is kept pending.
  EXPECT_FALSE(ClearTarget(caches, kAddress, {1, 0, 0, 1}));
  const GlRenderTarget* first = RenderTargetFor(caches, kAddress, 16, 16);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Pixels(first), std::vector<uint32_t>(256, kRed));
  // Making the target uses up the pending clear, so the target made after it at 32 x 16 starts
  // black.
  EXPECT_TRUE(caches.pendingClears.empty());
  const GlRenderTarget* resized = RenderTargetFor(caches, kAddress, 32, 16);
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(Pixels(resized), std::vector<uint32_t>(512, kBlack));
  // A new size makes a new target: two creations.
  EXPECT_EQ(caches.renderTargetCreates, 2u);
}

TEST_F(ResourceCacheTest, SameSizeKeepsTheTargetAndItsContents) {
  constexpr uint64_t kAddress = 0x4000200000;
  const GlRenderTarget* target = RenderTargetFor(caches, kAddress, 16, 16);
  ASSERT_NE(target, nullptr);
  uint32_t texture = target->texture;
  // A clear of an existing target returns true and is applied at once.
  EXPECT_TRUE(ClearTarget(caches, kAddress, {0, 1, 0, 1}));
  target = RenderTargetFor(caches, kAddress, 16, 16);
  EXPECT_EQ(target->texture, texture);
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(256, kGreen));
  EXPECT_EQ(caches.renderTargetCreates, 1u);
}

TEST_F(ResourceCacheTest, TexturesAtATargetAddressComeFromTheCurrentTarget) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  TextureData data(64 * 64 * 4);
  TextureDescriptor d = Descriptor(data.bytes, 64, 64, 10, 0, 64);
  uint64_t address = d.address;
  // A texture at a render target's address is that target's own texture, so no upload takes place
  // and caches.textures stays empty.
  uint32_t old = RenderTargetFor(caches, address, 16, 16)->texture;
  EXPECT_EQ(TextureFor(caches, d), old);
  const GlRenderTarget* replaced = RenderTargetFor(caches, address, 64, 64);
  ASSERT_NE(replaced, nullptr);
  // After the target is remade at 64 x 64, the same descriptor gives the new target's texture.
  EXPECT_EQ(TextureFor(caches, d), replaced->texture);
  EXPECT_TRUE(caches.textures.empty());
}

TEST_F(ResourceCacheTest, FeedbackCopyHoldsTheTargetAsItIsNow) {
  constexpr uint64_t kAddress = 0x4000300000;
  const GlRenderTarget* target = RenderTargetFor(caches, kAddress, 16, 16);
  ASSERT_NE(target, nullptr);
  // An address with no render target has no feedback copy, so the result is 0.
  EXPECT_EQ(FeedbackCopy(caches, 0x4000400000), 0u);
  ClearTarget(caches, kAddress, {1, 0, 0, 1});
  uint32_t copy = FeedbackCopy(caches, kAddress);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, target->texture);
  EXPECT_EQ(ReadTextureRgba8(copy, 16, 16), std::vector<uint32_t>(256, kRed));
  ClearTarget(caches, kAddress, {1, 0, 1, 1});
  // Asking again gives the same copy texture, now holding the target's latest contents.
  EXPECT_EQ(FeedbackCopy(caches, kAddress), copy);
  EXPECT_EQ(ReadTextureRgba8(copy, 16, 16), std::vector<uint32_t>(256, kMagenta));
}

TEST_F(ResourceCacheTest, ClearWritesEveryChannelWhateverTheWriteMask) {
  const GlRenderTarget* target = RenderTargetFor(caches, 0x4000500000, 16, 16);
  ASSERT_NE(target, nullptr);
  // Only green is enabled in the GL write mask, yet the clear still sets red and blue as well.
  glColorMaski(0, GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
  ClearTarget(caches, 0x4000500000, {1, 0, 1, 1});
  EXPECT_EQ(Pixels(target), std::vector<uint32_t>(256, kMagenta));
}

// Each format uploads a 2 x 2 texture whose rows lie 3 texels apart; the texel between them is
// filler the upload must skip.
TEST_F(ResourceCacheTest, EveryFormatUploadsRowsAtThePitch) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  struct Row {
    uint32_t df, nf;
    std::vector<uint8_t> texel;
    RGBA want;
  };
  // Concatenates the bytes of each value in host byte order, giving one texel's bytes.
  auto bytes = [](auto... values) {
    std::vector<uint8_t> out;
    for (auto value : {values...}) {
      auto* raw = reinterpret_cast<const uint8_t*>(&value);
      out.insert(out.end(), raw, raw + sizeof value);
    }
    return out;
  };
  const uint16_t kHalfOne = 0x3C00, kHalfHalf = 0x3800;
  const Row rows[] = {
      {1, 0, bytes(uint8_t{255}), {1, 0, 0, 1}},
      {2, 7, bytes(kHalfHalf), {0.5f, 0, 0, 1}},
      {2, 0, bytes(uint16_t{0xFFFF}), {1, 0, 0, 1}},
      {3, 0, bytes(uint8_t{0}, uint8_t{255}), {0, 1, 0, 1}},
      {4, 7, bytes(0.25f), {0.25f, 0, 0, 1}},
      {5, 7, bytes(kHalfOne, kHalfHalf), {1, 0.5f, 0, 1}},
      {5, 0, bytes(uint16_t{0}, uint16_t{0xFFFF}), {0, 1, 0, 1}},
      {8, 0, bytes(uint32_t{0xC00003FF}), {1, 0, 0, 1}},
      {10, 9, bytes(uint32_t{0xFF00FF00}), {0, 1, 0, 1}},
      {10, 0, bytes(uint32_t{0xFFFF0000}), {0, 0, 1, 1}},
      {11, 7, bytes(0.25f, 0.75f), {0.25f, 0.75f, 0, 1}},
      {12, 7, bytes(kHalfOne, uint16_t{0}, kHalfHalf, kHalfOne), {1, 0, 0.5f, 1}},
      {12, 0, bytes(uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0}, uint16_t{0}), {0, 1, 0, 0}},
      {13, 7, bytes(0.25f, 0.5f, 0.75f), {0.25f, 0.5f, 0.75f, 1}},
      {14, 7, bytes(0.75f, 0.5f, 0.25f, 0.5f), {0.75f, 0.5f, 0.25f, 0.5f}},
      {16, 0, bytes(uint16_t{0xF800}), {1, 0, 0, 1}},  // red in the high bits
      {17, 0, bytes(uint16_t{0x801F}), {0, 0, 1, 1}},  // blue in the low bits, alpha on top
  };
  for (const Row& row : rows) {
    size_t size = row.texel.size();
    // Six texels filled with 0x55: texels 0, 1, 3 and 4 get the test texel, while 2 and 5 stay
    // filler. With pitch 3, a row read at the width instead would pick up texel 2.
    TextureData data(size * 6, 0x55);
    for (size_t texel : {0, 1, 3, 4})
      std::memcpy(data.bytes + texel * size, row.texel.data(), size);
    TextureDescriptor d = Descriptor(data.bytes, 2, 2, row.df, row.nf, 3);
    uint32_t texture = TextureFor(caches, d);
    ASSERT_NE(texture, 0u) << row.df << "/" << row.nf;
    // The texture is read back as floats, compared within 1e-3 for every texel and channel.
    for (const RGBA& texel : ReadTexture(texture, 2, 2)) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(texel[c], row.want[c], 1e-3) << row.df << "/" << row.nf << " channel " << c;
      }
    }
  }
}

TEST_F(ResourceCacheTest, TexturesAreFoundAgainByDescriptorAndContent) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  TextureData data(4 * 4 * 4, 0x7F);
  TextureDescriptor linear = Descriptor(data.bytes, 4, 4, 10, 0, 4, 0);
  TextureDescriptor tiled = Descriptor(data.bytes, 4, 4, 10, 0, 4, 13);
  uint32_t first = TextureFor(caches, linear);
  ASSERT_NE(first, 0u);
  // The same bytes under another tiling are another texture.
  uint32_t other = TextureFor(caches, tiled);
  EXPECT_NE(other, first);
  EXPECT_EQ(caches.textures.size(), 2u);
  // Same words in the same frame: the frame map answers even though the data changed.
  data.bytes[0] = 1;
  // Inside one frame, the descriptor words alone find the first texture, so the changed byte is
  // not seen.
  EXPECT_EQ(TextureFor(caches, linear), first);
  BeginFrameTextures(caches);
  // After a new frame begins, the content key differs, so a third texture is uploaded.
  uint32_t changed = TextureFor(caches, linear);
  EXPECT_NE(changed, first);
  EXPECT_EQ(caches.textures.size(), 3u);
  data.bytes[0] = 0x7F;
  BeginFrameTextures(caches);
  // With the data restored, the content key matches again and the first texture is found.
  EXPECT_EQ(TextureFor(caches, linear), first);
}

TEST_F(ResourceCacheTest, UnmakeableTexturesAreNotCached) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  TextureData data(64 * 64 * 4);
  struct Case {
    const char* name;
    TextureDescriptor d;
  };
  // The over-32 MiB case is 4096 * 4096 texels of 16 bytes (four floats), that is 256 MiB.
  const Case cases[] = {
      {"data format 6", Descriptor(data.bytes, 4, 4, 6, 0, 4)},
      {"data format 0", Descriptor(data.bytes, 4, 4, 0, 0, 4)},
      {"address 0", Descriptor(nullptr, 4, 4, 10, 0, 4)},
      {"unreadable", Descriptor(reinterpret_cast<void*>(0x100), 4, 4, 10, 0, 4)},
      {"over 32 MiB", Descriptor(data.bytes, 4096, 4096, 14, 7, 4096)},
  };
  for (const Case& c : cases) {
    // Asked twice, each case fails both times, and the failure itself is never cached.
    for (int use = 0; use < 2; ++use) EXPECT_EQ(TextureFor(caches, c.d), 0u) << c.name;
  }
  EXPECT_TRUE(caches.textures.empty());
  EXPECT_TRUE(caches.frameTextures.empty());
}

TEST_F(ResourceCacheTest, SamplerParametersAsTheDescriptionAsks) {
  struct Case {
    std::array<uint32_t, 4> words;
    uint32_t level;
    GLint min, mag, wrapS, wrapT, wrapR;
    float anisotropy;
  };
  const Case cases[] = {
      {{0 | 1 << 3 | 3 << 6, 0, 1u << 20 | 1u << 22, 0},
       0,
       GL_LINEAR_MIPMAP_LINEAR,
       GL_LINEAR,
       GL_REPEAT,
       GL_MIRRORED_REPEAT,
       GL_MIRROR_CLAMP_TO_EDGE,
       1},
      {{6 | 2 << 3 | 7 << 6, 0, 1u << 22, 0},
       0,
       GL_LINEAR_MIPMAP_NEAREST,
       GL_NEAREST,
       GL_CLAMP_TO_BORDER,
       GL_CLAMP_TO_EDGE,
       GL_CLAMP_TO_EDGE,
       1},
      {{0, 0, 3u << 20, 0},
       0,
       GL_NEAREST_MIPMAP_NEAREST,
       GL_LINEAR,
       GL_REPEAT,
       GL_REPEAT,
       GL_REPEAT,
       1},
      {{0, 0, 0, 0}, 0, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT, GL_REPEAT, 1},
      {{0, 0, 1u << 20, 0},
       4,
       GL_LINEAR_MIPMAP_LINEAR,
       GL_LINEAR,
       GL_REPEAT,
       GL_REPEAT,
       GL_REPEAT,
       4},
  };
  for (const Case& c : cases) {
    uint32_t sampler = SamplerFor(caches, c.words, c.level);
    ASSERT_NE(sampler, 0u);
    // A second request with the same words and level returns the cached sampler.
    EXPECT_EQ(SamplerFor(caches, c.words, c.level), sampler);
    GLint value = 0;
    glGetSamplerParameteriv(sampler, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, c.min);
    glGetSamplerParameteriv(sampler, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, c.mag);
    glGetSamplerParameteriv(sampler, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, c.wrapS);
    glGetSamplerParameteriv(sampler, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, c.wrapT);
    glGetSamplerParameteriv(sampler, GL_TEXTURE_WRAP_R, &value);
    EXPECT_EQ(value, c.wrapR);
    float anisotropy = 0;
    glGetSamplerParameterfv(sampler, GL_TEXTURE_MAX_ANISOTROPY, &anisotropy);
    // The expected anisotropy is capped at what the GL driver allows.
    EXPECT_EQ(anisotropy, std::min(c.anisotropy, MaxGlAnisotropy()));
    RGBA border = {1, 1, 1, 1};
    glGetSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border.data());
    // The border colour is transparent black in every case.
    EXPECT_EQ(border, (RGBA{0, 0, 0, 0}));
  }
  // Each case made exactly one sampler.
  EXPECT_EQ(caches.samplers.size(), std::size(cases));
}

TEST_F(ResourceCacheTest, BlendStatesAsTheIndexedCallsTakeThem) {
  // Enabled, src alpha / inv src alpha, constant colour for alpha, write mask red and alpha.
  uint32_t control = 1u << 30 | 1u << 29 | 14u << 24 | 13u << 16 | 5u << 8 | 4u;
  // Write mask 0x9 sets bits 0 and 3, that is red and alpha.
  const GlBlendState& state = BlendStateFor(caches, 0x9, control);
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.srcRgb, uint32_t{GL_SRC_ALPHA});
  EXPECT_EQ(state.destRgb, uint32_t{GL_ONE_MINUS_SRC_ALPHA});
  EXPECT_EQ(state.srcAlpha, uint32_t{GL_CONSTANT_COLOR});
  EXPECT_EQ(state.destAlpha, uint32_t{GL_ONE_MINUS_CONSTANT_COLOR});
  EXPECT_EQ(state.writeMask, (std::array<bool, 4>{true, false, false, true}));
  EXPECT_EQ(BlendStateFor(caches, 0x9, 10u).srcRgb, uint32_t{GL_SRC_ALPHA_SATURATE});
  // A different control word is a separate cache entry: two states.
  EXPECT_EQ(caches.blendStates.size(), 2u);
}

TEST_F(ResourceCacheTest, ResetKeepsOnlyBlendAndSamplerStates) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  TextureData data(64, 1);
  ASSERT_NE(TextureFor(caches, Descriptor(data.bytes, 4, 4, 10, 0, 4)), 0u);
  ASSERT_NE(RenderTargetFor(caches, 0x4000600000, 16, 16), nullptr);
  ClearTarget(caches, 0x4000700000, {1, 1, 1, 1});
  BlendStateFor(caches, 0xF, 0);
  ASSERT_NE(SamplerFor(caches, {0, 0, 0, 0}, 0), 0u);
  ResetResourceCaches(caches);
  EXPECT_TRUE(caches.renderTargets.empty());
  EXPECT_TRUE(caches.pendingClears.empty());
  EXPECT_TRUE(caches.textures.empty());
  EXPECT_TRUE(caches.frameTextures.empty());
  EXPECT_EQ(caches.blendStates.size(), 1u);
  EXPECT_EQ(caches.samplers.size(), 1u);
  // Release also drops the blend and sampler states; TearDown then releases caches that are
  // already empty.
  ReleaseResourceCaches(caches);
  EXPECT_TRUE(caches.blendStates.empty());
  EXPECT_TRUE(caches.samplers.empty());
}

// Content keys need no GL: they read the descriptor and guest memory only.
TEST(TextureContentKey, SamplesEveryWordOfASmallTexture) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  TextureData data(64);
  TextureDescriptor d = Descriptor(data.bytes, 4, 4, 10, 0, 4);
  uint64_t key = TextureContentKey(d);
  for (size_t word = 0; word < 8; ++word) {
    // Flips one byte in each 8-byte word of the 64-byte texture; each flip must change the key,
    // and undoing it must restore it.
    data.bytes[word * 8 + 3] ^= 0x10;
    EXPECT_NE(TextureContentKey(d), key) << word;
    data.bytes[word * 8 + 3] ^= 0x10;
  }
  EXPECT_EQ(TextureContentKey(d), key);
}

TEST(TextureContentKey, SamplesSixtyFourWordsOfALargeTexture) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  // 4 MiB of data; 64 samples 65536 bytes apart cover it evenly.
  TextureData data(1024 * 1024 * 4);
  TextureDescriptor d = Descriptor(data.bytes, 1024, 1024, 10, 0, 1024);
  uint64_t key = TextureContentKey(d);
  for (size_t sample : {0, 1, 63}) {
    data.bytes[sample * 65536] = 1;
    EXPECT_NE(TextureContentKey(d), key) << sample;
    data.bytes[sample * 65536] = 0;
  }
  // Byte 8 lies just past the first sample, and 64 * 65536 - 8 lies past the last one, so neither
  // changes the key.
  data.bytes[8] = 1;  // between samples
  data.bytes[64 * 65536 - 8] = 1;
  EXPECT_EQ(TextureContentKey(d), key);
}

TEST(TextureContentKey, DescriptorFieldsEnterTheKey) {
  QUELMAR_SKIP_WITHOUT_GPU_MEMORY();
  TextureData data(64);
  uint64_t key = TextureContentKey(Descriptor(data.bytes, 4, 4, 10, 0, 4));
  // Tiling, number format and address each change the key, even though the bytes read are the
  // same.
  EXPECT_NE(TextureContentKey(Descriptor(data.bytes, 4, 4, 10, 0, 4, 13)), key);
  EXPECT_NE(TextureContentKey(Descriptor(data.bytes, 4, 4, 10, 9, 4)), key);
  EXPECT_NE(TextureContentKey(Descriptor(data.bytes + 256, 4, 4, 10, 0, 4)), key);
}

}  // namespace
}  // namespace ps4
