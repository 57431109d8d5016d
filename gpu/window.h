// The main window on SDL: created on first use by the video output, kept over guest resets,
// destroyed by the runtime shutdown. Its events are pumped once per frame.
#pragma once

#include <cstdint>

struct SDL_Window;
union SDL_Event;

namespace ps4 {

// Creates the window with the given client size unless it exists or creation already failed
// (the runtime then runs without one). Main thread only.
void EnsureMainWindow(uint32_t width, uint32_t height);
// The window, or null when there is none.
SDL_Window* mainWindow();
void DestroyMainWindow();

// Receives every pumped event; the input side installs it. Null uninstalls.
using WindowEventHandler = void (*)(const SDL_Event& event);
void SetWindowEventHandler(WindowEventHandler handler);

// Handles pending events: quitting (closing the window, SIGINT, SIGTERM) requests a quit, and
// every event goes on to the installed handler.
void PumpWindowEvents();

}  // namespace ps4
