/* Draw-state writers over pm4.h: the registers and descriptors the runtime decodes for a draw
   (vertex program, streams, transform, texture, sampler, target, viewport, blend) and the fill
   dispatch. Everything handed to the GPU must live in the image or direct memory. */
#pragma once

#include <stdint.h>

#include "pm4.h"

#pragma GCC visibility push(hidden)

enum {
  kGfxVertexProgram = 0x40100010, /* the one vertex program the runtime draws */
  kGfxFillProgram = 0x40100009,   /* the compute program it treats as a clear */
  kGfxFormat8888 = 10,            /* T# data format 8_8_8_8 */
  kGfxTextureType2d = 9,
};

/* SPI_SHADER_PGM_LO_VS. */
void gfx_vertex_program(struct pm4_writer* w, uint32_t program);
/* A stream table of three V# (position, colour, uv) in table (12 dwords, 16-byte aligned), named
   by VS user data 2-3; a null base leaves that stream out. */
void gfx_streams(struct pm4_writer* w, uint32_t* table, const void* positions,
                 uint32_t position_stride, const void* colors, uint32_t color_stride,
                 const void* uvs, uint32_t uv_stride);
/* The 4x4 matrix at rows, stride_field bytes between rows (0 = 16), in VS user data 8-9. */
void gfx_transform(struct pm4_writer* w, const float* rows, uint32_t stride_field);
/* A T# for texels (256-byte aligned) in PS user data 4-11; pitch in texels. */
void gfx_texture(struct pm4_writer* w, const void* texels, uint32_t width, uint32_t height,
                 uint32_t data_format, uint32_t number_format, uint32_t pitch);
/* An S# in PS user data 12-15. */
void gfx_sampler(struct pm4_writer* w, const uint32_t words[4]);
/* CB_COLOR0_BASE, PITCH and SLICE for a colour buffer at base (256-byte aligned). */
void gfx_target(struct pm4_writer* w, const void* base, uint32_t pitch_field, uint32_t slice_field);
void gfx_viewport(struct pm4_writer* w, float x_scale, float x_offset, float y_scale,
                  float y_offset);
/* CB_BLEND0_CONTROL and CB_TARGET_MASK. */
void gfx_blend(struct pm4_writer* w, uint32_t control, uint32_t target_mask);
/* An indexed draw of count 16-bit indices, three to a triangle. */
void gfx_triangles(struct pm4_writer* w, const uint16_t* indices, uint32_t count);
/* No texture: PS user data 4-11 zero. */
void gfx_no_texture(struct pm4_writer* w);
/* An indexed draw of six 16-bit indices: two triangles over four vertices. */
void gfx_quad(struct pm4_writer* w, const uint16_t indices[6]);
/* An indexed draw of count 32-bit indices. */
void gfx_indexed32(struct pm4_writer* w, const uint32_t* indices, uint32_t count);
/* The fill program over records of the buffer at destination, coloured by the RGBA8 word at
   color (red in the low byte). */
void gfx_fill(struct pm4_writer* w, const uint32_t* color, const void* destination,
              uint32_t records);

#pragma GCC visibility pop
