// Screenshots of what the window shows: the back buffer after the overlay, before the swap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ps4 {

// Writes the currently bound read framebuffer (the back buffer) as an RGBA PNG with row 0 at the
// top of the window; false when the pixels cannot be read or the file cannot be written.
bool WriteBackBufferPng(const std::string& path, uint32_t width, uint32_t height);

// QUELMAR_SCREENSHOT's present numbers: decimal, comma-separated, zeros dropped, read up to the
// first item that is not a number.
std::vector<uint64_t> ParseScreenshotList(const std::string& text);
// With a new frame, after the overlay: saves the back buffer as folder/shot_<n>.png when the
// present number is listed (QUELMAR_SCREENSHOT_DIR, default "work"). Failures are skipped.
void CheckScreenshot(uint64_t presentNumber, uint32_t width, uint32_t height);
// A named picture for scripted test input: the next present saves its back buffer, overlay
// included, as folder/fileName.
void RequestBackBufferShot(const std::string& fileName);
// After the overlay, at every present: writes the requested pictures.
void WriteRequestedShots(uint32_t width, uint32_t height);

}  // namespace ps4
