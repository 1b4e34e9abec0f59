/*
 * Lists, checks and stores patient categories, each with an Arabic and an English name and an
 * optional default discount. Creating and updating share one path: the form is validated, turned
 * into column values and written in the caller's transaction. Reading goes the other way and
 * rebuilds the discount from its two columns.
 */
#include "vx/db/patients/patient_categories.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

constexpr std::int64_t kMaxPercentBp = 10'000;
constexpr std::int64_t kMaxAmountPt = 10'000'000'000;

// Columns are read by position, so the numbers here must follow the select list in
// list_patient_categories. The first column that fails to read ends the row with its error, and
// the list with it.
DbResult<PatientCategory> read_category_row(const Statement& st) {
  using namespace column_read;
  PatientCategory c;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  c.id = std::move(*id);
  auto ar = nonempty_text(st, 1);
  if (!ar) return std::unexpected(ar.error());
  c.name_ar = std::move(*ar);
  auto en = nonempty_text(st, 2);
  if (!en) return std::unexpected(en.error());
  c.name_en = std::move(*en);
  auto active = required_int(st, 3);
  if (!active) return std::unexpected(active.error());
  c.active = *active != 0;
  auto updated = required_int(st, 4);
  if (!updated) return std::unexpected(updated.error());
  c.updated_at = *updated;
  auto kind = optional_text(st, 5);
  if (!kind) return std::unexpected(kind.error());
  auto value = optional_int(st, 6);
  if (!value) return std::unexpected(value.error());
  c.default_discount = category_discount(*kind, *value);
  return c;
}

// The two discount columns are written together, both set or both NULL, so saving a form without a
// discount clears an earlier one.
DbResult<ColumnValues> category_columns(const CategoryForm& form) {
  const auto& d = form.default_discount;
  // The names are brought to one line again here, because validation returns only its verdict and
  // not the cleaned text.
  auto names = one_line_pair(form.name_ar, form.name_en);
  if (!names) return std::unexpected(std::move(names.error()));
  return ColumnValues{{"name_ar", trimmed_or_null(names->ar)},
                      {"name_en", trimmed_or_null(names->en)},
                      {"active", std::int64_t{form.active ? 1 : 0}},
                      {"discount_kind", d ? SqlValue{std::string(vx::core::discount_kind_text(d->kind))} : SqlValue{}},
                      {"discount_value", d ? SqlValue{d->value} : SqlValue{}}};
}

}  // namespace

DbResult<std::vector<PatientCategory>> list_patient_categories(Db& db) {
  auto conn = db.lock_reader();
  // Sorts by the Arabic name and uses the English one only where the Arabic is NULL.
  auto st = conn->prepare(
      "SELECT id, name_ar, name_en, active, updated_at, discount_kind, discount_value FROM patient_categories\n"
      "             WHERE deleted_at IS NULL ORDER BY coalesce(name_ar, name_en)");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<PatientCategory> out;
  for (;;) {
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto c = read_category_row(*st);
    if (!c) return std::unexpected(c.error());
    out.push_back(std::move(*c));
  }
}

// A missing half, an unknown kind or a value of zero or less means no discount rather than an
// error, so such a row still loads. The upper limits of the form check are not applied here.
std::optional<vx::core::Discount> category_discount(const std::optional<std::string>& kind,
                                                    std::optional<std::int64_t> value) {
  if (!kind || !value || *value <= 0) return std::nullopt;
  auto k = vx::core::discount_kind_from_text(*kind);
  if (!k) return std::nullopt;
  return vx::core::Discount{*k, *value};
}

DbResult<void> validate_category_form(const CategoryForm& form) {
  auto names = one_line_pair(form.name_ar, form.name_en);
  if (!names) return std::unexpected(std::move(names.error()));
  if (names->blank()) return std::unexpected(DbError::validation("name_required"));
  if (const auto& d = form.default_discount) {
    // The limit depends on the kind and is inclusive: for Percent, 1 and 10,000 pass while 0 and
    // 10,001 fail.
    const std::int64_t max = d->kind == vx::core::DiscountKind::Percent ? kMaxPercentBp : kMaxAmountPt;
    if (d->value < 1 || d->value > max) return std::unexpected(DbError::validation("invalid_discount"));
  }
  return {};
}

// All checks come before the insert, so a rejected form leaves no row behind.
DbResult<std::string> create_category(WriteTx& tx, const CategoryForm& form) {
  if (auto v = validate_category_form(form); !v) return std::unexpected(v.error());
  auto columns = category_columns(form);
  if (!columns) return std::unexpected(std::move(columns.error()));
  std::string id = vx::core::new_uuid7_text();
  if (auto r = insert_row(tx, "patient_categories", id, *columns); !r) return std::unexpected(r.error());
  return id;
}

// Replaces every form column at once, so the form must hold the full state of the category.
DbResult<void> update_category(WriteTx& tx, std::string_view id, const CategoryForm& form) {
  if (auto v = validate_category_form(form); !v) return v;
  auto columns = category_columns(form);
  if (!columns) return std::unexpected(std::move(columns.error()));
  auto r = update_row(tx, "patient_categories", id, *columns);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
