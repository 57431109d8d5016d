#include "guest/files.h"

namespace ps4 {

std::span<const SlotBinding> FileSlotBindings() { return {}; }
void SetApp0Root(const std::string&) {}
void ResetGuestFiles() {}
void ShutdownGuestFiles() {}
void FlushGuestFiles() {}

}  // namespace ps4
