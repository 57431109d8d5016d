// Skips for the unit tests built with AddressSanitizer (scripts/test's build-asan/ tree), decided
// when the test program is compiled. Its shadow memory covers every address the direct-memory
// arena may take, and it owns SIGSEGV; tests that need either cannot run there.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUELMAR_SKIP_UNDER_ASAN(reason) GTEST_SKIP() << "under AddressSanitizer: " << reason
#else
#define QUELMAR_SKIP_UNDER_ASAN(reason) static_cast<void>(0)
#endif
