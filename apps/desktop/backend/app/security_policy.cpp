/*
 * Splits a policy text into name and sources pairs, keeping the order of its lines; the built-in
 * text is parsed afresh on each call.
 */
#include "app/security_policy.hpp"

namespace vx::app {

namespace {

// app/content_security_policy.txt as the build carries it.
constexpr std::string_view kBuiltInPolicy =
#include "app/content_security_policy.inc"
    ;

}  // namespace

std::vector<PolicyDirective> parse_security_policy(std::string_view text) {
  std::vector<PolicyDirective> directives;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the rest is the last line, and emptying `text` ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // Only the first space splits: "img-src 'self' data:" gives "img-src" and "'self' data:".
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
      directives.push_back({std::string(line), ""});
    } else {
      directives.push_back({std::string(line.substr(0, space)), std::string(line.substr(space + 1))});
    }
  }
  return directives;
}

std::vector<PolicyDirective> built_in_security_policy() { return parse_security_policy(kBuiltInPolicy); }

}  // namespace vx::app
