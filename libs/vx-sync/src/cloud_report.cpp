/*
 * Folds the outcome of each applied batch into the running report of a sync, and turns the
 * report's warnings into a JSON array. Counters add up across batches, while gaps and warnings are
 * kept once each, in the order they first appeared.
 */
#include "vx/sync/cloud_report.hpp"

#include <algorithm>

namespace vx::sync {

void add_report_gap(SyncReport& report, const std::string& gap) {
  if (std::find(report.gaps.begin(), report.gaps.end(), gap) == report.gaps.end()) report.gaps.push_back(gap);
}

void merge_batch_outcome(SyncReport& report, const ApplyReport& outcome) {
  report.rows += outcome.rows;
  report.created += outcome.created;
  report.changed += outcome.changed;
  report.fields += outcome.fields;
  report.conflicts += outcome.conflicts;
  report.hooks.duplicates += outcome.hooks.duplicates;
  report.hooks.number_conflicts += outcome.hooks.number_conflicts;
  report.hooks.schedule_conflicts += outcome.hooks.schedule_conflicts;
  report.hooks.reparented += outcome.hooks.reparented;
  // Sticky: a later batch that advanced nothing can't clear what an earlier one set.
  report.advanced = report.advanced || outcome.advanced;
  for (const std::string& gap : outcome.gaps) add_report_gap(report, gap);
  for (const ClockAheadWarning& w : outcome.warnings) {
    const SyncWarning warning{w};
    if (std::find(report.warnings.begin(), report.warnings.end(), warning) == report.warnings.end())
      report.warnings.push_back(warning);
  }
  // operator[] starts a table not seen before at zero, so counts of 2 and then 3 for one table
  // read 5.
  for (const auto& [table, count] : outcome.by_table) report.by_table[table] += count;
}

nlohmann::json sync_result_flags_json(const std::vector<SyncWarning>& warnings) {
  nlohmann::json out = nlohmann::json::array();
  for (const SyncWarning& w : warnings) out.push_back(sync_warning_json(w));
  return out;
}

}  // namespace vx::sync
