// SDL2 is loaded when the runtime first calls it, not at start-up: the library and the fifty-odd
// libraries it needs (X11, Wayland, PulseAudio, ALSA and their codecs) took most of a start that
// stops after the load probe. The runtime does not link SDL2; it calls the functions below, which
// have SDL's names. Each is one indirect jump through its own record. The record first points to a
// stub that opens the library, looks the real function up, stores it in the record and jumps
// there with the caller's registers and stack untouched, so every signature, variadic ones
// included, passes through unchanged. Later calls go straight to SDL.
//
// A call to an SDL function missing from this list fails the runtime's link (no SDL2 on its link
// line), so the list cannot fall behind the code.
//
// Without a loadable library every function becomes a stand-in that reports failure the way SDL
// itself would, so the runtime goes on as it does when SDL has no video, sound or controllers.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "runtime/log.h"

// What a function returns when SDL cannot give it, in SdlStandIn's order: the value SDL itself
// returns on failure.
#define QUELMAR_SDL_RETURNS_Zero "0"
#define QUELMAR_SDL_RETURNS_MinusOne "1"
#define QUELMAR_SDL_RETURNS_LoadError "2"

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

namespace ps4 {
namespace {

constexpr const char kSdlLibrary[] = "libSDL2-2.0.so.0";

enum class SdlStandIn : uint64_t { kZero, kMinusOne, kLoadError };

// Laid out by the assembly below: one per function.
struct LazySdlFunction {
  void* target;  // where the function's jump goes: the binding stub, then SDL's own function
  const char* name;
  SdlStandIn standIn;
};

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

void* OpenSdl() {
  void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // Later dlopen calls (GL drivers, libavcodec) overwrite dlerror's text.
    snprintf(g_loadError, sizeof g_loadError, "%s", dlerror());
    logMessage("ERROR", "[sdl] cannot load %s: %s; running without window, sound or controllers",
               kSdlLibrary, g_loadError);
  }
  return library;
}

void* StandInFor(SdlStandIn standIn) {
  switch (standIn) {
    case SdlStandIn::kMinusOne:
      return reinterpret_cast<void*>(&ReturnMinusOne);
    case SdlStandIn::kLoadError:
      return reinterpret_cast<void*>(&ReturnLoadError);
    case SdlStandIn::kZero:
      break;
  }
  return reinterpret_cast<void*>(&ReturnZero);
}

void* Resolve(const LazySdlFunction& function) {
  static void* const library = OpenSdl();
  if (library == nullptr) return StandInFor(function.standIn);
  void* address = dlsym(library, function.name);
  if (address != nullptr) return address;
  logMessage("ERROR", "[sdl] %s has no %s", kSdlLibrary, function.name);
  return StandInFor(function.standIn);
}

}  // namespace
}  // namespace ps4

// Called by the binding stub with the caller's argument registers saved. Two threads may bind
// the same function at once; both store the same address.
extern "C" __attribute__((visibility("hidden"))) void* QuelmarBindSdlFunction(
    ps4::LazySdlFunction* function) noexcept {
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
quelmar_sdl_bind:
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
  call QuelmarBindSdlFunction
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

#define QUELMAR_SDL_LAZY_FUNCTION(name, standIn)                  \
  asm(".pushsection .text\n"                                      \
      ".globl " #name "\n"                                        \
      ".type " #name ", @function\n"                              \
      ".p2align 4\n" #name ":\n"                                  \
      "  jmp *quelmar_sdl_record_" #name "(%rip)\n"               \
      "quelmar_sdl_bind_" #name ":\n"                             \
      "  lea quelmar_sdl_record_" #name "(%rip), %r11\n"          \
      "  jmp quelmar_sdl_bind\n"                                  \
      ".size " #name ", . - " #name "\n"                          \
      ".section .rodata\n"                                         \
      "quelmar_sdl_name_" #name ": .asciz \"" #name "\"\n"        \
      ".data\n"                                                   \
      ".p2align 3\n"                                              \
      "quelmar_sdl_record_" #name ":\n"                           \
      "  .quad quelmar_sdl_bind_" #name "\n"                      \
      "  .quad quelmar_sdl_name_" #name "\n"                      \
      "  .quad " QUELMAR_SDL_RETURNS_##standIn "\n"               \
      ".popsection\n");

QUELMAR_SDL_FUNCTIONS(QUELMAR_SDL_LAZY_FUNCTION)
