// The SDL side of input: which virtual-key code an SDL key becomes, the key table fed from key
// events, focus loss, and controller values in the classic pad's terms.
#include <gtest/gtest.h>

#include "input/host_input.h"

namespace {

// Sets the event type and the pressed state to agree; every other field stays zeroed.
SDL_KeyboardEvent KeyEvent(SDL_Keycode key, SDL_Scancode scancode, bool down) {
  SDL_KeyboardEvent event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.keysym.sym = key;
  event.keysym.scancode = scancode;
  return event;
}

TEST(HostKeys, SdlKeysBecomeVirtualKeyCodes) {
  struct Case {
    SDL_Keycode key;
    SDL_Scancode scancode;
    uint32_t virtualKey;
    const char* what;
  };
  // Latin letters and punctuation follow the key code, so AZERTY's A on the Q position gives 65
  // and a comma gives 0xBC. The number row and non-Latin letters follow the scancode position
  // instead. Both Enter keys give 13, and modifiers get their sided codes 160 to 165.
  const Case cases[] = {
      {SDLK_w, SDL_SCANCODE_W, 87, "W"},
      {SDLK_a, SDL_SCANCODE_Q, 65, "AZERTY A (the QWERTY Q position)"},
      {SDLK_q, SDL_SCANCODE_A, 81, "AZERTY Q"},
      {SDLK_m, SDL_SCANCODE_SEMICOLON, 77, "AZERTY M"},
      {SDLK_COMMA, SDL_SCANCODE_M, 0xBC, "AZERTY comma on the M position"},
      {0x0430, SDL_SCANCODE_F, 70, "a Cyrillic letter keeps its position"},
      {SDLK_AMPERSAND, SDL_SCANCODE_1, 49, "AZERTY number row 1"},
      {0xE0, SDL_SCANCODE_0, 48, "AZERTY number row 0"},
      {SDLK_5, SDL_SCANCODE_5, 53, "5"},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 160, "left Shift"},
      {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 161, "right Shift"},
      {SDLK_LCTRL, SDL_SCANCODE_LCTRL, 162, "left Ctrl"},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 163, "right Ctrl"},
      {SDLK_LALT, SDL_SCANCODE_LALT, 164, "left Alt"},
      {SDLK_RALT, SDL_SCANCODE_RALT, 165, "right Alt"},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, 13, "Enter"},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13, "keypad Enter"},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27, "Esc"},
      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8, "Backspace"},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, 32, "Space"},
      {SDLK_UP, SDL_SCANCODE_UP, 38, "Up"},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, 37, "Left"},
      {SDLK_F1, SDL_SCANCODE_F1, 112, "F1"},
      {SDLK_F10, SDL_SCANCODE_F10, 121, "F10"},
      {SDLK_F12, SDL_SCANCODE_F12, 123, "F12"},
      {SDLK_KP_7, SDL_SCANCODE_KP_7, 103, "keypad 7"},
      {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0, "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ps4::VirtualKeyFromSdl(c.key, c.scancode), c.virtualKey) << c.what;
  }
}

// This test drives the real host returned by inputHost, not the fake one. Right Shift sets both
// 161 and the generic 16 but leaves 160 down-free, and a code outside the table such as 300 reads
// as up.
TEST(HostKeys, KeyEventsFeedTheTableAndFocusLossReleasesEverything) {
  ps4::InputHost& host = ps4::inputHost();
  ps4::SetWindowFocused(true);
  ps4::RecordKeyEvent(KeyEvent(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, true));
  ps4::RecordKeyEvent(KeyEvent(SDLK_a, SDL_SCANCODE_Q, true));
  EXPECT_TRUE(host.isKeyDown(161));
  EXPECT_TRUE(host.isKeyDown(16)) << "either Shift holds the generic code";
  EXPECT_FALSE(host.isKeyDown(160));
  EXPECT_TRUE(host.isKeyDown(65));
  EXPECT_FALSE(host.isKeyDown(17));
  EXPECT_FALSE(host.isKeyDown(300));

  // Releasing right Shift clears the generic 16 as well; left Ctrl then sets the generic 17.
  ps4::RecordKeyEvent(KeyEvent(SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, false));
  EXPECT_FALSE(host.isKeyDown(16));
  ps4::RecordKeyEvent(KeyEvent(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true));
  EXPECT_TRUE(host.isKeyDown(17));
  EXPECT_TRUE(host.isWindowFocused());

  // Losing focus releases every held key, not just the ones pressed since focus was gained.
  ps4::SetWindowFocused(false);
  EXPECT_FALSE(host.isWindowFocused());
  EXPECT_FALSE(host.isKeyDown(65));
  EXPECT_FALSE(host.isKeyDown(17));
}

TEST(HostKeys, ControllerValuesInTheClassicPadsTerms) {
  // The expected bytes equal the input divided by 128: 8319 gives 64, 8320 gives 65 and 32767
  // gives 255. 65 is the first byte the sampler counts as a pressed trigger.
  EXPECT_EQ(ps4::TriggerByte(0), 0);
  EXPECT_EQ(ps4::TriggerByte(8319), 64) << "not yet pressed";
  EXPECT_EQ(ps4::TriggerByte(8320), 65) << "pressed";
  EXPECT_EQ(ps4::TriggerByte(32767), 255);
  // The Y axis is negated; -(-32768) does not fit in 16 bits, so it is pinned to 32767.
  EXPECT_EQ(ps4::ThumbUpFromSdl(0), 0);
  EXPECT_EQ(ps4::ThumbUpFromSdl(32767), -32767);
  EXPECT_EQ(ps4::ThumbUpFromSdl(-32768), 32767) << "full up saturates instead of wrapping";
  EXPECT_EQ(ps4::ThumbUpFromSdl(-100), 100);
}

TEST(HostKeys, NoControllerInAnySlotWithoutSdl) {
  ps4::ControllerReading reading;
  // Slots 0 to 4 are probed, including one past the four controller slots.
  for (uint32_t slot = 0; slot < 5; ++slot) {
    EXPECT_FALSE(ps4::inputHost().readController(slot, reading)) << slot;
  }
}

}  // namespace
