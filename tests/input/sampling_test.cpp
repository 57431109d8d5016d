// Sampling a player over a fake host: which bindings count, when the keyboard and controllers
// are heard, and how a controller reading maps to buttons and sticks.
#include "input/sampling.h"

#include <gtest/gtest.h>

#include "fake_input_host.h"

namespace {

using ps4::PadSticks;
using ps4::SampleGates;

// Each sample writes its stick values into the fixture's sticks. The default gates leave both the
// QA switch and the overlay off.
class Sampling : public ps4::test::FakeHostTest {
 protected:
  uint32_t Sample(int player, SampleGates gates = {}) {
    return ps4::SamplePlayer(player, sticks, gates);
  }
  PadSticks sticks;
};

TEST_F(Sampling, DefaultBindingsOfBothPlayers) {
  struct Case {
    int player;
    uint32_t key;
    uint32_t buttons;
  };
  const Case cases[] = {
      {1, 87, ps4::kPadUp},
      {1, 38, ps4::kPadUp},
      {1, 83, ps4::kPadDown},
      {1, 40, ps4::kPadDown},
      {1, 65, ps4::kPadLeft},
      {1, 39, ps4::kPadRight},
      {1, 32, ps4::kPadCross},
      {1, 90, ps4::kPadCross},
      {1, 70, ps4::kPadSquare},
      {1, 88, ps4::kPadSquare},
      {1, 27, ps4::kPadCircle},
      {1, 13, ps4::kPadOptions},
      {1, 69, ps4::kPadTriangle},
      {2, 69, 0},
      {2, 73, ps4::kPadUp},
      {2, 79, ps4::kPadCross},
      {2, 163, ps4::kPadCross},
      {2, 8, ps4::kPadCircle},
      {2, 161, ps4::kPadOptions},
      {2, 87, 0},
      {1, 73, 0},
  };
  for (const Case& c : cases) {
    host.keys = {c.key};
    EXPECT_EQ(Sample(c.player), c.buttons) << "player " << c.player << " key " << c.key;
  }
}

// With Back and the jump alternate unbound, Esc and Z give nothing, and key 0 being held never
// matches an unbound binding.
TEST_F(Sampling, BackAndStartHaveNoAlternateAndUnboundKeysNeverCount) {
  ps4::LiveSettings().p1_back = 0;
  ps4::LiveSettings().p1_altJump = 0;
  host.keys = {0, 27, 90};
  EXPECT_EQ(Sample(1), 0u);
  // Player 2's alternates exist and are sampled even though the file cannot set them.
  ps4::LiveSettings().p2_altUp = 38;
  host.keys = {38};
  EXPECT_EQ(Sample(2), ps4::kPadUp);
}

// The keyboard counts only with focus and with neither gate set.
TEST_F(Sampling, KeyboardOnlyWithTheFocusAndTheOverlayClosed) {
  host.keys = {87};
  host.focused = false;
  EXPECT_EQ(Sample(1), 0u);
  host.focused = true;
  EXPECT_EQ(Sample(1, {.qaUnfocused = false, .overlayOpen = true}), 0u);
  EXPECT_EQ(Sample(1, {.qaUnfocused = true, .overlayOpen = false}), 0u);
  EXPECT_EQ(Sample(1), ps4::kPadUp);
}

// An unfocused window still hears the controller, but either gate silences it and leaves the
// sticks at kStickCentre.
TEST_F(Sampling, ControllersPlayUnfocusedButNotUnderTheOverlayOrTheQaSwitch) {
  ps4::ControllerReading pressed;
  pressed.buttons = ps4::kControllerA;
  pressed.thumbLX = 32767;
  host.controllers[0] = pressed;
  host.focused = false;
  EXPECT_EQ(Sample(1), ps4::kPadCross);
  EXPECT_EQ(sticks.leftX, 255);
  for (SampleGates gates : {SampleGates{true, false}, SampleGates{false, true}}) {
    EXPECT_EQ(Sample(1, gates), 0u);
    EXPECT_EQ(sticks.leftX, ps4::kStickCentre) << "sticks stay centred without a reading";
  }
}

// Player 2 reads only the slot its index names, and an index of -1 reads none. Index 7 is out of
// range, so slot 3 is not read even though it holds a reading.
TEST_F(Sampling, EachPlayerReadsItsOwnControllerSlot) {
  for (uint32_t slot = 0; slot < ps4::kControllerSlots; ++slot) {
    ps4::ControllerReading reading;
    reading.buttons = ps4::kControllerB;
    host.controllers = {};
    host.controllers[slot] = reading;
    for (int32_t index = -1; index < 4; ++index) {
      ps4::LiveSettings().p2Controller = index;
      uint32_t expected = index == static_cast<int32_t>(slot) ? ps4::kPadCircle : 0u;
      EXPECT_EQ(Sample(2), expected) << "slot " << slot << " index " << index;
    }
  }
  ps4::LiveSettings().p1Controller = 7;  // out of range: no read at all
  host.controllers[3] = ps4::ControllerReading{};
  EXPECT_EQ(Sample(1), 0u);
}

TEST_F(Sampling, ControllerButtonsTriggersAndSticks) {
  struct Case {
    uint16_t buttons;
    uint8_t leftTrigger, rightTrigger;
    uint32_t pad;
  };
  // Trigger bytes of 65 and above count as L2 or R2, while 64 does not.
  const Case cases[] = {
      {ps4::kControllerA, 0, 0, ps4::kPadCross},
      {ps4::kControllerB, 0, 0, ps4::kPadCircle},
      {ps4::kControllerX, 0, 0, ps4::kPadSquare},
      {ps4::kControllerY, 0, 0, ps4::kPadTriangle},
      {ps4::kControllerStart, 0, 0, ps4::kPadOptions},
      {ps4::kControllerLeftShoulder, 0, 0, ps4::kPadL1},
      {ps4::kControllerRightShoulder, 0, 0, ps4::kPadR1},
      {ps4::kControllerDpadUp | ps4::kControllerDpadLeft, 0, 0, ps4::kPadUp | ps4::kPadLeft},
      {ps4::kControllerDpadDown | ps4::kControllerDpadRight, 0, 0, ps4::kPadDown | ps4::kPadRight},
      {0, 64, 64, 0},
      {0, 65, 0, ps4::kPadL2},
      {0, 0, 255, ps4::kPadR2},
  };
  for (const Case& c : cases) {
    ps4::ControllerReading reading;
    reading.buttons = c.buttons;
    reading.leftTrigger = c.leftTrigger;
    reading.rightTrigger = c.rightTrigger;
    host.controllers[0] = reading;
    EXPECT_EQ(Sample(1), c.pad) << std::hex << c.buttons;
  }

  // A default reading centres X at 128 and Y at 127.
  ps4::ControllerReading centred;
  host.controllers[0] = centred;
  Sample(1);
  EXPECT_EQ(sticks.leftX, 128);
  EXPECT_EQ(sticks.leftY, 127);
  EXPECT_EQ(sticks.rightX, 128);
  EXPECT_EQ(sticks.rightY, 127);

  // Y is inverted: full up on the left stick gives 0 and full down on the right gives 255.
  ps4::ControllerReading corners;
  corners.thumbLX = -32768;
  corners.thumbLY = 32767;  // up
  corners.thumbRX = 32767;
  corners.thumbRY = -32768;  // down
  host.controllers[0] = corners;
  Sample(1);
  EXPECT_EQ(sticks.leftX, 0);
  EXPECT_EQ(sticks.leftY, 0);
  EXPECT_EQ(sticks.rightX, 255);
  EXPECT_EQ(sticks.rightY, 255);
}

// Keyboard and controller buttons are ORed: W's Up plus the controller's X as Square.
TEST_F(Sampling, KeyboardAndControllerAddUp) {
  host.keys = {87};
  ps4::ControllerReading reading;
  reading.buttons = ps4::kControllerX;
  host.controllers[0] = reading;
  EXPECT_EQ(Sample(1), ps4::kPadUp | ps4::kPadSquare);
}

}  // namespace
