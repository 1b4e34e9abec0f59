#pragma once
// Stored values as a batch carries them, and the small text forms the sync
// engine shares: a REAL's plain decimal text, the version vector text stored
// in sync_tx and sync_peers, and the wall time of a clock text. Pure
// functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

// The shortest plain decimal text that reads back as `value`: never an
// exponent, no decimal point for a whole number, "-0" for negative zero,
// "inf", "-inf" and "NaN" for the special values.
std::string real_to_text(double value);

// Column `col` of the current row: a REAL as its decimal text, text that is
// not UTF-8 a database error.
vx::db::DbResult<SyncValue> read_sync_value(const vx::db::Statement& st, int col);

// The SQL value of the same kind (never a floating-point one).
vx::db::SqlValue sync_value_to_sql(const SyncValue& value);

// Binds `value` at 1-based `index`.
vx::db::SqliteResult<void> bind_sync_value(vx::db::Statement& st, int index, const SyncValue& value);
// The same without copying a text: `value` must stay as it is until the
// statement is reset (the apply's rows outlive the statements that write them).
vx::db::SqliteResult<void> bind_sync_value_kept(vx::db::Statement& st, int index, const SyncValue& value);

// Same kind and same number or bytes; a Text never equals a Blob.
bool sync_values_equal(const SyncValue& a, const SyncValue& b);

// A version vector text: one JSON object of signed 64-bit integers, blanks
// around it allowed, a key given twice keeping its last value; none for any
// other text.
std::optional<VersionVector> parse_version_vector_text(std::string_view text);

// Whether `text` is 32 lower-case hexadecimal digits.
bool is_hlc_text(std::string_view text);

// The wall milliseconds of a clock text (its first 12 digits); 0 for a text
// that is not 32 lower-case hexadecimal digits.
std::int64_t hlc_text_wall_ms(std::string_view text);

// Clock texts in clock order: bytes first, then the shorter text first.
inline bool hlc_text_greater(std::string_view a, std::string_view b) { return a > b; }

}  // namespace vx::sync
