// Key names, controller labels, bindings by position and conflicting bindings.
#include "input/bindings.h"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"

namespace {

// Unnamed codes print as the hex of their low byte. Codes above 255 are formatted the same way
// rather than looked up, so 0x141 gives "0x41", not "A".
TEST(Bindings, KeyNames) {
  struct Case {
    uint32_t code;
    const char* name;
  };
  const Case cases[] = {
      {0, "Unbound"}, {8, "Backspace"}, {9, "Tab"},    {13, "Enter"},   {16, "Shift"},
      {160, "Shift"}, {161, "RShift"},  {17, "Ctrl"},  {162, "Ctrl"},   {163, "RCtrl"},
      {18, "Alt"},    {27, "Esc"},      {32, "Space"}, {37, "Left"},    {38, "Up"},
      {39, "Right"},  {40, "Down"},     {48, "0"},     {57, "9"},       {58, ":"},
      {64, "@"},      {65, "A"},        {90, "Z"},     {112, "F1"},     {123, "F12"},
      {91, "0x5B"},   {124, "0x7C"},    {255, "0xFF"}, {0x141, "0x41"}, {47, "0x2F"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ps4::keyName(c.code), c.name) << c.code;
}

// The pointer returned for F1 (112) now reads "0x70" after code 0x170 is formatted. The one
// returned for 65 is untouched, since only the low byte 0x70 is shared.
TEST(Bindings, AFormattedNameLastsUntilItsLowByteIsNamedAgain) {
  const char* f1 = ps4::keyName(112);
  const char* letter = ps4::keyName(65);
  EXPECT_STREQ(ps4::keyName(0x170), "0x70");  // low byte 0x70 is F1's entry
  EXPECT_STREQ(letter, "A");
  EXPECT_STREQ(f1, "0x70");
}

// Every negative index reads Disabled; the others are shown counting from 1.
TEST(Bindings, ControllerLabels) {
  EXPECT_EQ(ps4::controllerLabel(-1), "Disabled");
  EXPECT_EQ(ps4::controllerLabel(-7), "Disabled");
  EXPECT_EQ(ps4::controllerLabel(0), "Controller 1");
  EXPECT_EQ(ps4::controllerLabel(3), "Controller 4");
}

// Positions 0 to 7 are player 1's primary bindings from Up to Start, and 8 to 15 are player 2's.
// Anything outside gives a null pointer and a null label.
TEST(Bindings, PositionsAreBothPlayersPrimaryBindings) {
  ps4::Settings record = ps4::DefaultSettings();
  EXPECT_EQ(ps4::bindingAtPosition(record, 0), &record.p1_up);
  EXPECT_EQ(ps4::bindingAtPosition(record, 7), &record.p1_start);
  EXPECT_EQ(ps4::bindingAtPosition(record, 8), &record.p2_up);
  EXPECT_EQ(ps4::bindingAtPosition(record, 15), &record.p2_start);
  EXPECT_EQ(ps4::bindingAtPosition(record, -1), nullptr);
  EXPECT_EQ(ps4::bindingAtPosition(record, 16), nullptr);
  EXPECT_STREQ(ps4::bindingLabel(4), "P1 Jump");
  EXPECT_STREQ(ps4::bindingLabel(8), "P2 Up");
  EXPECT_EQ(ps4::bindingLabel(16), nullptr);
}

TEST(Bindings, Conflicts) {
  ps4::Settings record = ps4::DefaultSettings();
  EXPECT_TRUE(ps4::FindBindingConflicts(record).empty());

  // Copying P1 Jump's key into P2 Up gives one conflict, labelled in position order. virtualKey 32
  // is the key both now share.
  record.p2_up = record.p1_jump;
  std::vector<ps4::BindingConflict> one = ps4::FindBindingConflicts(record);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].first, "P1 Jump");
  EXPECT_EQ(one[0].second, "P2 Up");
  EXPECT_EQ(one[0].virtualKey, 32u);

  // Three on one key give three pairs; unbound keys and alternates never conflict.
  record = ps4::DefaultSettings();
  // Three bindings on one key are reported as every pair, in position order. Alternates on the
  // same key are ignored. The two Left bindings both set to 0 do not count, because unbound keys
  // never conflict.
  record.p1_down = record.p2_back = record.p1_up;
  record.p1_altJump = record.p1_up;
  record.p1_left = record.p2_left = 0;
  std::vector<ps4::BindingConflict> three = ps4::FindBindingConflicts(record);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].first + "/" + three[0].second, "P1 Up/P1 Down");
  EXPECT_EQ(three[1].first + "/" + three[1].second, "P1 Up/P2 Back");
  EXPECT_EQ(three[2].first + "/" + three[2].second, "P1 Down/P2 Back");
}

}  // namespace
