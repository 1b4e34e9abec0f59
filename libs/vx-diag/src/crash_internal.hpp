#pragma once
// Pieces the crash hook's normal path and its signal path share.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/diag/crash.hpp"
#include "vx/diag/log.hpp"

namespace vx::diag::detail {

// The first trace line of a note the signal path wrote; below it, until the
// next start completes the note, stand "module" and "frame" lines:
//   module <index> <st_dev> <st_ino> <st_size> <mtime s> <mtime ns> <path>
//   frame <module index> 0x<offset from the module's load bias>   (or "frame -")
inline constexpr std::string_view kPendingFramesMarker = "frames not yet named (the next start names them):";

// Lines of `text` cut at line feeds, a carriage return before each removed; a
// last line without line feed counts and a trailing line feed adds no line.
std::vector<std::string_view> split_lines(std::string_view text);

// The first 60 lines of a rendered trace, each redacted, joined with line feeds.
std::string scrub_trace(std::string_view trace);

// The whole note text for the given header fields and scrubbed trace.
std::string crash_note_text(std::string_view version, std::uint64_t at_ms, std::string_view thread,
                            std::string_view location, std::string_view kind, std::string_view scrubbed_trace);

// The most a crash note, the last-crash record or a log file read for a
// report may hold: a log file rotates at kLogRotateBytes, and a line may run
// past it.
inline constexpr std::size_t kDiagFileMaxBytes = 4 * kLogRotateBytes;

// Writes `text` to `path`, creating or truncating it; false on any failure,
// and when a link or anything but a regular file stands there.
bool write_whole_file(const std::filesystem::path& path, std::string_view text);

// Reads the whole file, within kDiagFileMaxBytes; nothing when it cannot be
// read, is a link or is no regular file (never opened then).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Writes `info` as `last-crash.json` in `logs_dir`; false on failure.
bool write_last_crash(const std::filesystem::path& logs_dir, const CrashInfo& info);

// Deletes the entries of the crash folder that sort first until ten remain;
// false when the folder cannot be listed.
bool prune_crash_notes(const std::filesystem::path& crash_dir);

// Marks that a crash of this process is being recorded; returns true when one
// already was. Async-signal-safe.
bool mark_crash_recorded() noexcept;

// Installs the fatal-signal handlers (once per process) for `logs_dir`.
void install_signal_hook(const std::filesystem::path& logs_dir, std::string_view version);

}  // namespace vx::diag::detail
