// SDL2 and libpng are loaded when the runtime first calls them, not at start-up: SDL2 and the
// fifty-odd libraries it needs (X11, Wayland, PulseAudio, ALSA and their codecs) took most of a
// start that stops after the load probe, and libpng with zlib a few milliseconds more. The runtime
// does not link them; it calls the functions below, which have the libraries' names. Each is one
// indirect jump through its own record. The record first points to a stub that opens the library,
// looks the real function up, stores it in the record and jumps there with the caller's registers
// and stack untouched, so every signature, variadic ones included, passes through unchanged. Later
// calls go straight to the library.
//
// A call to a function missing from these lists fails the runtime's link (neither library is on
// its link line), so the lists cannot fall behind the code.
//
// Without a loadable library each of its functions becomes a stand-in that reports failure the
// way the library itself would: without SDL the runtime goes on as it does when SDL has no video,
// sound or controllers; without libpng, as with images it cannot decode.

#include <dlfcn.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "runtime/log.h"

// What a function returns when its library cannot give it, in StandIn's order: the value the
// library itself returns on failure.
#define QUELMAR_LAZY_RETURNS_Zero "0"
#define QUELMAR_LAZY_RETURNS_MinusOne "1"
#define QUELMAR_LAZY_RETURNS_LoadError "2"
// In kLibraries' order.
#define QUELMAR_LAZY_LIBRARY_Sdl "0"
#define QUELMAR_LAZY_LIBRARY_Png "1"

#define QUELMAR_SDL_FUNCTIONS(X)                                                           \
  X(SDL_CloseAudioDevice, Zero) X(SDL_CreateWindow, Zero) X(SDL_DestroyWindow, Zero)       \
  X(SDL_GL_CreateContext, Zero) X(SDL_GL_DeleteContext, Zero)                              \
  X(SDL_GL_GetCurrentContext, Zero) X(SDL_GL_GetDrawableSize, Zero)                        \
  X(SDL_GL_MakeCurrent, MinusOne) X(SDL_GL_SetAttribute, MinusOne)                         \
  X(SDL_GL_SetSwapInterval, MinusOne) X(SDL_GL_SwapWindow, Zero)                           \
  X(SDL_GameControllerClose, Zero) X(SDL_GameControllerGetAttached, Zero)                  \
  X(SDL_GameControllerGetAxis, Zero) X(SDL_GameControllerGetAxisFromString, MinusOne)      \
  X(SDL_GameControllerGetButton, Zero) X(SDL_GameControllerGetButtonFromString, MinusOne)  \
  X(SDL_GameControllerName, Zero) X(SDL_GameControllerOpen, Zero)                          \
  X(SDL_GameControllerRumble, MinusOne) X(SDL_GetAudioDeviceName, Zero)                    \
  X(SDL_GetAudioDeviceStatus, Zero) X(SDL_GetClipboardText, Zero)                          \
  X(SDL_GetClosestDisplayMode, Zero) X(SDL_GetDisplayBounds, MinusOne)                     \
  X(SDL_GetDisplayMode, MinusOne) X(SDL_GetDisplayName, Zero) X(SDL_GetError, LoadError)   \
  X(SDL_GetKeyFromName, Zero) X(SDL_GetNumAudioDevices, MinusOne)                          \
  X(SDL_GetNumDisplayModes, MinusOne) X(SDL_GetNumVideoDisplays, MinusOne)                 \
  X(SDL_GetScancodeFromKey, Zero) X(SDL_GetScancodeFromName, Zero) X(SDL_GetTicks, Zero)   \
  X(SDL_GetTicks64, Zero) X(SDL_GetWindowBordersSize, MinusOne)                            \
  X(SDL_GetWindowFlags, Zero) X(SDL_HasClipboardText, Zero)                                \
  X(SDL_InitSubSystem, MinusOne) X(SDL_IsGameController, Zero)                             \
  X(SDL_JoystickAttachVirtualEx, MinusOne) X(SDL_JoystickGetDeviceInstanceID, MinusOne)    \
  X(SDL_JoystickIsVirtual, Zero) X(SDL_JoystickOpen, Zero)                                 \
  X(SDL_JoystickSetVirtualAxis, MinusOne) X(SDL_JoystickSetVirtualButton, MinusOne)        \
  X(SDL_NumJoysticks, MinusOne) X(SDL_OpenAudioDevice, Zero) X(SDL_PauseAudioDevice, Zero) \
  X(SDL_PollEvent, Zero) X(SDL_PushEvent, MinusOne) X(SDL_QuitSubSystem, Zero)             \
  X(SDL_SetHint, Zero) X(SDL_SetWindowAlwaysOnTop, Zero) X(SDL_SetWindowBordered, Zero)    \
  X(SDL_SetWindowDisplayMode, MinusOne) X(SDL_SetWindowFullscreen, MinusOne)               \
  X(SDL_SetWindowPosition, Zero) X(SDL_SetWindowResizable, Zero)                           \
  X(SDL_SetWindowSize, Zero) X(SDL_ShowMessageBox, MinusOne)                               \
  X(SDL_ShowSimpleMessageBox, MinusOne) X(SDL_ShowWindow, Zero) X(SDL_WasInit, Zero)       \
  X(SDL_free, Zero) X(SDL_strncasecmp, MinusOne)


// png_error and png_longjmp never return; they are only reached through a read struct, which
// needs the library.
#define QUELMAR_PNG_FUNCTIONS(X)                                                            \
  X(png_create_info_struct, Zero) X(png_create_read_struct, Zero)                           \
  X(png_destroy_read_struct, Zero) X(png_error, Zero) X(png_get_bit_depth, Zero)            \
  X(png_get_color_type, Zero) X(png_get_image_height, Zero) X(png_get_image_width, Zero)    \
  X(png_get_io_ptr, Zero) X(png_get_rowbytes, Zero) X(png_get_valid, Zero)                  \
  X(png_image_free, Zero) X(png_image_write_to_file, Zero) X(png_longjmp, Zero)             \
  X(png_read_image, Zero) X(png_read_info, Zero) X(png_read_update_info, Zero)              \
  X(png_set_add_alpha, Zero) X(png_set_expand_gray_1_2_4_to_8, Zero)                        \
  X(png_set_gray_to_rgb, Zero) X(png_set_interlace_handling, Zero)                          \
  X(png_set_longjmp_fn, Zero) X(png_set_palette_to_rgb, Zero) X(png_set_read_fn, Zero)      \
  X(png_set_strip_16, Zero) X(png_set_tRNS_to_alpha, Zero) X(png_sig_cmp, MinusOne)

namespace ps4 {
namespace {

#define QUELMAR_STRINGIFY_VALUE(value) #value
#define QUELMAR_STRINGIFY(value) QUELMAR_STRINGIFY_VALUE(value)

struct LazyLibrary {
  const char* file;
  const char* withoutIt;  // what the run goes on without
};

const LazyLibrary kLibraries[] = {
    {"libSDL2-2.0.so.0", "running without window, sound or controllers"},
    // The major version the headers describe: its ABI is what the runtime was compiled against.
    {"libpng" QUELMAR_STRINGIFY(PNG_LIBPNG_VER_DLLNUM) ".so." QUELMAR_STRINGIFY(
         PNG_LIBPNG_VER_SONUM),
     "PNG images can be neither read nor written"},
};
constexpr size_t kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];

enum class StandIn : uint64_t { kZero, kMinusOne, kLoadError };

// Laid out by the assembly below: one per function.
struct LazyFunction {
  void* target;  // where the function's jump goes: the binding stub, then the library's function
  const char* name;
  uint64_t library;  // index into kLibraries
  StandIn standIn;
};

// The last failed load's message, for SDL_GetError. Later dlopen calls (GL drivers,
// libavcodec) overwrite dlerror's text.
char g_loadError[512] = "";

intptr_t ReturnZero() {
  return 0;
}
intptr_t ReturnMinusOne() {
  return -1;
}
const char* ReturnLoadError() {
  return g_loadError;
}

void* Open(const LazyLibrary& library) {
  void* handle = dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    snprintf(g_loadError, sizeof g_loadError, "%s", dlerror());
    logMessage("ERROR", "[libraries] cannot load %s: %s; %s", library.file, g_loadError, library.withoutIt);
  }
  return handle;
}

// Each library is opened once, at the first call of one of its functions.
void* Handle(uint64_t library) {
  static std::once_flag opened[kLibraryCount];
  static void* handles[kLibraryCount];
  std::call_once(opened[library], [library] { handles[library] = Open(kLibraries[library]); });
  return handles[library];
}

void* StandInFor(StandIn standIn) {
  switch (standIn) {
    case StandIn::kMinusOne:
      return reinterpret_cast<void*>(&ReturnMinusOne);
    case StandIn::kLoadError:
      return reinterpret_cast<void*>(&ReturnLoadError);
    case StandIn::kZero:
      break;
  }
  return reinterpret_cast<void*>(&ReturnZero);
}

void* Resolve(const LazyFunction& function) {
  void* handle = Handle(function.library);
  if (handle == nullptr) return StandInFor(function.standIn);
  void* address = dlsym(handle, function.name);
  if (address != nullptr) return address;
  logMessage("ERROR", "[libraries] %s has no %s", kLibraries[function.library].file, function.name);
  return StandInFor(function.standIn);
}

}  // namespace
}  // namespace ps4

// Called by the binding stub with the caller's argument registers saved. Two threads may bind
// the same function at once; both store the same address.
extern "C" __attribute__((visibility("hidden"))) void* QuelmarBindLazyFunction(
    ps4::LazyFunction* function) noexcept {
  void* address = ps4::Resolve(*function);
  __atomic_store_n(&function->target, address, __ATOMIC_RELEASE);
  return address;
}
// The binding stub keeps every register a call may carry arguments in (rdi, rsi, rdx, rcx, r8,
// r9, rax for variadic calls, r10, xmm0-7) and leaves the caller's stack as it found it before
// jumping on. r11 carries the record: no call passes anything in it.
asm(R"(
  .pushsection .text
  .p2align 4
quelmar_lazy_bind:
  push %rbp
  mov %rsp, %rbp
  push %rdi
  push %rsi
  push %rdx
  push %rcx
  push %r8
  push %r9
  push %rax
  push %r10
  sub $128, %rsp
  movaps %xmm0, 0(%rsp)
  movaps %xmm1, 16(%rsp)
  movaps %xmm2, 32(%rsp)
  movaps %xmm3, 48(%rsp)
  movaps %xmm4, 64(%rsp)
  movaps %xmm5, 80(%rsp)
  movaps %xmm6, 96(%rsp)
  movaps %xmm7, 112(%rsp)
  mov %r11, %rdi
  call QuelmarBindLazyFunction
  mov %rax, %r11
  movaps 0(%rsp), %xmm0
  movaps 16(%rsp), %xmm1
  movaps 32(%rsp), %xmm2
  movaps 48(%rsp), %xmm3
  movaps 64(%rsp), %xmm4
  movaps 80(%rsp), %xmm5
  movaps 96(%rsp), %xmm6
  movaps 112(%rsp), %xmm7
  add $128, %rsp
  pop %r10
  pop %rax
  pop %r9
  pop %r8
  pop %rcx
  pop %rdx
  pop %rsi
  pop %rdi
  pop %rbp
  jmp *%r11
  .popsection
)");

#define QUELMAR_LAZY_FUNCTION(library, name, standIn)                  \
  asm(".pushsection .text\n"                                      \
      ".globl " #name "\n"                                        \
      ".type " #name ", @function\n"                              \
      ".p2align 4\n" #name ":\n"                                  \
      "  jmp *quelmar_lazy_record_" #name "(%rip)\n"               \
      "quelmar_lazy_bind_" #name ":\n"                             \
      "  lea quelmar_lazy_record_" #name "(%rip), %r11\n"          \
      "  jmp quelmar_lazy_bind\n"                                  \
      ".size " #name ", . - " #name "\n"                          \
      ".section .rodata\n"                                         \
      "quelmar_lazy_name_" #name ": .asciz \"" #name "\"\n"        \
      ".data\n"                                                   \
      ".p2align 3\n"                                              \
      "quelmar_lazy_record_" #name ":\n"                           \
      "  .quad quelmar_lazy_bind_" #name "\n"                      \
      "  .quad quelmar_lazy_name_" #name "\n"                      \
      "  .quad " QUELMAR_LAZY_LIBRARY_##library "\n"              \
      "  .quad " QUELMAR_LAZY_RETURNS_##standIn "\n"              \
      ".popsection\n");

#define QUELMAR_SDL_FUNCTION(name, standIn) QUELMAR_LAZY_FUNCTION(Sdl, name, standIn)
#define QUELMAR_PNG_FUNCTION(name, standIn) QUELMAR_LAZY_FUNCTION(Png, name, standIn)
QUELMAR_SDL_FUNCTIONS(QUELMAR_SDL_FUNCTION)
QUELMAR_PNG_FUNCTIONS(QUELMAR_PNG_FUNCTION)
