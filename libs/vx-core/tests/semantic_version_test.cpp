/*
 * Checks that versions are parsed, ordered and written back by the semantic versioning rules, and
 * that malformed texts are refused with a message naming the text.
 */
#include "vx/core/semantic_version.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx::core {
namespace {

// A text that doesn't parse fails the test but still yields a default version, so the caller can
// carry on.
SemanticVersion v(const std::string& text) {
  auto parsed = parse_semantic_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(SemanticVersion{});
}

// Numbers compare as numbers, so 1.9.0 comes before 1.10.0 and beta.2 before beta.11. A
// pre-release comes before its release.
TEST(SemanticVersion, PrecedenceChainAscends) {
  // The chain of the versioning rules, plus the cases where text order lies.
  const std::vector<std::string> chain = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0-rc.2",    "1.0.0-rc.10",      "1.0.0",      "1.0.1",        "1.9.0",
      "1.10.0",      "2.0.0",         "10.0.0"};
  // Stops one short of the end because each step also reads the next entry.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i] << " < " << chain[i + 1];
    EXPECT_GT(v(chain[i + 1]), v(chain[i]));
  }
  EXPECT_EQ(compare_versions(v("1.0.0-rc.2"), v("1.0.0-rc.2")), std::strong_ordering::equal);
}

TEST(SemanticVersion, ReadsAndWritesTheParts) {
  // Only the first hyphen starts the pre-release; later ones belong to it.
  const SemanticVersion parsed = v("12.3.40-rc.2-x");
  EXPECT_EQ(parsed.major, 12u);
  EXPECT_EQ(parsed.minor, 3u);
  EXPECT_EQ(parsed.patch, 40u);
  EXPECT_EQ(parsed.pre_release, "rc.2-x");
  EXPECT_EQ(to_string(parsed), "12.3.40-rc.2-x");
}

TEST(SemanticVersion, RefusesMalformedTexts) {
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.00", "1.0.0-", "1.0.0-rc..1",
                           "1.0.0-rc.01", "1.0.0+build", "1.0.0-rc+b", "v1.0.0", " 1.0.0", "1.0.0 ", "1.0.0-rc/1",
                           "../x", "1.-1.0", "1.0.0-é", "99999999999999999999.0.0"}) {
    auto parsed = parse_semantic_version(text);
    EXPECT_FALSE(parsed) << text;
    // error() may be read only when there is no value.
    if (!parsed) {
      EXPECT_EQ(parsed.error(), std::string("invalid version: ") + text);
    }
  }
}

}  // namespace
}  // namespace vx::core
