// The test-reset switch's values, and the console events the lifecycle reacts to.
#include <gtest/gtest.h>

#include <string>

#include "guest/lifecycle.h"

namespace ps4 {
namespace {

TEST(ResetSwitch, ValuesAndWhatTheyMean) {
  struct Case {
    const char* text;
    bool readable;
    uint64_t frame;
    uint32_t count;
    bool seeded;
    uint32_t seed;
  };
  // The text has the form frame[:count[:seed]], with each number in decimal or 0x hex. Empty text
  // reads as all defaults. count must be 1 to 2^32-1, the seed must fit 32 bits, and a seed of 0
  // still counts as seeded. Anything else is refused, including a sign, a space, an empty field or
  // a fourth field, and then the plan keeps its defaults: "60x" leaves frame at 0, not 60.
  const Case cases[] = {
      {"", true, 0, 1, false, 0},
      {"0", true, 0, 1, false, 0},
      {"60", true, 60, 1, false, 0},
      {"60:4", true, 60, 4, false, 0},
      {"60:1:0x2468ACE0", true, 60, 1, true, 0x2468ACE0},
      {"60:2:0", true, 60, 2, true, 0},
      {"0x3c", true, 60, 1, false, 0},
      {"abc", false, 0, 1, false, 0},
      {"60x", false, 0, 1, false, 0},
      {"-60", false, 0, 1, false, 0},
      {" 60", false, 0, 1, false, 0},
      {"60:", false, 0, 1, false, 0},
      {"60:0", false, 0, 1, false, 0},
      {"60:4294967296", false, 0, 1, false, 0},
      {"60:1:0x100000000", false, 0, 1, false, 0},
      {"60:1:2:3", false, 0, 1, false, 0},
      {":4", false, 0, 1, false, 0},
  };
  for (const Case& c : cases) {
    ResetSwitch plan;
    std::string error;
    EXPECT_EQ(ParseResetSwitch(c.text, plan, error), c.readable) << '"' << c.text << '"';
    EXPECT_EQ(error.empty(), c.readable) << c.text << ": " << error;
    EXPECT_EQ(plan.frame, c.frame) << c.text;
    EXPECT_EQ(plan.count, c.count) << c.text;
    EXPECT_EQ(plan.seeded, c.seeded) << c.text;
    EXPECT_EQ(plan.seed, c.seed) << c.text;
  }
}

}  // namespace
}  // namespace ps4
