#include "input/exchange.h"

#include <atomic>

namespace ps4 {
namespace {

std::atomic<bool> g_exchangeSucceeded{false};
std::atomic<uint64_t> g_exchangeFrame{0};

}  // namespace

bool isExchangeSucceeded() {
  return g_exchangeSucceeded.load(std::memory_order_acquire);
}
uint64_t exchangeFrameNumber() {
  return g_exchangeFrame.load(std::memory_order_acquire);
}

void SetExchangeSucceeded(bool succeeded, uint64_t frame) {
  g_exchangeFrame.store(frame, std::memory_order_release);
  g_exchangeSucceeded.store(succeeded, std::memory_order_release);
}

}  // namespace ps4
