/* The demo title's support library: scene registration, checks that report through the
   platform's printf, code placement in the address ranges the runtime treats specially, and a
   few freestanding helpers. Scenes include this header only. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "layout.h"
#include "platform.h"

#pragma GCC visibility push(hidden)

/* A scene is one file in scenes/ that registers itself:
     DEMO_SCENE("name", run_function)
     static void run_function(void) { ... }
   The record lands in the demo_scenes section; the linker script collects all of them. */
struct demo_scene {
  const char* name;
  void (*run)(void);
};

#define DEMO_SCENE(scene_name, function)                                                       \
  static void function(void);                                                                  \
  __attribute__((used, section("demo_scenes"),                                                 \
                 aligned(16))) static const struct demo_scene demo_scene_record_##function = { \
      scene_name, function}

/* Code below image offset 0x88000: threads it creates are ignored, its condition waits return
   at once, and its initial-user queries succeed. */
#define DEMO_LOW_CODE __attribute__((section(".text.demo_low"), noinline, noclone))

/* The process arguments handed to the entry: argc, argv and the environment. */
struct demo_arguments {
  uint64_t argc;
  const char* const* argv;
  const char* const* envp;
};
const struct demo_arguments* demo_args(void);

/* Checks print "DEMO <scene> <check> ok" or "DEMO <scene> <check> FAIL <detail>". */
const char* demo_scene_name(void);
bool demo_record(bool passed);

#define DEMO_EXPECT(check, condition, detail_format, ...)                                    \
  ((condition) ? (ps_printf("DEMO %s %s ok\n", demo_scene_name(), check), demo_record(true)) \
               : (ps_printf("DEMO %s %s FAIL " detail_format "\n", demo_scene_name(), check, \
                            ##__VA_ARGS__),                                                  \
                  demo_record(false)))

#define DEMO_EXPECT_EQ(check, actual, expected)                                           \
  do {                                                                                    \
    long long demo_actual_ = (long long)(actual), demo_expected_ = (long long)(expected); \
    DEMO_EXPECT(check, demo_actual_ == demo_expected_, "got %lld (0x%llx) want %lld",     \
                demo_actual_, demo_actual_, demo_expected_);                              \
  } while (0)

#define DEMO_EXPECT_STR(check, actual, expected)                                             \
  do {                                                                                       \
    const char* demo_actual_ = (actual);                                                     \
    DEMO_EXPECT(check, demo_actual_&& demo_streq(demo_actual_, expected),                    \
                "got \"%s\" want \"%s\"", demo_actual_ ? demo_actual_ : "(null)", expected); \
  } while (0)

/* Hides a value from the optimiser so a scene's intended operation really happens. */
static inline uint64_t demo_opaque(uint64_t value) {
  __asm__ volatile("" : "+r"(value));
  return value;
}

/* Freestanding string helpers; scenes that test the platform's own string functions call the
   ps_ ones, these stay independent of them. */
bool demo_streq(const char* a, const char* b);
bool demo_starts_with(const char* text, const char* prefix);
size_t demo_strlen(const char* s);
/* The environment entry "NAME=value" for name, or null. */
const char* demo_getenv(const char* name);
/* The whole file in memory from the platform's malloc (size in *size) and a zero byte after
   it, so text files read as strings; null when it cannot be read. */
void* demo_read_file(const char* path, size_t* size);

#pragma GCC visibility pop
