// The UI pass's GL objects and its once-a-frame upload and draw. GL state is global and the game's
// passes share the context, so every state the pass relies on is set again each frame.
#include "ui/ui_gl.h"

#include <epoxy/gl.h>

#include <string>

#include "config/settings.h"
#include "gpu/gl_device.h"
#include "gpu/renderer.h"
#include "runtime/log.h"
#include "ui/ui_atlas.h"
#include "ui/ui_render.h"

namespace ps4::ui {

// Default program source for BuildProgram; SetUiShaderSourceForTests can replace it, and the
// replacement is read at the next build.
extern const char kUiGlsl[];

namespace {

// All three slots are 0, each in its own GL namespace: vertex-buffer binding, uniform-buffer index
// and texture unit. Sharing the value causes no clash.
constexpr GLuint kVertexBinding = 0;
constexpr GLuint kViewportBinding = 0;
constexpr GLuint kAtlasUnit = 0;

// Holds the reciprocal of the target size, e.g. {1/1920, 1/1080} for a 1920 x 1080 target. The pad
// fills the block out to the 16 bytes the static_assert checks.
struct UiViewportBlock {
  float invScreen[2];
  float pad[2];
};
static_assert(sizeof(UiViewportBlock) == 16, "the std140 block UiViewport");

struct UiGlState {
  bool initialised = false;
  GLuint program = 0;
  GLuint vertexArray = 0;
  GLuint viewportBuffer = 0;
  uint32_t pointSmp = 0;
  uint32_t atlas = 0;
  GLuint vertexBuffer = 0;
  // Counted in vertices, not bytes.
  size_t vertexCapacity = 0;
  // ReleaseUiRenderer leaves this flag set, so a shader that keeps failing across
  // re-initialisations is logged once per run.
  bool shaderFailureLogged = false;
  // Also survives ReleaseUiRenderer, so tests see a running total.
  uint64_t drawCalls = 0;
  const char* shaderSourceOverride = nullptr;
};

UiGlState& State() {
  static UiGlState state;
  return state;
}

// VSMain and PSMain linked into one program; 0 after logging the first failure of the run.
GLuint BuildProgram() {
  UiGlState& s = State();
  const char* source = s.shaderSourceOverride != nullptr ? s.shaderSourceOverride : kUiGlsl;
  std::string log;
  GLuint program = BuildGlProgram(source, &log);
  // Later failures return 0 without logging; InitialiseUiRenderer then reports false and retries
  // on its next call.
  if (program == 0 && !s.shaderFailureLogged) {
    logMessage("WARN", "[ui] shader build failed: %s", log.c_str());
    s.shaderFailureLogged = true;
  }
  return program;
}

// POSITION, TEXCOORD and COLOR from one 32-byte stride; the buffer is attached per frame.
GLuint CreateVertexArray() {
  GLuint vertexArray = 0;
  glCreateVertexArrays(1, &vertexArray);
  struct Attribute {
    GLuint location;
    GLint components;
    GLuint offset;
  };
  // Offsets 0, 8 and 16 all feed from binding 0. The 32-byte stride is set when DrawUiFrame
  // attaches the buffer.
  for (Attribute a :
       {Attribute{0, 2, offsetof(UiVertex, x)}, Attribute{1, 2, offsetof(UiVertex, u)},
        Attribute{2, 4, offsetof(UiVertex, r)}}) {
    glEnableVertexArrayAttrib(vertexArray, a.location);
    glVertexArrayAttribFormat(vertexArray, a.location, a.components, GL_FLOAT, GL_FALSE, a.offset);
    glVertexArrayAttribBinding(vertexArray, a.location, kVertexBinding);
  }
  return vertexArray;
}

void UploadAtlas() {
  UiAtlasImage image = BuildUiAtlas(SettingsAssetPath());
  // The layout is published before the texture is made, so the glyph metrics and crop flags the
  // primitives read match the pixels uploaded here.
  SetUiAtlasLayout(image.layout);
  State().atlas = CreateGlTexture(HostTextureFormat::kRGBA8, kUiAtlasColumns, kUiAtlasRows,
                                  kUiAtlasColumns, image.pixels.data());
}

void EnsureVertexCapacity(size_t vertexCount) {
  UiGlState& s = State();
  // With no buffer the capacity counts as 0. A first frame of 300 vertices allocates 1324; a later
  // frame of 1400 replaces it with 2424. The old contents are not kept, which is harmless because
  // each frame rewrites the whole list.
  size_t capacity = UiVertexCapacityFor(s.vertexBuffer != 0 ? s.vertexCapacity : 0, vertexCount);
  if (s.vertexBuffer != 0 && capacity == s.vertexCapacity) return;
  DeleteGlBuffer(s.vertexBuffer);
  s.vertexBuffer = CreateGlStreamBuffer(capacity * sizeof(UiVertex));
  s.vertexCapacity = capacity;
}

// The framebuffer the present bound, y = 0 at the window's top: the default framebuffer's lower-
// left origin with the shader's flipped y.
void SetPassState(uint32_t width, uint32_t height) {
  glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  glViewportIndexedf(0, 0, 0, static_cast<float>(width), static_cast<float>(height));
  glDepthRangeIndexed(0, 0, 1);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  DisableCullingAndTests();
  glDisable(GL_DEPTH_CLAMP);
  glDisable(GL_SAMPLE_MASK);
  glDisable(GL_RASTERIZER_DISCARD);
  BlendDescription blend;
  blend.enabled = true;
  blend.srcColor = BlendFactor::kSrcAlpha;
  blend.destColor = BlendFactor::kInvSrcAlpha;
  blend.srcAlpha = BlendFactor::kOne;
  blend.destAlpha = BlendFactor::kInvSrcAlpha;
  // Colour uses straight alpha. Alpha uses src + (1 - src) * dest, so a 0.5 quad over an opaque
  // target keeps alpha 1.
  ApplyGlBlendState(MakeGlBlendState(blend), {1, 1, 1, 1});
}

}  // namespace

bool InitialiseUiRenderer() {
  UiGlState& s = State();
  if (s.initialised) return true;
  s.program = BuildProgram();
  // Bailing out before anything else is created leaves nothing to release and lets the next call
  // retry from the start.
  if (s.program == 0) return false;
  s.vertexArray = CreateVertexArray();
  s.viewportBuffer = CreateGlStreamBuffer(sizeof(UiViewportBlock));
  s.pointSmp = CreateGlSampler(SamplerDescription{});
  UploadAtlas();
  s.initialised = true;
  // The hook is registered only once the pass is fully built, so a release never runs against
  // half-made objects.
  SetUiReleaseHook(ReleaseUiRenderer);
  return true;
}

bool IsUiRendererInitialised() {
  return State().initialised;
}

bool UploadUiFrame(uint32_t width, uint32_t height) {
  UiGlState& s = State();
  std::span<const UiVertex> vertices = UiVertexList();
  // These checks run before any buffer is touched, so a false return leaves GL state as it was.
  if (!s.initialised || vertices.empty() || width == 0 || height == 0) return false;
  EnsureVertexCapacity(vertices.size());
  WriteGlStreamBuffer(s.vertexBuffer, vertices.data(), vertices.size_bytes());
  const UiViewportBlock viewport = {
      {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)}, {0, 0}};
  WriteGlStreamBuffer(s.viewportBuffer, &viewport, sizeof viewport);
  return true;
}

void DrawUiFrame(uint32_t width, uint32_t height) {
  if (!UploadUiFrame(width, height)) return;
  UiGlState& s = State();
  std::span<const UiVertex> vertices = UiVertexList();
  SetPassState(width, height);
  glUseProgram(s.program);
  glBindVertexArray(s.vertexArray);
  // The buffer is reattached every frame because EnsureVertexCapacity may have replaced it since
  // the last draw.
  glVertexArrayVertexBuffer(s.vertexArray, kVertexBinding, s.vertexBuffer, 0, sizeof(UiVertex));
  glBindBufferBase(GL_UNIFORM_BUFFER, kViewportBinding, s.viewportBuffer);
  glBindTextureUnit(kAtlasUnit, s.atlas);
  glBindSampler(kAtlasUnit, s.pointSmp);
  // The whole list goes out in one call, in append order, so later primitives blend over earlier
  // ones.
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
  ++s.drawCalls;
}

void ReleaseUiRenderer() {
  UiGlState& s = State();
  if (s.program != 0) glDeleteProgram(s.program);
  s.program = 0;
  if (s.vertexArray != 0) glDeleteVertexArrays(1, &s.vertexArray);
  s.vertexArray = 0;
  DeleteGlBuffer(s.viewportBuffer);
  DeleteGlBuffer(s.vertexBuffer);
  s.vertexCapacity = 0;
  DeleteGlSampler(s.pointSmp);
  DeleteGlTexture(s.atlas);
  s.initialised = false;
}

uint64_t UiDrawCallCount() {
  return State().drawCalls;
}

// The new source takes effect only after ReleaseUiRenderer, because InitialiseUiRenderer does
// nothing while initialised.
void SetUiShaderSourceForTests(const char* source) {
  State().shaderSourceOverride = source;
}

}  // namespace ps4::ui
