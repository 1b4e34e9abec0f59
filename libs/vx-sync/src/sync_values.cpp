/*
 * Converts sync values between database columns, memory and statement parameters, and parses
 * version vector and hlc texts. A SyncValue holds nothing, an int64, a text or a blob, in that
 * order, and the switches depend on these index numbers. It has no alternative for reals: a real
 * column is read as text and also bound as text afterwards.
 */
#include "vx/sync/sync_values.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include "vx/core/utf8.hpp"

namespace vx::sync {

std::string real_to_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation without a precision is the shortest text that reads back
  // exactly; 1e308 needs 309 digits.
  char buf[400];
  // Values close to zero are the longest: a sign, "0." and up to 324 decimals, which still fit
  // into the 400 characters.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

vx::db::DbResult<SyncValue> read_sync_value(const vx::db::Statement& st, int col) {
  using vx::db::StorageClass;
  switch (st.column_storage(col)) {
    case StorageClass::Null: return SyncValue{};
    case StorageClass::Integer: return SyncValue{st.column_int64(col)};
    case StorageClass::Real: return SyncValue{real_to_text(st.column_double(col))};
    case StorageClass::Blob: return SyncValue{st.column_blob(col)};
    case StorageClass::Text: {
      std::string text = st.column_text(col);
      // CBOR text has to be UTF-8, while SQLite stores any bytes as text, so bad text is stopped
      // at the read.
      if (!vx::core::is_valid_utf8(text))
        return std::unexpected(
            vx::db::DbError(vx::db::SqliteError{vx::db::SqliteError::Kind::ColumnType, 0, 0, "invalid UTF-8 text"}));
      return SyncValue{std::move(text)};
    }
  }
  return SyncValue{};
}

vx::db::SqlValue sync_value_to_sql(const SyncValue& value) {
  switch (value.index()) {
    case 0: return vx::db::SqlValue{};
    case 1: return vx::db::SqlValue{std::get<std::int64_t>(value)};
    case 2: return vx::db::SqlValue{std::get<std::string>(value)};
    default: return vx::db::SqlValue{std::get<std::vector<std::uint8_t>>(value)};
  }
}

vx::db::SqliteResult<void> bind_sync_value(vx::db::Statement& st, int index, const SyncValue& value) {
  switch (value.index()) {
    case 0: return st.bind_null(index);
    case 1: return st.bind_int64(index, std::get<std::int64_t>(value));
    case 2: return st.bind_text(index, std::get<std::string>(value));
    default: return st.bind_blob(index, std::get<std::vector<std::uint8_t>>(value));
  }
}

vx::db::SqliteResult<void> bind_sync_value_kept(vx::db::Statement& st, int index, const SyncValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return st.bind_text_kept(index, *text);
  return bind_sync_value(st, index, value);
}

// The kind counts as well as the content: integer 1 and text "1" differ.
bool sync_values_equal(const SyncValue& a, const SyncValue& b) { return a == b; }

std::optional<VersionVector> parse_version_vector_text(std::string_view text) {
  // The parser refuses anything after the value; only JSON's own blanks
  // (space, tab, line feed, carriage return) may surround it.
  auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  VersionVector vv;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    const nlohmann::json& v = it.value();
    // The library keeps non-negative integers as unsigned, and is_number_integer is true for them
    // too, so this test comes first. Values above the int64 maximum are refused, as the cast would
    // turn them negative. A number such as 1.0 is a float and is refused below.
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
      vv[it.key()] = static_cast<std::int64_t>(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
      vv[it.key()] = v.get<std::int64_t>();
    } else {
      return std::nullopt;
    }
  }
  return vv;
}

// Upper case is refused. With a fixed width and lower-case digits, comparing two such texts gives
// the same order as comparing their numbers.
bool is_hlc_text(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The first 12 hex digits are the milliseconds: "0000000003e8" gives 1000. They make 48 bits, so
// the result cannot overflow or be negative. Malformed text gives 0, the same as a time of zero.
std::int64_t hlc_text_wall_ms(std::string_view text) {
  if (!is_hlc_text(text)) return 0;
  std::int64_t wall = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    char c = text[i];
    wall = wall * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return wall;
}

}  // namespace vx::sync
