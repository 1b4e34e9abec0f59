#pragma once
// The file-number issuer state: the single live `file_number_state` row that
// names the one device allowed to number new patient files, the last number
// issued, a pending hand-off of the role and the epoch of each change of
// issuer. Reads of the state lock the reading connection for one statement;
// the changes run on the caller's write transaction, where the row's trigger
// guards what it may become.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Numbers a take-over skips, so that numbers the previous issuer gave out but
// this device has not yet received are never issued twice.
inline constexpr std::int64_t TAKEOVER_GAP = 50;

struct FileNumberState {
  std::string id;
  std::string issuer_device_id;
  std::optional<std::string> handoff_to_device_id;
  std::int64_t last_issued = 0;
  std::int64_t epoch = 0;
};

struct IssuerState {
  std::string issuer_device_id;
  std::optional<std::string> handoff_to_device_id;
  std::int64_t last_issued = 0;
  std::int64_t next = 0;
  std::int64_t epoch = 0;
  bool is_issuer = false;
};

// The row id every device of the organisation derives alike: version 5 of
// "file_number_state" in the organisation's namespace.
std::string file_number_state_id(const vx::core::Uuid& org_namespace);

// The live row on `conn`; NotFound without one, a conversion error for a
// NULL issuer.
DbResult<FileNumberState> file_number_state_read(Connection& conn);

// The state as seen by this device: is_issuer only while it is the issuer and
// no hand-off is pending; NotFound without a row.
DbResult<IssuerState> read_issuer_state(Db& db);

// The largest file number of every patient row, deleted ones included; none
// for a store without patients.
DbResult<std::optional<std::int64_t>> highest_file_number(Db& db);

// Offers the role to `target_device_id`, replacing any pending offer;
// "not_issuer", "handoff_to_self" (also for this computer's identity before
// a restore) or "unknown_device" (no live, active row).
DbResult<void> begin_issuer_handoff(WriteTx& tx, std::string_view target_device_id);

// Takes the role offered to this device; the next number it will issue, or
// "no_handoff_for_this_device".
DbResult<std::int64_t> accept_issuer_handoff(WriteTx& tx);

// Withdraws a pending offer (also when none is pending); "not_issuer".
DbResult<void> cancel_issuer_handoff(WriteTx& tx);

// Takes the role without a hand-off, continuing TAKEOVER_GAP above the highest
// number known; the next number it will issue, or "already_issuer".
DbResult<std::int64_t> take_over_issuer(WriteTx& tx);

}  // namespace vx::db
