/*
 * Checks the clock stamps that order changes: their text form, and the two steps that advance
 * them. A stamp is a wall time in milliseconds, a counter for events within one wall value, and a
 * node. hlc_tick makes the next stamp from physical time and the last one, and hlc_receive also
 * takes in a remote stamp. The cases hold both to the same rules: the clock does not go back, a
 * full counter carries into the wall, and leaving the range is an error.
 */
#include "vx/db/store/hlc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vx::db {
namespace {

// The largest wall that fits the twelve hex digits a stamp's text gives it; HLC_WALL_LIMIT itself,
// 2^48, is the first that does not.
constexpr std::uint64_t MAX_WALL = HLC_WALL_LIMIT - 1;
constexpr std::uint64_t NODE = 0x9a1b2c3d4e5f6a7bull;

// The text is 32 lower-case hex digits: 12 for the wall, 4 for the counter, 16 for the node, each
// padded with zeros. So {1, 0x0100, 0x10} reads 000000000001, 0100, 0000000000000010 joined
// together. Both directions are checked against the same literal.
TEST(Hlc, TextForm) {
  struct Case {
    Hlc hlc;
    const char* text;
  };
  const Case cases[] = {
      {{1735689600000, 3, NODE}, "01941f297c0000039a1b2c3d4e5f6a7b"},
      {{0, 0, 0}, "00000000000000000000000000000000"},
      {{MAX_WALL, 0xFFFF, ~0ull}, "ffffffffffffffffffffffffffffffff"},
      {{1, 0x0100, 0x10}, "00000000000101000000000000000010"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_hlc(c.hlc), c.text);
    auto parsed = parse_hlc(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.hlc) << c.text;
  }
}

TEST(Hlc, MalformedTextIsInvalid) {
  const std::string good = "01941f297c0000039a1b2c3d4e5f6a7b";
  // Most of these have the right length, so the digit check has to refuse them. Signs, a leading
  // space and "0x" are forms that common number parsers accept. The last string is given its
  // length, 32, so that the zero byte at its end is part of the text.
  const std::string cases[] = {
      good.substr(1),                      // 31 characters
      good + "0",                          // 33
      "",
      "01941F297C0000039A1B2C3D4E5F6A7B",  // upper case
      "01941f297c0000039a1b2c3d4e5f6a7B",
      "+1941f297c0000039a1b2c3d4e5f6a7b",
      "-1941f297c0000039a1b2c3d4e5f6a7b",
      " 1941f297c0000039a1b2c3d4e5f6a7b",
      "01941f297c00-0039a1b2c3d4e5f6a7b",
      "0x941f297c0000039a1b2c3d4e5f6a7b",
      "01941f297c0000039a1b2c3d4e5f6a7g",
      std::string("01941f297c0000039a1b2c3d4e5f6a7\0", 32),
  };
  for (const std::string& text : cases) {
    auto parsed = parse_hlc(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), HlcError::Invalid) << text;
  }
}

TEST(Hlc, TextOrderIsValueOrder) {
  // The fixed seed gives the same stamps on each run, so a failure can be repeated.
  std::mt19937_64 rng(42);
  std::vector<Hlc> stamps;
  // Clustered values, so that walls and counters often tie.
  for (int i = 0; i < 500; ++i) {
    stamps.push_back(Hlc{rng() % 4 == 0 ? MAX_WALL - rng() % 3 : rng() % 5,
                         static_cast<std::uint16_t>(rng() % 3 == 0 ? 0xFFFF - rng() % 2 : rng() % 3),
                         rng() % 2 == 0 ? rng() : rng() % 3});
  }
  std::vector<std::string> texts;
  for (const Hlc& h : stamps) texts.push_back(format_hlc(h));
  // Stamps are sorted by value and texts by bytes, each on its own, and must then agree place by
  // place. Equal stamps have equal texts, so the order among ties does not matter. This is what
  // lets stored texts be compared without parsing them.
  std::sort(stamps.begin(), stamps.end());
  std::sort(texts.begin(), texts.end());
  for (std::size_t i = 0; i < stamps.size(); ++i) EXPECT_EQ(texts[i], format_hlc(stamps[i]));
}

// A prefix sorts before any longer text that begins with it, so comparing a stamp's text with the
// wall's 12 digits splits stamps by wall. The smallest stamp at w is not below the prefix, and the
// largest at w - 1, with counter and node full, still is.
TEST(Hlc, WallPrefixBoundsStampsByWall) {
  const std::uint64_t w = 1735689600000;
  auto prefix = hlc_wall_prefix(w);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(*prefix, "01941f297c00");
  EXPECT_GE(format_hlc({w, 0, 0}), *prefix);
  EXPECT_GE(format_hlc({w + 1, 0, 0}), *prefix);
  EXPECT_LT(format_hlc({w - 1, 0xFFFF, ~0ull}), *prefix);
  EXPECT_EQ(*hlc_wall_prefix(0), "000000000000");
  EXPECT_EQ(*hlc_wall_prefix(MAX_WALL), "ffffffffffff");
  EXPECT_EQ(hlc_wall_prefix(HLC_WALL_LIMIT).error(), HlcError::OutOfRange);
}

// The new wall is the larger of physical time and the last wall. The counter restarts at 0 if
// physical time is strictly ahead, else it grows by one: physical 500 after {1000, 4} gives {1000,
// 5}. A counter at 0xFFFF moves the wall on instead, to {1001, 0}, ahead of physical time.
TEST(Hlc, LocalTick) {
  struct Case {
    const char* name;
    std::uint64_t physical;
    Hlc last;
    Hlc expected;
  };
  const Case cases[] = {
      {"time moved on", 1000, {900, 7, NODE}, {1000, 0, NODE}},
      {"same millisecond", 1000, {1000, 0, NODE}, {1000, 1, NODE}},
      {"same millisecond again", 1000, {1000, 1, NODE}, {1000, 2, NODE}},
      {"time went back", 500, {1000, 4, NODE}, {1000, 5, NODE}},
      {"counter full, time stands", 1000, {1000, 0xFFFF, NODE}, {1001, 0, NODE}},
      {"first tick of a new device", 1735689600000, {0, 0, NODE}, {1735689600000, 0, NODE}},
      {"physical time 0", 0, {0, 0, NODE}, {0, 1, NODE}},
      {"largest wall", MAX_WALL, {5, 5, NODE}, {MAX_WALL, 0, NODE}},
  };
  for (const Case& c : cases) {
    auto next = hlc_tick(c.physical, c.last);
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(*next, c.expected) << c.name;
  }
}

TEST(Hlc, TickAtTheEndOfTheRangeFailsAndKeepsTheClock) {
  struct Case {
    const char* name;
    std::uint64_t physical;
    Hlc last;
  };
  // At the largest wall a full counter has nowhere to carry. In the last case adding one to the
  // wall would wrap round to 0, which must be refused and not taken for a small valid time.
  const Case cases[] = {
      {"counter full at the largest wall", 0, {MAX_WALL, 0xFFFF, NODE}},
      {"physical time 2^48", HLC_WALL_LIMIT, {1000, 0, NODE}},
      {"physical time far beyond", ~0ull, {1000, 0, NODE}},
      {"clock already beyond", 0, {~0ull, 0xFFFF, NODE}},
  };
  for (const Case& c : cases) {
    Hlc clock = c.last;
    // The caller stores a result only on success, so a second try fails the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto next = hlc_tick(c.physical, clock);
      ASSERT_FALSE(next) << c.name;
      EXPECT_EQ(next.error(), HlcError::OutOfRange) << c.name;
      if (next) clock = *next;
      EXPECT_EQ(clock, c.last) << c.name;
    }
  }
}

// The largest of the three walls wins. The counter becomes one more than the largest counter among
// the stamps on that wall, or 0 when physical time alone is ahead. With all three at 5000 and
// counters 3 and 4, the result is {5000, 5}. The node stays the local one, whichever stamp wins.
TEST(Hlc, Receive) {
  struct Case {
    const char* name;
    std::uint64_t physical;
    Hlc local;
    Hlc remote;
    Hlc expected;
  };
  const std::uint64_t OTHER = 0x1111;
  const Case cases[] = {
      {"remote far ahead", 1000, {1000, 2, NODE}, {9000, 7, OTHER}, {9000, 8, NODE}},
      {"equal walls ahead of time", 1000, {5000, 3, NODE}, {5000, 9, OTHER}, {5000, 10, NODE}},
      {"equal walls, local counter larger", 1000, {5000, 12, NODE}, {5000, 9, OTHER}, {5000, 13, NODE}},
      {"local ahead", 1000, {5000, 3, NODE}, {4000, 9, OTHER}, {5000, 4, NODE}},
      {"physical time ahead of both", 9000, {5000, 3, NODE}, {4000, 9, OTHER}, {9000, 0, NODE}},
      {"remote equal to physical time", 9000, {5000, 3, NODE}, {9000, 4, OTHER}, {9000, 5, NODE}},
      {"all three equal", 5000, {5000, 3, NODE}, {5000, 4, OTHER}, {5000, 5, NODE}},
      {"local counter full", 1000, {5000, 0xFFFF, NODE}, {4000, 1, OTHER}, {5001, 0, NODE}},
      {"remote counter full", 1000, {4000, 1, NODE}, {5000, 0xFFFF, OTHER}, {5001, 0, NODE}},
      {"equal walls, larger counter full", 1000, {5000, 1, NODE}, {5000, 0xFFFF, OTHER}, {5001, 0, NODE}},
  };
  for (const Case& c : cases) {
    auto next = hlc_receive(c.physical, c.local, c.remote);
    ASSERT_TRUE(next) << c.name;
    EXPECT_EQ(*next, c.expected) << c.name;
  }
}

// Once a remote stamp has pulled the clock to 9000, a local tick at physical time 1001 must still
// sort after it, so it counts on from 8 to 9.
TEST(Hlc, ReceiveThenTickWhileTimeStaysBehind) {
  auto received = hlc_receive(1000, {1000, 0, NODE}, {9000, 7, 0x22});
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, (Hlc{9000, 8, NODE}));
  auto ticked = hlc_tick(1001, *received);
  ASSERT_TRUE(ticked);
  EXPECT_EQ(*ticked, (Hlc{9000, 9, NODE}));
}

TEST(Hlc, ReceiveAtTheEndOfTheRangeFails) {
  struct Case {
    const char* name;
    std::uint64_t physical;
    Hlc local;
    Hlc remote;
  };
  const Case cases[] = {
      {"remote at the largest stamp", 0, {1000, 0, NODE}, {MAX_WALL, 0xFFFF, 0x22}},
      {"local at the largest stamp", 0, {MAX_WALL, 0xFFFF, NODE}, {1000, 0, 0x22}},
      {"physical time 2^48", HLC_WALL_LIMIT, {1000, 0, NODE}, {1000, 0, 0x22}},
      {"physical time far beyond", ~0ull, {1000, 0, NODE}, {1000, 0, 0x22}},
      {"local beyond the range", 0, {~0ull, 0xFFFF, NODE}, {1000, 0, 0x22}},
  };
  for (const Case& c : cases) {
    auto next = hlc_receive(c.physical, c.local, c.remote);
    ASSERT_FALSE(next) << c.name;
    EXPECT_EQ(next.error(), HlcError::OutOfRange) << c.name;
  }
  // Just below the end still works.
  auto last = hlc_receive(0, {1000, 0, NODE}, {MAX_WALL, 0xFFFE, 0x22});
  ASSERT_TRUE(last);
  // Counter 0xFFFE plus one is 0xFFFF, the last that fits. The result is the largest wall with a
  // full counter, from which the cases above show no further step.
  EXPECT_EQ(*last, (Hlc{MAX_WALL, 0xFFFF, NODE}));
}

}  // namespace
}  // namespace vx::db
