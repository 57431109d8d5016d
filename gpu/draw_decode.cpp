// Draw decoding: registers and the descriptors they point at, read into plain records.
#include "gpu/draw_decode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "guest/memory.h"

namespace ps4 {
namespace {

// The stream table holds three 16-byte entries (position, colour, texture coordinate).
// FetchVertices reads only the first two words of each entry.
constexpr uint32_t kStreamTableBytes = 48;
constexpr uint32_t kTransformBytes = 64;
// This is the largest index FetchVertices accepts, so one draw produces at most 65536 vertices.
constexpr uint32_t kMaxVertexIndex = 65535;
constexpr uint32_t kPositionBytes = 12, kColorBytes = 16, kUvBytes = 8;
// DecodeFill rejects a dispatch whose record count is below this value.
constexpr uint32_t kFillMinRecords = 256;

// Returns the guest address as a host pointer only when it is non-zero, the range does not wrap
// past 2^64, and every byte of the range is readable. Otherwise it returns null.
const uint8_t* GuestBytes(uint64_t address, uint64_t length) {
  if (address == 0 || address + length < address) return nullptr;
  const auto* bytes = reinterpret_cast<const uint8_t*>(address);
  return isGuestRangeReadable(bytes, length) ? bytes : nullptr;
}

// Reads through memcpy, so a guest buffer can be read at any byte offset without breaking
// alignment or aliasing rules.
template <typename T>
T Load(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Joins the low word with the low 8 bits of the high word as bits 32 to 39. For example, low
// 0x1000 and high 0x12345 give 0x4500001000, and the remaining high bits are dropped.
uint64_t Address40(uint32_t low, uint32_t high) {
  return low | uint64_t{high & 0xFF} << 32;
}

// Works like Address40 but keeps 16 high bits, so the same example gives 0x234500001000.
uint64_t Address48(uint32_t low, uint32_t high) {
  return low | uint64_t{high & 0xFFFF} << 32;
}

// Every byte a stream's elements occupy: a stride below the element size still reads the whole
// last element.
uint64_t StreamSpan(const VertexStream& stream, uint32_t hi, uint32_t elementBytes) {
  // Worked example: hi 2, stride 8 and 12-byte positions give max(24, 16 + 12) = 28 bytes, because
  // the third element starts at byte 16. With stride 16 the result is max(48, 44) = 48.
  return std::max(uint64_t{hi + 1ull} * stream.stride, uint64_t{hi} * stream.stride + elementBytes);
}

// A stream the draw may use: base and stride set and all of lo..hi readable.
const uint8_t* UsableStream(const VertexStream& stream, uint32_t hi, uint32_t elementBytes) {
  // The checked span starts at the stream base (element 0), not at lo. A zero base or stride marks
  // an unbound stream.
  if (stream.base == 0 || stream.stride == 0) return nullptr;
  return GuestBytes(stream.base, StreamSpan(stream, hi, elementBytes));
}

struct IndexRange {
  uint32_t lo = std::numeric_limits<uint32_t>::max();
  uint32_t hi = 0;
};

// Returns the minimum and maximum over count indices of type T, widened to 32 bits. A zero count
// leaves the empty range, with lo above hi.
template <typename T>
IndexRange ScanIndices(const uint8_t* indices, uint32_t count) {
  IndexRange range;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t index = Load<T>(indices + i * sizeof(T));
    range.lo = std::min(range.lo, index);
    range.hi = std::max(range.hi, index);
  }
  return range;
}

// Each index is widened to 32 bits and rebase is subtracted with unsigned wrap-around. A rebase
// larger than the index therefore still lands on the intended batch slot.
template <typename T>
void AppendIndices(const uint8_t* indices, uint32_t count, uint32_t rebase,
                   std::vector<uint32_t>& out) {
  for (uint32_t i = 0; i < count; ++i) out.push_back(Load<T>(indices + i * sizeof(T)) - rebase);
}

struct DrawIndices {
  const uint8_t* indexBytes = nullptr;  // null for an auto-index draw
  bool wide = false;
  uint32_t count = 0;
  IndexRange range;
};

std::optional<DrawIndices> ReadDrawIndices(const CapturedDraw& draw) {
  DrawIndices result;
  result.count = draw.count;
  // A zero-count draw yields nothing, and FetchVertices treats that as a rejection.
  if (draw.count == 0) return std::nullopt;
  // An auto-index draw uses indices 0 to count-1 and never touches guest memory.
  if (draw.kind == kDrawAuto) {
    result.range = {0, draw.count - 1};
    return result;
  }
  // An indexSize of 1 selects 32-bit indices; any other value is read as 16-bit.
  result.wide = draw.indexSize == 1;
  // The whole index array must be readable before it is scanned. The byte count is formed in 64
  // bits so a large count cannot wrap.
  result.indexBytes = GuestBytes(draw.indexAddress, uint64_t{draw.count} * (result.wide ? 4 : 2));
  if (result.indexBytes == nullptr) return std::nullopt;
  result.range = result.wide ? ScanIndices<uint32_t>(result.indexBytes, draw.count)
                             : ScanIndices<uint16_t>(result.indexBytes, draw.count);
  return result;
}

// The position is treated as a row vector with w = 1 and multiplied by the matrix, so row 3 acts
// as the translation.
void Transformed(const Transform& m, const uint8_t* position, float out[4]) {
  float x = Load<float>(position), y = Load<float>(position + 4), z = Load<float>(position + 8);
  for (int c = 0; c < 4; ++c) {
    out[c] = x * m.rows[0][c] + y * m.rows[1][c] + z * m.rows[2][c] + m.rows[3][c];
  }
}

}  // namespace

float ReadFloatRegister(const CapturedDraw& draw, GpuRegister reg) {
  return std::bit_cast<float>(ReadRegister(draw, reg));
}

uint32_t SaturatingU32(double value) {
  // The negated comparison also catches NaN, which fails every comparison.
  if (!(value > 0)) return 0;
  // This check comes before the cast because converting a double at or above 2^32 to uint32_t is
  // undefined behaviour.
  if (value >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

bool IsDrawnDraw(const CapturedDraw& draw) {
  if (draw.kind != kDrawAuto && draw.kind != kDrawIndexed) return false;
  // A vertex program of 0 is accepted, as is the recognised program.
  uint32_t program = ReadRegister(draw, kSpiShaderPgmLoVs);
  return program == 0 || program == kRecognisedVertexProgram;
}

uint64_t MainTargetAddress(std::span<const CapturedDraw> draws) {
  // Walks from the last draw backwards, so the latest drawn draw with a colour base decides the
  // target. The register holds the address divided by 256.
  for (auto draw = draws.rbegin(); draw != draws.rend(); ++draw) {
    uint32_t base = ReadRegister(*draw, kCbColor0Base);
    if (base != 0 && IsDrawnDraw(*draw)) return uint64_t{base} << 8;
  }
  return 0;
}

TransformSource DrawTransformSource(const CapturedDraw& draw) {
  uint32_t d0 = ReadRegister(draw, VsUserData(8)), d1 = ReadRegister(draw, VsUserData(9));
  // User data 9 supplies 16 more address bits, and its bits 16 to 29 give the row spacing.
  return {Address48(d0, d1), (d1 >> 16) & 0x3FFF};
}

std::optional<Transform> DecodeTransform(const CapturedDraw& draw) {
  TransformSource source = DrawTransformSource(draw);
  uint64_t spacing = source.stride != 0 ? source.stride : 16;
  // The last row starts three spacings in; a wide spacing reads past the first 64 bytes.
  const uint8_t* rows =
      GuestBytes(source.base, std::max<uint64_t>(kTransformBytes, 3 * spacing + 16));
  if (rows == nullptr) return std::nullopt;
  Transform transform;
  // Row r is copied from offset r * spacing. For example, spacing 32 reads rows at 0, 32, 64 and
  // 96, after a readability check over max(64, 3*32+16) = 112 bytes.
  for (int r = 0; r < 4; ++r) std::memcpy(transform.rows[r], rows + r * spacing, 16);
  return transform;
}

std::optional<OffscreenTarget> DecodeOffscreenTarget(const CapturedDraw& draw,
                                                     uint64_t mainTarget) {
  uint64_t address = uint64_t{ReadRegister(draw, kCbColor0Base)} << 8;
  // A draw with no colour base, a frame with no main target, or a draw into the main target itself
  // is not offscreen.
  if (address == 0 || mainTarget == 0 || address == mainTarget) return std::nullopt;
  // The pitch is the field plus one, in units of 8 pixels: a field of 127 gives 1024.
  uint32_t pitch = ((ReadRegister(draw, kCbColor0Pitch) & 0x7FF) + 1) * 8;
  float xScale = ReadFloatRegister(draw, kPaClVportXScale);
  float yScale = ReadFloatRegister(draw, kPaClVportYScale);
  uint64_t slice = ReadRegister(draw, kCbColor0Slice) & 0x3FFFFF;
  // A positive x scale is half the width, so 640 gives 1280.5, which truncates to 1280. Otherwise
  // the pitch is used as the width.
  uint32_t width = xScale > 0 ? SaturatingU32(2.0 * xScale + 0.5) : pitch;
  // A negative y scale gives the height in the same way (-360 gives 720). Otherwise the slice's
  // (slice + 1) * 64 pixels are divided by the pitch: slice 16383 with pitch 1024 gives 1024.
  uint32_t height = yScale < 0 ? SaturatingU32(0.5 - 2.0 * yScale)
                               : static_cast<uint32_t>((slice * 64 + 64) / pitch);
  // A size outside 16 to 4096 on either axis rejects the target.
  auto fits = [](uint32_t size) { return size >= 16 && size <= 4096; };
  if (!fits(width) || !fits(height)) return std::nullopt;
  return OffscreenTarget{address, width, height};
}

Viewport DecodeViewport(const CapturedDraw& draw, bool offscreen, uint32_t masterWidth,
                        uint32_t masterHeight) {
  float xScale = ReadFloatRegister(draw, kPaClVportXScale);
  float yScale = ReadFloatRegister(draw, kPaClVportYScale);
  // Any case other than a positive x scale and a negative y scale falls back to the whole master
  // picture with depth 0 to 1.
  if (!(xScale > 0 && yScale < 0)) {
    return {0, 0, static_cast<float>(masterWidth), static_cast<float>(masterHeight), 0, 1};
  }
  float sx = offscreen ? 1.0f : static_cast<float>(masterWidth) / kTitleWidth;
  float sy = offscreen ? 1.0f : static_cast<float>(masterHeight) / kTitleHeight;
  float xOffset = ReadFloatRegister(draw, kPaClVportXOffset);
  float yOffset = ReadFloatRegister(draw, kPaClVportYOffset);
  // Worked example: scales 960 and -540, offsets 960 and 540, and a 1280x720 master give left 0,
  // top 0, width 1280 and height 720.
  return {
      (xOffset - xScale) * sx, (yOffset + yScale) * sy, 2 * xScale * sx, -2 * yScale * sy, 0, 1};
}

// Codes 2, 3, 8 and 9 name colour factors; on the alpha channel they become the matching alpha
// factors. Unlisted codes, including 1, decode to one.
BlendFactor DecodeBlendFactor(uint32_t code, bool alpha) {
  using F = BlendFactor;
  switch (code) {
    case 0:
      return F::kZero;
    case 2:
      return alpha ? F::kSrcAlpha : F::kSrcColor;
    case 3:
      return alpha ? F::kInvSrcAlpha : F::kInvSrcColor;
    case 4:
      return F::kSrcAlpha;
    case 5:
      return F::kInvSrcAlpha;
    case 6:
      return F::kDestAlpha;
    case 7:
      return F::kInvDestAlpha;
    case 8:
      return alpha ? F::kDestAlpha : F::kDestColor;
    case 9:
      return alpha ? F::kInvDestAlpha : F::kInvDestColor;
    case 10:
      return F::kSrcAlphaSat;
    case 13:
    case 19:
      return F::kBlendFactor;
    case 14:
    case 20:
      return F::kInvBlendFactor;
    default:
      return F::kOne;
  }
}

// Any code outside 1 to 4, including 0, means add.
BlendOp DecodeBlendOp(uint32_t code) {
  switch (code) {
    case 1:
      return BlendOp::kSubtract;
    case 2:
      return BlendOp::kMin;
    case 3:
      return BlendOp::kMax;
    case 4:
      return BlendOp::kReverseSubtract;
    default:
      return BlendOp::kAdd;
  }
}

uint32_t DecodeWriteMask(uint32_t targetMask) {
  uint32_t mask = targetMask & 0xF;
  return mask != 0 ? mask : 0xF;
}

BlendDescription DecodeBlend(uint32_t control, uint32_t writeMask) {
  BlendDescription blend;
  // The colour source factor is in bits 0 to 4, the destination factor in bits 8 to 12, and the
  // operation in bits 5 to 7.
  blend.enabled = (control >> 30) & 1;
  blend.srcColor = DecodeBlendFactor(control & 0x1F, false);
  blend.destColor = DecodeBlendFactor((control >> 8) & 0x1F, false);
  blend.colorOp = DecodeBlendOp((control >> 5) & 7);
  // When bit 29 is set, alpha has its own fields at bits 16, 24 and 21. Otherwise alpha reuses the
  // colour fields, decoded through the alpha variants.
  bool separateAlpha = (control >> 29) & 1;
  uint32_t alphaSrc = separateAlpha ? (control >> 16) & 0x1F : control & 0x1F;
  uint32_t alphaDest = separateAlpha ? (control >> 24) & 0x1F : (control >> 8) & 0x1F;
  uint32_t alphaOp = separateAlpha ? (control >> 21) & 7 : (control >> 5) & 7;
  blend.srcAlpha = DecodeBlendFactor(alphaSrc, true);
  blend.destAlpha = DecodeBlendFactor(alphaDest, true);
  blend.alphaOp = DecodeBlendOp(alphaOp);
  blend.writeMask = writeMask;
  return blend;
}

BlendDescription DrawBlend(const CapturedDraw& draw) {
  return DecodeBlend(ReadRegister(draw, kCbBlend0Control),
                     DecodeWriteMask(ReadRegister(draw, kCbTargetMask)));
}

std::array<float, 4> DrawBlendConstant(const CapturedDraw& draw) {
  std::array<float, 4> constant;
  for (uint32_t c = 0; c < 4; ++c) {
    // The four constant channels are consecutive context registers, starting at the red one.
    constant[c] = ReadFloatRegister(draw, {kSpaceContext, kCbBlendRed.offset + c});
  }
  return constant;
}

TextureFormat DecodeTextureFormat(uint32_t dataFormat, uint32_t numberFormat) {
  using H = HostTextureFormat;
  // Number format 7 selects the float variants and 9 selects sRGB. Any other number format gets
  // the plain variant.
  bool isFloat = numberFormat == 7, isSrgb = numberFormat == 9;
  switch (dataFormat) {
    case 1:
      return {1, H::kR8};
    case 2:
      return {2, isFloat ? H::kR16Float : H::kR16};
    case 3:
      return {2, H::kRG8};
    case 4:
      return {4, H::kR32Float};
    case 5:
      return {4, isFloat ? H::kRG16Float : H::kRG16};
    case 8:
      return {4, H::kRGB10A2};
    case 10:
      return {4, isSrgb ? H::kRGBA8Srgb : H::kRGBA8};
    case 11:
      return {8, H::kRG32Float};
    case 12:
      return {8, isFloat ? H::kRGBA16Float : H::kRGBA16};
    case 13:
      return {12, H::kRGB32Float};
    case 14:
      return {16, H::kRGBA32Float};
    case 16:
      return {2, H::kB5G6R5};
    case 17:
      return {2, H::kB5G5R5A1};
    // Sized, but with no host format: never created.
    case 6:
    case 7:
    case 9:
      return {4, H::kNone};
    case 19:
      return {2, H::kNone};
    // An unknown data format gives 0 bytes per texel and no host format.
    default:
      return {};
  }
}

TextureDescriptor DecodeTextureDescriptor(const std::array<uint32_t, 8>& w) {
  TextureDescriptor d;
  // Word 0 plus the low 6 bits of word 1 hold the address divided by 256. For example, word 0 set
  // to 0x1000 gives 0x100000.
  d.address = ((uint64_t{w[1] & 0x3F} << 32) | w[0]) << 8;
  // Width and height are stored minus one in 14-bit fields, so each ranges from 1 to 16384.
  d.width = (w[2] & 0x3FFF) + 1;
  d.height = ((w[2] >> 14) & 0x3FFF) + 1;
  uint32_t pitchField = ((w[4] >> 13) & 0x3FFF) + 1;
  // The pitch field is used only when it is non-zero and at least the width. For example, width
  // 100 with field 127 gives pitch 128, and a field of 50 gives 100.
  d.pitch = (w[4] & 0x7FFE000) != 0 && pitchField >= d.width ? pitchField : d.width;
  d.dataFormat = (w[1] >> 20) & 0x3F;
  d.numberFormat = (w[1] >> 26) & 0xF;
  d.tilingIndex = (w[3] >> 20) & 0x1F;
  d.type = w[3] >> 28;
  d.words = w;
  return d;
}

TextureDescriptor DrawTexture(const CapturedDraw& draw) {
  std::array<uint32_t, 8> words;
  for (uint32_t k = 0; k < 8; ++k) words[k] = ReadRegister(draw, PsUserData(4 + k));
  return DecodeTextureDescriptor(words);
}

uint32_t AnisotropyLevel(int32_t textureFilter, int32_t anisotropy) {
  // Any filter setting other than 3 gives 0. Otherwise the requested level is clamped to the range
  // 1 to 16.
  if (textureFilter != 3) return 0;
  return static_cast<uint32_t>(std::clamp(anisotropy, 1, 16));
}

SamplerDescription DecodeSampler(const std::array<uint32_t, 4>& s, uint32_t level) {
  auto isLinear = [](uint32_t field) { return field == 1 || field == 3; };
  // Magnification is read from bits 20-21 of word 2 and minification from bits 22-23. Values 1 and
  // 3 count as linear.
  bool mag = isLinear((s[2] >> 20) & 3), min = isLinear((s[2] >> 22) & 3);
  SamplerDescription sampler;
  // A level above 1 makes the sampler anisotropic if either filter is linear, and point otherwise.
  // Levels 0 and 1 use the plain filters, with point as the default.
  if (level > 1) {
    sampler.filter = mag || min ? SamplerFilter::kAnisotropic : SamplerFilter::kPoint;
  } else if (min && mag) {
    sampler.filter = SamplerFilter::kLinear;
  } else if (min) {
    sampler.filter = SamplerFilter::kMinLinear;
  } else if (mag) {
    sampler.filter = SamplerFilter::kMagLinear;
  }
  auto address = [](uint32_t field) {
    switch (field) {
      case 0:
        return SamplerAddress::kWrap;
      case 1:
        return SamplerAddress::kMirror;
      case 3:
        return SamplerAddress::kMirrorOnce;
      case 6:
        return SamplerAddress::kBorder;
      default:
        return SamplerAddress::kClamp;
    }
  };
  // The three address modes are 3-bit fields at bits 0, 3 and 6 of word 0. Values 2, 4, 5 and 7
  // clamp.
  sampler.u = address(s[0] & 7);
  sampler.v = address((s[0] >> 3) & 7);
  sampler.w = address((s[0] >> 6) & 7);
  sampler.maxAnisotropy = std::max(level, 1u);
  return sampler;
}

uint64_t SamplerKey(const std::array<uint32_t, 4>& s, uint32_t level) {
  // Mixes words 0 to 2 and the level into one key; word 3 takes no part.
  return (uint64_t{s[0]} * 0x100000001B3ull) ^ ((uint64_t{s[2] ^ (level << 24)}) << 32) ^ s[1];
}

std::array<uint32_t, 4> DrawSamplerWords(const CapturedDraw& draw) {
  std::array<uint32_t, 4> words;
  for (uint32_t k = 0; k < 4; ++k) words[k] = ReadRegister(draw, PsUserData(12 + k));
  return words;
}

VertexStream DecodeVertexStream(uint32_t word0, uint32_t word1) {
  // Only 8 bits of word 1 join the address. The stride is taken from bits 16 to 29 of word 1.
  return {Address40(word0, word1), (word1 >> 16) & 0x3FFF};
}

uint64_t DrawStreamTable(const CapturedDraw& draw) {
  return Address48(ReadRegister(draw, VsUserData(2)), ReadRegister(draw, VsUserData(3)));
}

bool FetchVertices(const CapturedDraw& draw, const Transform& transform, DrawBatch& batch) {
  const uint8_t* table = GuestBytes(DrawStreamTable(draw), kStreamTableBytes);
  if (table == nullptr) return false;
  VertexStream streams[3];
  for (int s = 0; s < 3; ++s) {
    streams[s] =
        DecodeVertexStream(Load<uint32_t>(table + 16 * s), Load<uint32_t>(table + 16 * s + 4));
  }
  // The position stream is required. The colour and texture streams are optional and fall back to
  // opaque white and (0, 0).
  if (streams[0].stride == 0 || streams[0].base == 0) return false;
  std::optional<DrawIndices> indices = ReadDrawIndices(draw);
  if (!indices) return false;
  auto [lo, hi] = indices->range;
  // hi can only be below lo when the range is empty.
  if (hi > kMaxVertexIndex || hi < lo) return false;
  const uint8_t* positions = UsableStream(streams[0], hi, kPositionBytes);
  if (positions == nullptr) return false;
  const uint8_t* colors = UsableStream(streams[1], hi, kColorBytes);
  const uint8_t* uvs = UsableStream(streams[2], hi, kUvBytes);

  // Vertices lo to hi are appended after the existing vertices, so vertex lo lands at index first.
  // The 64-bit v keeps v * stride from overflowing.
  auto first = static_cast<uint32_t>(batch.vertices.size());
  batch.vertices.resize(first + (hi - lo + 1));
  DrawVertex* out = batch.vertices.data() + first;
  for (uint64_t v = lo; v <= hi; ++v, ++out) {
    Transformed(transform, positions + v * streams[0].stride, out->position);
    if (colors != nullptr) {
      std::memcpy(out->color, colors + v * streams[1].stride, kColorBytes);
    } else {
      std::fill_n(out->color, 4, 1.0f);
    }
    if (uvs != nullptr) {
      std::memcpy(out->uv, uvs + v * streams[2].stride, kUvBytes);
    } else {
      std::fill_n(out->uv, 2, 0.0f);
    }
  }
  // Indices below lo never occur, so rebasing by lo - first cannot wrap past the batch.
  uint32_t rebase = lo - first;
  // Worked example: with 100 vertices already in the batch and lo 10, rebase wraps to 2^32 - 90,
  // and index 10 becomes 100, which is where vertex 10 was written.
  batch.indices.reserve(batch.indices.size() + indices->count);
  if (indices->indexBytes == nullptr) {
    for (uint32_t i = 0; i < indices->count; ++i) batch.indices.push_back(i - rebase);
  } else if (indices->wide) {
    AppendIndices<uint32_t>(indices->indexBytes, indices->count, rebase, batch.indices);
  } else {
    AppendIndices<uint16_t>(indices->indexBytes, indices->count, rebase, batch.indices);
  }
  return true;
}

std::optional<FillCommand> DecodeFill(const CapturedDraw& draw) {
  if (draw.kind != kDrawDispatch || ReadRegister(draw, kComputePgmLo) != kFillProgram) {
    return std::nullopt;
  }
  uint64_t colorPointer =
      Address40(ReadRegister(draw, ComputeUserData(4)), ReadRegister(draw, ComputeUserData(5)));
  uint64_t destination =
      Address40(ReadRegister(draw, ComputeUserData(8)), ReadRegister(draw, ComputeUserData(9)));
  // The record count is used only to reject small dispatches; it is not stored in the command.
  uint32_t records = ReadRegister(draw, ComputeUserData(10));
  if (destination == 0 || records < kFillMinRecords) return std::nullopt;
  const uint8_t* color = GuestBytes(colorPointer, 4);
  if (color == nullptr) return std::nullopt;
  FillCommand fill;
  fill.destination = destination;
  // Each colour byte from the pointer in user data 4 and 5 maps to 0..1: 255 gives 1.0.
  for (int c = 0; c < 4; ++c) fill.color[c] = color[c] / 255.0f;
  return fill;
}

}  // namespace ps4
