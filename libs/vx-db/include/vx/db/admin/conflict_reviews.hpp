#pragma once
// The review of what merges left, as the conflicts screen shows and settles
// it: the open number conflicts with a label per record, the newest
// overwritten values beside what the record holds now, and closing a number
// or schedule conflict. Lists run on the reading connection their caller
// holds for the whole list; closings run on the caller's write transaction
// and change only the conflict row's own status and note.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// The overwritten values listed, newest first.
inline constexpr std::int64_t OVERWRITTEN_LIMIT = 300;

// A resolution note holds 1 to this many bytes of UTF-8 once trimmed.
inline constexpr std::size_t RESOLUTION_MAX_BYTES = 500;

struct NumberConflictRecord {
  std::string id;
  std::string label;
  bool operator==(const NumberConflictRecord&) const = default;
};

struct NumberConflict {
  std::string id;
  std::string series;  // empty when unset
  std::string number;  // empty when unset
  std::vector<NumberConflictRecord> records;
  std::optional<std::string> resolution;
  bool operator==(const NumberConflict&) const = default;
};

struct OverwrittenValue {
  std::string id;
  std::string table;
  std::string field;  // empty when unset
  std::string row_id;
  std::string record;                        // the record's label
  std::optional<std::string> lost_value;     // JSON text
  std::optional<std::string> current_value;  // JSON text; none when it cannot be read
  std::int64_t written_at = 0;
  std::optional<std::string> written_on;  // the device's name
  bool operator==(const OverwrittenValue&) const = default;
};

// The table whose records a number series numbers: invoices, payments, else patients.
std::string_view number_series_table(const std::optional<std::string>& series);

// The open number conflicts, oldest first, each record labelled; a
// `record_ids` that is not an array of texts gives no records.
DbResult<std::vector<NumberConflict>> list_number_conflicts(Connection& conn);

// The newest lost values with what their records hold now. A current value
// is read only for a column the registry declares for the table (or
// deleted_at); a secret column shows neither its lost nor its current value.
DbResult<std::vector<OverwrittenValue>> list_overwritten_values(Connection& conn);

// `note` trimmed of Unicode white space, or Validation "resolution_required"
// when that leaves nothing or more than RESOLUTION_MAX_BYTES bytes.
DbResult<std::string> check_resolution_note(std::string_view note);

// Marks the conflict resolved with the checked note; NotFound for no live
// conflict. The same note again changes nothing.
DbResult<void> resolve_number_conflict(WriteTx& tx, std::string_view id, const std::string& note);

// Closes the schedule conflict as ignored or resolved, whatever it was;
// NotFound for no live conflict.
DbResult<void> close_schedule_conflict(WriteTx& tx, std::string_view id, bool ignored);

}  // namespace vx::db
