#pragma once
// Stack traces for crash notes: the calling thread's frames, or frames saved as
// module-relative offsets by a process that has since ended, rendered as text
// with symbol names and source positions but no addresses. Thread-safe; it
// allocates and reads files, so it is no tool for a signal handler.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vx::diag {

// A frame as a crashed process saved it: the module file and the address
// relative to that module's load bias (its link-time address).
struct ModuleFrame {
  std::string module_path;
  std::uint64_t offset = 0;
};

// Returns the calling thread's stack, innermost frame first, two lines per frame
// ("  N: symbol" and "        at file:line" where the source is known).
std::string capture_stack_trace();

// Renders saved frames in the same form; an absent frame (its module unknown or
// changed since the crash) is named "<unknown>".
std::string render_module_frames(std::span<const std::optional<ModuleFrame>> frames);

}  // namespace vx::diag
