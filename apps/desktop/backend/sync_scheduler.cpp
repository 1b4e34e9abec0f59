/*
 * Turns the stored sync policy text into a Policy whose periods lie within fixed ranges. Loading
 * reads the text from the database, passes it to a strict parser and clamps what was accepted. The
 * parser refuses malformed text as a whole, while the clamp repairs numbers that are well formed
 * but out of range.
 */
#include "sync_scheduler.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

namespace vx::app {

namespace {

// Negative numbers, fractions and strings are refused, since the JSON parser marks just
// non-negative integers as unsigned. Reading 64 bits first lets 4294967296 be refused instead of
// wrapping to 0.
bool read_u32(const nlohmann::json& j, const char* key, std::uint32_t& out) {
  auto it = j.find(key);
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
        // Depth 1 is the outermost object, so a name repeated inside a nested value does not
        // count.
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
  // Absent is allowed and leaves the Policy's own default; present but malformed refuses the whole
  // text.
  if (parsed.contains("offHoursPollSecs") && !read_u32(parsed, "offHoursPollSecs", p.off_hours_poll_secs)) {
    return std::nullopt;
  }
  return p;
}

Policy clamp_sync_policy(const Policy& stored) {
  Policy p;
  p.poll_secs = clamp(stored.poll_secs, 15, 3600);
  // The lower bound is the period clamped just before, here and for the off-hours period, so the
  // order matters: stored periods of 600, 60 and 0 come out as 600, 600 and 600.
  p.slow_poll_secs = clamp(stored.slow_poll_secs, p.poll_secs, 3600);
  p.slow_after_secs = clamp(stored.slow_after_secs, 60, 86400);
  p.debounce_secs = stored.debounce_secs == 0 ? 1 : std::min<std::uint32_t>(stored.debounce_secs, 120);
  p.off_hours_poll_secs = clamp(stored.off_hours_poll_secs, p.slow_poll_secs, 3600);
  p.enabled = stored.enabled;
  return p;
}

// An empty result covers a missing row, a failed read and refused text alike.
std::optional<Policy> load_stored_sync_policy(vx::db::Db& db) {
  std::string text;
  {
    auto reader = db.lock_reader();
    auto st = reader->prepare("SELECT value FROM app_kv WHERE key = ?1");
    if (!st || !st->bind_text(1, "sync.policy")) return std::nullopt;
    auto row = st->step();
    if (!row || !*row || st->column_storage(0) != vx::db::StorageClass::Text) return std::nullopt;
    text = st->column_text(0);
  }
  auto parsed = parse_sync_policy(text);
  if (!parsed) return std::nullopt;
  return clamp_sync_policy(*parsed);
}

}  // namespace vx::app
