// The online input exchange state that guest services consult: whether the exchange has succeeded
// (an online match is running in lockstep) and the frame it last exchanged.
#pragma once

#include <cstdint>

namespace ps4 {

bool isExchangeSucceeded();
uint64_t exchangeFrameNumber();
void SetExchangeSucceeded(bool succeeded, uint64_t frame);

}  // namespace ps4
