#pragma once
// The process's exit statuses, for the start path and for the paths that end
// the main loop (the exit backup, an installed update).

namespace vx::app {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartFailed = 101;

}  // namespace vx::app
