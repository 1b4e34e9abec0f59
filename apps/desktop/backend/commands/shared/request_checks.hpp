#pragma once
// Checks of a call's request text that the parsed arguments cannot show.

#include "dispatch/dispatcher.hpp"
#include "vx/core/strict_json.hpp"

namespace vx::app {

// True when the call's text writes a member twice in one object: the parsed
// arguments keep only the last copy, which would slip past a check of the first.
inline bool repeats_a_key(const Invocation& call) {
  return !call.body.empty() && !vx::core::parse_json_refusing_repeats(call.body);
}

}  // namespace vx::app
