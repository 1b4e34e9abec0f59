#pragma once
// Crash notes: when a thread fails fatally (a failed VX_CHECK, `fatal`,
// std::terminate or a fatal signal), the crash hook leaves a note in
// logs/crash, the record `last-crash.json` and one log entry, then lets the
// previously installed handler end the process. It never records the failure's
// own message, only a fixed kind label derived from it. The hook takes no lock
// of its own and may run on several threads at once; `read_last_crash` and the
// other functions are safe from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "vx/diag/log.hpp"

namespace vx::diag {

// Folder of notes in the logs folder, and the record beside it.
inline constexpr std::string_view kCrashFolderName = "crash";
inline constexpr std::string_view kLastCrashFileName = "last-crash.json";
// Notes kept after each recorded crash.
inline constexpr std::size_t kCrashNotesKept = 10;
// Lines of the scrubbed trace kept in a note.
inline constexpr std::size_t kCrashTraceLines = 60;

// The record of the most recent crash, as `last-crash.json` holds it.
struct CrashInfo {
  std::uint64_t at_ms = 0;   // "atMs"
  std::string file;          // the note's file name, without folder
  std::string location;      // "file.cpp:120"
  std::string message;       // the kind label, never the failure's text
  bool operator==(const CrashInfo&) const = default;
};

// One fatal failure as the hook receives it.
struct CrashFailure {
  std::optional<std::string_view> message;  // absent: counts as "panic"
  std::string location;                     // `crash_location`, or what raised it ("SIGSEGV")
  std::string thread_name;                  // `current_thread_name()` of the failing thread
};

// What the hook holds for the life of the process.
struct CrashHookConfig {
  std::filesystem::path logs_dir;
  std::string version;
  LogClock clock;                              // empty: the system clock
  std::function<std::string()> capture_stack;  // empty: `capture_stack_trace`
};

// Returns the kind label for a failure's message ("panic" for none or no match).
std::string_view crash_kind_label(std::optional<std::string_view> message);

// Returns the last component of `file` (after the last '/' or '\'), ':' and `line`.
std::string crash_location(std::string_view file, std::uint32_t line);

// Returns the note's file name for a crash at `at_ms`: "crash-<ms>.txt".
std::string crash_note_file_name(std::uint64_t at_ms);

// Records one failure: the note, `last-crash.json`, pruning to ten notes and the
// log entry at Error with target "panic". Every failure inside is swallowed.
// It does not end the process; the caller runs the previous handler.
void write_crash_note(const CrashHookConfig& config, const CrashFailure& failure);

// Returns the record in `last-crash.json` of `logs_dir`, or nothing when it is
// missing, unreadable, not one JSON object or lacks a member of the right type.
std::optional<CrashInfo> read_last_crash(const std::filesystem::path& logs_dir);

// Installs the hook for `fatal`, std::terminate and the fatal signals (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT), keeping the handlers installed before to
// chain to. Call once at start-up, after `init_log` returned true.
void install_crash_hook(const std::filesystem::path& logs_dir, std::string_view version);

// Completes the notes a fatal signal left reduced: names their frames from the
// binaries, if unchanged, writes `last-crash.json` and prunes. Call at start-up
// right after `install_crash_hook`; never fails.
void complete_pending_crash_notes(const std::filesystem::path& logs_dir);

// Ends the process as a fatal failure at `where`: runs the crash hook when one is
// installed, then aborts. Messages begin with the texts of the kind table
// ("index out of bounds", "attempt to", "assertion", ...).
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace vx::diag

// Fatal check: ends the process through the crash hook when `cond` is false.
// `msg` is a string literal saying what was expected.
#define VX_CHECK(cond, msg) \
  ((cond) ? static_cast<void>(0) : ::vx::diag::fatal("assertion failed: " msg))
