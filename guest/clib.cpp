#include "guest/clib.h"

namespace ps4 {

std::span<const SlotBinding> ClibSlotBindings() { return {}; }
void SetMainRandomState(uint32_t) {}

}  // namespace ps4
