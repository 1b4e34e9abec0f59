/*
 * Folds repeated refusals into one counter per kind and source, kept in a map under a mutex, and
 * turns a counter into a log line once its interval is over. Counting keeps next_due_ms_ at the
 * earliest end of an interval, which lets a reader return early without a walk. Both readers go
 * through take with the lock held; it erases what it reports and works out next_due_ms_ again from
 * what stays.
 */
#include "refusal_tally.hpp"

#include <algorithm>

namespace vx::cloudsvc {

void RefusalTally::count(const std::string& kind, const std::string& source, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Key key{kind, source};
  // The kind's shared entry may itself be new, so the map can pass 1000 by one entry per kind.
  if (!counted_.contains(key) && counted_.size() >= kMostCounted) key.second = kOtherSources;
  auto [it, added] = counted_.try_emplace(std::move(key));
  if (added) {
    it->second.since_ms = now_ms;
    next_due_ms_ = std::min(next_due_ms_, now_ms + kIntervalMs);
  }
  ++it->second.times;
}

std::string RefusalTally::line_of(const Key& key, const Counted& counted) {
  return key.first + " from " + key.second + " (" + std::to_string(counted.times) +
         (counted.times == 1 ? " time)" : " times)");
}

template <class Over>
std::vector<std::string> RefusalTally::take(Over over) {
  std::vector<std::string> lines;
  next_due_ms_ = std::numeric_limits<std::int64_t>::max();
  for (auto it = counted_.begin(); it != counted_.end();) {
    if (over(it->second)) {
      lines.push_back(line_of(it->first, it->second));
      it = counted_.erase(it);
    } else {
      next_due_ms_ = std::min(next_due_ms_, it->second.since_ms + kIntervalMs);
      ++it;
    }
  }
  return lines;
}

std::vector<std::string> RefusalTally::lines_due(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  // Most calls find nothing due: no walk over what is counted.
  if (now_ms < next_due_ms_) return {};
  return take([now_ms](const Counted& c) { return now_ms >= c.since_ms + kIntervalMs; });
}

std::vector<std::string> RefusalTally::all_lines() {
  std::lock_guard lock(mutex_);
  return take([](const Counted&) { return true; });
}

}  // namespace vx::cloudsvc
