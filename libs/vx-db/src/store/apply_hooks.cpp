/*
 * Runs the follow-up work for rows touched in a write: merge redirects, number conflicts, schedule
 * conflicts, then the hooks the caller supplies. All share one transaction and one set of counts,
 * and the first error ends the run.
 */
#include "vx/db/store/apply_hooks.hpp"

#include "vx/db/store/sync_hooks.hpp"

namespace vx::db {

DbResult<HookCounts> run_apply_hooks(Db& db, WriteTx& tx, const TouchedRowsByTable& touched,
                                     std::span<const ApplyHook> above,
                                     const std::function<void(std::string_view step)>& step) {
  HookCounts counts;
  if (touched.empty()) return counts;
  // Names a step before its work starts, so after a failure the last name reported is the step
  // that failed. The callback may be empty.
  const auto starts = [&](std::string_view name) {
    if (step) step(name);
  };
  // Redirect first, so the later steps see the rows where they now belong.
  starts(kHookStepRedirects);
  auto redirects = collect_merge_redirects(tx.conn, touched);
  if (!redirects) return std::unexpected(redirects.error());
  if (!redirects->rows.empty() || !redirects->phones.empty()) {
    if (auto r = apply_merge_redirects(db, tx, *redirects, counts.reparented); !r) return std::unexpected(r.error());
  }
  starts(kHookStepNumbers);
  if (auto r = record_number_conflicts(db, tx, touched, counts.number_conflicts); !r) return std::unexpected(r.error());
  starts(kHookStepSchedule);
  if (auto r = record_schedule_conflicts(db, tx, touched, counts); !r) return std::unexpected(r.error());
  for (const ApplyHook& hook : above) {
    starts(hook.step);
    if (auto r = hook.run(db, tx, touched, counts); !r) return std::unexpected(r.error());
  }
  return counts;
}

}  // namespace vx::db
