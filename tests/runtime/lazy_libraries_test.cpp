// The runtime reaches SDL and libpng through functions of its own that load the library at the
// first call: arguments and results pass through unchanged, on the call that binds and on later
// ones.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <thread>
#include <vector>

namespace ps4 {
namespace {

constexpr png_byte kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr png_byte kGifSignature[8] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};

struct LookupCase {
  const char* what;
  int (*call)();
  int expected;
};

TEST(LazyLibraries, CallsReachTheLibraryWithTheirArguments) {
  const LookupCase cases[] = {
      {"scancode by name", [] { return static_cast<int>(SDL_GetScancodeFromName("Return")); },
       SDL_SCANCODE_RETURN},
      {"key by name", [] { return static_cast<int>(SDL_GetKeyFromName("Space")); }, SDLK_SPACE},
      {"button by name",
       [] { return static_cast<int>(SDL_GameControllerGetButtonFromString("start")); },
       SDL_CONTROLLER_BUTTON_START},
      {"axis by name",
       [] { return static_cast<int>(SDL_GameControllerGetAxisFromString("righttrigger")); },
       SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
      {"prefix equal", [] { return SDL_strncasecmp("Quelmar", "QUELMAX", 6); }, 0},
      {"r sorts before X", [] { return int{SDL_strncasecmp("Quelmar", "QUELMAX", 7) < 0}; }, 1},
      {"PNG signature", [] { return png_sig_cmp(kPngSignature, 0, sizeof kPngSignature); }, 0},
      {"GIF signature", [] { return int{png_sig_cmp(kGifSignature, 0, 6) != 0}; }, 1},
  };
  // Each function's first call goes through the binding, the second straight to SDL.
  for (int round = 0; round < 2; ++round) {
    for (const LookupCase& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what << " " << round;
  }
}

TEST(LazyLibraries, ThreadsBindingAtOnceAllReachTheLibrary) {
  std::vector<std::thread> threads;
  std::vector<int> scancodes(8, -1);
  for (size_t i = 0; i < scancodes.size(); ++i) {
    threads.emplace_back([&scancodes, i] { scancodes[i] = SDL_GetScancodeFromName("Escape"); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int scancode : scancodes) EXPECT_EQ(scancode, SDL_SCANCODE_ESCAPE);
}

}  // namespace
}  // namespace ps4
