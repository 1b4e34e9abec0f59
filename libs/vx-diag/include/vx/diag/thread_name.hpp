#pragma once
// Names of the threads the program starts, as crash notes and crash log entries
// show them. Each thread sets and reads only its own name, so every function is
// safe to call from any thread.

#include <string>
#include <string_view>

namespace vx::diag {

// Longest name kept, in bytes; a longer name is cut at a character boundary.
inline constexpr std::size_t kThreadNameMaxBytes = 63;

// Gives the calling thread the name its crash notes carry (e.g. "sync").
void set_thread_name(std::string_view name);

// Returns the calling thread's name: the one it was given; else "main" for the
// process's first thread and "unnamed" for any other.
std::string current_thread_name();

}  // namespace vx::diag
