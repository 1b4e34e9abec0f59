#pragma once
// Refused callers counted rather than logged one by one: a prober's
// thousands of calls would bury every other line. Each kind of refusal from
// one source gets one line per interval, written once the interval is over,
// with how many there were. Safe to call from any thread.

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vx::cloudsvc {

class RefusalTally {
 public:
  // How long refusals of one kind and source are counted, from the first.
  static constexpr std::int64_t kIntervalMs = 60'000;
  // Kinds and sources counted at once: past them a new source is counted
  // with the kind's other sources (a prober of many addresses holds no more).
  static constexpr std::size_t kMostCounted = 1000;
  static constexpr const char* kOtherSources = "other addresses";

  // Counts one refusal `kind` (the line's text before " from ") from `source` at `now_ms`.
  void count(const std::string& kind, const std::string& source, std::int64_t now_ms);
  // The lines of the intervals over by `now_ms`, each given once.
  std::vector<std::string> lines_due(std::int64_t now_ms);
  // The lines of every interval, over or not (at a stop).
  std::vector<std::string> all_lines();

 private:
  struct Counted {
    std::int64_t since_ms = 0;
    std::int64_t times = 0;
  };
  using Key = std::pair<std::string, std::string>;  // kind, source

  static std::string line_of(const Key& key, const Counted& counted);
  // The lines of the intervals that `over` says are over; with the lock held.
  template <class Over>
  std::vector<std::string> take(Over over);

  std::mutex mutex_;
  std::map<Key, Counted> counted_;
  std::int64_t next_due_ms_ = std::numeric_limits<std::int64_t>::max();
};

}  // namespace vx::cloudsvc
