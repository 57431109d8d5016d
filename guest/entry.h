// Wiring the imports, calling into the guest, and running the title on its own fiber.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ps4 {

// Points every import slot of the loaded image at its thunk; returns the number of thunks.
size_t wireImports();

// Calls image base + offset as a function without arguments on this thread.
uint64_t CallGuestAt(uint64_t offset);

// Enters the title at its entry on the guest fiber with the argument block and supervises it
// (reset and re-entry, shutdown when the entry returns). Returns the process exit code.
int RunGuestSupervised(void* argumentBlock);

}  // namespace ps4
