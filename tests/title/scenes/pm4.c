/* GNM submission and video output: command buffers that write labels, wait on them, nest, go
   wrong in every way the processor counts, the shader-binding packets GNM writes, and the video
   output calls. Then frames of two draws, a dispatch and an end-of-pipe label.

   The scene keeps its own tally of the memory writes and errors the processor must have counted
   and prints what they will be at frame 300, for the status line to be checked against. */
#include "pm4.h"

#include "demo.h"

DEMO_SCENE("pm4", run_pm4);

/* kStatusFrame is the frame whose totals are printed; kUnmappedAddress is used wherever a check
   needs memory that is not mapped; kCanary marks dwords that a call must leave alone. */
enum {
  kStatusFrame = 300,
  kBufferDwords = 512,
  kWorkerDelayMicros = 50000,
  kUnmappedAddress = 0x1000,
  kCanary = 0xC0FFEE00,
};

/* The 256-byte alignment lets check_shifted_address shift buffers[0] right by 8 without losing
   bits. Buffers 8 to 11 also serve as the display buffers in check_video_out. */
static uint32_t buffers[12][kBufferDwords] __attribute__((aligned(256)));
/* Volatile because the command processor and a worker thread write these labels behind the
   compiler's back. */
static volatile uint32_t labels[16];
static volatile uint64_t frame_label;
static uint32_t binding[64];
static uint16_t indices[6] = {0, 1, 2, 2, 1, 3};

/* Running totals of the writes and errors the processor must count; each check adds its share
   through expect right after it submits. */
static uint32_t expected_writes;
static uint32_t expected_errors;

static void expect(uint32_t writes, uint32_t errors) {
  expected_writes += writes;
  expected_errors += errors;
}

static void clear_labels(void) {
  for (int i = 0; i < 16; i++) labels[i] = 0;
}

static void check_label_writes(void) {
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  /* The 64-bit end-of-pipe value spans labels[0] and labels[1], low half first: 0x55667788, then
     0x11223344. */
  pm4_eop(&w, &labels[0], 0x1122334455667788ull);
  pm4_eos(&w, &labels[2], 0xABCD);
  uint32_t values[3] = {7, 8, 9};
  pm4_write_data(&w, &labels[3], values, 3);
  demo_submit_one(&w, 0);
  /* Three packets count as three writes, even though write_data puts three dwords. */
  expect(3, 0);
  DEMO_EXPECT("eop", labels[0] == 0x55667788 && labels[1] == 0x11223344, "got %08x %08x", labels[0],
              labels[1]);
  DEMO_EXPECT_EQ("eos", labels[2], 0xABCD);
  DEMO_EXPECT("write-data", labels[3] == 7 && labels[4] == 8 && labels[5] == 9, "got %u %u %u",
              labels[3], labels[4], labels[5]);
}

/* A write the processor must refuse; the walk goes on with the next packet. */
static void check_unmapped_write(void) {
  clear_labels();
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  uint32_t values[2] = {1, 2};
  pm4_write_data(&w, (const void*)(uintptr_t)kUnmappedAddress, values, 2);
  /* The end-of-stream label comes after the refused write and proves that the walk went on; the
     tally is that one write plus one error for the refusal. */
  pm4_eos(&w, &labels[0], 1);
  demo_submit_one(&w, 0);
  expect(1, 1);
  DEMO_EXPECT_EQ("unmapped-write", labels[0], 1);
}

static uint64_t process_micros(void) {
  return ps_sceKernelGetProcessTime();
}

static void check_wait_equal(void) {
  labels[0] = 5;
  labels[1] = 0;
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  /* labels[0] already holds 5 under an all-ones mask, so the wait passes at once and the
     end-of-stream label is written. */
  pm4_wait(&w, 3, &labels[0], 5, 0xFFFFFFFF);
  pm4_eos(&w, &labels[1], 1);
  demo_submit_one(&w, 0);
  expect(1, 0);
  DEMO_EXPECT_EQ("wait-equal", labels[1], 1);
}

/* A wait on memory nobody maps fails at once instead of polling for seconds. */
static void check_wait_unmapped(void) {
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  pm4_wait(&w, 3, (const void*)(uintptr_t)kUnmappedAddress, 1, 0xFFFFFFFF);
  /* Only the submit is timed; taking two seconds or more fails the check. */
  uint64_t before = process_micros();
  demo_submit_one(&w, 0);
  uint64_t spent = process_micros() - before;
  /* A failed wait adds an error and no write; the buffer holds no label packet. */
  expect(0, 1);
  DEMO_EXPECT("wait-unmapped", spent < 2000000, "took %llu us", (unsigned long long)spent);
}

/* Runs on the worker; the delay makes the submit reach its wait before the value arrives. */
static void* set_label_later(void* label) {
  ps_usleep(kWorkerDelayMicros);
  *(volatile uint32_t*)label = 0x600D;
  return 0;
}

static void check_wait_for_worker(void) {
  labels[0] = 0;
  ps_handle worker = 0;
  ps_scePthreadCreate(&worker, 0, set_label_later, (void*)&labels[0], "label-writer");
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  /* The mask compares only the low 16 bits, which is all of 0x600D. The join after the submit
     makes sure the worker has finished before the scene moves on. */
  pm4_wait(&w, 3, &labels[0], 0x600D, 0xFFFF);
  pm4_eos(&w, &labels[1], 0x600D);
  demo_submit_one(&w, 0);
  ps_scePthreadJoin(worker, 0);
  expect(1, 0);
  DEMO_EXPECT_EQ("wait-worker", labels[1], 0x600D);
}

/* Only the first eight buffers of a submit are walked. */
static void check_twelve_buffers(void) {
  clear_labels();
  void* addresses[12];
  uint32_t sizes[12];
  for (uint32_t i = 0; i < 12; i++) {
    struct pm4_writer w;
    pm4_begin(&w, buffers[i]);
    /* Buffer i writes i + 1 into labels[i]: buffer 7 writes 8, and buffer 8 would write 9. */
    pm4_eos(&w, &labels[i], i + 1);
    addresses[i] = buffers[i];
    sizes[i] = pm4_bytes(&w);
  }
  demo_submit(12, addresses, sizes, 0);
  expect(8, 0);
  uint32_t written = 0;
  /* clear_labels zeroed every slot, so only buffers that were walked can match; the check wants
     exactly 8 matches, with labels[8] still 0. */
  for (uint32_t i = 0; i < 12; i++) written += labels[i] == i + 1;
  DEMO_EXPECT("eight-buffers", written == 8 && labels[7] == 8 && labels[8] == 0,
              "%u labels written", written);
}

/* The title may hand a buffer's address shifted right by 8 bits. */
static void check_shifted_address(void) {
  clear_labels();
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  pm4_eos(&w, &labels[0], 0x5AF7);
  /* Because of the 256-byte alignment, shifting left by 8 restores the exact address. */
  void* shifted = (void*)((uintptr_t)buffers[0] >> 8);
  uint32_t size = pm4_bytes(&w);
  demo_submit(1, &shifted, &size, 0);
  expect(1, 0);
  DEMO_EXPECT_EQ("shifted-address", labels[0], 0x5AF7);
}

/* Walked at depths 0 to 4 (five label writes); the sixth level is refused. */
static void check_self_indirect(void) {
  clear_labels();
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  /* The indirect points back at buffers[0] with a length of 36 bytes, so each walk re-enters the
     same buffer. Going by the tally, five levels each write label 0 and the refused sixth level
     counts one error. */
  pm4_indirect(&w, buffers[0], 5 * 4 + 4 * 4);
  pm4_eos(&w, &labels[0], 7);
  demo_submit_one(&w, 0);
  expect(5, 1);
  DEMO_EXPECT_EQ("self-indirect", labels[0], 7);
}

static void check_unmapped_indirect(void) {
  clear_labels();
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  /* The indirect into unmapped memory counts one error; the end-of-stream label after it is still
     written. */
  pm4_indirect(&w, (const void*)(uintptr_t)kUnmappedAddress, 64);
  pm4_eos(&w, &labels[0], 3);
  demo_submit_one(&w, 0);
  expect(1, 1);
  DEMO_EXPECT_EQ("unmapped-indirect", labels[0], 3);
}

static void check_register_overflow(void) {
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  uint32_t values[3] = {1, 2, 3};
  /* Three registers starting at 4094 run to 4096; the submit is still expected to return 0, while
     the tally counts one error. */
  pm4_set_registers(&w, kPm4SetContextReg, 4094, values, 3);
  DEMO_EXPECT_EQ("register-overflow", demo_submit_one(&w, 0), 0);
  expect(0, 1);
}

/* A packet claiming more than its buffer holds ends that buffer; the next one is walked. */
static void check_packet_past_end(void) {
  clear_labels();
  struct pm4_writer first, second;
  pm4_begin(&first, buffers[0]);
  pm4_eos(&first, &labels[0], 1);
  /* A four-dword body holding a zero, labels[1]'s address split into low and high halves, and the
     value 2. */
  uint32_t* body = pm4_packet(&first, 0x48, 4);
  body[0] = 0;
  body[1] = (uint32_t)(uintptr_t)&labels[1];
  body[2] = (uint32_t)((uintptr_t)&labels[1] >> 32);
  body[3] = 2;
  pm4_begin(&second, buffers[1]);
  pm4_eos(&second, &labels[2], 3);
  void* addresses[2] = {buffers[0], buffers[1]};
  /* Trimming 4 bytes from the first buffer leaves that packet's last dword outside, so labels[1]
     stays 0. The tally counts the end-of-stream label in each buffer and one error for the cut
     packet. */
  uint32_t sizes[2] = {pm4_bytes(&first) - 4, pm4_bytes(&second)};
  demo_submit(2, addresses, sizes, 0);
  expect(2, 1);
  DEMO_EXPECT("past-end", labels[0] == 1 && labels[1] == 0 && labels[2] == 3, "labels %u %u %u",
              labels[0], labels[1], labels[2]);
}

static void check_unhandled_opcode(void) {
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  /* One hundred one-dword packets with opcode 0x99; each counts one error, and the submit still
     returns 0. */
  for (int i = 0; i < 100; i++) pm4_packet(&w, 0x99, 1)[0] = (uint32_t)i;
  DEMO_EXPECT_EQ("unhandled-opcode", demo_submit_one(&w, 0), 0);
  expect(0, 100);
}

static void fill_canary(uint32_t* dwords, uint32_t count) {
  for (uint32_t k = 0; k < count; k++) dwords[k] = kCanary;
}

static bool is_nop_filler(const uint32_t* dwords, uint32_t count) {
  /* The header carries count - 2 from bit 16 up. For example, count 33 needs 0xC0001000 | 31 << 16
     = 0xC01F1000, and every later dword must be zero. */
  if (dwords[0] != (0xC0001000u | (count - 2) << 16)) return false;
  for (uint32_t k = 1; k < count; k++) {
    if (dwords[k] != 0) return false;
  }
  return true;
}

static void check_pixel_shader_without_registers(void) {
  fill_canary(binding, 64);
  /* With no registers, 40 dwords are expected to hold two fixed packets in dwords 0 to 6 and one
     filler over dwords 7 to 39, with binding[40] left as canary. */
  int32_t result = ps_sceGnmSetPsShader(binding, 40, 0);
  bool packets = binding[0] == 0xC0027600 && binding[1] == 0x08 && binding[2] == 0 &&
                 binding[3] == 0 && binding[4] == 0xC0016900 && binding[5] == 0x203 &&
                 binding[6] == 0 && is_nop_filler(binding + 7, 33);
  DEMO_EXPECT("ps-null", result == 0 && packets && binding[40] == kCanary,
              "result %d first %08x last-plus-one %08x", result, binding[0], binding[40]);
}

static void check_vertex_shader(void) {
  static const uint32_t registers[7] = {0x100, 0x0, 0xFFFFFFFF, 0x2, 0x3, 0x4, 0x5};
  fill_canary(binding, 64);
  DEMO_EXPECT("vs-short",
              ps_sceGnmSetVsShader(binding, 28, registers, 0) == -1 && binding[0] == kCanary,
              "first dword %08x", binding[0]);
  /* Given 29 dwords it writes up to index 28; with modifier 0x100, dword 6 is expected to be
     0xFCFFFD3F. */
  int32_t result = ps_sceGnmSetVsShader(binding, 29, registers, 0x100);
  DEMO_EXPECT("vs-modifier",
              result == 0 && binding[4] == 0xC0027600 && binding[5] == 0x4A &&
                  binding[6] == 0xFCFFFD3F && binding[29] == kCanary,
              "result %d rsrc1 %08x", result, binding[6]);
}

static void check_default_state_and_markers(void) {
  static uint32_t state[300];
  fill_canary(state, 300);
  /* 255 dwords are refused with 0. 256 dwords return 256 and hold one filler whose header is
     0xC0FE1000, with state[256] untouched. */
  DEMO_EXPECT_EQ("default-state-short", ps_sceGnmDrawInitDefaultHardwareState(state, 255), 0);
  DEMO_EXPECT("default-state",
              ps_sceGnmDrawInitDefaultHardwareState(state, 256) == 256 &&
                  is_nop_filler(state, 256) && state[256] == kCanary,
              "first %08x", state[0]);
  fill_canary(binding, 64);
  /* A push marker given 6 dwords is expected to become a single filler; the pop marker is one
     0x80000000 dword. */
  ps_sceGnmInsertPushMarker(binding, 6, "frame");
  ps_sceGnmInsertPopMarker(binding + 6, 1);
  DEMO_EXPECT("marker-fill",
              is_nop_filler(binding, 6) && binding[6] == 0x80000000 && binding[7] == kCanary,
              "got %08x %08x", binding[0], binding[6]);
}

static void check_video_out(void) {
  static uint32_t open_parameters[8]; /* width 0: the output keeps 1920x1080 */
  DEMO_EXPECT_EQ("open", ps_sceVideoOutOpen(255, 0, 0, open_parameters), 1);
  static uint32_t attribute[8];
  fill_canary(attribute, 8);
  ps_sceVideoOutSetBufferAttribute(attribute, 0x80000000, 0, 0, 1920, 1080, 1920);
  DEMO_EXPECT("attribute",
              attribute[0] == 0x80000000 && attribute[3] == 1920 && attribute[4] == 1080 &&
                  attribute[5] == 1920 && attribute[6] == 0 && attribute[7] == 0,
              "got %u %u %u", attribute[3], attribute[4], attribute[5]);
  void* displays[4] = {buffers[8], buffers[9], buffers[10], buffers[11]};
  /* Both a start index of 6 with four buffers and a start index of -1 are expected to return 0. */
  DEMO_EXPECT_EQ("register-6-of-4", ps_sceVideoOutRegisterBuffers(1, 6, displays, 4, attribute), 0);
  DEMO_EXPECT_EQ("register-minus-1", ps_sceVideoOutRegisterBuffers(1, -1, displays, 1, attribute),
                 0);
}

static void check_flip_status(void) {
  /* A submit with no buffers, carrying the flip argument 0x4242. */
  demo_submit(0, 0, 0, 0x4242);
  static uint64_t status[8];
  ps_sceVideoOutGetFlipStatus(1, status);
  uint64_t flips = demo_submit_count();
  /* status[0] must equal the submit count, status[3] the flip argument, and the 32-bit word at
     byte 56 the parity of that count. */
  DEMO_EXPECT(
      "flip-status",
      status[0] == flips && status[3] == 0x4242 && ((int32_t*)status)[14] == (int32_t)(flips & 1),
      "count %llu of %llu arg %llx", (unsigned long long)status[0], (unsigned long long)flips,
      (unsigned long long)status[3]);
  static uint64_t events[4];
  int32_t got = -1;
  events[0] = 0x77;
  /* Room for 0 events returns 0 and leaves events[0] as it was; room for 1 returns the flip event,
     tagged 0x40, with the argument in events[2]. */
  ps_sceKernelWaitEqueue(0, events, 0, &got, 0);
  DEMO_EXPECT("equeue-empty", got == 0 && events[0] == 0x77, "got %d", got);
  ps_sceKernelWaitEqueue(0, events, 1, &got, 0);
  DEMO_EXPECT("equeue-flip", got == 1 && events[0] == 0x40 && events[2] == 0x4242, "got %d", got);
}

/* Every frame: two draws, a dispatch and the end-of-pipe label the title would poll. */
static void submit_frame(void) {
  struct pm4_writer w;
  pm4_begin(&w, buffers[0]);
  /* The value set in the context register changes every frame. */
  uint32_t color[1] = {(uint32_t)demo_submit_count()};
  pm4_set_registers(&w, kPm4SetContextReg, 0x105, color, 1);
  pm4_draw_auto(&w, 3);
  pm4_draw_indexed(&w, indices, 6);
  pm4_dispatch(&w, 8, 8, 1);
  /* The label is set to the count plus one, so it stays one ahead of the count read at the start
     of the frame. */
  pm4_eop(&w, &frame_label, demo_submit_count() + 1);
  demo_submit_one(&w, (int64_t)demo_submit_count());
}

static void run_pm4(void) {
  /* Runs first so that output handle 1 is open before check_flip_status queries it. */
  check_video_out();
  check_label_writes();
  check_unmapped_write();
  check_wait_equal();
  check_wait_unmapped();
  check_wait_for_worker();
  check_twelve_buffers();
  check_shifted_address();
  check_self_indirect();
  check_unmapped_indirect();
  check_register_overflow();
  check_packet_past_end();
  check_unhandled_opcode();
  check_pixel_shader_without_registers();
  check_vertex_shader();
  check_default_state_and_markers();
  check_flip_status();
  ps_printf("Created room rPm4\n");
  /* Each frame from here adds exactly one counted write, its end-of-pipe label, and no error. For
     example, if 20 submits have been made, 280 frames remain and the printed writes are the tally
     plus 280. */
  uint64_t frames_left = kStatusFrame - demo_submit_count();
  ps_printf("DEMO pm4 totals-at-300 writes=%u errors=%u\n", expected_writes + (uint32_t)frames_left,
            expected_errors);
  demo_loop_frames(submit_frame);
}
