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
  report.advanced = report.advanced || outcome.advanced;
  for (const std::string& gap : outcome.gaps) add_report_gap(report, gap);
  for (const ClockAheadWarning& w : outcome.warnings) {
    const SyncWarning warning{SyncWarningKind::ClockAhead, w.device, 0, w.ahead_ms};
    if (std::find(report.warnings.begin(), report.warnings.end(), warning) == report.warnings.end())
      report.warnings.push_back(warning);
  }
  for (const auto& [table, count] : outcome.by_table) report.by_table[table] += count;
}

nlohmann::json sync_result_flags_json(const std::vector<SyncWarning>& warnings) {
  // nlohmann::json keeps object keys sorted, which is the order these are written in.
  nlohmann::json out = nlohmann::json::array();
  for (const SyncWarning& w : warnings) {
    nlohmann::json item = nlohmann::json::object();
    item["aheadMs"] = w.ahead_ms;
    switch (w.kind) {
      case SyncWarningKind::Quarantined:
        item["kind"] = "quarantined";
        item["device"] = w.device;
        item["batches"] = w.batches;
        break;
      case SyncWarningKind::ClockAhead:
        item["kind"] = "clockAhead";
        item["device"] = w.device;
        break;
      case SyncWarningKind::OwnClockAhead:
        item["kind"] = "ownClockAhead";
        break;
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace vx::sync
