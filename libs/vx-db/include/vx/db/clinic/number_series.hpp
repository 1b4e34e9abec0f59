#pragma once
// Invoice and receipt numbers: each device keeps its own counter and prefix
// per series in one row of number_series, whose id follows from the device
// and the series, so devices working apart never hand out the same number as
// long as their prefixes differ. Numbers are taken inside the caller's write
// transaction, so a rolled-back issue or payment gives its number back.

#include <cstdint>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class Series { Invoice, Receipt };

// "invoice" or "receipt".
std::string_view series_text(Series series);

// The prefix, a hyphen and `n` padded with zeros to four digits at least.
std::string document_number(std::string_view prefix, std::int64_t n);

// The version-5 id of "series:<series>:<device id>" in the organisation's
// namespace; NotFound when the organisation id is not a UUID.
DbResult<std::string> number_series_row_id(std::string_view org_id, Series series, std::string_view device_id);

// The first of R, D, D2 ... D99 that no other device's live row of the series
// uses; invalid_prefix when all are taken.
DbResult<std::string> default_series_prefix(Connection& conn, Series series, std::string_view device_id);

// A series as the numbering screen shows it: its stored prefix and last
// issued number, or before the first number the prefix it would take and 0.
struct SeriesStatus {
  std::string prefix;
  std::int64_t last_issued = 0;
};

// This device's `series` in the organisation `org_id`, read on `conn`;
// NotFound when the organisation id is not a UUID, else database errors.
DbResult<SeriesStatus> read_series_status(Connection& conn, std::string_view org_id, Series series,
                                          std::string_view device_id);

// Takes the next number of this device's series and gives its text.
DbResult<std::string> next_series_number(WriteTx& tx, Series series);

// The typed prefix, trimmed and upper-cased, must be 1 to 4 of 0-9A-Z
// (invalid_prefix), unused by other devices in the series (prefix_in_use) and
// changed before the first number (prefix_locked).
DbResult<void> set_number_prefix(WriteTx& tx, Series series, std::string_view typed);

// The typed prefix as stored: trimmed of white space and fully upper-cased;
// invalid_prefix unless 1 to 4 of 0-9A-Z remain.
DbResult<std::string> normalize_prefix(std::string_view typed);

}  // namespace vx::db
