/*
 * Saves and lists doctors and finds the doctor linked to a user account. A save checks names,
 * specialty, colour and user link in that order before it writes, so the first failing check
 * decides the error. It then updates the given row or inserts one at the end of the sort order. A
 * user may be linked to at most one doctor who is not deleted, which the save checks by query.
 */
#include "vx/db/scheduling/doctors.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/db/scheduling/resource_sort.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "#" and six hexadecimal digits, taken exactly as received (not trimmed).
std::optional<std::string> checked_color(const std::string& color) {
  // The length is tested first, so an empty string never reaches color[0] and the loop can read
  // indexes 1 to 6.
  if (color.size() != 7 || color[0] != '#') return std::nullopt;
  std::string out = "#";
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = color[i];
    if (!hex_digit(c)) return std::nullopt;
    // Letters are stored in lower case: "#A1B2C3" becomes "#a1b2c3". Digits and lower-case letters
    // pass unchanged.
    out += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

DbResult<bool> user_linked_elsewhere(Connection& conn, const std::string& user_id,
                                     const std::optional<std::string>& doctor_id) {
  // Leaves out the doctor being saved, so keeping one's own link is no clash. For a new doctor ?2
  // is NULL, and IS NOT then excludes no row that has an id. Deleted doctors do not hold on to
  // their user.
  auto st = conn.cached("SELECT id FROM doctors WHERE user_id = ?1 AND deleted_at IS NULL AND id IS NOT ?2");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, user_id);
  // The second bind runs only if the first succeeded, so the check below reports whichever failed.
  if (b) b = doctor_id ? st->bind_text(2, *doctor_id) : st->bind_null(2);
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  // Whether a row came back is the whole answer; the id itself is not read.
  return *row;
}

}  // namespace

DbResult<std::string> save_doctor(WriteTx& tx, const std::optional<std::string>& doctor_id, const DoctorInput& input) {
  auto names = required_names(input.name_ar, input.name_en);
  if (!names) return std::unexpected(std::move(names.error()));
  auto specialty = one_line_or_null(input.specialty, {"specialty"});
  if (!specialty) return std::unexpected(std::move(specialty.error()));
  auto color = checked_color(input.color);
  if (!color) return std::unexpected(DbError::validation("invalid_color"));
  // A blank user id counts as none, which skips the link check and stores NULL, so saving it
  // removes an existing link.
  std::optional<std::string> user_id = trimmed_or_none(input.user_id);
  if (user_id) {
    auto linked = user_linked_elsewhere(tx.conn, *user_id, doctor_id);
    if (!linked) return std::unexpected(linked.error());
    if (*linked) return std::unexpected(DbError::validation("user_already_linked"));
  }
  // These columns are written on update as well, so a field left blank in the input overwrites the
  // stored value. Only sort is kept out, which preserves the doctor's place on update.
  ColumnValues columns = {
      {"name_ar", trimmed_or_null(names->ar)},
      {"name_en", trimmed_or_null(names->en)},
      {"user_id", user_id ? SqlValue{*user_id} : SqlValue{}},
      {"color", std::move(*color)},
      {"specialty", std::move(*specialty)},
      {"phone", trimmed_or_null(input.phone)},
      {"active", std::int64_t{input.active ? 1 : 0}},
  };
  if (doctor_id) {
    auto r = update_row(tx, "doctors", *doctor_id, columns);
    if (!r) return std::unexpected(r.error());
    return *doctor_id;
  }
  std::string id = vx::core::new_uuid7_text();
  auto sort = next_sort(tx.conn, "doctors");
  if (!sort) return std::unexpected(sort.error());
  // Only a new doctor gets a sort number, one above the current highest.
  columns.emplace_back("sort", *sort);
  if (auto r = insert_row(tx, "doctors", id, columns); !r) return std::unexpected(r.error());
  return id;
}

DbResult<std::vector<Doctor>> list_doctors(Db& db, bool include_inactive) {
  using namespace column_read;
  const char* sql = include_inactive
                        ? "SELECT id, name_ar, name_en, user_id, color, specialty, phone, active FROM doctors "
                          "WHERE deleted_at IS NULL ORDER BY sort, created_at"
                        : "SELECT id, name_ar, name_en, user_id, color, specialty, phone, active FROM doctors "
                          "WHERE deleted_at IS NULL AND active = 1 ORDER BY sort, created_at";
  auto conn = db.lock_reader();
  auto st = (*conn).cached(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<Doctor> out;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    Doctor d;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    d.id = std::move(*id);
    // Column 4, the colour, is skipped because it has its own fallback below. The indexes must
    // match the column order of both SELECT texts.
    for (auto [col, field] : {std::pair{1, &d.name_ar}, {2, &d.name_en}, {3, &d.user_id}, {5, &d.specialty}, {6, &d.phone}}) {
      auto v = nonempty_text(*st, col);
      if (!v) return std::unexpected(v.error());
      *field = std::move(*v);
    }
    auto color = optional_text(*st, 4);
    if (!color) return std::unexpected(color.error());
    // The default applies only when the column gives no text.
    d.color = color->value_or(std::string(kDefaultDoctorColor));
    auto active = required_int(*st, 7);
    if (!active) return std::unexpected(active.error());
    d.active = *active != 0;
    out.push_back(std::move(d));
  }
  return out;
}

DbResult<std::optional<std::string>> doctor_for_user(Db& db, std::string_view user_id) {
  auto conn = db.lock_reader();
  // The active flag is not tested, so an inactive doctor is still found for the user.
  auto st = (*conn).cached("SELECT id FROM doctors WHERE user_id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, user_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = column_read::step(*st);
  if (!row) return std::unexpected(row.error());
  // A user without a doctor is a normal result, returned as an empty optional and not as an error.
  if (!*row) return std::optional<std::string>{};
  auto id = column_read::required_text(*st, 0);
  if (!id) return std::unexpected(id.error());
  return std::optional<std::string>{std::move(*id)};
}

}  // namespace vx::db
