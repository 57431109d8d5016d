/*
 * Keeps the host-side input state that guest pad reads consult: a table of held keys indexed by
 * virtual-key code and filled from SDL keyboard events, a focus flag, and four controller slots
 * with their rumble speeds. The main thread's event pump writes keys, focus and slots; guest
 * threads read them through the InputHost interface, whose SDL implementation is the default and
 * can be swapped for a test host. Each key is its own atomic with no ordering between keys, while
 * the slots are guarded by one mutex shared by connecting, reading and rumble.
 */
#include "input/host_input.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <utility>

#include "runtime/log.h"

namespace ps4 {
namespace {

// Shift, Ctrl and Alt (16-18) each stand for a pair of sides: left Shift 160, right Shift 161,
// then Ctrl's pair, then Alt's.
constexpr uint32_t kVirtualKeyShift = 16, kVirtualKeyControl = 17, kVirtualKeyAlt = 18;
// Left Shift starts the side pairs; KeyTableDown derives each pair's left code from here in steps
// of two.
constexpr uint32_t kVirtualKeyLeftShift = 160;

// SDL ends a rumble after at most 65 s; a held one is issued again well before that.
constexpr uint32_t kRumbleMillis = 65535;
// Half the rumble duration, so a renewal lands long before SDL's own timer ends it, as long as the
// pad is read.
constexpr uint64_t kRumbleRenewMillis = 30000;

struct ScancodeKey {
  SDL_Scancode scancode;
  uint32_t virtualKey;
};

// Keys whose code does not depend on the layout; both Enter keys share 13, and each modifier side
// has its own code.
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_LSHIFT, 160},
    {SDL_SCANCODE_RSHIFT, 161},
    {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_RCTRL, 163},
    {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_RALT, 165},
    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
};

// Punctuation a layout puts on a letter key (AZERTY's M position types ',') keeps the code of
// that punctuation, as on the desktop the bindings come from, not the letter of the position.
constexpr std::pair<char, uint32_t> kPunctuationKeys[] = {
    {';', 0xBA}, {'=', 0xBB}, {',', 0xBC},  {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF},
    {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE}};

// Ranges are handled first: the number row's 1 gives '1' (49), F1 gives 112, F13 gives 124, keypad
// 1 gives 97. Everything else goes through the table, and a key missing from it yields 0, meaning
// no code.
uint32_t ScancodeVirtualKey(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    return '1' + (scancode - SDL_SCANCODE_1);
  }
  if (scancode == SDL_SCANCODE_0) return '0';
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
    return 112 + (scancode - SDL_SCANCODE_F1);
  }
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
    return 124 + (scancode - SDL_SCANCODE_F13);
  }
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
    return 97 + (scancode - SDL_SCANCODE_KP_1);
  }
  const ScancodeKey* found =
      std::find_if(std::begin(kScancodeKeys), std::end(kScancodeKeys),
                   [&](const ScancodeKey& entry) { return entry.scancode == scancode; });
  return found == std::end(kScancodeKeys) ? 0 : found->virtualKey;
}

uint32_t LetterKeyVirtualKey(SDL_Keycode key, SDL_Scancode scancode) {
  for (const auto& [character, virtualKey] : kPunctuationKeys) {
    if (key == character) return virtualKey;
  }
  // A layout without Latin letters keeps the letter of the position.
  return 'A' + (scancode - SDL_SCANCODE_A);
}

// One flag per code; every code VirtualKeyFromSdl yields is at most 0xE2, so key events always
// index inside the table.
std::array<std::atomic<bool>, 256> g_keysDown{};
std::atomic<bool> g_windowFocused{false};

bool KeyTableDown(uint32_t virtualKey) {
  switch (virtualKey) {
    case kVirtualKeyShift:
    case kVirtualKeyControl:
    // Ctrl (17) gives 160 + 2 = 162, so 162 and 163 are checked; Alt (18) checks 164 and 165.
    case kVirtualKeyAlt: {
      // The generic code is held while either side is.
      uint32_t left = kVirtualKeyLeftShift + 2 * (virtualKey - kVirtualKeyShift);
      return g_keysDown[left].load(std::memory_order_relaxed) ||
             g_keysDown[left + 1].load(std::memory_order_relaxed);
    }
    default:
      // Codes of 256 or more have no entry and read as released.
      return virtualKey < g_keysDown.size() &&
             g_keysDown[virtualKey].load(std::memory_order_relaxed);
  }
}

struct ControllerSlot {
  // instance stays -1 while the slot is empty. low and high are the last requested motor speeds,
  // repeated on each renewal, and rumbleIssuedAt is the SDL tick count, in milliseconds, of the
  // last issue.
  SDL_GameController* controller = nullptr;
  SDL_JoystickID instance = -1;
  uint16_t low = 0;
  uint16_t high = 0;
  uint64_t rumbleIssuedAt = 0;
};

// Slots change on the main thread's event pump and are read from any guest thread. Taken before
// SDL's own joystick lock, never inside it.
std::mutex g_controllersLock;
std::array<ControllerSlot, kControllerSlots> g_controllers;

void IssueRumble(ControllerSlot& slot) {
  SDL_GameControllerRumble(slot.controller, slot.low, slot.high, kRumbleMillis);
  slot.rumbleIssuedAt = SDL_GetTicks64();
}

// Only while a motor runs: after an issue at 10000 ms, a read at 40000 ms reissues and one at
// 39999 ms does not.
void RenewRumbleIfDue(ControllerSlot& slot) {
  if ((slot.low != 0 || slot.high != 0) &&
      SDL_GetTicks64() - slot.rumbleIssuedAt >= kRumbleRenewMillis) {
    IssueRumble(slot);
  }
}

ControllerSlot* SlotOfInstance(SDL_JoystickID instance) {
  for (ControllerSlot& slot : g_controllers) {
    if (slot.controller != nullptr && slot.instance == instance) return &slot;
  }
  return nullptr;
}

class SdlInputHost final : public InputHost {
 public:
  bool isWindowFocused() override { return g_windowFocused.load(std::memory_order_relaxed); }
  bool isKeyDown(uint32_t virtualKey) override { return KeyTableDown(virtualKey); }

  bool readController(uint32_t slotIndex, ControllerReading& reading) override {
    if (slotIndex >= kControllerSlots) return false;
    std::lock_guard<std::mutex> lock(g_controllersLock);
    ControllerSlot& slot = g_controllers[slotIndex];
    // A controller unplugged before its removal event is handled reads as absent, though it keeps
    // its slot until DisconnectController.
    if (slot.controller == nullptr || !SDL_GameControllerGetAttached(slot.controller)) return false;
    // Renewal rides on pad reads, so a held rumble continues only while something keeps reading
    // the slot.
    RenewRumbleIfDue(slot);
    reading = ControllerReadingFromSdl(slot.controller);
    return true;
  }

  void setControllerRumble(uint32_t slotIndex, uint16_t low, uint16_t high) override {
    if (slotIndex >= kControllerSlots) return;
    std::lock_guard<std::mutex> lock(g_controllersLock);
    ControllerSlot& slot = g_controllers[slotIndex];
    if (slot.controller == nullptr) return;
    // The speeds are kept for renewal; zero speeds stop the motors and end renewal.
    slot.low = low;
    slot.high = high;
    IssueRumble(slot);
  }
};

SdlInputHost g_sdlHost;
std::atomic<InputHost*> g_host{&g_sdlHost};

struct ButtonBit {
  SDL_GameControllerButton button;
  uint16_t bit;
};

// Back, Guide and the stick clicks play no part.
constexpr ButtonBit kButtonBits[] = {
    {SDL_CONTROLLER_BUTTON_A, kControllerA},
    {SDL_CONTROLLER_BUTTON_B, kControllerB},
    {SDL_CONTROLLER_BUTTON_X, kControllerX},
    {SDL_CONTROLLER_BUTTON_Y, kControllerY},
    {SDL_CONTROLLER_BUTTON_START, kControllerStart},
    {SDL_CONTROLLER_BUTTON_BACK, kControllerBack},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kControllerLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kControllerRightShoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kControllerDpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kControllerDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kControllerDpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kControllerDpadRight},
};

}  // namespace

InputHost& inputHost() {
  return *g_host.load(std::memory_order_acquire);
}

InputHost* SetInputHost(InputHost* host) {
  return g_host.exchange(host != nullptr ? host : &g_sdlHost, std::memory_order_acq_rel);
}

// A letter position that types punctuation, such as ',' on AZERTY, falls through to
// LetterKeyVirtualKey and gets 0xBC.
uint32_t VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return LetterKeyVirtualKey(key, scancode);
  }
  return ScancodeVirtualKey(scancode);
}

void RecordKeyEvent(const SDL_KeyboardEvent& event) {
  uint32_t virtualKey = VirtualKeyFromSdl(event.keysym.sym, event.keysym.scancode);
  // Keys with no code are dropped; a release stores false, and a repeated press stores true again.
  if (virtualKey == 0) return;
  g_keysDown[virtualKey].store(event.state == SDL_PRESSED, std::memory_order_relaxed);
}

void SetWindowFocused(bool focused) {
  g_windowFocused.store(focused, std::memory_order_relaxed);
  // Keys released while another window had the focus never send their release to us.
  if (!focused) {
    for (std::atomic<bool>& key : g_keysDown) key.store(false, std::memory_order_relaxed);
  }
}

uint8_t TriggerByte(int16_t sdlTrigger) {
  // SDL triggers run from 0 to 32767, so shifting by 7 maps full travel to 255 and 16384 to 128;
  // negative values clamp to 0.
  return static_cast<uint8_t>(std::max<int16_t>(sdlTrigger, 0) >> 7);
}

// For example, 100 (pushed down) gives -100, and -32768 negates to 32768 and clamps to 32767.
int16_t ThumbUpFromSdl(int16_t sdlY) {
  // SDL's Y grows downwards; full up (-32768) has no positive twin and saturates.
  return static_cast<int16_t>(std::min(-static_cast<int32_t>(sdlY), 32767));
}

// Each mapped button ORs its bit in; the triggers become bytes, both Y axes are flipped to grow
// upwards, and the X axes pass through unchanged.
ControllerReading ControllerReadingFromSdl(SDL_GameController* controller) {
  ControllerReading reading;
  for (const ButtonBit& entry : kButtonBits) {
    if (SDL_GameControllerGetButton(controller, entry.button)) reading.buttons |= entry.bit;
  }
  reading.leftTrigger =
      TriggerByte(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  reading.rightTrigger =
      TriggerByte(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  reading.thumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
  reading.thumbLY =
      ThumbUpFromSdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
  reading.thumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
  reading.thumbRY =
      ThumbUpFromSdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
  return reading;
}

void InitHostControllers() {
  // Without it SDL drops controller input whenever the window lacks the focus (always, with no
  // display), while players expect a controller to play in the background.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // A failure is only logged, and start-up carries on.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    logMessage("WARN", "[input] controllers unavailable: %s", SDL_GetError());
  }
}

void ConnectPresentControllers() {
  int count = SDL_NumJoysticks();
  // Two passes over the same device list: virtual devices take the low slots first, and physical
  // ones fill whatever is left.
  for (bool virtualPass : {true, false}) {
    for (int device = 0; device < count; ++device) {
      if ((SDL_JoystickIsVirtual(device) == SDL_TRUE) == virtualPass) ConnectController(device);
    }
  }
}

void ConnectController(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  std::lock_guard<std::mutex> lock(g_controllersLock);
  // An instance already in a slot is not opened again, so a second connect call for the same
  // device has no effect.
  if (SlotOfInstance(instance) != nullptr) return;
  auto free = std::find_if(g_controllers.begin(), g_controllers.end(),
                           [](const ControllerSlot& slot) { return slot.controller == nullptr; });
  if (free == g_controllers.end()) return;
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) {
    logMessage("WARN", "[input] cannot open controller %d: %s", deviceIndex, SDL_GetError());
    return;
  }
  *free = ControllerSlot{controller, instance};
  // The log shows the slot 1-based, matching controllerLabel: slot 0 is "Controller 1".
  logMessage("INFO", "[input] %s is Controller %d", SDL_GameControllerName(controller),
             static_cast<int>(free - g_controllers.begin()) + 1);
}

void DisconnectController(SDL_JoystickID instance) {
  std::lock_guard<std::mutex> lock(g_controllersLock);
  ControllerSlot* slot = SlotOfInstance(instance);
  // Instances that were never opened are ignored.
  if (slot == nullptr) return;
  // Closing and then resetting the slot drops its rumble speeds and frees it for the next
  // connection.
  SDL_GameControllerClose(slot->controller);
  *slot = ControllerSlot{};
}

}  // namespace ps4
