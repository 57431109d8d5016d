// Asking the user for a folder: a desktop chooser when there is one, else the terminal.
#pragma once

#include <optional>
#include <string>

namespace ps4 {

// The chosen existing folder, or nothing when the user cancelled, nothing could ask, or
// --no-prompt is set.
std::optional<std::string> PickGameFolder();

}  // namespace ps4
