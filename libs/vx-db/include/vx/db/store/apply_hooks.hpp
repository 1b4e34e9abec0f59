#pragma once
// The reconciliation that runs inside a batch apply, after the rows are
// merged and before the commit: what the apply hands it (the rows it inserted
// or changed, by table) and the four counts it gives back. It lives beside the
// generic row operations it writes through. Runs on the thread of the apply.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// One row that a batch apply inserted or changed.
struct TouchedRow {
  std::string row_id;
  std::set<std::string> columns;  // written by winning incoming changes
  std::set<std::string> devices;  // origin devices of those changes
  bool created = false;           // inserted because this device lacked it
};

// Table name to its touched rows in ascending row-id order.
using TouchedRowsByTable = std::map<std::string, std::vector<TouchedRow>>;

struct HookCounts {
  std::uint32_t duplicates = 0;
  std::uint32_t number_conflicts = 0;
  std::uint32_t schedule_conflicts = 0;
  std::uint32_t reparented = 0;
  bool operator==(const HookCounts&) const = default;
};

// A correction of a folder above the store, handed to run_apply_hooks: it
// runs in the apply's transaction and adds what it records to `counts`.
struct ApplyHook {
  std::string_view step;  // its name as run_apply_hooks' `step` hears it
  DbResult<void> (*run)(Db& db, WriteTx& tx, const TouchedRowsByTable& touched, HookCounts& counts);
};

// The reconciliation after an apply, inside its transaction on `tx.conn`, in
// a fixed order: merged-patient redirect, number clashes, schedule conflicts,
// then the hooks `above` in their order (the patients folder's
// kPatientApplyHooks finds the duplicate candidates). Nothing runs for an
// empty map; the first error ends it (the apply then rolls back whole).
// `step` hears each step's name (kHookStep*, a hook's own) as it starts.
DbResult<HookCounts> run_apply_hooks(Db& db, WriteTx& tx, const TouchedRowsByTable& touched,
                                     std::span<const ApplyHook> above,
                                     const std::function<void(std::string_view step)>& step = {});

inline constexpr std::string_view kHookStepRedirects = "redirects";
inline constexpr std::string_view kHookStepNumbers = "numbers";
inline constexpr std::string_view kHookStepSchedule = "schedule";
inline constexpr std::string_view kHookStepDuplicates = "duplicates";

}  // namespace vx::db
