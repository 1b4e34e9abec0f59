#pragma once
// The web interface's content security policy as directives, the form the
// built-in configuration holds and the asset server sends.

#include <string>

namespace vx::app {

// One directive of the content security policy.
struct PolicyDirective {
  std::string name;
  std::string sources;
};

}  // namespace vx::app
