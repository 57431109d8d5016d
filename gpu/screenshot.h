// Screenshots of what the window shows: the back buffer after the overlay, before the swap.
#pragma once

#include <cstdint>
#include <string>

namespace ps4 {

// Writes the currently bound read framebuffer (the back buffer) as an RGBA PNG with row 0 at the
// top of the window; false when the pixels cannot be read or the file cannot be written.
bool WriteBackBufferPng(const std::string& path, uint32_t width, uint32_t height);

}  // namespace ps4
