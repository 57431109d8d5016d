/* The platform's C library as the title uses it: console output, the formatter's conversions and
   argument walk (registers, then the stack; the title's own va_list), scanning and number
   parsing, strings, math, sorting through a comparator in the title, the random stream, the
   clock and the PNG decoder on an image the title ships. */
#include <stdarg.h>

#include "demo.h"

DEMO_SCENE("clib", run_clib);

static bool near(double actual, double expected) {
  double difference = actual - expected;
  return difference < 1e-5 && difference > -1e-5;
}

/* The e2e test finds these lines in the log exactly as printed. */
static void check_console(void) {
  ps_puts("clib puts line");
  ps_printf("clib printf %d %s %.2f %c|%5s|%-5s|\n", 42, "text", 2.5, 'Z', "ab", "cd");
  ps_fprintf(0, "clib fprintf %u\n", 7u);
  ps_printf("Created room rClibRoom\n");
}

static void check_conversions(void) {
  char buffer[128];
  /* The buffer holds four bytes, so three digits and the terminator fit; the expected return is 3,
     the characters actually stored, not the 5 the full text would need. */
  DEMO_EXPECT_EQ("snprintf-count", ps_snprintf(buffer, 4, "%d", 12345), 3);
  DEMO_EXPECT_STR("snprintf-cut", buffer, "123");
  ps_snprintf(buffer, sizeof buffer, "%5.2f", 3.14159);
  DEMO_EXPECT_STR("width-precision", buffer, " 3.14");
  /* Each conversion narrows or pads: (1ULL << 32) + 1 read as %d keeps the low 32 bits, giving 1;
     258 as %hhu wraps to 2; 0xAB with %05x becomes 000ab; 7 with %-3d is padded on the right to "7
     ". */
  ps_snprintf(buffer, sizeof buffer, "%lld|%d|%hhu|%05x|%-3d|", -1LL, (1ULL << 32) + 1, 258, 0xAB,
              7);
  DEMO_EXPECT_STR("integers", buffer, "-1|1|2|000ab|7  |");
  /* %.3s cuts the text to abc, a null %s prints (null), the unknown %q and the lone trailing % are
     copied as they stand, and %% gives one %. */
  ps_snprintf(buffer, sizeof buffer, "%.3s|%s|%q|%%|%", "abcdef", (const char*)0);
  DEMO_EXPECT_STR("strings", buffer, "abc|(null)|%q|%|%");
  ps_snprintf(buffer, sizeof buffer, "%p", (void*)0x12345678);
  char* end = 0;
  /* %p must print hex digits that strtol can read back in base 16, so the round trip yields
     0x12345678 again. */
  DEMO_EXPECT_EQ("pointer", ps_strtol(buffer, &end, 16), 0x12345678);
  /* The return is the length without the terminator: id-99 is 5 characters. */
  DEMO_EXPECT_EQ("sprintf-count", ps_sprintf(buffer, "%s-%d", "id", 99), 5);
  DEMO_EXPECT_STR("sprintf", buffer, "id-99");
}

/* Three integer registers are left after snprintf's fixed arguments and eight vector registers;
   everything beyond continues on the stack in argument order. */
static void check_arguments_on_stack(void) {
  char buffer[256];
  float quarter = 0.25f;
  /* With three integer registers free, 1 to 3 go in registers and 4 and 5 go on the stack. 1.5 to
     7.5 and quarter, promoted to the double 0.25, fill the eight vector registers. 9.5, 6 and 10.5
     then follow 4 and 5 on the stack, so the walk must mix integers and doubles there in argument
     order. */
  ps_snprintf(buffer, sizeof buffer,
              "%d %d %d %d %d %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.2f %.1f %d %.1f", 1, 2, 3, 4, 5,
              1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, quarter, 9.5, 6, 10.5);
  DEMO_EXPECT_STR("stack-arguments", buffer,
                  "1 2 3 4 5 1.5 2.5 3.5 4.5 5.5 6.5 7.5 0.25 9.5 6 10.5");
  /* printf has one fixed argument, which leaves five integer registers: 1 to 5 come from registers
     and 6 to 10 from the stack. */
  ps_printf("clib ten %d %d %d %d %d %d %d %d %d %d\n", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
}

/* The title's own va_list goes to the runtime, which walks and advances it in place: a second
   call continues where the first stopped. */
static int32_t format_twice(char* first, char* second, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ps_vsnprintf(first, size, format, args);
  /* args is passed again as it is; the runtime has already moved it past a, 1 and 1.5, so this
     call formats b, 2 and 2.5. */
  int32_t count = ps_vsprintf(second, format, args);
  va_end(args);
  /* Only the second call's count comes back: b=2 2.5; is 8 characters. */
  return count;
}

static void check_guest_va_list(void) {
  char first[64];
  char second[64];
  /* Six values go to a format with three conversions, so the first call consumes the first three
     and the second call the rest. */
  int32_t count =
      format_twice(first, second, sizeof first, "%s=%d %.1f;", "a", 1, 1.5, "b", 2, 2.5);
  DEMO_EXPECT_STR("vsnprintf", first, "a=1 1.5;");
  DEMO_EXPECT_STR("vsprintf-continues", second, "b=2 2.5;");
  DEMO_EXPECT_EQ("vsprintf-count", count, 8);
}

static void check_scanning(void) {
  int32_t number = 0;
  char word[16] = {0};
  float single = 0;
  double wide = 0;
  /* %15s stops one short of word's 16 bytes, which leaves room for the terminator. 3.5 and -0.25
     are exact in binary, so the == comparisons below hold. */
  int32_t assigned = ps_sscanf("12 abc 3.5 -0.25", "%d %15s %f %lf", &number, word, &single, &wide);
  DEMO_EXPECT_EQ("sscanf-count", assigned, 4);
  DEMO_EXPECT("sscanf-values",
              number == 12 && demo_streq(word, "abc") && single == 3.5f && wide == -0.25,
              "got %d %s %f %f", number, word, single, wide);
  int32_t skipped = 0;
  /* %*d reads 2 without a pointer and is not counted, so there are two assignments: number gets 1
     and skipped gets 3. */
  DEMO_EXPECT_EQ("sscanf-suppressed", ps_sscanf("1 2 3", "%d %*d %d", &number, &skipped), 2);
  DEMO_EXPECT_EQ("sscanf-after-suppressed", skipped, 3);

  int32_t v[10] = {0};
  /* v[8] and v[9] start at -1 so the check can see whether the scan wrote them; only eight of the
     ten conversions are expected to be stored, with a count of 8. */
  for (int i = 8; i < 10; i++) v[i] = -1;
  assigned = ps_sscanf("1 2 3 4 5 6 7 8 9 10", "%d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2],
                       &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  DEMO_EXPECT_EQ("sscanf-eight", assigned, 8);
  DEMO_EXPECT("sscanf-eight-values", v[0] == 1 && v[7] == 8 && v[8] == -1 && v[9] == -1,
              "got %d %d %d %d", v[0], v[7], v[8], v[9]);
}

static void check_numbers(void) {
  const char* hex = "0x1Fz";
  char* end = 0;
  DEMO_EXPECT_EQ("strtol-hex", ps_strtol(hex, &end, 16), 31);
  /* Parsing stops at z, the fifth character, so end lies 4 bytes past the start. */
  DEMO_EXPECT_EQ("strtol-end", end - hex, 4);
  const char* big = "  -123456789012 rest";
  DEMO_EXPECT_EQ("strtol-64", ps_strtol(big, &end, 10), -123456789012LL);
  /* Two leading spaces plus the 13 characters of -123456789012 put end at offset 15, on the space
     before rest; the value needs 64 bits. */
  DEMO_EXPECT_EQ("strtol-end-64", end - big, 15);
  DEMO_EXPECT_EQ("strtol-null", ps_strtol(0, &end, 10), 0);
  /* A null string yields 0 and also sets end to null, overwriting the value end kept from the call
     above. */
  DEMO_EXPECT("strtol-null-end", end == 0, "end %p", (void*)end);
  const char* decimal = "2.5e1x";
  /* The expected result is 2.5, a tenth of the 25 that 2.5e1 spells, with end on the x at offset
     5. */
  double value = ps__Stod(decimal, &end, -1);
  DEMO_EXPECT("stod", near(value, 2.5) && end - decimal == 5, "got %f end +%lld", value,
              (long long)(end - decimal));
}

static void check_strings(void) {
  char buffer[32];
  /* A null string counts as empty for strlen and sorts before any string in strcmp. */
  DEMO_EXPECT_EQ("strlen-null", ps_strlen(0), 0);
  DEMO_EXPECT("strcmp-null", ps_strcmp(0, "a") < 0 && ps_strcmp("a", 0) > 0, "null ordering");
  DEMO_EXPECT_EQ("strcasecmp", ps_strcasecmp("Quelmar", "qUELMAR"), 0);
  DEMO_EXPECT_EQ("strncmp", ps_strncmp("castle-a", "castle-b", 7), 0);
  ps_strcpy(buffer, "ab");
  ps_strcat(buffer, "cd");
  /* A null source appends nothing, so the text stays abcd. */
  ps_strcat(buffer, 0);
  DEMO_EXPECT_STR("strcpy-strcat", buffer, "abcd");
  /* The overlapping move shifts one byte to the right: positions 1 to 4 receive a, b, c and d,
     giving aabcd. */
  ps_memmove(buffer + 1, buffer, 4);
  DEMO_EXPECT_STR("memmove-overlap", buffer, "aabcd");
  /* Copying the four bytes abcd one step left leaves the old d at position 4, giving abcdd. */
  ps_memcpy(buffer, buffer + 1, 4);
  DEMO_EXPECT_STR("memcpy-overlap", buffer, "abcdd");
  /* Only the low byte of the value is stored, so 0x178 writes 0x78, x, into the first two bytes. */
  ps_memset(buffer, 0x178, 2);
  DEMO_EXPECT_STR("memset", buffer, "xxcdd");
  /* Two null pointers with a nonzero length compare equal. */
  DEMO_EXPECT("memcmp", ps_memcmp("abc", "abd", 3) < 0 && ps_memcmp(0, 0, 3) == 0, "order");
  const char* path = "/app0/Data/clib.png";
  DEMO_EXPECT_EQ("strchr", ps_strchr(path, '/') - path, 0);
  /* In /app0/Data/clib.png the first slash is at 0, the last slash at 10, just before clib.png,
     and Data starts at 6. */
  DEMO_EXPECT_EQ("strrchr", ps_strrchr(path, '/') - path, 10);
  DEMO_EXPECT_EQ("strstr", ps_strstr(path, "Data") - path, 6);
  DEMO_EXPECT_EQ("htons", ps_htons(0x1234), 0x3412);
}

static void check_math(void) {
  DEMO_EXPECT("fsin", near(ps__FSin(0.0f, 1), 1.0) && near(ps__FSin(0.0f, 3), -1.0), "quadrants");
  /* 8 with -1 must give 3 and 100 with 1 must give 2, as base-2 and base-10 logarithms would; a
     negative input must give exactly 0. */
  DEMO_EXPECT(
      "flog",
      near(ps__FLog(8.0f, -1), 3.0) && near(ps__FLog(100.0f, 1), 2.0) && ps__FLog(-1.0f, 0) == 0.0f,
      "logs");
  DEMO_EXPECT("atan2f", near(ps_atan2f(1.0f, 1.0f), 0.78539818), "got %f",
              (double)ps_atan2f(1.0f, 1.0f));
  /* A zero divisor returns exactly 0.0f. */
  DEMO_EXPECT("fmodf-zero", ps_fmodf(5.5f, 0.0f) == 0.0f, "not zero");
  DEMO_EXPECT("fmod", near(ps_fmod(7.0, 4.0), 3.0), "got %f", ps_fmod(7.0, 4.0));
  DEMO_EXPECT("exp2f", near(ps_exp2f(3.0f), 8.0), "got %f", (double)ps_exp2f(3.0f));
  DEMO_EXPECT("ldexp", near(ps_ldexp(1.5, 3), 12.0), "got %f", ps_ldexp(1.5, 3));
  DEMO_EXPECT(
      "pow-min-max",
      near(ps_pow(2.0, 10.0), 1024.0) && ps_fmin(1.0, 2.0) == 1.0 && ps_fmax(1.0, 2.0) == 2.0,
      "pow %f", ps_pow(2.0, 10.0));
}

struct keyed {
  int32_t key;
  int32_t tag;
};

static int32_t compare_calls;

static int32_t compare_keys(const void* a, const void* b) {
  compare_calls++;
  int32_t left = ((const struct keyed*)a)->key;
  int32_t right = ((const struct keyed*)b)->key;
  /* The result is -1, 0 or 1 from two comparisons, so no subtraction can overflow on extreme keys. */
  return (left > right) - (left < right);
}

/* Equal keys end up in the order the sort's fixed algorithm gives; both peers of a match must
   see the same order and the same number of comparator calls. */
static bool sorted_tags_are(const struct keyed* items, const int32_t* tags, int count) {
  for (int i = 0; i < count; i++) {
    if (items[i].tag != tags[i]) return false;
  }
  return true;
}

static void check_qsort(void) {
  /* After sorting, the keys read 0, 1, 1, 2, 2. The ties keep tag 1 before 3 and tag 0 before 2,
     and the sort must take exactly nine comparisons. */
  struct keyed small[5] = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {0, 4}};
  static const int32_t small_tags[5] = {4, 1, 3, 0, 2};
  compare_calls = 0;
  ps_qsort(small, 5, sizeof small[0], compare_keys);
  DEMO_EXPECT("qsort-insertion", sorted_tags_are(small, small_tags, 5), "tags %d %d %d %d %d",
              small[0].tag, small[1].tag, small[2].tag, small[3].tag, small[4].tag);
  DEMO_EXPECT_EQ("qsort-insertion-calls", compare_calls, 9);

  struct keyed big[24];
  /* (i * 5) % 4 equals i % 4, so each key from 0 to 3 holds six tags. Ties on keys 0 and 1 come
     out in tag order, ties on keys 2 and 3 do not (10, 2, 18, ...), and the sort must take 74
     comparisons. */
  for (int i = 0; i < 24; i++) big[i] = (struct keyed){(i * 5) % 4, i};
  static const int32_t big_tags[24] = {0,  4, 8,  12, 16, 20, 1,  5,  9,  13, 17, 21,
                                       10, 2, 18, 6,  14, 22, 11, 19, 15, 7,  3,  23};
  compare_calls = 0;
  ps_qsort(big, 24, sizeof big[0], compare_keys);
  DEMO_EXPECT("qsort-partition", sorted_tags_are(big, big_tags, 24), "tags start %d %d %d",
              big[0].tag, big[1].tag, big[2].tag);
  DEMO_EXPECT_EQ("qsort-partition-calls", compare_calls, 74);
  compare_calls = 0;
  /* A single element needs no comparison at all. */
  ps_qsort(big, 1, sizeof big[0], compare_keys);
  DEMO_EXPECT_EQ("qsort-single", compare_calls, 0);
}

/* Nothing before this scene draws from the main stream, so it starts at the documented seed.
   Without an online exchange the pinned call sites draw from the stream like any other. */
static void check_random(void) {
  static const int32_t expected[7] = {24356, 2578, 14523, 20244, 21249, 10370, 8597};
  int32_t drawn[7];
  /* The two pinned call sites must continue the same stream as its sixth and seventh values, so
     one extra draw anywhere earlier shifts all seven. */
  for (int i = 0; i < 5; i++) drawn[i] = ps_rand();
  drawn[5] = demo_seeded_rand_a();
  drawn[6] = demo_seeded_rand_b();
  bool same = true;
  for (int i = 0; i < 7; i++) same = same && drawn[i] == expected[i];
  DEMO_EXPECT("rand-sequence", same, "got %d %d %d ... %d %d", drawn[0], drawn[1], drawn[2],
              drawn[5], drawn[6]);
}

static void check_time(void) {
  struct ps_timeval now = {0, 0};
  DEMO_EXPECT_EQ("gettimeofday", ps_sceKernelGettimeofday(&now), 0);
  /* Seconds must fall in [1700000000, 1700003600) and microseconds in [0, 1000000). */
  DEMO_EXPECT("wall-clock",
              now.tv_sec >= 1700000000 && now.tv_sec < 1700003600 && now.tv_usec >= 0 &&
                  now.tv_usec < 1000000,
              "got %lld.%06lld", (long long)now.tv_sec, (long long)now.tv_usec);
  uint64_t before = ps_sceKernelGetProcessTime();
  DEMO_EXPECT("process-time", ps_sceKernelGetProcessTime() >= before, "went back");
  /* Registering a null function is accepted with 0. */
  DEMO_EXPECT_EQ("cxa-atexit", ps___cxa_atexit(0, 0, 0), 0);
}

enum { kSampleWidth = 5, kSampleHeight = 3, kDecodeFailed = (int32_t)0x80690004 };

static uint8_t png_bytes[4096];
/* Holds three rows at the widest pitch tested, 8 pixels of 4 bytes each: 96 bytes. */
static uint8_t pixels[8 * 4 * kSampleHeight];

static uint32_t read_sample_png(void) {
  ps_FILE* file = ps_fopen("/app0/Data/clib.png", "rb");
  if (!file) return 0;
  uint32_t size = (uint32_t)ps_fread(png_bytes, 1, sizeof png_bytes, file);
  ps_fclose(file);
  return size;
}

/* Pixel (x, y) of the generated sample is (40x + 1, 50y + 2, 200 - 30x, 255 - 20y). */
static bool sample_pixels_at_pitch(uint32_t pitch) {
  for (uint32_t y = 0; y < kSampleHeight; y++) {
    for (uint32_t x = 0; x < kSampleWidth; x++) {
      /* pitch counts pixels: at pitch 8, pixel (0, 1) starts at byte 32, which is why the failure
         message prints pixels[32]. */
      const uint8_t* p = &pixels[(y * pitch + x) * 4];
      /* For example, pixel (1, 1) must read 41, 52, 170, 235. */
      if (p[0] != 40 * x + 1 || p[1] != 50 * y + 2 || p[2] != 200 - 30 * x || p[3] != 255 - 20 * y)
        return false;
    }
  }
  return true;
}

static void check_png(void) {
  uint32_t size = read_sample_png();
  /* The file must be longer than the 8-byte PNG signature and shorter than the buffer, since a
     read that fills the buffer may have been cut off. */
  DEMO_EXPECT("png-read", size > 8 && size < sizeof png_bytes, "read %u bytes", size);
  struct ps_png_source source = {png_bytes, size, 0};
  /* flags starts at 7 so the check can see the parser write 0 into it. */
  struct ps_png_info info = {0, 0, 0, 0, 7};
  DEMO_EXPECT_EQ("png-header", ps_scePngDecParseHeader(&source, &info), 0);
  DEMO_EXPECT("png-info",
              info.width == kSampleWidth && info.height == kSampleHeight &&
                  info.colour_space == 3 && info.bit_depth == 8 && info.flags == 0,
              "%ux%u space %u depth %u", info.width, info.height, info.colour_space,
              info.bit_depth);
  DEMO_EXPECT_EQ("png-memory", ps_scePngDecQueryMemorySize(&source), 4096);
  /* All ones, so the check can tell whether create wrote a handle. */
  ps_handle decoder = ~0ULL;
  DEMO_EXPECT_EQ("png-create", ps_scePngDecCreate(0, 0, 0, &decoder), 0);
  DEMO_EXPECT("png-handle", decoder != ~0ULL, "handle not written");

  struct ps_png_decode params = {png_bytes, pixels, size, sizeof pixels, 0, 0, 0};
  DEMO_EXPECT_EQ("png-decode", ps_scePngDecDecode(decoder, &params, 0), 0);
  /* The first decode, made before pitch is set, must pack the rows back to back at the image
     width. */
  DEMO_EXPECT("png-pixels", sample_pixels_at_pitch(kSampleWidth), "first pixel %u %u %u %u",
              pixels[0], pixels[1], pixels[2], pixels[3]);
  params.pitch = 8;
  DEMO_EXPECT_EQ("png-decode-pitch", ps_scePngDecDecode(decoder, &params, 0), 0);
  DEMO_EXPECT("png-pixels-pitch", sample_pixels_at_pitch(8), "row 1 starts %u", pixels[32]);

  /* The fill with 0xEE shows whether a failing decode wrote anything. */
  ps_memset(pixels, 0xEE, sizeof pixels);
  /* 95 bytes is one short of 8 pixels × 4 bytes × 3 rows at the current pitch of 8, so the decode
     must fail and leave the pixels alone. */
  params.image_size = 8 * 4 * kSampleHeight - 1;
  DEMO_EXPECT_EQ("png-too-small", ps_scePngDecDecode(decoder, &params, 0), kDecodeFailed);
  DEMO_EXPECT_EQ("png-too-small-untouched", pixels[0], 0xEE);
  DEMO_EXPECT_EQ("png-delete", ps_scePngDecDelete(decoder), 0);
}

static void run_clib(void) {
  check_console();
  check_conversions();
  check_arguments_on_stack();
  check_guest_va_list();
  check_scanning();
  check_numbers();
  check_strings();
  check_math();
  check_qsort();
  /* check_random's expected values count from the stream's first draw, so no check placed before
     it may call ps_rand. */
  check_random();
  check_time();
  check_png();
}
