#pragma once
// The background update task that start-up leaves running: the update check
// 45 s after start and then 21,600 s after each check has ended, for the life
// of the process. Each wait sleeps one worker of the blocking pool; the task
// is detached (nothing awaits, cancels or joins it) and keeps no state of its
// own: the check records its outcomes.

#include <chrono>
#include <functional>

#include "app/app.hpp"

namespace vx::app {

inline constexpr std::chrono::seconds kFirstUpdateWait{45};
inline constexpr std::chrono::seconds kUpdateInterval{21'600};

// Sleeps the calling pool worker; tests pass one that moves a clock instead.
using UpdateTaskSleep = std::function<void(std::chrono::seconds)>;

// Starts the task and returns at once.
void spawn_startup_update_check(App& app, UpdateTaskSleep sleep = {});

}  // namespace vx::app
