/* Draw-state writers. */
#include "gfx.h"

/* Register offsets passed to pm4_set_registers with the SH or context packet kind, plus one packet
   opcode (kPm4IndexType) for pm4_packet. A user-data slot n is addressed as its base plus n, so
   kShVsUserData + 8 is VS user data 8. */
enum {
  kShPgmLoVs = 0x48,
  kShVsUserData = 0x4C,
  kShPsUserData = 0x0C,
  kShComputePgmLo = 0x20C,
  kShComputeUserData = 0x240,
  kCtxTargetMask = 0x08E,
  kCtxViewport = 0x10F,
  kCtxBlend0Control = 0x1E0,
  kCtxColor0Base = 0x318,
  kPm4IndexType = 0x2A,
};

/* Splits a pointer into 32-bit halves for descriptor words: for 0x0000001234567800, low gives
   0x34567800 and high gives 0x12. */
static uint32_t low(const void* address) {
  return (uint32_t)(uintptr_t)address;
}
static uint32_t high(const void* address) {
  return (uint32_t)((uintptr_t)address >> 32);
}
/* Reinterprets the float's bits through a union instead of converting its value, so 0.5f becomes
   0x3F000000, not 0. */
static uint32_t float_bits(float value) {
  union {
    float f;
    uint32_t u;
  } bits = {value};
  return bits.u;
}

/* Both wrappers only pick the packet kind; the values fill count consecutive registers starting at
   offset. */
static void set_sh(struct pm4_writer* w, uint32_t offset, const uint32_t* values, uint32_t count) {
  pm4_set_registers(w, kPm4SetShReg, offset, values, count);
}
static void set_context(struct pm4_writer* w, uint32_t offset, const uint32_t* values,
                        uint32_t count) {
  pm4_set_registers(w, kPm4SetContextReg, offset, values, count);
}

/* Fills two consecutive registers: the program word, then zero. */
void gfx_vertex_program(struct pm4_writer* w, uint32_t program) {
  uint32_t values[2] = {program, 0};
  set_sh(w, kShPgmLoVs, values, 2);
}

/* One 4-dword V#: address bits 0-31 go in v[0], and bits 32-39 in the low byte of v[1] with the
   stride from bit 16. Base 0x100002000 with stride 12 gives v[0] 0x00002000 and v[1] 0x000C0001;
   address bits from 40 up are dropped. */
static void write_stream(uint32_t* v, const void* base, uint32_t stride) {
  v[0] = low(base);
  v[1] = (high(base) & 0xFF) | stride << 16;
  v[2] = 0;
  v[3] = 0;
}

/* The descriptors sit at dwords 0, 4 and 8 of table, and only table's address enters the command
   stream, so table must stay valid until the commands are consumed. */
void gfx_streams(struct pm4_writer* w, uint32_t* table, const void* positions,
                 uint32_t position_stride, const void* colors, uint32_t color_stride,
                 const void* uvs, uint32_t uv_stride) {
  write_stream(table, positions, position_stride);
  write_stream(table + 4, colors, color_stride);
  write_stream(table + 8, uvs, uv_stride);
  uint32_t values[2] = {low(table), high(table)};
  set_sh(w, kShVsUserData + 2, values, 2);
}

/* User data 9 packs address bits 32-47 in its low half and stride_field in its high half, so
   stride_field bits above 15 are lost. */
void gfx_transform(struct pm4_writer* w, const float* rows, uint32_t stride_field) {
  uint32_t values[2] = {low(rows), (high(rows) & 0xFFFF) | stride_field << 16};
  set_sh(w, kShVsUserData + 8, values, 2);
}

/* Word 0 holds address bits 8-39, hence the 256-byte alignment. Width, height and pitch are stored
   minus one, so none may be 0; a 256x128 texture makes word 2 0x1FC0FF. */
void gfx_texture(struct pm4_writer* w, const void* texels, uint32_t width, uint32_t height,
                 uint32_t data_format, uint32_t number_format, uint32_t pitch) {
  uint64_t address = (uint64_t)(uintptr_t)texels;
  uint32_t words[8] = {
      (uint32_t)(address >> 8),
      (uint32_t)(address >> 40) | data_format << 20 | number_format << 26,
      (width - 1) | (height - 1) << 14,
      (uint32_t)kGfxTextureType2d << 28,
      (pitch - 1) << 13,
      0,
      0,
      0,
  };
  set_sh(w, kShPsUserData + 4, words, 8);
}

/* The S# lands right after the T# slots that gfx_texture fills. */
void gfx_sampler(struct pm4_writer* w, const uint32_t words[4]) {
  set_sh(w, kShPsUserData + 12, words, 4);
}

/* The base is stored shifted right by 8, so its low 8 bits must be zero; both fields go unchanged
   into the next two registers. */
void gfx_target(struct pm4_writer* w, const void* base, uint32_t pitch_field,
                uint32_t slice_field) {
  uint32_t values[3] = {(uint32_t)((uintptr_t)base >> 8), pitch_field, slice_field};
  set_context(w, kCtxColor0Base, values, 3);
}

/* The last two of the six consecutive viewport registers are fixed at 0.5. */
void gfx_viewport(struct pm4_writer* w, float x_scale, float x_offset, float y_scale,
                  float y_offset) {
  uint32_t values[6] = {float_bits(x_scale),  float_bits(x_offset), float_bits(y_scale),
                        float_bits(y_offset), float_bits(0.5f),     float_bits(0.5f)};
  set_context(w, kCtxViewport, values, 6);
}

/* Two packets, because the two registers are not adjacent. */
void gfx_blend(struct pm4_writer* w, uint32_t control, uint32_t target_mask) {
  set_context(w, kCtxBlend0Control, &control, 1);
  set_context(w, kCtxTargetMask, &target_mask, 1);
}

/* Zero-initialised static storage; it overwrites any T# an earlier gfx_texture left in the same
   stream. */
void gfx_no_texture(struct pm4_writer* w) {
  static const uint32_t none[8];
  set_sh(w, kShPsUserData + 4, none, 8);
}

static void index_type(struct pm4_writer* w, uint32_t type) {
  uint32_t* body = pm4_packet(w, kPm4IndexType, 1);
  body[0] = type;
}

/* The index type is sent again before each draw, so a preceding gfx_indexed32 does not leave this
   draw reading 32-bit indices. */
void gfx_triangles(struct pm4_writer* w, const uint16_t* indices, uint32_t count) {
  index_type(w, 0); /* 16-bit indices */
  pm4_draw_indexed(w, indices, count);
}

void gfx_indexed32(struct pm4_writer* w, const uint32_t* indices, uint32_t count) {
  index_type(w, 1);
  pm4_draw_indexed(w, indices, count);
}

void gfx_quad(struct pm4_writer* w, const uint16_t indices[6]) {
  gfx_triangles(w, indices, 6);
}

/* Dispatches records / 64 groups: 4096 records give 64 groups, 100 give 1, and fewer than 64 give
   none. */
void gfx_fill(struct pm4_writer* w, const uint32_t* color, const void* destination,
              uint32_t records) {
  uint32_t program[2] = {kGfxFillProgram, 0};
  set_sh(w, kShComputePgmLo, program, 2);
  uint32_t pointer[2] = {low(color), high(color)};
  set_sh(w, kShComputeUserData + 4, pointer, 2);
  uint32_t descriptor[4] = {low(destination), high(destination) & 0xFF, records, 0};
  set_sh(w, kShComputeUserData + 8, descriptor, 4);
  pm4_dispatch(w, records / 64, 1, 1);
}
