/* PM4 packet writers and the frame loop. */
#include "pm4.h"

#include "demo.h"
#include "support_internal.h"

static uint64_t submits;

/* Packet bodies take each address as two dwords, low half first; low and high split a pointer that
   way. */
static uint32_t low(const volatile void* address) {
  return (uint32_t)(uintptr_t)address;
}
static uint32_t high(const volatile void* address) {
  return (uint32_t)((uintptr_t)address >> 32);
}

/* Start stays fixed while at advances with every packet, so setting both to buffer makes pm4_bytes
   zero. Nothing checks the buffer's size, so the caller's buffer must hold every packet it writes. */
void pm4_begin(struct pm4_writer* w, uint32_t* buffer) {
  w->start = buffer;
  w->at = buffer;
}

/* The pointer difference counts dwords, and four bytes go to each. For example, one pm4_eop packet
   is a header and 5 body dwords, which gives 24. */
uint32_t pm4_bytes(const struct pm4_writer* w) {
  return (uint32_t)((w->at - w->start) * 4);
}

/* The count field holds body_dwords - 1 at bit 16, and the opcode sits at bit 8. For example,
   pm4_eop passes 0x47 and 5, giving 0xC0044700. The body is only reserved, and the caller fills
   every dword of it. */
uint32_t* pm4_packet(struct pm4_writer* w, uint32_t opcode, uint32_t body_dwords) {
  *w->at++ = 0xC0000000u | (body_dwords - 1) << 16 | opcode << 8;
  uint32_t* body = w->at;
  w->at += body_dwords;
  return body;
}

void pm4_set_registers(struct pm4_writer* w, uint32_t opcode, uint32_t offset,
                       const uint32_t* values, uint32_t count) {
  /* The register offset takes the first body dword and the values follow it, so a count of 0 still
     writes a packet holding the offset alone. */
  uint32_t* body = pm4_packet(w, opcode, count + 1);
  body[0] = offset;
  for (uint32_t k = 0; k < count; k++) body[k + 1] = values[k];
}

void pm4_write_data(struct pm4_writer* w, const volatile void* address, const uint32_t* values,
                    uint32_t count) {
  /* Three dwords (the control word and the two address halves) come before the values, so the body
     is count + 3. */
  uint32_t* body = pm4_packet(w, 0x37, count + 3);
  body[0] = 0x500; /* destination memory, confirm write: the runtime ignores the control word */
  body[1] = low(address);
  body[2] = high(address);
  for (uint32_t k = 0; k < count; k++) body[k + 3] = values[k];
}

void pm4_eop(struct pm4_writer* w, const volatile void* address, uint64_t value) {
  /* The 64-bit value goes after the address, as two dwords with the low half first. */
  uint32_t* body = pm4_packet(w, 0x47, 5);
  body[0] = 0x504;
  body[1] = low(address);
  body[2] = high(address);
  body[3] = (uint32_t)value;
  body[4] = (uint32_t)(value >> 32);
}

void pm4_eos(struct pm4_writer* w, const volatile void* address, uint32_t value) {
  uint32_t* body = pm4_packet(w, 0x48, 4);
  body[0] = 0x506;
  body[1] = low(address);
  body[2] = high(address);
  body[3] = value;
}

void pm4_wait(struct pm4_writer* w, uint32_t function, const volatile void* address,
              uint32_t reference, uint32_t mask) {
  uint32_t* body = pm4_packet(w, 0x3C, 6);
  /* The caller's compare function is ORed into the same control word as the memory-wait flag. */
  body[0] = kPm4WaitMemory | function;
  body[1] = low(address);
  body[2] = high(address);
  body[3] = reference;
  body[4] = mask;
  body[5] = 10; /* poll interval: the runtime polls at its own pace */
}

void pm4_indirect(struct pm4_writer* w, const void* address, uint32_t bytes) {
  uint32_t* body = pm4_packet(w, 0x3F, 3);
  body[0] = low(address);
  body[1] = high(address);
  body[2] = bytes;
}

void pm4_draw_auto(struct pm4_writer* w, uint32_t count) {
  uint32_t* body = pm4_packet(w, kPm4DrawIndexAuto, 2);
  body[0] = count;
  body[1] = 2; /* auto-index initiator */
}

/* The count is written twice, before and after the index address. */
void pm4_draw_indexed(struct pm4_writer* w, const void* indices, uint32_t count) {
  uint32_t* body = pm4_packet(w, kPm4DrawIndex2, 5);
  body[0] = count;
  body[1] = low(indices);
  body[2] = high(indices);
  body[3] = count;
  body[4] = 0;
}

void pm4_dispatch(struct pm4_writer* w, uint32_t x, uint32_t y, uint32_t z) {
  uint32_t* body = pm4_packet(w, kPm4DispatchDirect, 4);
  body[0] = x;
  body[1] = y;
  body[2] = z;
  body[3] = 1;
}

int32_t demo_submit(uint32_t count, void* const* buffers, const uint32_t* sizes, int64_t arg) {
  /* The count goes up before the call, so failed submits and the empty ones that audio-play sends
     are counted too. */
  submits++;
  return ps_sceGnmSubmitAndFlipCommandBuffers(count, buffers, sizes, 0, 0, 1, 0, 0, arg);
}

int32_t demo_submit_one(const struct pm4_writer* w, int64_t arg) {
  /* Copied to a local because demo_submit takes arrays of buffer pointers and sizes. */
  void* buffer = w->start;
  uint32_t size = pm4_bytes(w);
  return demo_submit(1, &buffer, &size, arg);
}

uint64_t demo_submit_count(void) {
  return submits;
}

/* This never returns. Frames run back to back, so any pacing must happen inside frame, as
   audio-play's wait does. */
void demo_loop_frames(void (*frame)(void)) {
  demo_print_result();
  for (;;) frame();
}
