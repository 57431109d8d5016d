/* The title's entry: choose a scene, run it, report the tally, return to the runtime. */
#include "demo.h"
#include "support_internal.h"

extern const struct demo_scene demo_scenes_start[];
extern const struct demo_scene demo_scenes_end[];

/* A run without a choice plays the game. */
static const char kDefaultScene[] = "game";
enum { kSceneNameMax = 48 };

static bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

/* The file holds one line "scene=NAME"; anything else leaves the name empty. */
static void parse_scene_line(const char* text, char* name) {
  static const char kKey[] = "scene=";
  while (*text == ' ' || *text == '\t') text++;
  size_t length = 0;
  if (demo_starts_with(text, kKey)) {
    const char* value = text + sizeof kKey - 1;
    while (length + 1 < kSceneNameMax && is_name_char(value[length])) {
      name[length] = value[length];
      length++;
    }
  }
  name[length] = 0;
}

static bool read_scene_file(const char* path, char* name) {
  ps_FILE* file = ps_fopen(path, "rb");
  if (!file) return false;
  char text[128];
  size_t got = ps_fread(text, 1, sizeof text - 1, file);
  ps_fclose(file);
  text[got < sizeof text ? got : 0] = 0;
  parse_scene_line(text, name);
  return true;
}

/* Each instance's save folder may choose its scene; the game folder holds the fallback. */
static void choose_scene(char* name) {
  name[0] = 0;
  if (!read_scene_file("/savedata0/demo.cfg", name)) read_scene_file("/app0/Data/demo.cfg", name);
  if (!name[0]) {
    for (size_t i = 0; i < sizeof kDefaultScene; i++) name[i] = kDefaultScene[i];
  }
}

static const struct demo_scene* find_scene(const char* name) {
  for (const struct demo_scene* scene = demo_scenes_start; scene < demo_scenes_end; scene++) {
    if (demo_streq(scene->name, name)) return scene;
  }
  return 0;
}

void demo_entry(const uint64_t* argument_block) {
  demo_set_arguments(argument_block);
  char name[kSceneNameMax];
  choose_scene(name);
  const struct demo_scene* scene = find_scene(name);
  if (scene) {
    demo_set_scene_name(scene->name);
    scene->run();
  } else {
    demo_set_scene_name("select");
    DEMO_EXPECT("scene", false, "unknown scene \"%s\"", name);
  }
  demo_print_result();
}
