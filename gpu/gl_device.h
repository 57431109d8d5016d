// The GPU subsystem's one seam to OpenGL 4.5 core: the objects the caches and the renderer make,
// as plain records of GL names. Everything here needs a current GL context on the calling thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gpu/draw_decode.h"

struct SDL_Window;

namespace ps4 {

// The window's OpenGL 4.5 core context, made current; null on failure. Robust contexts report a
// lost device through the reset status instead of undefined behaviour.
struct GlContextRequest {
  bool debug = false;
  bool robust = true;
};
void* CreateGlContext(SDL_Window* window, const GlContextRequest& request);
void DeleteGlContext(void*& context);
bool GlContextHasDebugOutput();

// Every primitive drawn whole: no face culling, scissor, depth or stencil test.
void DisableCullingAndTests();

// The first error waiting in the GL error queue (0 when none); the queue is drained.
uint32_t TakeGlError();

// A marker behind every command issued so far; null on failure.
void* InsertGlFence();
// Blocks until the commands before the marker have run, at most timeoutNanos, then deletes it.
void AwaitGlFence(void*& fence, uint64_t timeoutNanos);
void DeleteGlFence(void*& fence);

// A program from one source holding both stages, each compiled with its stage macro defined;
// 0 on failure, with the compiler's or linker's log in *log.
uint32_t BuildGlProgram(const char* source, std::string* log);
void DeleteGlProgram(uint32_t& program);
// A dynamic buffer of bytes bytes, contents undefined; 0 on failure.
uint32_t CreateGlStreamBuffer(uint64_t bytes);
void DeleteGlBuffer(uint32_t& buffer);
// Replaces the whole buffer's contents: the driver may hand out fresh storage instead of waiting
// for draws still reading the old. False when the buffer could not be mapped.
bool WriteGlStreamBuffer(uint32_t buffer, const void* data, uint64_t bytes);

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
