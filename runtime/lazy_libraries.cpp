// SDL2, libepoxy and libpng are loaded when the runtime first calls them, not at start-up: SDL2
// and the fifty-odd libraries it needs (X11, Wayland, PulseAudio, ALSA and their codecs) took most
// of a start that stops after the load probe, and libepoxy's thousands of relocations and libpng
// with zlib a few milliseconds more. The runtime does not link them; it calls the functions below,
// which have the libraries' names. Each is one indirect jump through its own record. The record
// first points to a stub that opens the library, looks the real function up, stores it in the
// record and jumps there with the caller's registers and stack untouched, so every signature,
// variadic ones included, passes through unchanged. Later calls go straight to the library.
//
// libepoxy's GL entry points are variables holding function pointers. The runtime's variables of
// the same names start at their binding stub, which copies in the pointer libepoxy's own variable
// holds. That is libepoxy's stub that resolves the function on its first call and rewrites the
// variable it reaches (libepoxy's own, or ours where a program also links libepoxy); calls then go
// on through it.
//
// A call to a function missing from these lists fails the runtime's link (none of the libraries
// is on its link line), so the lists cannot fall behind the code.
//
// Without a loadable library each of its functions becomes a stand-in that reports failure the
// way the library itself would: without SDL the runtime goes on as it does when SDL has no video,
// sound or controllers; without libepoxy, as when the GL device fails; without libpng, as with
// images it cannot decode.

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
#define QUELMAR_LAZY_LIBRARY_Epoxy "2"

// The lists keep a few entries a line, which the formatter would spread out.
// clang-format off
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

// Without libepoxy every GL call returns zero or nothing: the GL device fails to start and the run
// goes on without drawing.
#define QUELMAR_EPOXY_FUNCTIONS(X) X(epoxy_gl_version, Zero) X(epoxy_has_gl_extension, Zero)

#define QUELMAR_EPOXY_VARIABLES(X)                                                              \
  X(epoxy_glAttachShader) X(epoxy_glBindBufferBase) X(epoxy_glBindFramebuffer)                  \
  X(epoxy_glBindSampler) X(epoxy_glBindTextureUnit) X(epoxy_glBindVertexArray)                  \
  X(epoxy_glBlendColor) X(epoxy_glBlendEquationSeparatei) X(epoxy_glBlendFuncSeparatei)         \
  X(epoxy_glCheckNamedFramebufferStatus) X(epoxy_glClear) X(epoxy_glClearColor)                \
  X(epoxy_glClearNamedFramebufferfv) X(epoxy_glClipControl) X(epoxy_glColorMaski)              \
  X(epoxy_glClientWaitSync)                                                                     \
  X(epoxy_glCompileShader) X(epoxy_glCopyImageSubData) X(epoxy_glCreateBuffers)                 \
  X(epoxy_glCreateFramebuffers) X(epoxy_glCreateProgram) X(epoxy_glCreateSamplers)              \
  X(epoxy_glCreateShader) X(epoxy_glCreateTextures) X(epoxy_glCreateVertexArrays)               \
  X(epoxy_glDebugMessageCallback) X(epoxy_glDeleteBuffers) X(epoxy_glDeleteFramebuffers)        \
  X(epoxy_glDeleteProgram) X(epoxy_glDeleteSamplers) X(epoxy_glDeleteShader)                    \
  X(epoxy_glDeleteSync)                                                                         \
  X(epoxy_glDeleteTextures) X(epoxy_glDeleteVertexArrays) X(epoxy_glDepthRangeIndexed)          \
  X(epoxy_glDisable) X(epoxy_glDisablei) X(epoxy_glDrawArrays) X(epoxy_glDrawElements)          \
  X(epoxy_glEnable) X(epoxy_glEnableVertexArrayAttrib) X(epoxy_glEnablei) X(epoxy_glGetError)   \
  X(epoxy_glFenceSync)                                                                          \
  X(epoxy_glGetFloatv) X(epoxy_glGetGraphicsResetStatus) X(epoxy_glGetIntegerv)                 \
  X(epoxy_glGetProgramInfoLog) X(epoxy_glGetProgramiv) X(epoxy_glGetShaderInfoLog)              \
  X(epoxy_glGetShaderiv) X(epoxy_glLinkProgram) X(epoxy_glMapNamedBufferRange)                  \
  X(epoxy_glNamedBufferData) X(epoxy_glNamedFramebufferTexture) X(epoxy_glPixelStorei)          \
  X(epoxy_glPolygonMode) X(epoxy_glReadPixels) X(epoxy_glSamplerParameterf)                     \
  X(epoxy_glSamplerParameterfv) X(epoxy_glSamplerParameteri) X(epoxy_glShaderSource)            \
  X(epoxy_glTextureParameteri) X(epoxy_glTextureStorage2D) X(epoxy_glTextureSubImage2D)         \
  X(epoxy_glUnmapNamedBuffer) X(epoxy_glUseProgram) X(epoxy_glVertexArrayAttribBinding)         \
  X(epoxy_glVertexArrayAttribFormat) X(epoxy_glVertexArrayElementBuffer)                        \
  X(epoxy_glVertexArrayVertexBuffer) X(epoxy_glViewportIndexedf)
// clang-format on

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
    {"libepoxy.so.0", "running without GL"},
};
constexpr size_t kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];

enum class StandIn : uint64_t { kZero, kMinusOne, kLoadError };

// Laid out by the assembly below: one per function.
struct LazyFunction {
  // Where the function's jump goes: the binding stub, then the library's function. For a
  // variable: the runtime's variable itself.
  void* target;
  const char* name;
  uint64_t library;  // index into kLibraries
  StandIn standIn;
  uint64_t isVariable;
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
    logMessage("ERROR", "[libraries] cannot load %s: %s; %s", library.file, g_loadError,
               library.withoutIt);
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

// In StandIn's order. A variable copies its stand-in from here as it would from libepoxy's own.
void* const kStandIns[] = {reinterpret_cast<void*>(&ReturnZero),
                           reinterpret_cast<void*>(&ReturnMinusOne),
                           reinterpret_cast<void*>(&ReturnLoadError)};

// Null when the library or the symbol is missing.
void* Resolve(const LazyFunction& function) {
  void* handle = Handle(function.library);
  if (handle == nullptr) return nullptr;
  void* symbol = dlsym(handle, function.name);
  if (symbol == nullptr) {
    logMessage("ERROR", "[libraries] %s has no %s", kLibraries[function.library].file,
               function.name);
  }
  return symbol;
}

// Returns where the binding stub jumps on.
void* Bind(LazyFunction& function) {
  void* symbol = Resolve(function);
  void* const* standIn = &kStandIns[static_cast<size_t>(function.standIn)];
  if (function.isVariable) {
    void* const* source = symbol != nullptr ? static_cast<void* const*>(symbol) : standIn;
    void* pointer = __atomic_load_n(source, __ATOMIC_ACQUIRE);
    __atomic_store_n(static_cast<void**>(function.target), pointer, __ATOMIC_RELEASE);
    return pointer;
  }
  void* target = symbol != nullptr ? symbol : *standIn;
  __atomic_store_n(&function.target, target, __ATOMIC_RELEASE);
  return target;
}

}  // namespace
}  // namespace ps4

// Called by the binding stub with the caller's argument registers saved. Two threads may bind
// the same function at once; both store the same address.
extern "C" __attribute__((visibility("hidden"))) void* QuelmarBindLazyFunction(
    ps4::LazyFunction* function) noexcept {
  return ps4::Bind(*function);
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

// One assembly line a string, which the formatter would split.
// clang-format off

// A record and its binding stub; r11 carries the record to the common stub.
#define QUELMAR_LAZY_RECORD(library, name, standIn, isVariable, target) \
  "quelmar_lazy_bind_" #name ":\n"                                      \
  "  lea quelmar_lazy_record_" #name "(%rip), %r11\n"                   \
  "  jmp quelmar_lazy_bind\n"                                           \
  ".section .rodata\n"                                                  \
  "quelmar_lazy_name_" #name ": .asciz \"" #name "\"\n"                 \
  ".data\n"                                                             \
  ".p2align 3\n"                                                        \
  "quelmar_lazy_record_" #name ":\n"                                    \
  "  .quad " target "\n"                                                \
  "  .quad quelmar_lazy_name_" #name "\n"                               \
  "  .quad " QUELMAR_LAZY_LIBRARY_##library "\n"                        \
  "  .quad " QUELMAR_LAZY_RETURNS_##standIn "\n"                        \
  "  .quad " isVariable "\n"

#define QUELMAR_LAZY_FUNCTION(library, name, standIn)                             \
  asm(".pushsection .text\n"                                                      \
      ".globl " #name "\n"                                                        \
      ".type " #name ", @function\n"                                              \
      ".p2align 4\n"                                                              \
      #name ":\n"                                                                 \
      "  jmp *quelmar_lazy_record_" #name "(%rip)\n"                              \
      ".size " #name ", . - " #name "\n"                                          \
      QUELMAR_LAZY_RECORD(library, name, standIn, "0", "quelmar_lazy_bind_" #name) \
      ".popsection\n");

// The record's target is the variable itself.
#define QUELMAR_LAZY_VARIABLE(library, name)                 \
  asm(".pushsection .text\n"                                 \
      QUELMAR_LAZY_RECORD(library, name, Zero, "1", #name)   \
      ".globl " #name "\n"                                   \
      ".type " #name ", @object\n"                           \
      ".size " #name ", 8\n"                                 \
      #name ": .quad quelmar_lazy_bind_" #name "\n"          \
      ".popsection\n");

// clang-format on

#define QUELMAR_SDL_FUNCTION(name, standIn) QUELMAR_LAZY_FUNCTION(Sdl, name, standIn)
#define QUELMAR_PNG_FUNCTION(name, standIn) QUELMAR_LAZY_FUNCTION(Png, name, standIn)
#define QUELMAR_EPOXY_FUNCTION(name, standIn) QUELMAR_LAZY_FUNCTION(Epoxy, name, standIn)
#define QUELMAR_EPOXY_VARIABLE(name) QUELMAR_LAZY_VARIABLE(Epoxy, name)
QUELMAR_SDL_FUNCTIONS(QUELMAR_SDL_FUNCTION)
QUELMAR_PNG_FUNCTIONS(QUELMAR_PNG_FUNCTION)
QUELMAR_EPOXY_FUNCTIONS(QUELMAR_EPOXY_FUNCTION)
QUELMAR_EPOXY_VARIABLES(QUELMAR_EPOXY_VARIABLE)
