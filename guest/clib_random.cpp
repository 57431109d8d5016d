// rand(): reproducible streams, so that both peers of a match draw the same numbers.
#include <unistd.h>

#include <atomic>

#include "guest/clib.h"
#include "guest/clib_internal.h"
#include "guest/console.h"
#include "guest/loader.h"
#include "guest/title.h"
#include "input/exchange.h"

namespace ps4 {
namespace {

constexpr uint32_t kWorkerSeedMask = 0x2468ACE1;

// Only the main guest thread draws from it; accessed atomically because resets and match starts
// set it from wherever they run. A plain word, so that the input exchange hook can be handed it.
alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t g_mainRandomState = kMainRandomSeed;

std::atomic_ref<uint32_t> MainRandomState() {
  return std::atomic_ref<uint32_t>(g_mainRandomState);
}

uint32_t NextRandom(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFF;
}

// Two call sites in the title pick the match's start conditions: online, both peers must get
// the agreed seed there rather than whatever their streams hold.
bool IsMatchSeedCallSite(uint64_t returnAddress) {
  uint64_t base = reinterpret_cast<uint64_t>(guestImageBase());
  return returnAddress == base + title::kMatchSeedRandCallA ||
         returnAddress == base + title::kMatchSeedRandCallB;
}

uint32_t NextWorkerRandom() {
  GuestCallState& state = currentGuestCallState();
  if (!state.randomSeeded) {
    state.randomState = static_cast<uint32_t>(gettid()) ^ kWorkerSeedMask;
    state.randomSeeded = true;
  }
  return NextRandom(state.randomState);
}

uint64_t Rand(const GuestCall& call) {
  if (isExchangeSucceeded() && IsMatchSeedCallSite(call.returnAddress)) return matchSeed();
  if (!isMainGuestThread()) return NextWorkerRandom();
  uint32_t state = MainRandomState().load(std::memory_order_relaxed);
  uint32_t value = NextRandom(state);
  MainRandomState().store(state, std::memory_order_relaxed);
  return value;
}

constexpr SlotBinding kRandomBindings[] = {{153, Rand}};

}  // namespace

void SetMainRandomState(uint32_t state) {
  MainRandomState().store(state, std::memory_order_relaxed);
}

uint32_t* MainRandomStatePointer() {
  return &g_mainRandomState;
}

std::span<const SlotBinding> ClibRandomSlotBindings() {
  return kRandomBindings;
}

}  // namespace ps4
