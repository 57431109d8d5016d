// The GPU subsystem's one seam to OpenGL 4.5 core: the objects the caches and the renderer make,
// as plain records of GL names. Everything here needs a current GL context on the calling thread.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/draw_decode.h"

namespace ps4 {

// How a host format is stored and uploaded (GL enums).
struct GlPixelLayout {
  uint32_t internalFormat = 0;
  uint32_t format = 0;
  uint32_t type = 0;
};
// False for kNone.
bool GlLayoutFor(HostTextureFormat host, GlPixelLayout* layout);

// A single-level texture filled from rows rowTexels apart (rowTexels >= width); 0 on failure.
uint32_t CreateGlTexture(HostTextureFormat host, uint32_t width, uint32_t height,
                         uint32_t rowTexels, const void* pixels);
// An empty single-level RGBA8 texture; 0 on failure.
uint32_t CreateGlColorTexture(uint32_t width, uint32_t height);
void DeleteGlTexture(uint32_t& texture);

// An RGBA8 texture with a framebuffer drawing into it.
struct GlRenderTarget {
  uint32_t texture = 0;
  uint32_t framebuffer = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
// Both objects, or none (texture 0) on failure.
GlRenderTarget CreateGlRenderTarget(uint32_t width, uint32_t height);
void DeleteGlRenderTarget(GlRenderTarget& target);
// Clears every channel: a GL clear obeys the colour write mask, the title's clears do not.
void ClearGlRenderTarget(const GlRenderTarget& target, const std::array<float, 4>& color);
// The whole of source into destination, both width x height.
void CopyGlTexture(uint32_t source, uint32_t destination, uint32_t width, uint32_t height);

// 0 on failure.
uint32_t CreateGlSampler(const SamplerDescription& description);
void DeleteGlSampler(uint32_t& sampler);
// The implementation's largest anisotropy, 1 without the extension.
float MaxGlAnisotropy();

// Blend state as the indexed GL calls take it (enums); GL has no blend state object.
struct GlBlendState {
  bool enabled = false;
  uint32_t srcRgb = 0, destRgb = 0, srcAlpha = 0, destAlpha = 0;
  uint32_t equationRgb = 0, equationAlpha = 0;
  std::array<bool, 4> writeMask{true, true, true, true};
};
GlBlendState MakeGlBlendState(const BlendDescription& description);
void ApplyGlBlendState(const GlBlendState& state, const std::array<float, 4>& constant);

}  // namespace ps4
