// Tests of the film view's pointer tokens in key scripts and of the pointer keys they become.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/key_script.h"
#include "platform/pointer.h"

using namespace backlaue;

namespace {

TEST(PointerTokens, BecomePointerKeysBetweenOrdinaryKeys) {
  // The expected event lists kind, x, y, x2, y2, notches and shift in that order; cases that leave
  // shift out expect it to be false.
  struct Case {
    const char* token;
    PointerEvent expected;
  };
  const std::vector<Case> cases = {
      {"<Click 10,20>", {PointerKind::kClick, 10, 20, 0, 0, 0}},
      {"<RightClick 0,959>", {PointerKind::kRightClick, 0, 959, 0, 0, 0}},
      {"<Wheel -3 640,480>", {PointerKind::kWheel, 640, 480, 0, 0, -3}},
      {"<Wheel 2 1,1>", {PointerKind::kWheel, 1, 1, 0, 0, 2}},
      {"<Drag 100,200,-5,300>", {PointerKind::kDrag, 100, 200, -5, 300, 0}},
      // The bounds themselves.
      {"<Wheel -100 -100000,100000>", {PointerKind::kWheel, -100000, 100000, 0, 0, -100}},
      {"<Drag -100000,100000,100000,-100000>",
       {PointerKind::kDrag, -100000, 100000, 100000, -100000, 0}},
      // With Shift held.
      {"<Shift+Drag 1,2,30,-4>", {PointerKind::kDrag, 1, 2, 30, -4, 0, true}},
  };
  // The token stands between two plain letters, so that a count of three keys proves it became
  // exactly one key and took nothing from its neighbours.
  for (const Case& c : cases) {
    const auto keys = ParseKeyScript(std::string("a") + c.token + "b");
    ASSERT_TRUE(keys) << c.token << ": " << keys.error;
    ASSERT_EQ(keys.value->size(), 3u) << c.token;
    EXPECT_EQ((*keys)[0], "a");
    EXPECT_EQ((*keys)[2], "b");
    // The pointer event travels as an ordinary key string, and decoding that string must give back
    // every field of the token.
    const auto event = DecodePointerKey((*keys)[1]);
    ASSERT_TRUE(event.has_value()) << c.token;
    EXPECT_EQ(event->kind, c.expected.kind) << c.token;
    EXPECT_EQ(event->x, c.expected.x) << c.token;
    EXPECT_EQ(event->y, c.expected.y) << c.token;
    EXPECT_EQ(event->x2, c.expected.x2) << c.token;
    EXPECT_EQ(event->y2, c.expected.y2) << c.token;
    EXPECT_EQ(event->notches, c.expected.notches) << c.token;
    EXPECT_EQ(event->shift, c.expected.shift) << c.token;
    // Encoding the decoded event again must give the same string, so the key form loses nothing
    // and has one spelling per event.
    EXPECT_EQ(PointerKey(*event), (*keys)[1]) << c.token;
  }
}

TEST(PointerTokens, MalformedOnesAreRefused) {
  // Covers wrong counts of numbers, wrong separators, a lower-case name, a missing closing bracket
  // and numbers too large. Shift is refused with Click although Drag takes it.
  for (const char* bad :
       {"<Click 10>", "<Click 10,20,30>", "<Click 10 20>", "<Click a,b>", "<Click 1,,2>",
        "<Wheel 3>", "<Wheel 1,2>", "<Wheel 1 2 3,4>", "<Drag 1,2,3>", "<Drag 1,2,3,4,5>",
        "<Click 99999999999,1>", "<click 1,2>", "<Click 1,2", "<Shift+Drag 1,2,3>",
        "<Shift+Click 1,2>", "<Shift+Drag 1,2,3,999999>", "<Shift+Esc>"}) {
    EXPECT_FALSE(ParseKeyScript(bad)) << bad;
  }
  // Ordinary keys never decode as pointer events.
  for (const char* key : {"a", "\r", "\x1b", ""})
    EXPECT_FALSE(DecodePointerKey(key).has_value()) << key;
}

// Values whose sums or differences would overflow, or that lie beyond any window, are refused
// with a message that names the token and the bound.
TEST(PointerTokens, ValuesOutOfBoundsAreRefusedByName) {
  // The bound is the exact tail of the error message, so rewording the message in the parser means
  // changing these strings too.
  struct Case {
    const char* token;
    const char* bound;
  };
  const std::vector<Case> cases = {
      {"<Wheel -2147483648 1,1>", "the notches are from -100 to 100"},
      {"<Wheel 101 1,1>", "the notches are from -100 to 100"},
      {"<Wheel 99999999999 1,1>", "the notches are from -100 to 100"},
      {"<Drag -2147483648,0,2147483647,0>", "the coordinates are from -100000 to 100000"},
      {"<Click 100001,0>", "the coordinates are from -100000 to 100000"},
      {"<RightClick 0,-100001>", "the coordinates are from -100000 to 100000"},
      {"<Click 4000000000,1>", "the coordinates are from -100000 to 100000"},
      {"<Wheel 1 67108870,470>", "the coordinates are from -100000 to 100000"},
  };
  for (const Case& c : cases) {
    // The leading "ab " puts the token at offset 3: the offset counts characters of the script,
    // including the blank, which gives no key itself.
    const auto keys = ParseKeyScript(std::string("ab ") + c.token);
    EXPECT_FALSE(keys) << c.token;
    // The whole message is compared. For the second case it reads "<Wheel 101 1,1> at offset 3:
    // the notches are from -100 to 100".
    EXPECT_EQ(keys.error, std::string(c.token) + " at offset 3: " + c.bound) << c.token;
  }
  // Pointer keys out of bounds, however they were made, are no pointer events.
  EXPECT_FALSE(
      DecodePointerKey(PointerKey({PointerKind::kWheel, 1, 1, 0, 0, -2147483647 - 1})).has_value());
  // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  // The distance between these two x values would overflow an int, so decoding must refuse the key
  // before anyone subtracts them.
  EXPECT_FALSE(
      DecodePointerKey(PointerKey({PointerKind::kDrag, -2147483647 - 1, 0, 2147483647, 0, 0}))
          .has_value());
  // The bounds are inclusive: an empty problem text means that the event is accepted at exactly
  // 100000 and -100000.
  EXPECT_TRUE(PointerEventProblem({PointerKind::kClick, 100000, -100000, 0, 0, 0}).empty());
}

}  // namespace
