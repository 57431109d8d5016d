// The visual-effect switches over the loaded guest image.
#include "gpu/visual_effects.h"

#include <atomic>
#include <cstdint>

#include "config/settings.h"
#include "guest/loader.h"
#include "guest/title.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint8_t kReturnInstruction = 0xC3;

// slot and handler are offsets into the guest image. setting picks the Settings flag that turns
// the effect on.
struct EffectSwitch {
  uint64_t slot;
  uint64_t handler;
  bool Settings::*setting;
};

constexpr EffectSwitch kSwitches[] = {
    {title::kRoomTransitionEffectPointer, title::kRoomTransitionEffectRoutine,
     &Settings::showRoomTransitions},
    {title::kScreenFlashEffectPointer, title::kScreenFlashEffectRoutine,
     &Settings::showScreenFlashes},
};

// exchange makes the warning appear once per process, even if several calls meet foreign pointers.
std::atomic<bool> g_foreignReported{false};

bool HasEmptyRoutine(const uint8_t* base) {
  // The offset is bounds-checked before its byte is read.
  return isInsideGuestImage(title::kEmptyRoutine, 1) &&
         base[title::kEmptyRoutine] == kReturnInstruction;
}

// True when the slot was changed. The image stays writable, so no protection changes; guest
// threads call through the slot while it changes, hence one aligned 8-byte atomic store.
bool ApplySwitch(uint8_t* base, const EffectSwitch& effect, bool on) {
  if (!isInsideGuestImage(effect.slot, sizeof(uint64_t))) return false;
  auto* slot = reinterpret_cast<uint64_t*>(base + effect.slot);
  // An unaligned slot is refused, since atomic_ref needs natural alignment.
  if (reinterpret_cast<uintptr_t>(slot) % alignof(uint64_t) != 0) return false;
  std::atomic_ref<uint64_t> pointer(*slot);
  auto image = reinterpret_cast<uint64_t>(base);
  // Offsets become absolute addresses so they can be compared with what the slot holds.
  uint64_t handler = image + effect.handler, stub = image + title::kEmptyRoutine;
  uint64_t current = pointer.load(std::memory_order_relaxed);
  if (current != handler && current != stub) {
    if (!g_foreignReported.exchange(true)) {
      logMessage("WARN", "[visual-effects] unsupported guest render event; leaving it intact");
    }
    return false;
  }
  uint64_t wanted = on ? handler : stub;
  // A slot already in the wanted state gets no store and no log line.
  if (current == wanted) return false;
  pointer.store(wanted, std::memory_order_release);
  return true;
}

}  // namespace

void ApplyVisualEffectSwitches() {
  uint8_t* base = guestImageBase();
  if (base == nullptr || !HasEmptyRoutine(base)) return;
  const Settings& settings = LiveSettings();
  bool changed = false;
  for (const EffectSwitch& effect : kSwitches) {
    // |= is used rather than ||, so every switch is applied even after one has changed.
    changed |= ApplySwitch(base, effect, settings.*effect.setting);
  }
  // Logging only on a change keeps repeated submits with unchanged settings quiet.
  if (!changed) return;
  auto state = [](bool on) { return on ? "original" : "off"; };
  logMessage("INFO", "[visual-effects] room transitions=%s screen flashes=%s",
             state(settings.showRoomTransitions), state(settings.showScreenFlashes));
}

}  // namespace ps4
