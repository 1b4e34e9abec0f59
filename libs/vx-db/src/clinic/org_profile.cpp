/*
 * Converts a clinic's profile between the OrgProfile struct and its org_profile row, whose id is
 * the organisation id. Saving goes through org_profile_columns, which trims and checks the fields
 * and builds the column list; a profile with neither name is then refused before the row is
 * updated. Loading reads the row by column position and turns NULL or empty text back into absent
 * fields. A damaged count is returned as an error, while phone text that does not parse reads as
 * an empty list.
 */
#include "vx/db/clinic/org_profile.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "vx/db/store/column_read.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// Widening to 64 bits keeps the full unsigned range: 4294967295 is stored as that number and not
// as a negative one.
SqlValue count_value(const std::optional<std::uint32_t>& count) {
  if (!count) return SqlValue{};
  return SqlValue{static_cast<std::int64_t>(*count)};
}

std::optional<std::string> read_text(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::nullopt;
  std::string text = st.column_text(col);
  if (text.empty()) return std::nullopt;
  return text;
}

// NULL is absent; anything but an unsigned 32-bit integer fails the read, so
// a damaged count is never shown or saved back as "not entered".
DbResult<std::optional<std::uint32_t>> read_count(const Statement& st, int col) {
  if (st.column_is_null(col)) return std::optional<std::uint32_t>{};
  // The limit passed here is what makes the narrowing cast below lossless: 4294967295 is accepted,
  // 4294967296 is an error.
  auto v = column_read::required_unsigned(st, col, std::numeric_limits<std::uint32_t>::max());
  if (!v) return std::unexpected(v.error());
  return std::optional<std::uint32_t>{static_cast<std::uint32_t>(*v)};
}

// One element that is not a string empties the whole list, so the caller gets either all stored
// numbers or none.
std::vector<std::string> read_phones(const Statement& st, int col) {
  if (st.column_is_null(col)) return {};
  std::string text = st.column_text(col);
  // The false argument turns exceptions off: malformed text yields a discarded value, which the
  // next line tests for.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_array()) return {};
  std::vector<std::string> phones;
  for (const auto& e : j) {
    if (!e.is_string()) return {};
    phones.push_back(e.get<std::string>());
  }
  return phones;
}

}  // namespace

DbResult<ColumnValues> org_profile_columns(const OrgProfile& p) {
  auto name_ar = one_line_or_null(p.name_ar, {"nameAr"});
  if (!name_ar) return std::unexpected(std::move(name_ar.error()));
  auto name_en = one_line_or_null(p.name_en, {"nameEn"});
  if (!name_en) return std::unexpected(std::move(name_en.error()));
  nlohmann::json phones = nlohmann::json::array();
  for (const std::string& phone : p.phones) {
    std::string_view t = trim_white_space(phone);
    if (!t.empty()) phones.push_back(std::string(t));
  }
  // Stays NULL when no number survives trimming: " 555 " next to a blank entry stores ["555"], a
  // blank entry alone stores NULL.
  SqlValue phones_value;
  // Texts that are not valid UTF-8 are replaced rather than refused: the
  // column must hold valid JSON.
  if (!phones.empty()) phones_value = phones.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The names must keep the first two places, because save_org_profile finds them by position.
  return ColumnValues{
      {"name_ar", std::move(*name_ar)},
      {"name_en", std::move(*name_en)},
      {"address_ar", trimmed_or_null(p.address_ar)},
      {"address_en", trimmed_or_null(p.address_en)},
      {"phones", std::move(phones_value)},
      {"email", trimmed_or_null(p.email)},
      {"tax_registration_no", trimmed_or_null(p.tax_registration_no)},
      {"commercial_reg_no", trimmed_or_null(p.commercial_reg_no)},
      {"doctors_count", count_value(p.doctors_count)},
      {"chairs_count", count_value(p.chairs_count)},
      {"branches_count", count_value(p.branches_count)},
  };
}

DbResult<void> save_org_profile(WriteTx& tx, const OrgProfile& profile) {
  auto columns = org_profile_columns(profile);
  if (!columns) return std::unexpected(std::move(columns.error()));
  // The two names lead the columns, NULL when blank.
  const auto blank = [](const SqlValue& v) { return std::holds_alternative<std::monostate>(v); };
  if (blank((*columns)[0].second) && blank((*columns)[1].second))
    return std::unexpected(DbError::validation("org_name_required"));
  auto r = update_row(tx, "org_profile", tx.org_id, *columns);
  if (!r) return std::unexpected(r.error());
  return {};
}

DbResult<OrgProfile> load_org_profile(Db& db) {
  std::optional<std::string> org_id = db_org_id(db);
  if (!org_id) return std::unexpected(DbError::not_found());
  auto conn = db.lock_reader();
  // The order of this list fixes the column numbers read below; a column added in the middle
  // shifts those after it.
  auto st = conn->prepare(
      "SELECT name_ar, name_en, address_ar, address_en, phones, email, tax_registration_no, commercial_reg_no, "
      "doctors_count, chairs_count, branches_count FROM org_profile WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, *org_id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::unexpected(DbError::not_found());
  OrgProfile p;
  p.name_ar = read_text(*st, 0);
  p.name_en = read_text(*st, 1);
  p.address_ar = read_text(*st, 2);
  p.address_en = read_text(*st, 3);
  p.phones = read_phones(*st, 4);
  p.email = read_text(*st, 5);
  p.tax_registration_no = read_text(*st, 6);
  p.commercial_reg_no = read_text(*st, 7);
  // A count that cannot be read fails the whole load, so no partly filled profile is returned.
  for (auto [col, field] : {std::pair{8, &p.doctors_count}, std::pair{9, &p.chairs_count},
                             std::pair{10, &p.branches_count}}) {
    auto count = read_count(*st, col);
    if (!count) return std::unexpected(count.error());
    *field = *count;
  }
  return p;
}

}  // namespace vx::db
