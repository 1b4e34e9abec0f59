#pragma once
// The patients folder's correction after a batch apply: patients whose
// identity or phones another device than their creator changed are probed for
// duplicates among this device's patients. It is the hook the store's apply
// reconciliation runs after its own (kPatientApplyHooks).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/apply_hooks.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// created_by_device of a live, unmerged patient; none otherwise.
DbResult<std::optional<std::string>> patient_creator_device(Connection& conn, std::string_view patient_id);

DbResult<std::int64_t> count_live_duplicate_candidates(Connection& conn);

// Probes the patients whose identity or phones another device than their
// creator changed, records each strong match with detected_by "sync" and
// counts the new candidates in `counts.duplicates`.
DbResult<void> record_sync_duplicates(Db& db, WriteTx& tx, const TouchedRowsByTable& touched, HookCounts& counts);

// The hooks of the folders above the store that every batch apply runs.
inline constexpr ApplyHook kPatientApplyHooks[] = {{kHookStepDuplicates, record_sync_duplicates}};

}  // namespace vx::db
