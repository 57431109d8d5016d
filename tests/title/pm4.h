/* PM4 packet writers and the frame loop for scenes that submit command buffers. */
#pragma once

#include <stdint.h>

#pragma GCC visibility push(hidden)

enum {
  kPm4SetContextReg = 0x69,
  kPm4SetShReg = 0x76,
  kPm4DrawIndexAuto = 0x2D,
  kPm4DrawIndex2 = 0x27,
  kPm4DispatchDirect = 0x15,
  kPm4WaitMemory = 0x10, /* WAIT_REG_MEM control: a memory wait */
};

/* Appends packets to a buffer the caller owns. */
struct pm4_writer {
  uint32_t* start;
  uint32_t* at;
};

void pm4_begin(struct pm4_writer* w, uint32_t* buffer);
uint32_t pm4_bytes(const struct pm4_writer* w);
/* A type-3 header for body_dwords body dwords; returns where the body goes. */
uint32_t* pm4_packet(struct pm4_writer* w, uint32_t opcode, uint32_t body_dwords);
void pm4_set_registers(struct pm4_writer* w, uint32_t opcode, uint32_t offset,
                       const uint32_t* values, uint32_t count);
void pm4_write_data(struct pm4_writer* w, const volatile void* address, const uint32_t* values,
                    uint32_t count);
void pm4_eop(struct pm4_writer* w, const volatile void* address, uint64_t value);
void pm4_eos(struct pm4_writer* w, const volatile void* address, uint32_t value);
void pm4_wait(struct pm4_writer* w, uint32_t function, const volatile void* address,
              uint32_t reference, uint32_t mask);
void pm4_indirect(struct pm4_writer* w, const void* address, uint32_t bytes);
void pm4_draw_auto(struct pm4_writer* w, uint32_t count);
void pm4_draw_indexed(struct pm4_writer* w, const void* indices, uint32_t count);
void pm4_dispatch(struct pm4_writer* w, uint32_t x, uint32_t y, uint32_t z);

/* Submits count buffers (addresses and byte sizes) with flip argument arg; returns the result. */
int32_t demo_submit(uint32_t count, void* const* buffers, const uint32_t* sizes, int64_t arg);
/* Submits the one buffer the writer filled. */
int32_t demo_submit_one(const struct pm4_writer* w, int64_t arg);
/* Submits so far, as the scene counted them. */
uint64_t demo_submit_count(void);

/* Prints the tally, then runs frame every frame until the runtime stops the title. */
_Noreturn void demo_loop_frames(void (*frame)(void));

#pragma GCC visibility pop
