// The host side of input on SDL: the key table fed from window events, the main window's focus,
// game controllers in four slots, and rumble. Sampling reads all of it through `InputHost`, so
// that tests can put a fake host in its place.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace ps4 {

constexpr uint32_t kControllerSlots = 4;

// Controller buttons as sampling maps them (the classic pad's layout).
enum ControllerButton : uint16_t {
  kControllerDpadUp = 0x0001,
  kControllerDpadDown = 0x0002,
  kControllerDpadLeft = 0x0004,
  kControllerDpadRight = 0x0008,
  kControllerStart = 0x0010,
  kControllerBack = 0x0020,  // only the overlay's Back+Start reads it
  kControllerLeftShoulder = 0x0100,
  kControllerRightShoulder = 0x0200,
  kControllerA = 0x1000,
  kControllerB = 0x2000,
  kControllerX = 0x4000,
  kControllerY = 0x8000,
};

// One controller reading: triggers 0-255, thumb axes with Y positive upwards.
struct ControllerReading {
  uint16_t buttons = 0;
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t thumbLX = 0;
  int16_t thumbLY = 0;
  int16_t thumbRX = 0;
  int16_t thumbRY = 0;
};

class InputHost {
 public:
  virtual ~InputHost() = default;
  // The main window exists and has the keyboard focus.
  virtual bool isWindowFocused() = 0;
  // Whether the key with this virtual-key code is held.
  virtual bool isKeyDown(uint32_t virtualKey) = 0;
  // False when no controller sits in the slot.
  virtual bool readController(uint32_t slot, ControllerReading& reading) = 0;
  virtual void setControllerRumble(uint32_t slot, uint16_t low, uint16_t high) = 0;
};

// The host sampling reads: the SDL one unless a test installed another.
InputHost& inputHost();
// Installs a host (null: the SDL one again) and returns the one it replaces.
InputHost* SetInputHost(InputHost* host);

// The virtual-key codes the runtime's own hotkeys and the overlay's keyboard act on.
enum VirtualKey : uint32_t {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeyA = 65,
  kKeyD = 68,
  kKeyS = 83,
  kKeyV = 86,
  kKeyW = 87,
  kKeyF1 = 112,
  kKeyF3 = 114,
  kKeyF10 = 121,
};

// The virtual-key code of an SDL key, 0 when it has none: letters by the key the layout puts
// there (AZERTY's A key is A), everything else by its position (the number row is 0-9 on any
// layout), each side of Shift, Ctrl and Alt its own code.
uint32_t VirtualKeyFromSdl(SDL_Keycode key, SDL_Scancode scancode);

// Window events feed the key table and the focus flag; losing the focus releases every key.
void RecordKeyEvent(const SDL_KeyboardEvent& event);
void SetWindowFocused(bool focused);

// An SDL controller's state in the classic pad's terms.
ControllerReading ControllerReadingFromSdl(SDL_GameController* controller);
uint8_t TriggerByte(int16_t sdlTrigger);
int16_t ThumbUpFromSdl(int16_t sdlY);

// Start-up on the main thread: controller support that keeps working while the window is in
// the background. Without it (logged) the keyboard still plays.
void InitHostControllers();
// Opens every controller already present, virtual ones first, each in the lowest free slot.
void ConnectPresentControllers();
// Controller events from the window's event pump.
void ConnectController(int deviceIndex);
void DisconnectController(SDL_JoystickID instance);

}  // namespace ps4
