// Shared between the thread, lock and clock handlers of the threads family.
#pragma once

#include <cstdint>

#include "guest/dispatch.h"

namespace ps4 {

// Call sites in the title's oldest code: thread creation there is ignored and condition waits
// there return at once.
bool IsLegacyCallSite(uint64_t returnAddress);

uint64_t HandleMutexInit(const GuestCall& call);
uint64_t HandleMutexDestroy(const GuestCall& call);
uint64_t HandleMutexLock(const GuestCall& call);
uint64_t HandleMutexUnlock(const GuestCall& call);
uint64_t HandleMutexTrylock(const GuestCall& call);
uint64_t HandleCondInit(const GuestCall& call);
uint64_t HandleCondDestroy(const GuestCall& call);
uint64_t HandleCondSignal(const GuestCall& call);
uint64_t HandleCondTimedwait(const GuestCall& call);
uint64_t HandleCondWait(const GuestCall& call);
// How long the two sleep calls sleep for a number of microseconds.
uint32_t UsleepMilliseconds(uint32_t micros);
uint32_t KernelUsleepMilliseconds(uint32_t micros);

uint64_t HandleUsleep(const GuestCall& call);
uint64_t HandleKernelUsleep(const GuestCall& call);

}  // namespace ps4
