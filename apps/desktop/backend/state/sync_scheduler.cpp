/*
 * Converts the sync policy between its stored text and a form within limits, and works out when
 * the next automatic run falls due. Stored text passes through parse_sync_policy and then
 * clamp_sync_policy, so a loaded policy has both the right shape and usable intervals. next_due_at
 * only calculates from the schedule it is given and takes no lock, while the two note functions
 * lock the shared scheduler and change what the next calculation sees.
 */
#include "state/sync_scheduler.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "vx/db/store/app_kv.hpp"

namespace vx::app {

namespace {

bool read_u32(const nlohmann::json& j, const char* key, std::uint32_t& out) {
  auto it = j.find(key);
  // The parser marks only whole numbers without a minus sign as unsigned, so 60.0 and -1 are
  // refused; out is written only on success.
  if (it == j.end() || !it->is_number_unsigned()) return false;
  const auto value = it->get<std::uint64_t>();
  if (value > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

std::uint32_t clamp(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
  return std::min(std::max(value, low), high);
}

}  // namespace

std::optional<Policy> parse_sync_policy(std::string_view text) {
  // A member named twice is refused rather than silently taking one of them.
  bool repeated = false;
  std::set<std::string> seen;
  auto parsed = nlohmann::json::parse(
      text.begin(), text.end(),
      [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        // Keys of the outermost object come at depth 1, so a name repeated inside a nested value
        // does not count.
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && !seen.insert(value.get<std::string>()).second) {
          repeated = true;
        }
        return true;
      },
      false);
  if (parsed.is_discarded() || repeated || !parsed.is_object()) return std::nullopt;
  Policy p;
  auto enabled = parsed.find("enabled");
  if (enabled == parsed.end() || !enabled->is_boolean()) return std::nullopt;
  p.enabled = enabled->get<bool>();
  if (!read_u32(parsed, "pollSecs", p.poll_secs) || !read_u32(parsed, "slowPollSecs", p.slow_poll_secs) ||
      !read_u32(parsed, "slowAfterSecs", p.slow_after_secs) || !read_u32(parsed, "debounceSecs", p.debounce_secs)) {
    return std::nullopt;
  }
  if (parsed.contains("offHoursPollSecs") && !read_u32(parsed, "offHoursPollSecs", p.off_hours_poll_secs)) {
    return std::nullopt;
  }
  return p;
}

Policy clamp_sync_policy(const Policy& stored) {
  Policy p;
  p.poll_secs = clamp(stored.poll_secs, 15, 3600);
  // The lower bound is the poll interval just limited: stored 600 and 300 become 600 and 600, so
  // going quiet cannot make polling faster.
  p.slow_poll_secs = clamp(stored.slow_poll_secs, p.poll_secs, 3600);
  p.slow_after_secs = clamp(stored.slow_after_secs, 60, 86400);
  p.debounce_secs = stored.debounce_secs == 0 ? 1 : std::min<std::uint32_t>(stored.debounce_secs, 120);
  p.off_hours_poll_secs = clamp(stored.off_hours_poll_secs, p.slow_poll_secs, 3600);
  p.enabled = stored.enabled;
  return p;
}

std::string sync_policy_json_text(const Policy& p) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["enabled"] = p.enabled;
  j["pollSecs"] = p.poll_secs;
  j["slowPollSecs"] = p.slow_poll_secs;
  j["slowAfterSecs"] = p.slow_after_secs;
  j["debounceSecs"] = p.debounce_secs;
  j["offHoursPollSecs"] = p.off_hours_poll_secs;
  return j.dump();
}

std::optional<std::int64_t> next_due_at(const SyncSchedule& s, std::int64_t now_ms) {
  const Policy& p = s.policy;
  if (!p.enabled || s.device_key_lost) return std::nullopt;
  if (s.retry_at) return *s.retry_at;
  std::int64_t due = now_ms;
  if (s.last_run) {
    std::int64_t interval = p.poll_secs;
    const bool quiet = now_ms - s.last_activity_ms >= static_cast<std::int64_t>(p.slow_after_secs) * 1000;
    if (quiet) interval = s.off_hours ? p.off_hours_poll_secs : p.slow_poll_secs;
    due = *s.last_run + interval * 1000;
  }
  if (s.first_change && s.last_change) {
    // With a debounce of 5 s, a last run at 1,000,000 and changes from 1,010,000 to 1,012,000,
    // this gives 1,017,000. Each new change moves the debounce end, so the 30 s counted from the
    // first change keeps steady editing from postponing the run.
    due = std::min({due, *s.first_change + 30'000, *s.last_change + static_cast<std::int64_t>(p.debounce_secs) * 1000});
  }
  // A touch alone cannot bring the run closer than 10 s after the last one.
  if (s.touched) due = std::min(due, s.last_run ? *s.last_run + 10'000 : now_ms);
  return due;
}

void note_sync_activity(SyncScheduler& scheduler, std::int64_t now_ms) {
  std::lock_guard lock(scheduler.schedule_mutex);
  scheduler.schedule.last_activity_ms = now_ms;
  scheduler.schedule.touched = true;
}

void note_computer_introduced(SyncScheduler& scheduler, std::int64_t now_ms) {
  // Both locks are held so that the error, the retry time and the failure count are cleared
  // together.
  std::lock_guard status_lock(scheduler.status_mutex);
  std::lock_guard schedule_lock(scheduler.schedule_mutex);
  if (scheduler.status.last_error == std::optional<std::string>("cloud_device_not_introduced")) {
    scheduler.status.last_error.reset();
    scheduler.schedule.retry_at.reset();
    scheduler.schedule.failures = 0;
  }
  scheduler.schedule.last_activity_ms = now_ms;
  scheduler.schedule.touched = true;
}

std::optional<Policy> load_stored_sync_policy(vx::db::Db& db) {
  auto text = vx::db::app_kv_get(db, "sync.policy");
  if (!text || !*text) return std::nullopt;
  auto parsed = parse_sync_policy(**text);
  if (!parsed) return std::nullopt;
  return clamp_sync_policy(*parsed);
}

}  // namespace vx::app
