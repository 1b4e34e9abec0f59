#pragma once
// The sync scheduling state shared by the sync ticker, sync runs, the sync
// commands and the data-change notifier, and the sync policy as it is stored
// under "sync.policy". Three groups, each behind its own mutex, and one
// atomic flag. Lock order: `status_mutex` before `schedule_mutex`; the
// picked-file mutex is never held with another.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/sync/sync_warning.hpp"

namespace vx::app {

// The sync policy; the defaults apply until a stored one is loaded.
struct Policy {
  bool enabled = true;
  std::uint32_t poll_secs = 60;
  std::uint32_t slow_poll_secs = 300;
  std::uint32_t slow_after_secs = 600;
  std::uint32_t debounce_secs = 5;
  std::uint32_t off_hours_poll_secs = 900;
  friend bool operator==(const Policy&, const Policy&) = default;
};

// Returns the policy of the stored JSON text: an object with "enabled",
// "pollSecs", "slowPollSecs", "slowAfterSecs" and "debounceSecs" required,
// "offHoursPollSecs" optional (900), other members ignored. Nothing when the
// text is not such an object (a member twice, a wrong type, trailing text).
std::optional<Policy> parse_sync_policy(std::string_view text);

// Returns `stored` brought within the limits that apply at start, each bound
// computed from the ones before it.
Policy clamp_sync_policy(const Policy& stored);

// Returns the stored policy within its limits, or nothing when none is stored
// or it cannot be read (the caller keeps the defaults).
std::optional<Policy> load_stored_sync_policy(vx::db::Db& db);

// The policy's stored and reported text: compact, the six members in order.
std::string sync_policy_json_text(const Policy& p);

using vx::sync::SyncWarning;

// What the last run that moved data exchanged.
struct SyncExchange {
  std::string channel;
  std::int64_t at_ms = 0;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t blobs_sent = 0;
  std::uint64_t blobs_received = 0;
};

struct SyncSchedule {
  std::optional<std::int64_t> last_run;
  std::optional<std::int64_t> first_change;
  std::optional<std::int64_t> last_change;
  std::optional<std::int64_t> retry_at;
  Policy policy;
  std::int64_t last_activity_ms = 0;
  std::uint32_t failures = 0;
  bool touched = false;
  bool off_hours = false;
  // This computer can no longer sign for the relay (its key was recovered):
  // no automatic run until the program starts again.
  bool device_key_lost = false;
};

struct SyncStatusRecord {
  std::optional<std::int64_t> last_run_at;
  std::optional<std::int64_t> last_success_at;
  std::vector<SyncWarning> warnings;
  std::optional<std::string> last_error;
  std::optional<SyncExchange> last_exchange;
};

struct SyncScheduler {
  explicit SyncScheduler(std::int64_t now_ms) { schedule.last_activity_ms = now_ms; }

  std::mutex schedule_mutex;
  SyncSchedule schedule;
  std::mutex status_mutex;
  SyncStatusRecord status;
  std::mutex picked_file_mutex;
  std::optional<std::filesystem::path> picked_file;
  std::atomic<bool> running{false};
};

// When the next automatic run is due by `schedule` at `now_ms`: none while
// the policy is off or the device's key is lost; a retry time set after a failure wins; otherwise the
// interval after the last run start (now before the first run), brought
// forward by unsent local changes and by a touch. Read under the scheduling
// lock, by the ticker and by the status alike.
std::optional<std::int64_t> next_due_at(const SyncSchedule& schedule, std::int64_t now_ms);

// The last activity `now_ms` and the touch flag raised, so that the next
// run comes soon (the screen is open, or changes just came in by file).
void note_sync_activity(SyncScheduler& scheduler, std::int64_t now_ms);

// The service met this computer through the owner's call of the security
// card: a last run refused as not introduced stops being the status, its
// wait before a retry is dropped, and the next run comes soon.
void note_computer_introduced(SyncScheduler& scheduler, std::int64_t now_ms);

}  // namespace vx::app
