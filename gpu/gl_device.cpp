// OpenGL objects for the caches and the renderer, through libepoxy.
#include "gpu/gl_device.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstring>
#include <limits>

namespace ps4 {
namespace {

// Drains the error queue; true when it was empty.
bool NoGlError() {
  // Reads every pending error, so later checks see only errors raised after this call.
  bool clean = true;
  while (glGetError() != GL_NO_ERROR) clean = false;
  return clean;
}

// epoxy reports the version as major*10+minor, so 46 means OpenGL 4.6, where anisotropic filtering
// is core. Older versions need one of the two extensions.
bool HasAnisotropy() {
  return epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
         epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
}

struct GlFilters {
  GLint min, mag;
};

// Anisotropic sampling uses the trilinear filters, and CreateGlSampler sets the amount separately.
// Textures made here have one level, so the mipmap filters only ever read level 0.
GlFilters FiltersFor(SamplerFilter filter) {
  switch (filter) {
    case SamplerFilter::kLinear:
    case SamplerFilter::kAnisotropic:
      return {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR};
    case SamplerFilter::kMinLinear:
      return {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST};
    case SamplerFilter::kMagLinear:
      return {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR};
    case SamplerFilter::kPoint:
      break;
  }
  return {GL_NEAREST, GL_NEAREST};
}

// Clamp, and any value not handled by the switch, becomes clamp-to-edge.
GLint WrapFor(SamplerAddress address) {
  switch (address) {
    case SamplerAddress::kWrap:
      return GL_REPEAT;
    case SamplerAddress::kMirror:
      return GL_MIRRORED_REPEAT;
    case SamplerAddress::kMirrorOnce:
      return GL_MIRROR_CLAMP_TO_EDGE;
    case SamplerAddress::kBorder:
      return GL_CLAMP_TO_BORDER;
    case SamplerAddress::kClamp:
      break;
  }
  return GL_CLAMP_TO_EDGE;
}

// The constant-colour factors take their colour from glBlendColor, which ApplyGlBlendState sets
// from the draw's blend constant.
GLenum FactorFor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::kZero:
      return GL_ZERO;
    case BlendFactor::kOne:
      return GL_ONE;
    case BlendFactor::kSrcColor:
      return GL_SRC_COLOR;
    case BlendFactor::kInvSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::kSrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::kInvSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::kDestAlpha:
      return GL_DST_ALPHA;
    case BlendFactor::kInvDestAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::kDestColor:
      return GL_DST_COLOR;
    case BlendFactor::kInvDestColor:
      return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::kSrcAlphaSat:
      return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::kBlendFactor:
      return GL_CONSTANT_COLOR;
    case BlendFactor::kInvBlendFactor:
      return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

GLenum EquationFor(BlendOp op) {
  switch (op) {
    case BlendOp::kAdd:
      return GL_FUNC_ADD;
    case BlendOp::kSubtract:
      return GL_FUNC_SUBTRACT;
    case BlendOp::kReverseSubtract:
      return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::kMin:
      return GL_MIN;
    case BlendOp::kMax:
      return GL_MAX;
  }
  return GL_FUNC_ADD;
}

void SetContextAttributes(const GlContextRequest& request) {
  // A 4.5 core context is required because the named-object calls used below, such as
  // glCreateBuffers and glTextureStorage2D, are core from 4.5.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  int flags = (request.debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0) |
              (request.robust ? SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG : 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, flags);
  // A robust context is lost on a GPU reset; otherwise no reset notification is requested.
  SDL_GL_SetAttribute(
      SDL_GL_CONTEXT_RESET_NOTIFICATION,
      request.robust ? SDL_GL_CONTEXT_RESET_LOSE_CONTEXT : SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
}

// True when a shader compiled or a program linked; else the driver's log goes to *log.
template <typename GetParameter, typename GetLog>
bool Built(GLuint object, GLenum status, GetParameter getParameter, GetLog getLog,
           std::string* log) {
  GLint built = GL_FALSE;
  getParameter(object, status, &built);
  if (built == GL_TRUE) return true;
  // The log is truncated to 2047 characters plus the terminator.
  char text[2048] = {};
  getLog(object, sizeof text, nullptr, text);
  *log = text;
  return false;
}

GLuint CompileStage(GLenum stage, const char* source, std::string* log) {
  // One source text serves both stages. A stage define is inserted after the version line, which
  // must come first.
  const char* define = stage == GL_VERTEX_SHADER ? "#define QUELMAR_VERTEX_STAGE 1\n"
                                                 : "#define QUELMAR_PIXEL_STAGE 1\n";
  const char* parts[] = {"#version 450 core\n", define, source};
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 3, parts, nullptr);
  glCompileShader(shader);
  if (Built(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, log)) return shader;
  glDeleteShader(shader);
  return 0;
}

}  // namespace

void* CreateGlContext(SDL_Window* window, const GlContextRequest& request) {
  SetContextAttributes(request);
  // The attributes only take effect if they are set before the context is created.
  SDL_GLContext context = SDL_GL_CreateContext(window);
  // A context that cannot be made current is deleted, so the caller gets null for either failure.
  if (context != nullptr && SDL_GL_MakeCurrent(window, context) != 0) {
    SDL_GL_DeleteContext(context);
    context = nullptr;
  }
  return context;
}

// The handle is reset to 0, so a second call does nothing. The other Delete functions follow the
// same pattern.
void DeleteGlContext(void*& context) {
  if (context != nullptr) SDL_GL_DeleteContext(context);
  context = nullptr;
}

bool GlContextHasDebugOutput() {
  GLint flags = 0;
  // Reports whether the driver actually granted a debug context; the request can only ask for one.
  glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
  return (flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0;
}

void DisableCullingAndTests() {
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
}

uint32_t TakeGlError() {
  // Returns the oldest pending error, or GL_NO_ERROR when there is none, and discards the rest.
  GLenum first = glGetError();
  NoGlError();
  return first;
}

void* InsertGlFence() {
  return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void AwaitGlFence(void*& fence, uint64_t timeoutNanos) {
  if (fence != nullptr) {
    // Flushes so the fence can signal, then waits up to timeoutNanos. Whether the fence signalled
    // or the wait timed out, the fence is deleted and the pointer nulled.
    glClientWaitSync(static_cast<GLsync>(fence), GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNanos);
  }
  DeleteGlFence(fence);
}

void DeleteGlFence(void*& fence) {
  if (fence != nullptr) glDeleteSync(static_cast<GLsync>(fence));
  fence = nullptr;
}

uint32_t BuildGlProgram(const char* source, std::string* log) {
  GLuint vertex = CompileStage(GL_VERTEX_SHADER, source, log);
  if (vertex == 0) return 0;
  // If the pixel stage fails, the vertex shader is deleted too, and *log holds the failing stage's
  // log.
  GLuint pixel = CompileStage(GL_FRAGMENT_SHADER, source, log);
  if (pixel == 0) {
    glDeleteShader(vertex);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, pixel);
  glLinkProgram(program);
  // Deleting the shaders after linking only flags them; they stay attached until the program is
  // deleted.
  glDeleteShader(vertex);
  glDeleteShader(pixel);
  if (Built(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, log)) return program;
  glDeleteProgram(program);
  return 0;
}

void DeleteGlProgram(uint32_t& program) {
  if (program != 0) glDeleteProgram(program);
  program = 0;
}

uint32_t CreateGlStreamBuffer(uint64_t bytes) {
  // Clears earlier errors so the check after allocation reflects only this buffer. On failure the
  // buffer is deleted and 0 is returned.
  NoGlError();
  GLuint buffer = 0;
  glCreateBuffers(1, &buffer);
  glNamedBufferData(buffer, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
  if (!NoGlError()) DeleteGlBuffer(buffer);
  return buffer;
}

void DeleteGlBuffer(uint32_t& buffer) {
  if (buffer != 0) glDeleteBuffers(1, &buffer);
  buffer = 0;
}

bool WriteGlStreamBuffer(uint32_t buffer, const void* data, uint64_t bytes) {
  // Invalidating the whole buffer discards its old contents, so the driver need not wait for draws
  // still reading them. bytes must not exceed the buffer's size.
  void* mapped = glMapNamedBufferRange(buffer, 0, static_cast<GLsizeiptr>(bytes),
                                       GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (mapped == nullptr) return false;
  std::memcpy(mapped, data, bytes);
  // A false unmap means the data store was corrupted while mapped, so the write must be treated as
  // lost.
  return glUnmapNamedBuffer(buffer) == GL_TRUE;
}

bool GlLayoutFor(HostTextureFormat host, GlPixelLayout* layout) {
  using H = HostTextureFormat;
  switch (host) {
    case H::kR8:
      *layout = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
      break;
    case H::kR16Float:
      *layout = {GL_R16F, GL_RED, GL_HALF_FLOAT};
      break;
    case H::kR16:
      *layout = {GL_R16, GL_RED, GL_UNSIGNED_SHORT};
      break;
    case H::kRG8:
      *layout = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
      break;
    case H::kR32Float:
      *layout = {GL_R32F, GL_RED, GL_FLOAT};
      break;
    case H::kRG16Float:
      *layout = {GL_RG16F, GL_RG, GL_HALF_FLOAT};
      break;
    case H::kRG16:
      *layout = {GL_RG16, GL_RG, GL_UNSIGNED_SHORT};
      break;
    case H::kRGB10A2:
      *layout = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
      break;
    case H::kRGBA8Srgb:
      *layout = {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
      break;
    case H::kRGBA8:
      *layout = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
      break;
    case H::kRG32Float:
      *layout = {GL_RG32F, GL_RG, GL_FLOAT};
      break;
    case H::kRGBA16Float:
      *layout = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
      break;
    case H::kRGBA16:
      *layout = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
      break;
    case H::kRGB32Float:
      *layout = {GL_RGB32F, GL_RGB, GL_FLOAT};
      break;
    case H::kRGBA32Float:
      *layout = {GL_RGBA32F, GL_RGBA, GL_FLOAT};
      break;
    // Red in the high bits, as the guest stores it.
    case H::kB5G6R5:
      *layout = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
      break;
    case H::kB5G5R5A1:
      *layout = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
      break;
    case H::kNone:
      return false;
  }
  return true;
}

uint32_t CreateGlTexture(HostTextureFormat host, uint32_t width, uint32_t height,
                         uint32_t rowTexels, const void* pixels) {
  GlPixelLayout layout;
  // No host format, or a zero size, returns 0 before any GL call is made.
  if (!GlLayoutFor(host, &layout) || width == 0 || height == 0) return 0;
  NoGlError();
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  // A single immutable level with max level 0 keeps the texture complete under any filter.
  glTextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, 0);
  glTextureStorage2D(texture, 1, layout.internalFormat, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height));
  // With null pixels the storage is left uninitialised.
  if (pixels != nullptr) {
    // Rows are rowTexels apart and may be wider than width, as with a guest pitch. Alignment 1
    // stops rows being padded to four bytes.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowTexels));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(texture, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                        layout.format, layout.type, pixels);
    // Restores GL's default unpack state so later uploads are unaffected.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  // Any error during creation or upload deletes the texture and returns 0.
  if (!NoGlError()) DeleteGlTexture(texture);
  return texture;
}

uint32_t CreateGlColorTexture(uint32_t width, uint32_t height) {
  return CreateGlTexture(HostTextureFormat::kRGBA8, width, height, width, nullptr);
}

void DeleteGlTexture(uint32_t& texture) {
  if (texture != 0) glDeleteTextures(1, &texture);
  texture = 0;
}

GlRenderTarget CreateGlRenderTarget(uint32_t width, uint32_t height) {
  GlRenderTarget target{CreateGlColorTexture(width, height), 0, width, height};
  if (target.texture == 0) return {};
  glCreateFramebuffers(1, &target.framebuffer);
  glNamedFramebufferTexture(target.framebuffer, GL_COLOR_ATTACHMENT0, target.texture, 0);
  bool complete =
      glCheckNamedFramebufferStatus(target.framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // If any error occurred or the framebuffer is incomplete, both objects are deleted and a zeroed
  // target is returned.
  if (!NoGlError() || !complete) {
    DeleteGlRenderTarget(target);
    return {};
  }
  return target;
}

void DeleteGlRenderTarget(GlRenderTarget& target) {
  if (target.framebuffer != 0) glDeleteFramebuffers(1, &target.framebuffer);
  DeleteGlTexture(target.texture);
  target = {};
}

void ClearGlRenderTarget(const GlRenderTarget& target, const std::array<float, 4>& color) {
  // Clears obey the colour write mask, so all channels are enabled first. The mask stays fully on
  // until ApplyGlBlendState sets it again.
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearNamedFramebufferfv(target.framebuffer, GL_COLOR, 0, color.data());
}

void CopyGlTexture(uint32_t source, uint32_t destination, uint32_t width, uint32_t height) {
  // Copies level 0 from the origin of both textures; the width and height given must fit in both.
  glCopyImageSubData(source, GL_TEXTURE_2D, 0, 0, 0, 0, destination, GL_TEXTURE_2D, 0, 0, 0, 0,
                     static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1);
}

uint32_t CreateGlSampler(const SamplerDescription& description) {
  NoGlError();
  GLuint sampler = 0;
  glCreateSamplers(1, &sampler);
  GlFilters filters = FiltersFor(description.filter);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filters.min);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filters.mag);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, WrapFor(description.u));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, WrapFor(description.v));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, WrapFor(description.w));
  const float transparentBlack[4] = {0, 0, 0, 0};
  // Border addressing reads transparent black.
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, transparentBlack);
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, 0);
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, 0);
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, std::numeric_limits<float>::max());
  // The anisotropy amount is set only for anisotropic samplers on a context that supports it.
  if (description.filter == SamplerFilter::kAnisotropic && HasAnisotropy()) {
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                        static_cast<float>(description.maxAnisotropy));
  }
  // An error from any of these calls deletes the sampler and returns 0.
  if (!NoGlError()) DeleteGlSampler(sampler);
  return sampler;
}

void DeleteGlSampler(uint32_t& sampler) {
  if (sampler != 0) glDeleteSamplers(1, &sampler);
  sampler = 0;
}

float MaxGlAnisotropy() {
  // Without anisotropy support the maximum reported is 1.
  if (!HasAnisotropy()) return 1;
  float largest = 1;
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &largest);
  return largest;
}

GlBlendState MakeGlBlendState(const BlendDescription& d) {
  GlBlendState state;
  state.enabled = d.enabled;
  state.srcRgb = FactorFor(d.srcColor);
  state.destRgb = FactorFor(d.destColor);
  state.srcAlpha = FactorFor(d.srcAlpha);
  state.destAlpha = FactorFor(d.destAlpha);
  state.equationRgb = EquationFor(d.colorOp);
  state.equationAlpha = EquationFor(d.alphaOp);
  // Bit c of the description's mask enables channel c, with bit 0 for red and bit 3 for alpha.
  for (uint32_t c = 0; c < 4; ++c) state.writeMask[c] = (d.writeMask >> c) & 1;
  return state;
}

void ApplyGlBlendState(const GlBlendState& state, const std::array<float, 4>& constant) {
  if (state.enabled) {
    // Blend enable, functions, equations and write mask apply to draw buffer 0 only, while the
    // blend colour is global to the context.
    glEnablei(GL_BLEND, 0);
  } else {
    glDisablei(GL_BLEND, 0);
  }
  glBlendFuncSeparatei(0, state.srcRgb, state.destRgb, state.srcAlpha, state.destAlpha);
  glBlendEquationSeparatei(0, state.equationRgb, state.equationAlpha);
  glBlendColor(constant[0], constant[1], constant[2], constant[3]);
  glColorMaski(0, state.writeMask[0], state.writeMask[1], state.writeMask[2], state.writeMask[3]);
}

}  // namespace ps4
