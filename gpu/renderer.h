// The OpenGL renderer: draws each guest frame into the master texture and presents it in the
// window. Other subsystems hook into the frame and the present through the seams below.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gpu/draw_decode.h"
#include "gpu/gl_device.h"

struct SDL_Window;

namespace ps4 {

struct GpuResourceCaches;
struct Settings;

// After the picture, before the swap: draws the overlay onto the bound default framebuffer.
using OverlayDrawHook = void (*)(SDL_Window* window, uint32_t backBufferWidth,
                                 uint32_t backBufferHeight, bool newFrame);
void SetOverlayDrawHook(OverlayDrawHook hook);
void SetPictureHiddenHook(bool (*hook)());   // overlay hides the game picture (default false)
void SetSimulatedFrameHook(void (*hook)());  // once per rendered guest frame (the HUD counts it)
void SetUiReleaseHook(void (*hook)());       // UI renderer release at teardown/shutdown
// Just before a present pumps the window's events (scripted overlay input lands there, so the
// same present sees it).
void SetPresentEventsHook(void (*hook)());
// The window's events of a coming present, after that hook.
void PumpEventsForPresent();

struct RendererHooks {
  OverlayDrawHook overlayDraw = nullptr;
  bool (*pictureHidden)() = nullptr;
  void (*simulatedFrame)() = nullptr;
  void (*uiRelease)() = nullptr;
  void (*presentEvents)() = nullptr;
};
const RendererHooks& rendererHooks();

// Everything a batch is drawn with; consecutive draws with equal state share one draw call.
struct BatchState {
  uint32_t framebuffer = 0;
  uint32_t texture = 0;
  uint32_t sampler = 0;
  const GlBlendState* blend = nullptr;
  std::array<float, 4> blendConstant{};
  Viewport viewport{};
  bool operator==(const BatchState&) const;
};

struct FrameBatch {
  DrawBatch geometry;
  bool nonEmpty = false;
  BatchState state;
};
// What one rendered frame cost; the render profile writes it.
struct FrameStatistics {
  uint64_t vertices = 0;
  uint64_t batches = 0;
  double geometryMs = 0;
  double uploadMs = 0;
  uint32_t missingTextures = 0;
  uint32_t feedbackCopies = 0;
  uint32_t mainTargetReads = 0;
};

// The GL objects of the renderer, made with the context on the first frame and kept until
// shutdown. The present and the overlay read them.
struct RenderDevice {
  SDL_Window* window = nullptr;
  void* context = nullptr;
  bool attempted = false;  // a failed creation is not retried
  bool tearing = false;    // the context accepts swap interval 0
  bool debugOutput = false;
  std::vector<std::string> debugMessages;  // kept for the frame's end
  GlRenderTarget master;
  uint32_t fallbackTexture = 0;
  uint32_t defaultSampler = 0;
  uint32_t presentPointSampler = 0;
  uint32_t presentLinearSampler = 0;
  uint32_t anisotropicSampler = 0;
  uint32_t anisotropicLevel = 0;
  uint32_t transformBuffer = 0;
  uint32_t presentBuffer = 0;
  uint32_t gameProgram = 0;
  uint32_t presentProgram = 0;
  uint32_t gameVertexArray = 0;
  uint32_t emptyVertexArray = 0;
  uint32_t vertexBuffer = 0, vertexCapacity = 0;  // capacities in vertices and indices
  uint32_t indexBuffer = 0, indexCapacity = 0;
  uint64_t presentCounter = 0;  // numbers new-frame presents from 1
  uint64_t renderedFrames = 0;  // numbers rendered frames for the profile
  FrameStatistics statistics;
  FrameBatch batch;  // kept, empty, between frames so that its arrays keep their capacity
  // Fences behind the swaps not yet known to be done, oldest first.
  std::vector<void*> queuedPresents;
};
RenderDevice& renderDevice();
bool RenderDeviceReady(const RenderDevice& device);

// False when the draw can join the batch as it stands.
bool StartsNewBatch(const FrameBatch& batch, const BatchState& state);
// Room for needed elements: the current capacity when it suffices, else max(minimum, 1.5 x needed).
uint32_t GrownCapacity(uint32_t capacity, uint32_t needed, uint32_t minimum);

// The device's objects in the order it keeps them, on the current context; false, logged, when
// one cannot be made (the fallback texture may be missing).
bool CreateDeviceObjects(RenderDevice& device);
void ReleaseDeviceObjects(RenderDevice& device);

// Makes the context and every object on the first call for the window (never retried after a
// failure), then follows the window's drawable size. False without a usable device.
bool EnsureRenderDevice(SDL_Window* window);
// The master texture at this size (each side clamped to the picture's limits).
bool EnsureMasterTarget(RenderDevice& device, uint32_t width, uint32_t height);
// The draws and fills into the master texture, batched; the frame statistics start from zero.
void DrawFrame(RenderDevice& device, GpuResourceCaches& caches, std::span<const CapturedDraw> draws,
               const Settings& settings);
// At the end of a submit: draws the captured frame into the master texture and presents it.
void RenderFrame(SDL_Window* window, std::span<const CapturedDraw> draws);
// Guest reset: caches that hold title data and the counters go; the device stays.
void ResetRenderer();
// Shutdown: every GL object and the context go, before the window.
void ReleaseRenderer();

}  // namespace ps4
