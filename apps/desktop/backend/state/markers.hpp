#pragma once
// The requests a run leaves in the data folder for the next start, carried
// out before the key is loaded and the store opened: discarding an unfinished
// join, signing the device out of its clinic (both set the live files aside
// in a folder of their own), and replacing the store by a staged restore.
// Applying a restore keeps a journal in the staging folder, so a start that
// was interrupted at any step resumes the same restore at the next start and
// the store that opens is always the old or the restored one, each with its
// own key. Main thread only, before anything else opens the store.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace vx::app {

inline constexpr const char* kDiscardJoinMarker = "discard-unfinished-join";
inline constexpr const char* kSignOutMarker = "sign-out-clinic";
inline constexpr const char* kRestorePendingFolder = "restore-pending";
inline constexpr const char* kRestoreJournal = ".applying";
inline constexpr const char* kRestoreAppliedMarker = "restore-applied.json";
// The marker files, the journal and the update marker that this program writes
// are a few hundred bytes at most; a larger one is taken as unreadable.
inline constexpr std::size_t kMarkerMaxBytes = 65536;

using WallMs = std::function<std::int64_t()>;

// Returns the system clock in Unix ms, 0 before 1970.
std::int64_t wall_now_ms();

// Asked before each change the restore makes, with the step's name; a false
// answer makes that step fail (tests stop the restore part way with it).
using RestoreStepHook = std::function<bool(std::string_view step)>;

// Acts on "discard-unfinished-join" (db and keys to unfinished-join-<T>) and
// then on "sign-out-clinic" (db, keys and blobs to signed-out-<T>); each
// marker is deleted whether or not its moves succeeded. Only a regular file is
// a marker: anything else at its name is renamed to <name>.not-a-marker-<T>
// with a log line, and asks for nothing. Never fails.
void apply_start_markers(const std::filesystem::path& data_folder, const WallMs& now_ms = wall_now_ms);

// Applies a complete "restore-pending" folder (dental.db and db.key): the live
// database files and key file go to backups/pre-restore-<T>, the staged ones
// take their place, info.json becomes restore-applied.json and the folder is
// deleted. An incomplete folder that was never started is deleted. A step
// that fails stops the restore; it is resumed at the next start. Never fails.
void apply_staged_restore(const std::filesystem::path& data_folder, const WallMs& now_ms = wall_now_ms,
                          const RestoreStepHook& hook = {});

// True while the data folder holds a staged restore that has not been
// applied completely (its database or key file, or its journal, remain).
bool staged_restore_pending(const std::filesystem::path& data_folder);

}  // namespace vx::app
