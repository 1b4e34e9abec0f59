#pragma once
// The failure kind that an updater failure is reduced to for the log:
// "signature", "timeout", "network", "manifest" or "other". Pure; any thread.

#include <string_view>

namespace vx::app {

// The kind of the failure whose display text is `text`: the first of the
// test words, in their order, found in the text's full Unicode lower-casing;
// "other" when none is.
std::string_view classify_update_error(std::string_view text);

}  // namespace vx::app
