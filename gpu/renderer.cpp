// The renderer: the GL device, the master picture and the walk over a frame's captured draws.
#include "gpu/renderer.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "config/settings.h"
#include "gpu/display.h"
#include "gpu/pacing.h"
#include "gpu/present.h"
#include "gpu/render_profile.h"
#include "gpu/resource_cache.h"
#include "gpu/window.h"
#include "runtime/log.h"

namespace ps4 {

// The programs' sources, embedded from gpu/shaders/ at build time.
extern const char kQuelmarGlsl[];
extern const char kPresentGlsl[];

namespace {

// Clamp bounds for each side of the master target in EnsureMasterTarget.
constexpr uint32_t kMinMasterWidth = 320, kMaxMasterWidth = 7680;
constexpr uint32_t kMinMasterHeight = 180, kMaxMasterHeight = 4320;
// Floors passed to GrownCapacity for the vertex and index stream buffers.
constexpr uint32_t kMinVertexCapacity = 256, kMinIndexCapacity = 384;
constexpr uint32_t kTransformBytes = 64;
// The master target is cleared to this at the start of every frame.
constexpr std::array<float, 4> kOpaqueBlack = {0, 0, 0, 1};
// Blending off, every channel written.
constexpr GlBlendState kDefaultBlend = {
    false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_FUNC_ADD, {true, true, true, true}};

// Process-wide. Hooks stay null until set, and every caller checks for null. ReleaseRenderer
// resets the device to its defaults.
RendererHooks g_hooks;
RenderDevice g_device;

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void GLAPIENTRY KeepDebugMessage(GLenum, GLenum, GLuint id, GLenum severity, GLsizei,
                                 const GLchar* message, const void*) {
  // Only high and medium severity are kept. With synchronous output enabled, the callback runs on
  // the thread that made the GL call, and LogDebugMessages prints the list after the frame's
  // present.
  if (severity != GL_DEBUG_SEVERITY_HIGH && severity != GL_DEBUG_SEVERITY_MEDIUM) return;
  std::string line = "id=";
  line += std::to_string(id);
  line += ": ";
  line += message;
  g_device.debugMessages.push_back(line);
}

// The debug context when QUELMAR_D3D_DEBUG exists, then a plain robust one, then the simplest.
void* CreateContext(SDL_Window* window) {
  bool debug = getenv("QUELMAR_D3D_DEBUG") != nullptr;
  void* context = nullptr;
  if (debug) {
    context = CreateGlContext(window, {true, true});
    if (context == nullptr) {
      logMessage("WARN", "[gl-debug] debug device unavailable (0x%08lx), retrying normal device",
                 0ul);
    }
  }
  if (context == nullptr) context = CreateGlContext(window, {false, true});
  if (context == nullptr) context = CreateGlContext(window, {false, false});
  return context;
}

void EnableDebugOutput(RenderDevice& device) {
  // Without a context that reports debug output, debugOutput stays false and no callback is
  // installed.
  if (!GlContextHasDebugOutput()) return;
  device.debugOutput = true;
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(KeepDebugMessage, nullptr);
  logMessage("INFO", "[gl-debug] validation enabled");
}

// A 2x2 all-white texture. Draws with no texture address, or whose texture the cache cannot
// provide, sample it instead.
uint32_t CreateFallbackTexture() {
  const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  return CreateGlTexture(HostTextureFormat::kRGBA8, 2, 2, 2, white);
}

uint32_t CreatePresentSampler(SamplerFilter filter) {
  return CreateGlSampler(
      {filter, SamplerAddress::kClamp, SamplerAddress::kClamp, SamplerAddress::kClamp, 1});
}

// The game program reads 40-byte vertices: position and colour as four floats, uv as two.
uint32_t CreateGameVertexArray() {
  GLuint vertexArray = 0;
  glCreateVertexArrays(1, &vertexArray);
  const GLuint offsets[] = {offsetof(DrawVertex, position), offsetof(DrawVertex, color),
                            offsetof(DrawVertex, uv)};
  const GLint sizes[] = {4, 4, 2};
  // All three attributes read from binding 0. The buffer and its stride are attached later, per
  // batch, in DrawBatchGeometry.
  for (GLuint attribute = 0; attribute < 3; ++attribute) {
    glEnableVertexArrayAttrib(vertexArray, attribute);
    glVertexArrayAttribFormat(vertexArray, attribute, sizes[attribute], GL_FLOAT, GL_FALSE,
                              offsets[attribute]);
    glVertexArrayAttribBinding(vertexArray, attribute, 0);
  }
  return vertexArray;
}

// Has no attributes or buffers. CreateDeviceObjects rejects it when creation returns 0, just as it
// does for the game array.
uint32_t CreateEmptyVertexArray() {
  GLuint vertexArray = 0;
  glCreateVertexArrays(1, &vertexArray);
  return vertexArray;
}

// Always returns false, so creation steps can write `return CreationFailed();`.
bool CreationFailed() {
  logMessage("ERROR", "[gl] device creation failed 0x%08lx",
             static_cast<unsigned long>(TakeGlError()));
  return false;
}

// A program that does not build fails creation with the compiler's words on the next line.
bool BuildProgram(const char* source, uint32_t* program) {
  std::string log;
  *program = BuildGlProgram(source, &log);
  if (*program != 0) return true;
  CreationFailed();
  logMessage("ERROR", "%s", log.c_str());
  return false;
}

// The default framebuffer follows the window; the back buffer's record keeps each side >= 16.
bool FollowDrawableSize(SDL_Window* window) {
  uint32_t width = 0, height = 0;
  SdlDisplayHost().drawableSize(window, &width, &height);
  // The back buffer's record follows the window's drawable size on every call, with the
  // swap-buffers setting passed along.
  return ResizeBackBuffer(width, height, LiveSettings().swapBuffers);
}

bool CreateDevice(RenderDevice& device, SDL_Window* window) {
  device.context = CreateContext(window);
  if (device.context == nullptr) {
    logMessage("ERROR", "[gl] device creation failed 0x%08lx", 0ul);
    // `attempted` is already true at this point, so EnsureRenderDevice never tries again.
    return false;
  }
  device.window = window;
  EnableDebugOutput(device);
  // SDL returns 0 when the interval is accepted. The limiter then gets 0 when the context can
  // tear, else -1.
  device.tearing = SDL_GL_SetSwapInterval(0) == 0;
  presentLimiter().swapInterval = device.tearing ? 0 : -1;
  logMessage("INFO", "[gl] feature level 0x450 (tearing=%d)", device.tearing ? 1 : 0);
  if (CreateDeviceObjects(device)) return true;
  // Objects made before the failing one are released together with the context. `attempted` stays
  // set, so there is no retry.
  ReleaseDeviceObjects(device);
  DeleteGlContext(device.context);
  device.window = nullptr;
  return false;
}

// Passes into textures keep row 0 on top, as the title's coordinates have it; depth outside
// 0..1 is clipped. Set on every pass because the overlay shares the context.
void SetTexturePassState(const RenderDevice& device) {
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  DisableCullingAndTests();
  glUseProgram(device.gameProgram);
  glBindVertexArray(device.gameVertexArray);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, device.transformBuffer);
}

void SetViewport(const Viewport& viewport) {
  glViewportIndexedf(0, viewport.left, viewport.top, viewport.width, viewport.height);
  glDepthRangeIndexed(0, viewport.minDepth, viewport.maxDepth);
}

bool EnsureBufferCapacity(uint32_t& buffer, uint32_t& capacity, uint32_t needed, uint32_t minimum,
                          uint32_t elementBytes) {
  // The buffer is reused only when it exists and no growth is needed. For example, capacity 256
  // with 300 vertices needed gives 450, and a new 450 × sizeof(DrawVertex) byte buffer replaces
  // the old one. Old contents are discarded, which is harmless because each batch is written
  // whole. On failure the capacity drops to 0, so the next batch tries again.
  uint32_t wanted = GrownCapacity(capacity, needed, minimum);
  if (buffer != 0 && wanted == capacity) return true;
  DeleteGlBuffer(buffer);
  buffer = CreateGlStreamBuffer(uint64_t{wanted} * elementBytes);
  capacity = buffer != 0 ? wanted : 0;
  return buffer != 0;
}

void DrawBatchGeometry(RenderDevice& device, const DrawBatch& geometry) {
  if (geometry.vertices.empty() || geometry.indices.empty()) return;
  auto vertexCount = static_cast<uint32_t>(geometry.vertices.size());
  auto indexCount = static_cast<uint32_t>(geometry.indices.size());
  // These counts are taken before the upload, so a batch whose allocation or write fails is still
  // counted but not drawn.
  device.statistics.vertices += vertexCount;
  ++device.statistics.batches;
  if (!EnsureBufferCapacity(device.vertexBuffer, device.vertexCapacity, vertexCount,
                            kMinVertexCapacity, sizeof(DrawVertex)) ||
      !EnsureBufferCapacity(device.indexBuffer, device.indexCapacity, indexCount, kMinIndexCapacity,
                            sizeof(uint32_t)) ||
      !WriteGlStreamBuffer(device.vertexBuffer, geometry.vertices.data(),
                           uint64_t{vertexCount} * sizeof(DrawVertex)) ||
      !WriteGlStreamBuffer(device.indexBuffer, geometry.indices.data(),
                           uint64_t{indexCount} * sizeof(uint32_t))) {
    return;
  }
  // Attached on every batch because EnsureBufferCapacity may have replaced either buffer name.
  glVertexArrayVertexBuffer(device.gameVertexArray, 0, device.vertexBuffer, 0, sizeof(DrawVertex));
  glVertexArrayElementBuffer(device.gameVertexArray, device.indexBuffer);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT, nullptr);
}

// The state of one DrawFrame pass. `batch` is the device's own FrameBatch. `mainTarget` is the
// guest address that stands for the master picture.
struct FrameWalk {
  RenderDevice& device;
  GpuResourceCaches& caches;
  FrameBatch& batch;
  uint64_t mainTarget = 0;
  uint32_t anisotropyLevel = 0;
  bool profiling = false;
  // Consecutive draws mostly repeat the sampler words: the last lookup is kept.
  std::array<uint32_t, 4> lastSamplerWords{};
  uint32_t lastSampler = 0;
};

uint32_t DrawSampler(FrameWalk& walk, const CapturedDraw& draw) {
  std::array<uint32_t, 4> words = DrawSamplerWords(draw);
  // Looks up again only when nothing is cached or the words changed. A failed lookup caches the
  // default point sampler under those words, so repeats of the same words skip the lookup.
  if (walk.lastSampler == 0 || words != walk.lastSamplerWords) {
    walk.lastSampler = SamplerFor(walk.caches, words, walk.anisotropyLevel);
    if (walk.lastSampler == 0) walk.lastSampler = walk.device.defaultSampler;
    walk.lastSamplerWords = words;
  }
  return walk.lastSampler;
}

void Flush(FrameWalk& walk) {
  FrameBatch& batch = walk.batch;
  // Draws the pending geometry with the state recorded when the batch began, not the current GL
  // state. Profiling time spent here goes into uploadMs.
  if (batch.nonEmpty && !batch.geometry.indices.empty()) {
    Clock::time_point start = Clock::now();
    const BatchState& state = batch.state;
    glBindTextureUnit(0, 0);
    SetTexturePassState(walk.device);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, state.framebuffer);
    SetViewport(state.viewport);
    ApplyGlBlendState(*state.blend, state.blendConstant);
    glBindTextureUnit(0, state.texture);
    glBindSampler(0, state.sampler);
    DrawBatchGeometry(walk.device, batch.geometry);
    if (walk.profiling) walk.device.statistics.uploadMs += MillisecondsSince(start);
  }
  // Cleared even when nothing was drawn, so `nonEmpty` is false and the next draw always starts a
  // new batch with its own state.
  batch.geometry.vertices.clear();
  batch.geometry.indices.clear();
  batch.nonEmpty = false;
}

void RunFill(FrameWalk& walk, const CapturedDraw& draw) {
  // Pending draws go out first so they land before the clear, keeping the guest's order.
  Flush(walk);
  std::optional<FillCommand> fill = DecodeFill(draw);
  if (!fill) return;
  // A fill aimed at the main target's address clears the master picture. Any other address goes to
  // the cache's offscreen target.
  if (fill->destination == walk.mainTarget) {
    ClearGlRenderTarget(walk.device.master, fill->color);
  } else {
    ClearTarget(walk.caches, fill->destination, fill->color);
  }
}

// The target a draw renders into: its offscreen target when the cache can provide it, else the
// master picture.
const GlRenderTarget& DrawTarget(FrameWalk& walk, const CapturedDraw& draw) {
  std::optional<OffscreenTarget> offscreen = DecodeOffscreenTarget(draw, walk.mainTarget);
  if (!offscreen) return walk.device.master;
  auto existing = walk.caches.renderTargets.find(offscreen->address);
  // When the cached target at this address has a different size, the pending batch is drawn before
  // RenderTargetFor is asked for the new size.
  if (existing != walk.caches.renderTargets.end() &&
      (existing->second.target.width != offscreen->width ||
       existing->second.target.height != offscreen->height)) {
    Flush(walk);
  }
  const GlRenderTarget* target =
      RenderTargetFor(walk.caches, offscreen->address, offscreen->width, offscreen->height);
  // If the cache cannot provide the target, the draw falls back to the master picture.
  return target != nullptr ? *target : walk.device.master;
}

uint32_t DrawTextureName(FrameWalk& walk, const TextureDescriptor& descriptor,
                         uint32_t framebuffer) {
  RenderDevice& device = walk.device;
  uint32_t texture = TextureFor(walk.caches, descriptor);
  // A texture counts as missing only when it has an address. Address 0 is treated as untextured
  // and gets the fallback without feedback checks.
  if (texture == 0 && descriptor.address != 0) {
    ++device.statistics.missingTextures;
    if (walk.profiling) WarnUnavailableTexture(device.renderedFrames, descriptor);
  }
  if (descriptor.address == 0) return device.fallbackTexture;
  if (texture == 0) texture = device.fallbackTexture;
  if (descriptor.address == walk.mainTarget) ++device.statistics.mainTargetReads;
  auto sampled = walk.caches.renderTargets.find(descriptor.address);
  // Sampling the target being drawn into: pending draws are flushed, then the texture is swapped
  // for a copy. If no copy can be made, the cache's texture is kept.
  if (sampled != walk.caches.renderTargets.end() &&
      sampled->second.target.framebuffer == framebuffer) {
    ++device.statistics.feedbackCopies;
    Flush(walk);
    uint32_t copy = FeedbackCopy(walk.caches, descriptor.address);
    if (copy != 0) texture = copy;
  }
  return texture;
}

void RunDraw(FrameWalk& walk, const CapturedDraw& draw) {
  std::optional<Transform> transform = DecodeTransform(draw);
  // A draw whose transform cannot be decoded is skipped without flushing, so it does not split the
  // current batch.
  if (!transform) return;
  RenderDevice& device = walk.device;
  const GlRenderTarget& target = DrawTarget(walk, draw);
  // Identity comparison: the draw is offscreen exactly when DrawTarget did not fall back to the
  // master object.
  bool offscreen = &target != &device.master;
  BatchState state;
  state.framebuffer = target.framebuffer;
  state.viewport = DecodeViewport(draw, offscreen, device.master.width, device.master.height);
  state.blend = &BlendStateFor(walk.caches, DecodeWriteMask(ReadRegister(draw, kCbTargetMask)),
                               ReadRegister(draw, kCbBlend0Control));
  state.blendConstant = DrawBlendConstant(draw);
  state.texture = DrawTextureName(walk, DrawTexture(draw), target.framebuffer);
  state.sampler = DrawSampler(walk, draw);
  // DrawTarget or DrawTextureName may already have flushed. That leaves `nonEmpty` false, so this
  // branch then adopts the new state.
  if (StartsNewBatch(walk.batch, state)) {
    Flush(walk);
    walk.batch.state = state;
  }
  Clock::time_point start = Clock::now();
  // The batch becomes non-empty only when FetchVertices appended geometry. A draw that yields none
  // leaves an empty batch for Flush to skip.
  if (FetchVertices(draw, *transform, walk.batch.geometry)) walk.batch.nonEmpty = true;
  if (walk.profiling) device.statistics.geometryMs += MillisecondsSince(start);
}

// Clears the master picture, then binds it with blending off and a full-size viewport at depth
// 0..1, before any batch state applies.
void BeginMasterPass(RenderDevice& device) {
  ClearGlRenderTarget(device.master, kOpaqueBlack);
  SetTexturePassState(device);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, device.master.framebuffer);
  ApplyGlBlendState(kDefaultBlend, {0, 0, 0, 0});
  SetViewport({0, 0, static_cast<float>(device.master.width),
               static_cast<float>(device.master.height), 0, 1});
}

void LogDebugMessages(RenderDevice& device) {
  for (const std::string& message : device.debugMessages) {
    logMessage("WARN", "[gl-debug] %s", message.c_str());
  }
  device.debugMessages.clear();
}

// Rounds half up. For example, side 101 at scale 0.5 gives 50.5 + 0.5 = 51.
uint32_t MasterSide(float scale, float side) {
  return static_cast<uint32_t>(std::trunc(side * scale + 0.5f));
}

}  // namespace

// The objects in the order the device keeps them; the first that cannot be made fails creation.
bool CreateDeviceObjects(RenderDevice& device) {
  device.fallbackTexture = CreateFallbackTexture();  // draws go untextured without it
  device.defaultSampler = CreatePresentSampler(SamplerFilter::kPoint);
  // Each step returns as soon as its object is missing. The caller releases whatever was made
  // before it.
  if (device.defaultSampler == 0) return CreationFailed();
  device.presentPointSampler = CreatePresentSampler(SamplerFilter::kPoint);
  if (device.presentPointSampler == 0) return CreationFailed();
  device.presentLinearSampler = CreatePresentSampler(SamplerFilter::kLinear);
  if (device.presentLinearSampler == 0) return CreationFailed();
  device.transformBuffer = CreateGlStreamBuffer(kTransformBytes);
  if (device.transformBuffer == 0) return CreationFailed();
  device.presentBuffer = CreateGlStreamBuffer(sizeof(PresentParams));
  if (device.presentBuffer == 0) return CreationFailed();
  // BuildProgram logs both the failure and the compiler's output itself.
  if (!BuildProgram(kQuelmarGlsl, &device.gameProgram)) return false;
  if (!BuildProgram(kPresentGlsl, &device.presentProgram)) return false;
  device.gameVertexArray = CreateGameVertexArray();
  device.emptyVertexArray = CreateEmptyVertexArray();
  if (device.gameVertexArray == 0 || device.emptyVertexArray == 0) return CreationFailed();
  return true;
}

void ReleaseDeviceObjects(RenderDevice& device) {
  // Fences go first, while the context that made them is still current.
  for (void*& fence : device.queuedPresents) DeleteGlFence(fence);
  device.queuedPresents.clear();
  DeleteGlRenderTarget(device.master);
  DeleteGlTexture(device.fallbackTexture);
  DeleteGlSampler(device.defaultSampler);
  DeleteGlSampler(device.presentPointSampler);
  DeleteGlSampler(device.presentLinearSampler);
  DeleteGlSampler(device.anisotropicSampler);
  DeleteGlBuffer(device.transformBuffer);
  DeleteGlBuffer(device.presentBuffer);
  DeleteGlBuffer(device.vertexBuffer);
  DeleteGlBuffer(device.indexBuffer);
  device.vertexCapacity = device.indexCapacity = 0;
  DeleteGlProgram(device.gameProgram);
  DeleteGlProgram(device.presentProgram);
  for (uint32_t* vertexArray : {&device.gameVertexArray, &device.emptyVertexArray}) {
    // Names are zeroed after deletion, so a second release skips these arrays.
    if (*vertexArray != 0) glDeleteVertexArrays(1, vertexArray);
    *vertexArray = 0;
  }
}

// Each setter replaces the previous hook, and null turns it off.
void SetOverlayDrawHook(OverlayDrawHook hook) {
  g_hooks.overlayDraw = hook;
}
void SetPictureHiddenHook(bool (*hook)()) {
  g_hooks.pictureHidden = hook;
}
void SetSimulatedFrameHook(void (*hook)()) {
  g_hooks.simulatedFrame = hook;
}
void SetUiReleaseHook(void (*hook)()) {
  g_hooks.uiRelease = hook;
}
void SetPresentEventsHook(void (*hook)()) {
  g_hooks.presentEvents = hook;
}

void PumpEventsForPresent() {
  // The hook runs before the pump, so any events it queues are delivered by this same pump.
  if (g_hooks.presentEvents != nullptr) g_hooks.presentEvents();
  PumpWindowEvents();
}

const RendererHooks& rendererHooks() {
  return g_hooks;
}

RenderDevice& renderDevice() {
  return g_device;
}

bool RenderDeviceReady(const RenderDevice& device) {
  // Needs a context, a master framebuffer and a back buffer. Before the first frame's
  // EnsureMasterTarget, this is false.
  return device.context != nullptr && device.master.framebuffer != 0 && backBuffer().exists;
}

bool BatchState::operator==(const BatchState& other) const {
  auto viewportTuple = [](const Viewport& v) {
    return std::array<float, 6>{v.left, v.top, v.width, v.height, v.minDepth, v.maxDepth};
  };
  // `blend` is compared by pointer, not by contents. The viewport's six floats are compared with
  // exact float equality.
  return framebuffer == other.framebuffer && texture == other.texture && sampler == other.sampler &&
         blend == other.blend && blendConstant == other.blendConstant &&
         viewportTuple(viewport) == viewportTuple(other.viewport);
}

bool StartsNewBatch(const FrameBatch& batch, const BatchState& state) {
  // An empty batch always starts new, so it takes the state of its first draw.
  return !batch.nonEmpty || !(batch.state == state);
}

uint32_t GrownCapacity(uint32_t capacity, uint32_t needed, uint32_t minimum) {
  // Grows to one and a half times the need, with a floor. For example, capacity 256 and 300 needed
  // gives 450, while capacity 0 and 10 needed with minimum 256 gives 256.
  if (capacity >= needed) return capacity;
  return std::max(minimum, needed + needed / 2);
}

bool EnsureRenderDevice(SDL_Window* window) {
  RenderDevice& device = g_device;
  if (window == nullptr) return false;
  // Once the device exists for this window, each call only follows the drawable size. Any other
  // window gets false after the single creation attempt.
  if (device.context != nullptr && device.window == window) return FollowDrawableSize(window);
  if (device.attempted) return false;
  device.attempted = true;
  if (!CreateDevice(device, window)) return false;
  // The display mode needs the context for exclusive fullscreen and sizes the back buffer.
  ApplyDisplayMode(window);
  return FollowDrawableSize(window);
}

bool EnsureMasterTarget(RenderDevice& device, uint32_t width, uint32_t height) {
  // For example, a requested width of 8000 becomes 7680. The target is recreated only when the
  // clamped size changes. A failed creation leaves framebuffer 0, so RenderDeviceReady reports
  // false.
  width = std::clamp(width, kMinMasterWidth, kMaxMasterWidth);
  height = std::clamp(height, kMinMasterHeight, kMaxMasterHeight);
  if (device.master.framebuffer != 0 && device.master.width == width &&
      device.master.height == height) {
    return true;
  }
  DeleteGlRenderTarget(device.master);
  device.master = CreateGlRenderTarget(width, height);
  if (device.master.framebuffer == 0) return false;
  logMessage("INFO", "[gl] internal master RT resized to %ux%u", width, height);
  return true;
}

void DrawFrame(RenderDevice& device, GpuResourceCaches& caches, std::span<const CapturedDraw> draws,
               const Settings& settings) {
  // Per-frame counters start from zero here, so a profile line covers exactly one DrawFrame.
  device.statistics = {};
  caches.renderTargetCreates = 0;
  FrameWalk walk{device,
                 caches,
                 device.batch,
                 MainTargetAddress(draws),
                 AnisotropyLevel(settings.textureFilter, settings.anisotropy),
                 RenderProfileOn()};
  BeginMasterPass(device);
  BeginFrameTextures(caches);
  for (const CapturedDraw& draw : draws) {
    // Dispatches are treated as fills. Other kinds run only when IsDrawnDraw accepts them, and the
    // rest are ignored.
    if (draw.kind == kDrawDispatch) {
      RunFill(walk, draw);
    } else if (IsDrawnDraw(draw)) {
      RunDraw(walk, draw);
    }
  }
  // The last batch is drawn here, and device.batch is left empty for the next frame.
  Flush(walk);
}

void RenderFrame(SDL_Window* window, std::span<const CapturedDraw> draws) {
  // A frame without draws neither renders nor presents.
  if (window == nullptr || draws.empty()) return;
  if (!EnsureRenderDevice(window)) return;
  RenderDevice& device = g_device;
  bool profiling = RenderProfileOn();
  Clock::time_point start = Clock::now();
  // Incremented before drawing, so frame numbers in the profile and the texture warnings start at
  // 1.
  ++device.renderedFrames;
  GpuResourceCaches& caches = theResourceCaches();
  PumpEventsForPresent();
  const Settings& settings = LiveSettings();
  // The render scale is held to 0.5–2 before it sizes the master picture.
  float scale = std::clamp(settings.renderScale, 0.5f, 2.0f);
  if (!EnsureMasterTarget(device, MasterSide(scale, kTitleWidth),
                          MasterSide(scale, kTitleHeight))) {
    return;
  }
  DrawFrame(device, caches, draws, settings);
  if (profiling) {
    // The time is measured from before the event pump, so it includes the pump, the master resize
    // and the drawing.
    WriteProfileLine({device.renderedFrames, draws.size(), MillisecondsSince(start),
                      caches.textures.size(), caches.renderTargetCreates},
                     device.statistics);
  }
  if (g_hooks.simulatedFrame != nullptr) g_hooks.simulatedFrame();
  // Pre-increment, so new-frame presents are numbered from 1.
  Present(window, ++device.presentCounter, true);
  LogDebugMessages(device);
}

void ResetRenderer() {
  RenderDevice& device = g_device;
  // The bindings are cleared only when a context exists. The device's objects and the master
  // picture stay.
  if (device.context != nullptr) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTextureUnit(0, 0);
    glBindSampler(0, 0);
    glUseProgram(0);
    glBindVertexArray(0);
  }
  ResetResourceCaches(theResourceCaches());
  device.presentCounter = 0;
  device.renderedFrames = 0;
  ResetPresentLimiter();
}

// The order matters. The profile and the UI renderer go first, then fullscreen is left, then the
// caches and device objects are released while the context still exists, then the context itself.
// The final reset clears `attempted`, so a later EnsureRenderDevice can create the device again.
void ReleaseRenderer() {
  RenderDevice& device = g_device;
  CloseRenderProfile();
  if (g_hooks.uiRelease != nullptr) g_hooks.uiRelease();
  if (device.window != nullptr) SDL_SetWindowFullscreen(device.window, 0);
  if (device.context != nullptr) {
    ReleaseResourceCaches(theResourceCaches());
    ReleaseDeviceObjects(device);
  }
  DeleteGlContext(device.context);
  ReleasePresentLimiter();
  device = RenderDevice{};
}

}  // namespace ps4
