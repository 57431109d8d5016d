// QUELMAR_TEST_INPUT items: the steps each becomes, the controllers they name, and the items
// that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/test_input.h"

namespace {

using ps4::TestInputKind;
using ps4::TestInputStep;

// Builds a one-line text for a step, with an "o" prefix on overlay frames and then the frame, so
// whole plans compare as string vectors and a failure prints readably. Only the fields of the
// step's kind are included.
std::string Describe(const TestInputStep& step) {
  std::string text = step.overlayFrame ? "o" : "";
  text += std::to_string(step.frame);
  text += ' ';
  switch (step.kind) {
    case TestInputKind::kKey:
      return text + (step.down ? "down " : "up ") + std::to_string(step.key) + "/" +
             std::to_string(step.scancode) + " mod " + std::to_string(step.modifiers);
    case TestInputKind::kFocus:
      return text + "focus";
    case TestInputKind::kBlur:
      return text + "blur";
    case TestInputKind::kPadButton:
      return text + "pad " + std::to_string(step.pad) + " button " + std::to_string(step.control) +
             (step.down ? " down" : " up");
    case TestInputKind::kPadAxis:
      return text + "pad " + std::to_string(step.pad) + " axis " + std::to_string(step.control) +
             " = " + std::to_string(step.value);
    case TestInputKind::kText:
      return text + "text " + step.text;
    case TestInputKind::kClick:
      return text + "click " + std::to_string(step.x) + "," + std::to_string(step.y);
    case TestInputKind::kDump:
      return text + "dump";
    case TestInputKind::kShot:
      return text + "shot as " + step.text;
  }
  // Reached only for a kind value outside the cases above; then the text has just the frame
  // prefix.
  return text;
}

// Keeps plan order, so the expected vectors in the tests also check how ParseTestInput sorts its
// steps.
std::vector<std::string> Steps(const ps4::TestInputPlan& plan) {
  std::vector<std::string> described;
  for (const TestInputStep& step : plan.steps) described.push_back(Describe(step));
  return described;
}

// Makes the expected text of a key step through Describe itself, so expected and parsed steps are
// formatted identically. The modifier mask defaults to none and the frame to a guest frame.
std::string Key(uint64_t frame, bool down, SDL_Keycode key, SDL_Scancode scancode,
                uint16_t mod = 0, bool overlayFrame = false) {
  TestInputStep step;
  step.overlayFrame = overlayFrame;
  step.frame = frame;
  step.down = down;
  step.key = key;
  step.scancode = scancode;
  step.modifiers = mod;
  return Describe(step);
}

// A plain key is down on its frame and up on the next. A hold of N frames releases N frames later:
// "10:hold:w:3" gives down at 10 and up at 13. Steps from several items are merged in frame order,
// which is why F3's pair falls between w's down and up.
TEST(TestInput, ItemsBecomeStepsInFrameOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> steps;
    // Expected plan.virtualPads: 0 when no pad item appears, otherwise one more than the highest
    // pad index named. For example, "@2" gives 3 and an item with no suffix gives 1.
    int virtualPads;
  };
  const Case cases[] = {
      {"", {}, 0},
      {"5:focus,40:blur", {"5 focus", "40 blur"}, 0},
      {"20:key:e",
       {Key(20, true, SDLK_e, SDL_SCANCODE_E), Key(21, false, SDLK_e, SDL_SCANCODE_E)},
       0},
      {"10:hold:w:3,11:key:F3",
       {Key(10, true, SDLK_w, SDL_SCANCODE_W), Key(11, true, SDLK_F3, SDL_SCANCODE_F3),
        Key(12, false, SDLK_F3, SDL_SCANCODE_F3), Key(13, false, SDLK_w, SDL_SCANCODE_W)},
       0},
      {"30:key:alt+return",
       {Key(30, true, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT),
        Key(31, false, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT)},
       0},
      {"1:hold:ctrl+shift+space:2",
       {Key(1, true, SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LCTRL | KMOD_LSHIFT),
        Key(3, false, SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LCTRL | KMOD_LSHIFT)},
       0},
      {"30:padhold:a:2", {"30 pad 0 button 0 down", "32 pad 0 button 0 up"}, 1},
      {"7:pad:start@2", {"7 pad 2 button 6 down", "8 pad 2 button 6 up"}, 3},
      {"40:axis:lefty:-32768,41:axis:lefty:0",
       {"40 pad 0 axis 1 = -32768", "41 pad 0 axis 1 = 0"},
       1},
      // Triggers go out raw, so that SDL's stretch to 0..32767 lands exactly on the value.
      {"52:axis:lefttrigger:8320@1", {"52 pad 1 axis 4 = -16127"}, 2},
      {"50:axis:righttrigger:0,51:axis:righttrigger:32767",
       {"50 pad 0 axis 5 = -32768", "51 pad 0 axis 5 = 32767"},
       1},
      // Buttons joined with "+" go down and up together.
      {"20:pad:back+start",
       {"20 pad 0 button 4 down", "20 pad 0 button 6 down", "21 pad 0 button 4 up",
        "21 pad 0 button 6 up"},
       1},
      {"200:text:Ana,9:click:850:195,4:dump", {"4 dump", "9 click 850,195", "200 text Ana"}, 0},
      // Overlay-frame steps keep their own order after the guest-frame ones.
      {"o150:dump,o20:key:F1,30:dump",
       {"30 dump", Key(20, true, SDLK_F1, SDL_SCANCODE_F1, 0, true),
        Key(21, false, SDLK_F1, SDL_SCANCODE_F1, 0, true), "o150 dump"},
       0},
      // A shot keeps its frame as written, for the file's name.
      {"90:shot,o400:shot", {"90 shot as 90", "o400 shot as 400"}, 0},
  };
  // Each item here must be readable, so a non-empty unreadable list is a failure even when the
  // steps match.
  for (const Case& c : cases) {
    ps4::TestInputPlan plan = ps4::ParseTestInput(c.text);
    EXPECT_EQ(Steps(plan), c.steps) << c.text;
    EXPECT_EQ(plan.virtualPads, c.virtualPads) << c.text;
    EXPECT_TRUE(plan.unreadable.empty()) << c.text;
  }
}

// Covers a missing or non-numeric frame, a missing or unknown argument, a hold length of zero or
// below, extra arguments, a pad index of 4, a pad suffix on kinds that take none, an axis value
// out of range, and an empty text.
TEST(TestInput, UnreadableItemsAreSkippedAndReported) {
  const char* items[] = {
      "key:w",
      "x:key:w",
      "5:key",
      "5:key:nosuchkey",
      "5:hold:w",
      "5:hold:w:0",
      "5:hold:w:-1",
      "5:focus:now",
      "5:wave",
      "5:pad:nosuch",
      "5:pad:a@4",
      "5:pad:a@x",
      "5:key:w@1",
      "5:axis:lefty",
      "5:axis:lefty:40000",
      "5:axis:lefttrigger:-1",
      "5:axis:nosuch:3",
      "5:padhold:a",
      "-3:focus",
      "5:blur@0",
      "5:pad:back+nosuch",
      "5:text",
      "5:text:",
      "5:click:3",
      "5:click:-1:4",
      "5:dump:now",
      "5:shot:now",
      "o:dump",
  };
  for (const char* item : items) {
    // Each bad item sits between two good ones. The check needs the bad item reported verbatim and
    // both neighbours still parsed, so one bad item cannot swallow or shift the rest.
    std::string text = std::string("1:focus,") + item + ",2:blur";
    ps4::TestInputPlan plan = ps4::ParseTestInput(text);
    EXPECT_EQ(plan.unreadable, std::vector<std::string>{item}) << item;
    EXPECT_EQ(Steps(plan), (std::vector<std::string>{"1 focus", "2 blur"})) << item;
  }
}

TEST(TestInput, RawTriggerValuesLandExactly) {
  // RawTriggerValue must invert the formula below exactly. For 8320 the raw value is -16127:
  // (-16127 + 32768) * 32767 / 65535 = 545275647 / 65535, which truncates to 8320. The ends map 0
  // to -32768 and 32767 to 32767.
  for (int32_t value : {0, 1, 64, 8319, 8320, 16384, 32766, 32767}) {
    int32_t raw = ps4::RawTriggerValue(value);
    // What SDL's controller layer makes of a full-range joystick axis mapped to a trigger.
    int32_t reading = static_cast<int32_t>((static_cast<int64_t>(raw) + 32768) * 32767 / 65535);
    EXPECT_EQ(reading, value) << "raw " << raw;
  }
}

}  // namespace
