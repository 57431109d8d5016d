// Between the GNM family's files; the rest of the runtime uses gpu/gnm.h.
#pragma once

#include "guest/dispatch.h"

namespace ps4 {

// VideoOut and event queue (video_out.cpp).
uint64_t HandleVideoOutOpen(const GuestCall& call);
uint64_t HandleSetFlipRate(const GuestCall& call);
uint64_t HandleSetBufferAttribute(const GuestCall& call);
uint64_t HandleRegisterBuffers(const GuestCall& call);
uint64_t HandleWaitEqueue(const GuestCall& call);
uint64_t HandleGetFlipStatus(const GuestCall& call);
// Step 8 of the frame: the flip the submit asked for.
void RecordFlip(int64_t flipArgument);

// The frame step (frame.cpp).
uint64_t HandleSubmitAndFlip(const GuestCall& call);

}  // namespace ps4
