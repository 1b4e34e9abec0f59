/*
 * Gives out running invoice and receipt numbers such as R-0007, counted separately for each series
 * and device. The counter and prefix live in a number_series row whose id is derived from
 * organization, series and device, so a device finds its own row without a search.
 * next_series_number raises the counter, or creates the row with a free default prefix on first
 * use. set_number_prefix can choose another prefix only until the first number is issued, and
 * read_series_status reports the current state without writing.
 */
#include "vx/db/clinic/number_series.hpp"

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// The next code point of UTF-8 `text` at `i`, advancing `i`; none for a
// malformed sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& i) {
  // The caller must pass i below text.size(). On failure i is left where it was, because it only
  // moves after the whole sequence has been read.
  const auto b0 = static_cast<unsigned char>(text[i]);
  // The top bits of the lead byte give the length; a stray continuation byte matches none of the
  // patterns and gives 0. For example, bytes C3 9F give length 2, then (0x03 << 6) | 0x1F = 0xDF,
  // the sharp s.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > text.size()) return std::nullopt;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((b >> 6) != 0x2) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  return cp;
}

// The full upper-case mapping of one code point, where it is plain ASCII; the
// characters outside ASCII listed here are the only ones whose upper case is
// made of ASCII letters (the sharp s, dotless i, long s and the Latin
// ligatures). Every other character upper-cases to something outside 0-9A-Z.
std::optional<std::string_view> ascii_upper(char32_t cp, char& one) {
  // The returned view points into the caller's `one`, which must outlive it. Digits, spaces and
  // punctuation pass unchanged here; normalize_prefix sorts them out afterwards.
  if (cp < 0x80) {
    one = static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp);
    return std::string_view(&one, 1);
  }
  switch (cp) {
    case 0x00DF: return "SS";
    case 0x0131: return "I";
    case 0x017F: return "S";
    case 0xFB00: return "FF";
    case 0xFB01: return "FI";
    case 0xFB02: return "FL";
    case 0xFB03: return "FFI";
    case 0xFB04: return "FFL";
    case 0xFB05: return "ST";
    case 0xFB06: return "ST";
    default: return std::nullopt;
  }
}

// An empty optional means there is no live row, which set_number_prefix must tell apart from a row
// whose counter is 0: the first calls for an insert, the second for an update.
DbResult<std::optional<std::int64_t>> own_last_issued(Connection& conn, std::string_view row_id) {
  auto st = conn.cached("SELECT last_issued FROM number_series WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, row_id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::int64_t>{};
  auto v = required_int(*st, 0);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::int64_t>{*v};
}

}  // namespace

// These words are stored in rows and are also part of the name hashed into row ids, so changing
// one would cut devices off from their existing counters.
std::string_view series_text(Series series) { return series == Series::Invoice ? "invoice" : "receipt"; }

std::string document_number(std::string_view prefix, std::int64_t n) {
  char digits[32];
  // Four digits is a minimum width, not a limit: 7 becomes 0007 and 12345 stays 12345. The buffer
  // holds any 64-bit value with its sign.
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(n));
  std::string out(prefix);
  out += '-';
  out += digits;
  return out;
}

// The hashed name looks like "series:invoice:" followed by the device id, with the organization id
// as namespace. The same inputs give the same id each time. An org_id that does not parse as a
// UUID is reported as not found.
DbResult<std::string> number_series_row_id(std::string_view org_id, Series series, std::string_view device_id) {
  auto ns = vx::core::parse_uuid(org_id);
  if (!ns) return std::unexpected(DbError::not_found());
  std::string name = "series:";
  name += series_text(series);
  name += ':';
  name += device_id;
  return vx::core::uuid_to_text(vx::core::uuid_v5(*ns, name));
}

// Collects the prefixes other devices hold in this series, leaving out this device's own row, and
// picks the first free one in the order R, D, D2 to D99. With R, D and D2 taken the result is D3.
// The other series is not looked at, so one prefix may serve both invoices and receipts. Nothing
// is reserved until a row is written.
DbResult<std::string> default_series_prefix(Connection& conn, Series series, std::string_view device_id) {
  auto st = conn.cached("SELECT prefix FROM number_series WHERE series = ?1 AND device_id <> ?2 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, series_text(series)));
  VX_DB_TRY(st->bind_text(2, device_id));
  std::set<std::string> taken;
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    if (!st->column_is_null(0)) taken.insert(st->column_text(0));
  }
  if (!taken.contains("R")) return std::string("R");
  if (!taken.contains("D")) return std::string("D");
  for (int n = 2; n <= 99; ++n) {
    std::string candidate = "D" + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
  return std::unexpected(DbError::validation("invalid_prefix"));
}

DbResult<std::string> next_series_number(WriteTx& tx, Series series) {
  auto id = number_series_row_id(tx.org_id, series, tx.device_id);
  if (!id) return std::unexpected(id.error());
  auto st = tx.conn.cached("SELECT prefix, last_issued FROM number_series WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, *id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (*row) {
    auto prefix = optional_text(*st, 0);
    if (!prefix) return std::unexpected(prefix.error());
    auto last = required_int(*st, 1);
    if (!last) return std::unexpected(last.error());
    std::int64_t n = 0;
    // Checked before the write, so a counter at its maximum gives an error and stays unchanged.
    if (__builtin_add_overflow(*last, 1, &n)) return std::unexpected(DbError::validation("amount_too_large"));
    const std::string text = prefix->value_or("");
    // Ends the read on this cached statement before the same table is written. Prefix and counter
    // must have been copied out by now, since the row cannot be read after the reset.
    st->reset();
    if (auto r = update_row(tx, "number_series", *id, {{"last_issued", n}}); !r) return std::unexpected(r.error());
    return document_number(text, n);
  }
  st->reset();
  auto prefix = default_series_prefix(tx.conn, series, tx.device_id);
  if (!prefix) return std::unexpected(prefix.error());
  // The row starts at 1 rather than 0 because this call already uses up number 1, returned below
  // as, say, R-0001.
  if (auto r = insert_row(tx, "number_series", *id,
                          {{"series", std::string(series_text(series))},
                           {"device_id", tx.device_id},
                           {"prefix", *prefix},
                           {"last_issued", std::int64_t{1}}});
      !r)
    return std::unexpected(r.error());
  return document_number(*prefix, 1);
}

// Yields one to four characters from 0-9 and A-Z, or invalid_prefix. For example, " a1 " becomes
// "A1" and a lone sharp s becomes "SS".
DbResult<std::string> normalize_prefix(std::string_view typed) {
  const std::string_view trimmed = trim_white_space(typed);
  std::string out;
  for (std::size_t i = 0; i < trimmed.size();) {
    auto cp = next_code_point(trimmed, i);
    if (!cp) return std::unexpected(DbError::validation("invalid_prefix"));
    char one = 0;
    auto upper = ascii_upper(*cp, one);
    if (!upper) return std::unexpected(DbError::validation("invalid_prefix"));
    out += *upper;
    // The length is measured after upper-casing, which can lengthen the text: two sharp s give
    // four letters and fit, a third makes six and fails.
    if (out.size() > 4) return std::unexpected(DbError::validation("invalid_prefix"));
  }
  if (out.empty()) return std::unexpected(DbError::validation("invalid_prefix"));
  // Catches the ASCII characters ascii_upper let through, such as the hyphen in "A-1" or a space
  // inside the text.
  for (char c : out)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return std::unexpected(DbError::validation("invalid_prefix"));
  return out;
}

// Refuses a prefix another device holds in this series, so that two devices cannot print the same
// document number. The caller's own row is left out of that count.
DbResult<void> set_number_prefix(WriteTx& tx, Series series, std::string_view typed) {
  auto prefix = normalize_prefix(typed);
  if (!prefix) return std::unexpected(prefix.error());
  {
    auto st = tx.conn.cached(
        "SELECT count(*) FROM number_series WHERE series = ?1 AND prefix = ?2 AND device_id <> ?3 AND deleted_at IS "
        "NULL");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, series_text(series)));
    VX_DB_TRY(st->bind_text(2, *prefix));
    VX_DB_TRY(st->bind_text(3, tx.device_id));
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    auto used = *row ? required_int(*st, 0) : DbResult<std::int64_t>{0};
    if (!used) return std::unexpected(used.error());
    if (*used > 0) return std::unexpected(DbError::validation("prefix_in_use"));
  }
  auto id = number_series_row_id(tx.org_id, series, tx.device_id);
  if (!id) return std::unexpected(id.error());
  auto last = own_last_issued(tx.conn, *id);
  if (!last) return std::unexpected(last.error());
  if (*last) {
    // Once a number has gone out the prefix is fixed, and even setting the same one again is
    // refused.
    if (**last > 0) return std::unexpected(DbError::validation("prefix_locked"));
    if (auto r = update_row(tx, "number_series", *id, {{"prefix", *prefix}}); !r) return std::unexpected(r.error());
    return {};
  }
  // A counter of 0 means nothing has been issued yet, so the prefix can still be changed. The next
  // next_series_number call finds this row and raises it to 1.
  return insert_row(tx, "number_series", *id,
                    {{"series", std::string(series_text(series))},
                     {"device_id", tx.device_id},
                     {"prefix", *prefix},
                     {"last_issued", std::int64_t{0}}});
}

DbResult<SeriesStatus> read_series_status(Connection& conn, std::string_view org_id, Series series,
                                          std::string_view device_id) {
  auto id = number_series_row_id(org_id, series, device_id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto st = conn.prepare("SELECT prefix, last_issued FROM number_series WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, *id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (*row) return SeriesStatus{st->column_text(0), st->column_int64(1)};
  // Without a row, this shows the prefix that would be picked now, with counter 0. It is only a
  // preview: if another device's row takes that prefix before the first number is issued, a
  // different one will be chosen.
  auto chosen = default_series_prefix(conn, series, device_id);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  return SeriesStatus{std::move(*chosen), 0};
}

}  // namespace vx::db
