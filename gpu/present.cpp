// The present: the master picture into the window's back buffer, the overlay, the swap.
#include "gpu/present.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "config/settings.h"
#include "gpu/display.h"
#include "gpu/pacing.h"
#include "gpu/render_profile.h"
#include "gpu/renderer.h"
#include "gpu/screenshot.h"
#include "gpu/window.h"
#include "guest/lifecycle.h"
#include "guest/threads.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint32_t kIntegerStepWidth = 480, kIntegerStepHeight = 270;
constexpr int32_t kIntegerScale = 1;
constexpr int32_t kFilterSharpBilinear = 1, kFilterBilinear = 2, kFilterAnisotropic = 3;

bool SetSwapIntervalOnContext(int32_t interval) {
  return SDL_GL_SetSwapInterval(interval) == 0;
}

// The default framebuffer counts rows from the bottom: the window's top row is the last.
void SetBackBufferViewport(const PictureRect& picture, uint32_t backBufferHeight) {
  float bottom = static_cast<float>(backBufferHeight - picture.top - picture.height);
  glViewportIndexedf(0, static_cast<float>(picture.left), bottom, static_cast<float>(picture.width),
                     static_cast<float>(picture.height));
  glDepthRangeIndexed(0, 0, 1);
}

void SetBackBufferPassState() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  DisableCullingAndTests();
  glDisablei(GL_BLEND, 0);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void ClearBackBuffer() {
  // The classic clear of the bound framebuffer: Mesa's buffer clears (named or not) of draw
  // buffer 0 leave the window's back buffer untouched, so the bars kept whatever was drawn there.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void WritePresentParams(const RenderDevice& device, const Settings& settings) {
  auto width = static_cast<float>(device.master.width);
  auto height = static_cast<float>(device.master.height);
  PresentParams params{{width, height},
                       {1.0f / width, 1.0f / height},
                       settings.textureFilter,
                       settings.postScanlines ? 1 : 0,
                       {0, 0}};
  WriteGlStreamBuffer(device.presentBuffer, &params, sizeof params);
}

uint32_t AnisotropicSampler(RenderDevice& device, int32_t anisotropy) {
  auto level = static_cast<uint32_t>(std::clamp(anisotropy, 1, 16));
  if (device.anisotropicSampler == 0 || device.anisotropicLevel != level) {
    DeleteGlSampler(device.anisotropicSampler);
    SamplerFilter filter = level > 1 ? SamplerFilter::kAnisotropic : SamplerFilter::kLinear;
    device.anisotropicSampler = CreateGlSampler(
        {filter, SamplerAddress::kClamp, SamplerAddress::kClamp, SamplerAddress::kClamp, level});
    device.anisotropicLevel = level;
  }
  return device.anisotropicSampler != 0 ? device.anisotropicSampler : device.presentPointSampler;
}

uint32_t PresentSampler(RenderDevice& device, const Settings& settings) {
  switch (settings.textureFilter) {
    case kFilterSharpBilinear:
    case kFilterBilinear:
      return device.presentLinearSampler;
    case kFilterAnisotropic:
      return AnisotropicSampler(device, settings.anisotropy);
    default:
      return device.presentPointSampler;
  }
}

}  // namespace

void DrawPicture(RenderDevice& device, const Settings& settings) {
  WritePresentParams(device, settings);
  glUseProgram(device.presentProgram);
  glBindVertexArray(device.emptyVertexArray);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, device.presentBuffer);
  glBindTextureUnit(0, device.master.texture);
  glBindSampler(0, PresentSampler(device, settings));
  const RendererHooks& hooks = rendererHooks();
  bool hidden = hooks.pictureHidden != nullptr && hooks.pictureHidden();
  if (!hidden) glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindTextureUnit(0, 0);
}

namespace {

// A robust context reports a lost device here; the swap itself returns nothing.
bool SwapBuffers(SDL_Window* window) {
  SDL_GL_SwapWindow(window);
  GLenum status = glGetGraphicsResetStatus();
  if (status == GL_NO_ERROR) return true;
  logMessage("ERROR", "[gl] Present failed: 0x%08lx", static_cast<unsigned long>(status));
  requestQuit();
  return false;
}

// A swap chain holds no more frames than its buffers: once the swap returns, at most buffers - 1
// presents are still being drawn. The bound matters where swaps do not block (a software
// rasteriser with an off-screen surface): there every queued frame keeps its binned commands,
// and an unpaced title would queue frames, and memory, as fast as it submits them.
void LimitQueuedPresents(RenderDevice& device, int32_t buffers) {
  constexpr uint64_t kFenceTimeoutNanos = 1'000'000'000;
  auto limit = static_cast<size_t>(std::max(buffers, 1));
  device.queuedPresents.push_back(InsertGlFence());
  while (device.queuedPresents.size() >= limit) {
    AwaitGlFence(device.queuedPresents.front(), kFenceTimeoutNanos);
    device.queuedPresents.erase(device.queuedPresents.begin());
  }
}

}  // namespace

PictureRect PictureRectangle(uint32_t backBufferWidth, uint32_t backBufferHeight,
                             int32_t aspectMode) {
  uint32_t w = backBufferWidth, h = backBufferHeight;
  uint32_t width = 0, height = 0;
  if (aspectMode == kIntegerScale && w >= kIntegerStepWidth && h >= kIntegerStepHeight) {
    uint32_t k = std::max(1u, std::min(h / kIntegerStepHeight, w / kIntegerStepWidth));
    width = kIntegerStepWidth * k;
    height = kIntegerStepHeight * k;
  } else if (uint64_t{w} * 9 > uint64_t{h} * 16) {
    height = h;
    width = static_cast<uint32_t>(std::floor(h * 1.7777778 + 0.5));
  } else {
    width = w;
    height = static_cast<uint32_t>(std::floor(w * 0.5625 + 0.5));
  }
  width = std::min(width, w);
  height = std::min(height, h);
  return {(w - width) / 2, (h - height) / 2, width, height};
}

bool Present(SDL_Window* window, uint64_t frameId, bool newFrame) {
  Settings& settings = LiveSettings();
  ApplyPendingDisplayMode(window, settings);
  RenderDevice& device = renderDevice();
  if (!RenderDeviceReady(device)) return false;
  PresentLimiter& limiter = presentLimiter();
  uint64_t now = RuntimeMonotonicMicros();
  if (!PresentAllowed(limiter, now, settings.presentationFpsLimit, newFrame)) return false;
  SetPresenting(true);
  SetBackBufferPassState();
  ClearBackBuffer();
  const BackBuffer& back = backBuffer();
  SetBackBufferViewport(PictureRectangle(back.width, back.height, settings.aspectMode),
                        back.height);
  DrawPicture(device, settings);
  const RendererHooks& hooks = rendererHooks();
  if (hooks.overlayDraw != nullptr) hooks.overlayDraw(window, back.width, back.height, newFrame);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (newFrame) CheckScreenshot(frameId, back.width, back.height);
  WriteRequestedShots(back.width, back.height);
  double interval = PresentIntervalMillis(limiter, RuntimeMonotonicMicros());
  UpdateSwapInterval(limiter, SwapIntervalFor(settings.vsync, interval), SetSwapIntervalOnContext);
  bool presented = SwapBuffers(window);
  LimitQueuedPresents(device, back.buffers);
  AdvancePresentDeadline(limiter, now, settings.presentationFpsLimit);
  if (RenderProfileOn()) CountProfiledPresent(now, settings.presentationFpsLimit);
  SetPresenting(false);
  return presented;
}

bool PresentLastPicture(SDL_Window* window) {
  if (window == nullptr) return false;
  PumpEventsForPresent();
  if (!RenderDeviceReady(renderDevice()) || !EnsureRenderDevice(window)) return false;
  return Present(window, 0, false);
}

}  // namespace ps4
