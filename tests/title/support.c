/* Check bookkeeping, the argument block and freestanding helpers for the demo title. */
#include "demo.h"
#include "support_internal.h"

/* Filled only by demo_set_arguments; demo_getenv walks its envp, so the block must be decoded
   before any environment lookup. */
static struct demo_arguments arguments;
/* Only the pointer is stored, so a name passed to demo_set_scene_name must stay alive while the
   scene name is read. */
static const char* current_scene = "boot";
static uint32_t passed_count;
static uint32_t failed_count;

/* The block is one argc word, then argc argv pointers, one slot after them, then envp; with argc
   2, argv is block+1..block+2 and envp starts at block+4. */
void demo_set_arguments(const uint64_t* block) {
  arguments.argc = block[0];
  arguments.argv = (const char* const*)(block + 1);
  /* Adds argc + 1 to skip every argv entry and the slot that ends the argv list. */
  arguments.envp = arguments.argv + arguments.argc + 1;
}

const struct demo_arguments* demo_args(void) {
  return &arguments;
}

void demo_set_scene_name(const char* name) {
  current_scene = name;
}
const char* demo_scene_name(void) {
  return current_scene;
}

bool demo_record(bool passed) {
  if (passed) {
    passed_count++;
  } else {
    failed_count++;
  }
  /* Returns its input so a caller can record a check and still branch on the result. */
  return passed;
}

void demo_print_result(void) {
  ps_printf("DEMO RESULT %u passed, %u failed\n", passed_count, failed_count);
}

/* Stops at the first mismatch or at the end of a; "ab" against "abc" ends on a NUL against 'c', so
   it returns false. */
bool demo_streq(const char* a, const char* b) {
  while (*a && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

/* An empty prefix is always true; a shorter text fails when its NUL meets a prefix character,
   before reading past it. */
bool demo_starts_with(const char* text, const char* prefix) {
  while (*prefix) {
    if (*text++ != *prefix++) return false;
  }
  return true;
}

size_t demo_strlen(const char* s) {
  size_t length = 0;
  while (s[length]) length++;
  return length;
}

const char* demo_getenv(const char* name) {
  size_t length = demo_strlen(name);
  for (const char* const* entry = arguments.envp; *entry; entry++) {
    /* The '=' check keeps "PATH" from matching "PATHEXT=..."; for "HOME=/x" and "HOME" it returns
       the text after index 4. */
    if (demo_starts_with(*entry, name) && (*entry)[length] == '=') return *entry + length + 1;
  }
  return 0;
}

/* Sizes the file by seeking to its end, then reads it whole; on any failure it returns 0 and
   leaves *size untouched. */
void* demo_read_file(const char* path, size_t* size) {
  ps_FILE* file = ps_fopen(path, "rb");
  if (!file) return 0;
  ps_fseek(file, 0, kSeekEnd);
  int64_t length = ps_ftell(file);
  ps_fseek(file, 0, kSeekSet);
  /* The extra byte holds a terminating NUL; an empty file gets no buffer, so it also returns 0. */
  uint8_t* bytes = length > 0 ? ps_malloc((size_t)length + 1) : 0;
  bool read = bytes && ps_fread(bytes, 1, (size_t)length, file) == (size_t)length;
  ps_fclose(file);
  if (!read) {
    ps_free(bytes);
    return 0;
  }
  bytes[length] = 0;
  *size = (size_t)length;
  return bytes;
}

/* The compiler may emit calls to these four for struct copies and zeroing; the title provides
   them itself rather than sending compiler-made copies through platform calls. */
void* memcpy(void* dst, const void* src, size_t n) {
  uint8_t* d = dst;
  const uint8_t* s = src;
  while (n--) *d++ = *s++;
  return dst;
}

void* memmove(void* dst, const void* src, size_t n) {
  uint8_t* d = dst;
  const uint8_t* s = src;
  /* Copies back to front when dst is above src, so overlapping bytes are read before being
     overwritten: dst = src+1 with n 3 copies indexes 2, 1, 0. */
  if (d < s) return memcpy(dst, src, n);
  while (n--) d[n] = s[n];
  return dst;
}

void* memset(void* dst, int c, size_t n) {
  uint8_t* d = dst;
  while (n--) *d++ = (uint8_t)c;
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  const uint8_t* x = a;
  const uint8_t* y = b;
  for (; n; n--, x++, y++) {
    /* Bytes compare unsigned and the result is only -1, 0 or 1. */
    if (*x != *y) return *x < *y ? -1 : 1;
  }
  return 0;
}
