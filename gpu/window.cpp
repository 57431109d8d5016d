/*
 * Keeps one process-wide SDL window in g_main. EnsureMainWindow makes at most one attempt: it
 * starts SDL's video subsystem and sets the GL framebuffer attributes before the window is
 * created. PumpWindowEvents drains SDL's queue, turning close and quit events into requestQuit and
 * passing every event to the installed handler. DestroyMainWindow releases the window and the
 * video subsystem together.
 */
#include "gpu/window.h"

#include <SDL.h>
#include <unistd.h>

#include "guest/lifecycle.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

struct MainWindow {
  SDL_Window* window = nullptr;
  // Set before creation, so a failed creation is never retried.
  bool attempted = false;
  WindowEventHandler handler = nullptr;
};

MainWindow g_main;

bool IsQuitEvent(const SDL_Event& event) {
  return event.type == SDL_QUIT ||
         (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

// Must run before SDL_CreateWindow. It asks for 8-bit RGBA, no depth or stencil, and double
// buffering.
void SetFramebufferAttributes() {
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Null, with the WARN logged, when SDL cannot give us a window: the runtime then goes on without.
SDL_Window* CreateWindow(uint32_t width, uint32_t height) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    logMessage("WARN", "[window] creation failed: %s", SDL_GetError());
    return nullptr;
  }
  SetFramebufferAttributes();
  SDL_Window* window = SDL_CreateWindow(
      "Quelmar", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, static_cast<int>(width),
      static_cast<int>(height), SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (window == nullptr) {
    logMessage("WARN", "[window] creation failed: %s", SDL_GetError());
    // Undoes the subsystem start, so a run without a window holds no video subsystem.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  return window;
}

}  // namespace

void EnsureMainWindow(uint32_t width, uint32_t height) {
  if (g_main.attempted) return;
  g_main.attempted = true;
  g_main.window = CreateWindow(width, height);
  if (g_main.window == nullptr) return;
  logMessage("INFO", "[window] created pid=%lu window=%p", static_cast<unsigned long>(getpid()),
             static_cast<void*>(g_main.window));
}

SDL_Window* mainWindow() {
  return g_main.window;
}

void DestroyMainWindow() {
  // Without a window the subsystem is not running, so there is nothing to quit.
  if (g_main.window == nullptr) return;
  SDL_DestroyWindow(g_main.window);
  g_main.window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SetWindowEventHandler(WindowEventHandler handler) {
  g_main.handler = handler;
}

void PumpWindowEvents() {
  if (g_main.window == nullptr) return;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    // A quit event still reaches the handler after the quit request.
    if (IsQuitEvent(event)) requestQuit();
    if (g_main.handler != nullptr) g_main.handler(event);
  }
}

}  // namespace ps4
