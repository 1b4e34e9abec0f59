#pragma once
// Semantic versions ("1.10.0", "1.0.0-rc.2") and their precedence: the
// program's own version and the versions a release feed offers. A version
// here names a folder and a backup file, so only the plain form is read: no
// build metadata, no leading zeros. Pure; safe from any thread.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vx::core {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // "rc.2"; empty for a release

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE]": numbers without leading zeros, PRE made of
// dot-separated non-empty identifiers of [0-9A-Za-z-] whose numeric ones have
// no leading zeros. Fails with "invalid version: <text>" on anything else.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Precedence: major, minor, patch numerically; a pre-release below its
// release; pre-release identifiers left to right, numeric ones numerically and
// below alphanumeric ones, which compare in byte order; a shorter list of equal
// identifiers first.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

inline std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  return compare_versions(a, b);
}

// The text form, as parse_semantic_version reads it.
std::string to_string(const SemanticVersion& v);

}  // namespace vx::core
