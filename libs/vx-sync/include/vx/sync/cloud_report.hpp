#pragma once
// The records of one cloud sync run: the settings its caller hands over, the
// warnings it raises and the report every step adds to. Plain values owned by
// the run's thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/db/store/apply_hooks.hpp"
#include "vx/sync/apply_state.hpp"
#include "vx/sync/quarantine.hpp"
#include "vx/sync/sync_warning.hpp"

namespace vx::sync {

// All times in Unix milliseconds; the defaults are the values every run uses.
struct CloudSyncSettings {
  std::int64_t run_at_ms = 0;  // when the caller started the run
  std::int64_t snapshot_max_age_ms = 604'800'000;
  std::uint64_t snapshot_batch_limit = 500;
  std::int64_t prune_age_ms = 2'592'000'000;
  std::uint64_t batch_clock_rows = 20'000;
  std::uint64_t blob_fetch_limit = 50;
  std::int64_t snapshot_max_clock_rows = 600'000;
};

struct SyncReport {
  std::vector<std::string> gaps;  // origins whose batches stopped at a gap, each once
  std::vector<SyncWarning> warnings;
  std::uint64_t rows = 0;
  std::uint64_t created = 0;
  std::uint64_t changed = 0;
  std::uint64_t fields = 0;
  std::uint64_t conflicts = 0;
  vx::db::HookCounts hooks;
  std::map<std::string, std::uint64_t> by_table;
  bool advanced = false;
  std::vector<QuarantinedBatch> quarantined_batches;
  std::uint64_t batches_applied = 0;
  std::uint64_t batches_pushed = 0;
  std::uint64_t sent_count = 0;
  std::uint64_t blobs_sent = 0;
  std::uint64_t blobs_received = 0;
  std::uint64_t pruned_batches = 0;
  bool snapshot_uploaded = false;
  bool snapshot_skipped = false;
  bool snapshot_applied = false;
  bool own_clock_ahead = false;
};

// Adds one applied batch's outcome: counters summed, the flag ORed, gaps and
// warnings appended unless already there, per-table counts summed.
void merge_batch_outcome(SyncReport& report, const ApplyReport& outcome);

// Appends `gap` unless the report already names it.
void add_report_gap(SyncReport& report, const std::string& gap);

// The warnings as a JSON array, each object's keys in ascending byte order.
nlohmann::json sync_result_flags_json(const std::vector<SyncWarning>& warnings);

}  // namespace vx::sync
