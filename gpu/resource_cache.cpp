// The GPU resource caches over the GL device.
#include "gpu/resource_cache.h"

#include <cstring>

#include "guest/memory.h"

namespace ps4 {
namespace {

// The 64-bit FNV prime. TextureContentKey multiplies by it to spread the address and each sampled
// word over all 64 bits.
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
// A descriptor whose span exceeds 32 MiB gets no texture.
constexpr uint64_t kMaxTextureBytes = 32ull << 20;
constexpr std::array<float, 4> kTransparentBlack = {0, 0, 0, 0};

// Bytes from the first texel to the end of the last row's last texel.
uint64_t TextureSpan(const TextureDescriptor& d, uint32_t bytesPerTexel) {
  // Example: 4 bytes per texel, width 100, pitch 128 and height 10 give 400 + 4 * 128 * 9 = 5,008
  // bytes.
  return uint64_t{bytesPerTexel} * d.width + uint64_t{bytesPerTexel} * d.pitch * (d.height - 1);
}

const void* ReadableGuestBytes(uint64_t address, uint64_t length) {
  const auto* bytes = reinterpret_cast<const void*>(address);
  return address != 0 && isGuestRangeReadable(bytes, length) ? bytes : nullptr;
}

// Every failure returns 0. This covers an unknown format, an empty size, a span over the limit and
// unreadable memory. TextureFor does not cache a 0, so the next lookup retries the upload.
uint32_t CreateTexture(const TextureDescriptor& d) {
  TextureFormat format = DecodeTextureFormat(d.dataFormat, d.numberFormat);
  if (format.bytesPerTexel == 0 || format.host == HostTextureFormat::kNone) return 0;
  if (d.width == 0 || d.height == 0) return 0;
  uint64_t span = TextureSpan(d, format.bytesPerTexel);
  if (span > kMaxTextureBytes) return 0;
  const void* pixels = ReadableGuestBytes(d.address, span);
  if (pixels == nullptr) return 0;
  // No detiling and no conversion: rows are read linearly, pitch texels apart.
  return CreateGlTexture(format.host, d.width, d.height, d.pitch, pixels);
}

void ReleaseTargets(GpuResourceCaches& caches) {
  for (auto& [address, entry] : caches.renderTargets) {
    DeleteGlRenderTarget(entry.target);
    DeleteGlTexture(entry.copyTexture);
  }
  caches.renderTargets.clear();
}

void ReleaseTextures(GpuResourceCaches& caches) {
  for (auto& [key, texture] : caches.textures) DeleteGlTexture(texture);
  caches.textures.clear();
  // frameTextures holds the same texture names as textures, so it is emptied with them.
  caches.frameTextures.clear();
}

}  // namespace

GpuResourceCaches& theResourceCaches() {
  // A function-local static, built on the first call. Its GL objects go only through
  // ResetResourceCaches or ReleaseResourceCaches.
  static GpuResourceCaches caches;
  return caches;
}

const GlRenderTarget* RenderTargetFor(GpuResourceCaches& caches, uint64_t address, uint32_t width,
                                      uint32_t height) {
  auto found = caches.renderTargets.find(address);
  // A target is reused only at exactly this size. Any other size falls through and replaces it.
  if (found != caches.renderTargets.end() && found->second.target.width == width &&
      found->second.target.height == height) {
    return &found->second.target;
  }
  // Counts creation attempts, including ones that fail just below.
  ++caches.renderTargetCreates;
  GlRenderTarget target = CreateGlRenderTarget(width, height);
  if (target.texture == 0) return nullptr;
  std::array<float, 4> initial = kTransparentBlack;
  // A colour recorded by ClearTarget before the target existed is used here once and then erased.
  if (auto pending = caches.pendingClears.find(address); pending != caches.pendingClears.end()) {
    initial = pending->second;
    caches.pendingClears.erase(pending);
  }
  ClearGlRenderTarget(target, initial);
  // operator[] makes an empty entry for a new address. For an address already holding another
  // size, the old target and its copy are deleted only here, after the new one exists, so a failed
  // creation leaves the old target in place.
  RenderTargetEntry& entry = caches.renderTargets[address];
  DeleteGlRenderTarget(entry.target);
  DeleteGlTexture(entry.copyTexture);
  // copyTexture goes back to 0 so FeedbackCopy makes its copy again at the new size.
  entry = {target, 0};
  return &entry.target;
}

bool ClearTarget(GpuResourceCaches& caches, uint64_t address, const std::array<float, 4>& color) {
  auto found = caches.renderTargets.find(address);
  // A target with framebuffer 0 counts as missing, so its colour is kept as pending.
  if (found != caches.renderTargets.end() && found->second.target.framebuffer != 0) {
    ClearGlRenderTarget(found->second.target, color);
    return true;
  }
  // A second clear before the target is made overwrites the first, so only the last colour is
  // applied.
  caches.pendingClears[address] = color;
  return false;
}

uint32_t FeedbackCopy(GpuResourceCaches& caches, uint64_t address) {
  auto found = caches.renderTargets.find(address);
  if (found == caches.renderTargets.end()) return 0;
  RenderTargetEntry& entry = found->second;
  // The copy is made lazily at the target's size and kept. RenderTargetFor zeroes it whenever the
  // target is replaced.
  if (entry.copyTexture == 0) {
    entry.copyTexture = CreateGlColorTexture(entry.target.width, entry.target.height);
    if (entry.copyTexture == 0) return 0;
  }
  // GL copies between images without unbinding them; the copy is refreshed on every use.
  CopyGlTexture(entry.target.texture, entry.copyTexture, entry.target.width, entry.target.height);
  return entry.copyTexture;
}

uint64_t TextureContentKey(const TextureDescriptor& d) {
  // Width ends up from bit 48, height from 32, pitch from 16, dataFormat from 8, and number format
  // with tiling index in the low byte. A field wider than its slot is XORed into its neighbour, so
  // this header alone may collide.
  uint64_t key = d.width;
  key = (key << 16) ^ d.height;
  key = (key << 16) ^ d.pitch;
  key = (key << 8) ^ d.dataFormat;
  key = (key << 8) ^ ((d.numberFormat << 4) ^ d.tilingIndex);
  key ^= d.address * kFnvPrime;
  uint32_t bytesPerTexel = DecodeTextureFormat(d.dataFormat, d.numberFormat).bytesPerTexel;
  uint64_t total = uint64_t{bytesPerTexel} * d.pitch * d.height;
  if (bytesPerTexel == 0 || total < 8) return key;
  const auto* bytes = static_cast<const uint8_t*>(ReadableGuestBytes(d.address, total));
  if (bytes == nullptr) return key;
  // Up to 512 bytes, every word is sampled. Above that, the step is a 64th of the total rounded
  // down to a multiple of 8. Example: 262,144 bytes give a step of 4,096 and 64 samples. 520 bytes
  // give a step of 8 and 65 samples.
  uint64_t step = total <= 512 ? 8 : (total / 64) & ~uint64_t{7};
  if (step == 0) step = 8;
  for (uint64_t offset = 0; offset + 8 <= total; offset += step) {
    uint64_t word;
    std::memcpy(&word, bytes + offset, sizeof word);
    key = (key ^ word) * kFnvPrime;
  }
  return key;
}

uint32_t TextureFor(GpuResourceCaches& caches, const TextureDescriptor& d) {
  if (d.address == 0) return 0;
  // The title samples what it rendered earlier.
  if (auto target = caches.renderTargets.find(d.address); target != caches.renderTargets.end()) {
    return target->second.target.texture;
  }
  // Within one frame, identical T# words return the earlier result without rereading guest memory.
  // BeginFrameTextures forgets these so changed data is noticed.
  if (auto seen = caches.frameTextures.find(d.words); seen != caches.frameTextures.end()) {
    return seen->second;
  }
  uint64_t key = TextureContentKey(d);
  uint32_t texture = 0;
  if (auto cached = caches.textures.find(key); cached != caches.textures.end()) {
    texture = cached->second;
  } else {
    texture = CreateTexture(d);
  }
  // A content-key hit is also recorded under the words, so the rest of the frame skips hashing.
  if (texture != 0) {
    caches.textures[key] = texture;
    caches.frameTextures[d.words] = texture;
  }
  return texture;
}

void BeginFrameTextures(GpuResourceCaches& caches) {
  caches.frameTextures.clear();
}

const GlBlendState& BlendStateFor(GpuResourceCaches& caches, uint32_t writeMask, uint32_t control) {
  // writeMask fills the high 32 bits and control the low 32, so each pair has its own key.
  uint64_t key = uint64_t{writeMask} << 32 | control;
  auto found = caches.blendStates.find(key);
  if (found == caches.blendStates.end()) {
    // GL keeps blend state as plain values, so building one cannot fail.
    found =
        caches.blendStates.emplace(key, MakeGlBlendState(DecodeBlend(control, writeMask))).first;
  }
  // The reference survives map growth because unordered_map nodes do not move. It stays valid
  // until ReleaseResourceCaches clears the map.
  return found->second;
}

uint32_t SamplerFor(GpuResourceCaches& caches, const std::array<uint32_t, 4>& words,
                    uint32_t anisotropyLevel) {
  uint64_t key = SamplerKey(words, anisotropyLevel);
  if (auto found = caches.samplers.find(key); found != caches.samplers.end()) return found->second;
  uint32_t sampler = CreateGlSampler(DecodeSampler(words, anisotropyLevel));
  if (sampler != 0) caches.samplers[key] = sampler;
  return sampler;
}

void ResetResourceCaches(GpuResourceCaches& caches) {
  ReleaseTargets(caches);
  // Pending colours go with the targets, so none recorded before a reset reaches a target made
  // after it.
  caches.pendingClears.clear();
  ReleaseTextures(caches);
}

void ReleaseResourceCaches(GpuResourceCaches& caches) {
  ResetResourceCaches(caches);
  // Blend states are plain values and are just dropped. Samplers are GL objects and are deleted
  // one by one.
  caches.blendStates.clear();
  for (auto& [key, sampler] : caches.samplers) DeleteGlSampler(sampler);
  caches.samplers.clear();
}

}  // namespace ps4
