/*
 * Checks that release_date_text rewrites a feed's date-time as status text and gives nothing for
 * text it cannot read.
 */
#include "vx/core/release_date.hpp"

#include <gtest/gtest.h>

namespace vx::core {
namespace {

// The clock time stays in its own offset and is not moved to UTC. The hour loses its leading zero,
// 09 to 9; the fraction loses trailing zeros but keeps one digit, .120 to .12 and none to .0;
// -00:00 becomes +00:00:00.
TEST(ReleaseDate, WritesTheStatusText) {
  const struct {
    const char* feed;
    const char* text;
  } cases[] = {
      {"2025-03-01T09:05:00.120+02:00", "2025-03-01 9:05:00.12 +02:00:00"},
      {"2025-03-01T07:05:00Z", "2025-03-01 7:05:00.0 +00:00:00"},
      {"2025-03-01T07:05:00.000000000z", "2025-03-01 7:05:00.0 +00:00:00"},
      {"2024-02-29T23:59:59.123456789-05:30", "2024-02-29 23:59:59.123456789 -05:30:00"},
      {"2025-12-31T00:00:00-00:00", "2025-12-31 0:00:00.0 +00:00:00"},
  };
  for (const auto& c : cases) {
    auto text = release_date_text(c.feed);
    ASSERT_TRUE(text) << c.feed;
    EXPECT_EQ(*text, c.text) << c.feed;
  }
}

// An offset is required, a fraction has one to nine digits, and even a trailing space is refused.
TEST(ReleaseDate, RefusesWhatIsNoDateTime) {
  for (const char* feed : {"", "yesterday", "2025-03-01", "2025-03-01T09:05:00", "2025-02-29T09:05:00Z",
                           "2025-13-01T09:05:00Z", "2025-03-01T24:00:00Z", "2025-03-01T09:60:00Z",
                           "2025-03-01T09:05:00.Z", "2025-03-01T09:05:00.1234567890Z", "2025-03-01T09:05:00+2:00",
                           "2025-03-01T09:05:00+24:00", "2025-03-01T09:05:00Z ", "2025-03-01 09:05:00Z"}) {
    EXPECT_FALSE(release_date_text(feed)) << feed;
  }
}

}  // namespace
}  // namespace vx::core
