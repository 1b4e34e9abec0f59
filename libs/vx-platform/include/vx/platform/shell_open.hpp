#pragma once
// Handing a link to the desktop's URL opener (xdg-open, or the program named
// by QUILLORA_URL_OPENER, read once at the first call): started from an
// argument vector, never through a shell, in a session of its own with its
// standard streams on /dev/null and no other descriptor of this process, and
// not waited for: a detached waiter reaps it. Safe from any thread.

#include <expected>
#include <string>

#include "vx/platform/subprocess.hpp"

namespace vx::platform {

// Starts the opener with the one argument `url`; fails only when it cannot be
// started (errno and its text), never on what the opener does later.
std::expected<void, SubprocessError> open_url(const std::string& url);

}  // namespace vx::platform
