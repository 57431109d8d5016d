#include "guest/entry.h"

namespace ps4 {

size_t wireImports() { return 0; }
uint64_t CallGuestAt(uint64_t) { return 0; }
int RunGuestSupervised(void*) { return 1; }

}  // namespace ps4
