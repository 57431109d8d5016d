/*
 * Shows messages and Yes/No questions in SDL boxes when an X11 or Wayland display variable is set,
 * and falls back to standard error, or for questions to a terminal prompt on standard input, when
 * there is no display or SDL reports failure.
 */
#include "runtime/message_box.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace ps4 {
namespace {

// Error falls through to the error flag, and so does any value outside the three named kinds.
Uint32 SdlFlags(MessageKind kind) {
  switch (kind) {
    case MessageKind::Information:
      return SDL_MESSAGEBOX_INFORMATION;
    case MessageKind::Warning:
      return SDL_MESSAGEBOX_WARNING;
    case MessageKind::Error:
      break;
  }
  return SDL_MESSAGEBOX_ERROR;
}

}  // namespace

// A variable that is set but empty counts as no display.
bool isDisplayAvailable() {
  const char* x11 = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

void ShowMessageBox(MessageKind kind, const std::string& title, const std::string& text) {
  if (isDisplayAvailable() &&
      SDL_ShowSimpleMessageBox(SdlFlags(kind), title.c_str(), text.c_str(), nullptr) == 0) {
    return;
  }
  fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
}

bool AskYesNo(const std::string& title, const std::string& text) {
  if (isDisplayAvailable()) {
    // Escape picks No (id 0) and Return picks Yes (id 1).
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    const SDL_MessageBoxData box = {
        SDL_MESSAGEBOX_INFORMATION, nullptr, title.c_str(), text.c_str(), 2, buttons, nullptr};
    int pressed = 0;
    // If SDL cannot show the box, the terminal path below is tried.
    if (SDL_ShowMessageBox(&box, &pressed) == 0) return pressed == 1;
  }
  // With no terminal to ask, the answer is No.
  if (!isatty(STDIN_FILENO)) return false;
  fprintf(stderr, "%s\n\n%s [y/N] ", title.c_str(), text.c_str());
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  // Only these four exact replies mean Yes, so "YES" or " y" count as No.
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

}  // namespace ps4
