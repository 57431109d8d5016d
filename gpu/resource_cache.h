// Host GPU objects made from what the guest shows: textures keyed by their descriptor and a
// sample of their data, render targets standing in for the title's colour buffers, clears that
// arrive before their target exists, copies for draws that sample their own target, and the blend
// and sampler states of register values. The caches own every object and release them on the
// guest reset or at shutdown. GL context thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "gpu/draw_decode.h"
#include "gpu/gl_device.h"

namespace ps4 {

struct RenderTargetEntry {
  GlRenderTarget target;
  uint32_t copyTexture = 0;  // made on the first feedback draw
};

struct GpuResourceCaches {
  std::unordered_map<uint64_t, RenderTargetEntry> renderTargets;  // by colour buffer address
  std::unordered_map<uint64_t, std::array<float, 4>> pendingClears;
  std::unordered_map<uint64_t, uint32_t> textures;  // content key -> texture; never evicted
  std::map<std::array<uint32_t, 8>, uint32_t> frameTextures;  // T# words -> texture, one frame
  std::unordered_map<uint64_t, GlBlendState> blendStates;
  std::unordered_map<uint64_t, uint32_t> samplers;  // sampler key -> sampler
  uint32_t renderTargetCreates = 0;                 // frame statistic; the renderer zeroes it
};

// The runtime's caches, created on first use.
GpuResourceCaches& theResourceCaches();

// The target for a colour buffer at this size, made (and cleared to its pending colour or
// transparent black) when missing or sized otherwise; null when it cannot be made.
const GlRenderTarget* RenderTargetFor(GpuResourceCaches& caches, uint64_t address, uint32_t width,
                                      uint32_t height);
// Clears the target at address; without one, remembers the colour for when it is made (false).
bool ClearTarget(GpuResourceCaches& caches, uint64_t address, const std::array<float, 4>& color);
// A fresh copy of the target at address for a draw that samples what it renders into; 0 when
// there is no target or no copy could be made.
uint32_t FeedbackCopy(GpuResourceCaches& caches, uint64_t address);

// The texture a descriptor names: a render target at its address, else an upload of guest
// memory found by content key; 0 when none can be made.
uint32_t TextureFor(GpuResourceCaches& caches, const TextureDescriptor& descriptor);
// The descriptor's fields mixed with at most about 64 eight-byte samples of its data.
uint64_t TextureContentKey(const TextureDescriptor& descriptor);
// Starts a frame: descriptors are looked up by content again.
void BeginFrameTextures(GpuResourceCaches& caches);

const GlBlendState& BlendStateFor(GpuResourceCaches& caches, uint32_t writeMask, uint32_t control);
// 0 when the sampler cannot be made (the renderer then uses its default).
uint32_t SamplerFor(GpuResourceCaches& caches, const std::array<uint32_t, 4>& words,
                    uint32_t anisotropyLevel);

// Guest reset: targets, pending clears and textures go; blend and sampler states stay.
void ResetResourceCaches(GpuResourceCaches& caches);
// Shutdown: everything goes.
void ReleaseResourceCaches(GpuResourceCaches& caches);

}  // namespace ps4
