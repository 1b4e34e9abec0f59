#pragma once
// The store's three corrections after a batch apply: rows of a patient merged
// on another device moved to the survivor, clashing file, invoice and receipt
// numbers, and overlapping bookings of one doctor or chair (the duplicate
// probe is the patients folder's hook, run after them). Each writes as a local write of this device
// (its own stamp and origin sequence, on the apply's connection) so the
// correction travels on like any change; rows that record a finding take ids
// derived from it, so devices that find the same case write the same row.
// Everything runs on the apply's thread inside its transaction.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vx/db/store/apply_hooks.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// ---- merged-patient redirect ----

// Merges followed before a chain counts as broken.
inline constexpr int MERGE_CHAIN_LIMIT = 16;

// The tables whose rows belong to a patient through `patient_id`, in the
// order they are examined.
inline constexpr std::string_view PATIENT_REFERENCING_TABLES[] = {
    "patient_alerts",  "attachments",    "appointments",    "visits",   "tooth_findings",
    "treatment_plans", "clinical_notes", "clinical_images", "invoices", "installment_plans"};

struct RowRedirect {
  std::string table;
  std::string row_id;
  std::string survivor_id;
  auto operator<=>(const RowRedirect&) const = default;
};

struct PhoneMove {
  std::string phone_id;
  std::string survivor_id;
  auto operator<=>(const PhoneMove&) const = default;
};

struct MergeRedirects {
  std::vector<RowRedirect> rows;
  std::vector<PhoneMove> phones;
};

// The end of `patient_id`'s merge chain (deleted patients included); none
// when it is not merged, merged into itself, in a cycle or longer than the limit.
DbResult<std::optional<std::string>> follow_merge_chain(Connection& conn, std::string_view patient_id);

// The live rows and phones the batch pointed at a merged patient, and those
// of patients the batch merged; sorted, without repeats.
DbResult<MergeRedirects> collect_merge_redirects(Connection& conn, const TouchedRowsByTable& touched);

// Moves them to their survivors as one local write with source "merge"; a
// phone whose number the survivor already has is deleted instead.
DbResult<void> apply_merge_redirects(Db& db, WriteTx& tx, const MergeRedirects& redirects,
                                     std::uint32_t& reparented);

// ---- number clashes ----

// (series, number) to the live ids holding that number, ascending.
using NumberGroups = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;

// Puts the ids that `duplicate_query` finds for `number` under (series,
// number) when there are two or more.
DbResult<void> collect_number_duplicates(Connection& conn, NumberGroups& groups, std::string_view series,
                                         std::string_view duplicate_query, std::string_view number);

// Records each clash among the touched patients, invoices and payments as an
// open number_conflicts row, refreshing the ids of one still open.
DbResult<void> record_number_conflicts(Db& db, WriteTx& tx, const TouchedRowsByTable& touched,
                                       std::uint32_t& number_conflicts);

// ---- schedule conflicts ----

// Records every overlap of a touched active appointment with another of the
// same doctor or chair as a schedule_conflicts row, unless the pair has one.
DbResult<void> record_schedule_conflicts(Db& db, WriteTx& tx, const TouchedRowsByTable& touched,
                                         HookCounts& counts);

}  // namespace vx::db
