#pragma once
// The web interface's content security policy as directives, the form the
// built-in configuration holds and the asset server sends. The policy itself
// is written once, in app/content_security_policy.txt, which the build
// carries into the program and the browser tests read.

#include <string>
#include <string_view>
#include <vector>

namespace vx::app {

// One directive of the content security policy.
struct PolicyDirective {
  std::string name;
  std::string sources;
};

// The directives of a policy text: one "name sources" per line, blank lines
// and lines starting with '#' skipped.
std::vector<PolicyDirective> parse_security_policy(std::string_view text);

// The built-in policy, as app/content_security_policy.txt writes it.
std::vector<PolicyDirective> built_in_security_policy();

}  // namespace vx::app
