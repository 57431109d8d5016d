/*
 * Runs the online exchange hook at most once per frame, under one lock, and keeps its result for
 * every pad read of that frame. The first read of a frame calls the hook, which stores the success
 * flag, the frame, both players' buttons and, last, the exchanged frame number. Later reads of
 * that frame only pick up the stored buttons for their handle.
 */
#include "input/exchange.h"

#include <atomic>
#include <mutex>

#include "guest/clib.h"

namespace ps4 {
namespace {

std::atomic<InputExchangeHook> g_hook{nullptr};
std::atomic<int64_t> g_lastExchangedFrame{-1};
std::atomic<bool> g_exchangeSucceeded{false};
std::atomic<uint64_t> g_exchangeFrame{0};
// Written before the frame is published as exchanged, read after it is seen.
uint32_t g_exchangedPlayer1 = 0;
uint32_t g_exchangedPlayer2 = 0;

// Two threads reading pads in the same frame must not both see it unexchanged and run the hook
// twice: the check, the hook and the publication happen under this one lock.
std::mutex g_exchangeLock;

void RunHook(InputExchangeHook hook, uint32_t handle, uint64_t frame, uint32_t filteredButtons,
             uint32_t (*unfilteredPlayer1)()) {
  // A handle 2 read still gives the hook the local player's buttons, sampled from player 1 without
  // the filter.
  uint32_t local = handle == 1 ? filteredButtons : unfilteredPlayer1();
  uint32_t player1 = 0, player2 = 0;
  if (!hook(frame, local, &player1, &player2, MainRandomStatePointer())) {
    // A failed hook leaves the exchanged frame unchanged, so the next read of the same frame, for
    // either handle, calls the hook again.
    g_exchangeSucceeded.store(false, std::memory_order_release);
    return;
  }
  g_exchangeSucceeded.store(true, std::memory_order_release);
  g_exchangeFrame.store(frame, std::memory_order_release);
  g_exchangedPlayer1 = player1;
  g_exchangedPlayer2 = player2;
  // Published last, so a reader that sees this frame also sees the buttons stored above.
  g_lastExchangedFrame.store(static_cast<int64_t>(frame), std::memory_order_release);
}

}  // namespace

InputExchangeHook InstallInputExchangeHook(InputExchangeHook hook) {
  InputExchangeHook previous = g_hook.exchange(hook, std::memory_order_acq_rel);
  // Forgets the frame exchanged under the old hook, so the new hook runs even on that same frame.
  g_lastExchangedFrame.store(-1, std::memory_order_release);
  if (hook == nullptr) g_exchangeSucceeded.store(false, std::memory_order_release);
  return previous;
}

int64_t lastExchangedFrame() {
  return g_lastExchangedFrame.load(std::memory_order_acquire);
}

ExchangedInput lastExchangedInput() {
  // The lock ensures the frame and both players' buttons come from one exchange.
  std::lock_guard<std::mutex> lock(g_exchangeLock);
  return {g_exchangeFrame.load(std::memory_order_acquire), g_exchangedPlayer1, g_exchangedPlayer2};
}

bool isExchangeSucceeded() {
  return g_exchangeSucceeded.load(std::memory_order_acquire);
}
uint64_t exchangeFrameNumber() {
  return g_exchangeFrame.load(std::memory_order_acquire);
}

void SetExchangeSucceeded(bool succeeded, uint64_t frame) {
  // The frame is stored before the flag, so a reader that sees the new flag also gets this frame.
  g_exchangeFrame.store(frame, std::memory_order_release);
  g_exchangeSucceeded.store(succeeded, std::memory_order_release);
}

void ResetInputExchange() {
  std::lock_guard<std::mutex> lock(g_exchangeLock);
  g_hook.store(nullptr, std::memory_order_release);
  g_exchangeSucceeded.store(false, std::memory_order_release);
  g_lastExchangedFrame.store(-1, std::memory_order_release);
  g_exchangeFrame.store(0, std::memory_order_release);
  g_exchangedPlayer1 = 0;
  g_exchangedPlayer2 = 0;
}

std::optional<uint32_t> ExchangeButtons(uint32_t handle, uint64_t frame, uint32_t filteredButtons,
                                        uint32_t (*unfilteredPlayer1)()) {
  std::lock_guard<std::mutex> lock(g_exchangeLock);
  InputExchangeHook hook = g_hook.load(std::memory_order_acquire);
  if (hook == nullptr) return std::nullopt;
  if (lastExchangedFrame() != static_cast<int64_t>(frame)) {
    RunHook(hook, handle, frame, filteredButtons, unfilteredPlayer1);
  }
  if (lastExchangedFrame() != static_cast<int64_t>(frame)) return std::nullopt;
  return handle == 1 ? g_exchangedPlayer1 : g_exchangedPlayer2;
}

}  // namespace ps4
