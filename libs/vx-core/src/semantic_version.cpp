/*
 * Parses version text into numbers and a pre-release string, orders two versions, and prints them
 * back. Parsing and comparing share the same dot splitter and digit test. The comparison leans on
 * what parsing has refused: identifiers with leading zeros would break its length-based ordering
 * of numbers.
 */
#include "vx/core/semantic_version.hpp"

#include <charconv>
#include <vector>

namespace vx::core {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Accepts "0" and "10" but not "01", "" or "+1". A number too large for 64 bits passes the digit
// test and is then refused through the error code of from_chars.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Empty pieces are kept so that callers can refuse them: "1..2" gives "1", "", "2", and empty text
// gives one empty piece. The views point into `text`.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool valid_identifier(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  // "0", "10" and "0a" pass; "01" does not.
  return !(all_digits(id) && id.size() > 1 && id[0] == '0');
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Without leading zeros a longer number is a larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  const auto invalid = [&] { return std::unexpected("invalid version: " + std::string(text)); };
  SemanticVersion v;
  std::string_view core = text;
  // The first dash ends the core, so "1.2.3-a-b" has the pre-release "a-b". "1.2.3-" is refused
  // because its one identifier is empty.
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    const std::string_view pre = text.substr(dash + 1);
    for (std::string_view id : split_dots(pre)) {
      if (!valid_identifier(id)) return invalid();
    }
    v.pre_release = std::string(pre);
  }
  const auto parts = split_dots(core);
  if (parts.size() != 3 || !parse_number(parts[0], v.major) || !parse_number(parts[1], v.minor) ||
      !parse_number(parts[2], v.patch)) {
    return invalid();
  }
  return v;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its own pre-releases: 1.0.0-rc < 1.0.0.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto ia = split_dots(a.pre_release), ib = split_dots(b.pre_release);
  for (std::size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    if (auto c = compare_identifier(ia[i], ib[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the longer list is larger: "alpha" < "alpha.1".
  return ia.size() <=> ib.size();
}

std::string to_string(const SemanticVersion& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) out += "-" + v.pre_release;
  return out;
}

}  // namespace vx::core
