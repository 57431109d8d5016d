// Message boxes: SDL's when a display is there, otherwise standard error or the terminal.
#pragma once

#include <string>

namespace ps4 {

enum class MessageKind { Information, Warning, Error };

bool isDisplayAvailable();
void ShowMessageBox(MessageKind kind, const std::string& title, const std::string& text);
// A Yes/No question; true only for Yes. Without a display it asks on the terminal when standard
// input is one, and otherwise answers No.
bool AskYesNo(const std::string& title, const std::string& text);

}  // namespace ps4
