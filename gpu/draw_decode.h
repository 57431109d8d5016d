// What the runtime makes of a captured draw: whether it is drawn at all, and where its transform,
// target, viewport, blend state, texture, sampler, vertices and indices come from. Every rule is a
// pure function of the draw's register snapshot and guest memory; guest pointers are tested for
// readability over every byte a rule reads before it reads them. The title's shader programs are
// never run: draws are recognised by their vertex program's address and fed through the
// renderer's one fixed pipeline as CPU-transformed vertices.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/pm4.h"

namespace ps4 {

struct GpuRegister {
  uint32_t space;
  uint32_t offset;
};

constexpr uint32_t kSpaceConfig = 0, kSpaceContext = 1, kSpaceSh = 2, kSpaceUconfig = 3;

constexpr GpuRegister VsUserData(uint32_t k) {
  return {kSpaceSh, 0x4C + k};
}
constexpr GpuRegister PsUserData(uint32_t k) {
  return {kSpaceSh, 0x0C + k};
}
constexpr GpuRegister ComputeUserData(uint32_t k) {
  return {kSpaceSh, 0x240 + k};
}

constexpr GpuRegister kSpiShaderPgmLoVs = {kSpaceSh, 0x48};
constexpr GpuRegister kComputePgmLo = {kSpaceSh, 0x20C};
constexpr GpuRegister kCbTargetMask = {kSpaceContext, 0x08E};
constexpr GpuRegister kCbBlendRed = {kSpaceContext, 0x105};
constexpr GpuRegister kPaClVportXScale = {kSpaceContext, 0x10F};
constexpr GpuRegister kPaClVportXOffset = {kSpaceContext, 0x110};
constexpr GpuRegister kPaClVportYScale = {kSpaceContext, 0x111};
constexpr GpuRegister kPaClVportYOffset = {kSpaceContext, 0x112};
constexpr GpuRegister kCbBlend0Control = {kSpaceContext, 0x1E0};
constexpr GpuRegister kCbColor0Base = {kSpaceContext, 0x318};
constexpr GpuRegister kCbColor0Pitch = {kSpaceContext, 0x319};
constexpr GpuRegister kCbColor0Slice = {kSpaceContext, 0x31A};
constexpr GpuRegister kVgtPrimitiveType = {kSpaceUconfig, 0x242};

// The title's shader addresses as its registers hold them (address / 256).
constexpr uint32_t kRecognisedVertexProgram = 0x40100010;
constexpr uint32_t kFillProgram = 0x40100009;

// The picture space the title renders in.
constexpr float kTitleWidth = 1920, kTitleHeight = 1080;

inline uint32_t ReadRegister(const CapturedDraw& draw, GpuRegister reg) {
  return draw.registers.Get(reg.space, reg.offset);
}
float ReadFloatRegister(const CapturedDraw& draw, GpuRegister reg);

// Float to integer without undefined behaviour: NaN and negatives give 0, values past the range
// its largest value.
uint32_t SaturatingU32(double value);

bool IsDrawnDraw(const CapturedDraw& draw);
// The colour target of the last drawn draw that names one, or 0.
uint64_t MainTargetAddress(std::span<const CapturedDraw> draws);

// Where the matrix lies: VS user data 8 and 9 as a buffer descriptor.
struct TransformSource {
  uint64_t base = 0;
  uint32_t stride = 0;  // the descriptor's field, 0 meaning rows 16 bytes apart
};
TransformSource DrawTransformSource(const CapturedDraw& draw);

struct Transform {
  float rows[4][4];
};
std::optional<Transform> DecodeTransform(const CapturedDraw& draw);

struct OffscreenTarget {
  uint64_t address = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
// The offscreen target the draw renders into, or none for the main picture. The renderer still
// needs the render-target cache to provide it before using it.
std::optional<OffscreenTarget> DecodeOffscreenTarget(const CapturedDraw& draw, uint64_t mainTarget);

struct Viewport {
  float left, top, width, height, minDepth, maxDepth;
};
Viewport DecodeViewport(const CapturedDraw& draw, bool offscreen, uint32_t masterWidth,
                        uint32_t masterHeight);

enum class BlendFactor : uint8_t {
  kZero,
  kOne,
  kSrcColor,
  kInvSrcColor,
  kSrcAlpha,
  kInvSrcAlpha,
  kDestAlpha,
  kInvDestAlpha,
  kDestColor,
  kInvDestColor,
  kSrcAlphaSat,
  kBlendFactor,
  kInvBlendFactor,
};
enum class BlendOp : uint8_t { kAdd, kSubtract, kReverseSubtract, kMin, kMax };

BlendFactor DecodeBlendFactor(uint32_t code, bool alpha);
BlendOp DecodeBlendOp(uint32_t code);

struct BlendDescription {
  bool enabled = false;
  BlendFactor srcColor = BlendFactor::kOne, destColor = BlendFactor::kZero;
  BlendOp colorOp = BlendOp::kAdd;
  BlendFactor srcAlpha = BlendFactor::kOne, destAlpha = BlendFactor::kZero;
  BlendOp alphaOp = BlendOp::kAdd;
  uint32_t writeMask = 0xF;
  bool operator==(const BlendDescription&) const = default;
};
// CB_TARGET_MASK's four bits, 0 meaning all four.
uint32_t DecodeWriteMask(uint32_t targetMask);
BlendDescription DecodeBlend(uint32_t control, uint32_t writeMask);
BlendDescription DrawBlend(const CapturedDraw& draw);
std::array<float, 4> DrawBlendConstant(const CapturedDraw& draw);

enum class HostTextureFormat : uint8_t {
  kNone,
  kR8,
  kR16Float,
  kR16,
  kRG8,
  kR32Float,
  kRG16Float,
  kRG16,
  kRGB10A2,
  kRGBA8Srgb,
  kRGBA8,
  kRG32Float,
  kRGBA16Float,
  kRGBA16,
  kRGB32Float,
  kRGBA32Float,
  kB5G6R5,
  kB5G5R5A1,
};

struct TextureFormat {
  uint32_t bytesPerTexel = 0;
  HostTextureFormat host = HostTextureFormat::kNone;
};
TextureFormat DecodeTextureFormat(uint32_t dataFormat, uint32_t numberFormat);

struct TextureDescriptor {
  uint64_t address = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;  // texels
  uint32_t dataFormat = 0;
  uint32_t numberFormat = 0;
  uint32_t tilingIndex = 0;
  uint32_t type = 0;
  std::array<uint32_t, 8> words{};
};
TextureDescriptor DecodeTextureDescriptor(const std::array<uint32_t, 8>& words);
// The T# in PS user data 4-11.
TextureDescriptor DrawTexture(const CapturedDraw& draw);

enum class SamplerFilter : uint8_t { kLinear, kMinLinear, kMagLinear, kPoint, kAnisotropic };
enum class SamplerAddress : uint8_t { kWrap, kMirror, kMirrorOnce, kBorder, kClamp };

struct SamplerDescription {
  SamplerFilter filter = SamplerFilter::kPoint;
  SamplerAddress u = SamplerAddress::kClamp, v = SamplerAddress::kClamp, w = SamplerAddress::kClamp;
  uint32_t maxAnisotropy = 1;
};
// The anisotropy level the settings ask for: 0 unless the filter setting is anisotropic (3).
uint32_t AnisotropyLevel(int32_t textureFilter, int32_t anisotropy);
SamplerDescription DecodeSampler(const std::array<uint32_t, 4>& words, uint32_t anisotropyLevel);
uint64_t SamplerKey(const std::array<uint32_t, 4>& words, uint32_t anisotropyLevel);
// The S# in PS user data 12-15.
std::array<uint32_t, 4> DrawSamplerWords(const CapturedDraw& draw);

// The renderer's vertex: clip-space position, colour, texture coordinate.
struct DrawVertex {
  float position[4];
  float color[4];
  float uv[2];
};
static_assert(sizeof(DrawVertex) == 40);

// One frame's geometry, drawn as triangle lists; the renderer keeps the state between runs.
struct DrawBatch {
  std::vector<DrawVertex> vertices;
  std::vector<uint32_t> indices;
};

// A V# as the runtime reads it: the first two words only.
struct VertexStream {
  uint64_t base = 0;
  uint32_t stride = 0;
};
VertexStream DecodeVertexStream(uint32_t word0, uint32_t word1);
// The stream table pointer in VS user data 2 and 3.
uint64_t DrawStreamTable(const CapturedDraw& draw);

// Appends the draw's vertices (lo..hi of its indices, transformed) and its indices rebased onto
// the batch. False, with the batch unchanged, when the draw is rejected.
bool FetchVertices(const CapturedDraw& draw, const Transform& transform, DrawBatch& batch);

struct FillCommand {
  uint64_t destination = 0;
  std::array<float, 4> color{};
};
std::optional<FillCommand> DecodeFill(const CapturedDraw& draw);

}  // namespace ps4
