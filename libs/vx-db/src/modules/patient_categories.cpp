/*
 * Stores patient categories and carries them between SQLite rows, CategoryForm and JSON. JSON
 * input becomes a form through category_form_from_json; create_category and update_category
 * validate that form before category_columns turns it into column values for the write. Reading
 * goes the other way: list_patient_categories steps live rows, read_category_row builds each
 * category and patient_category_to_json renders it. A discount is one optional value in memory but
 * two columns in the table, so both directions must keep kind and value together.
 */
#include "vx/db/modules/patient_categories.hpp"

#include <nlohmann/json.hpp>

#include "vx/db/column_read.hpp"
#include "json_input.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/modules/trimmed_text.hpp"
#include "vx/db/rows.hpp"

namespace vx::db {

namespace {

// Inclusive upper bounds for a discount value; validate_category_form picks one by the discount's
// kind.
constexpr std::int64_t kMaxPercentBp = 10'000;
constexpr std::int64_t kMaxAmountPt = 10'000'000'000;

// Columns are read by position, so the indexes 0 to 6 must follow the SELECT list in
// list_patient_categories. A read error in any column fails the row.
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
  // Kind and value are only meaningful as a pair, so they are read separately and joined here; an
  // unusable pair leaves the category without a discount instead of failing the row.
  c.default_discount = category_discount(*kind, *value);
  return c;
}

// Every editable column is listed, even when the form has nothing for it. An update therefore
// replaces the whole set: a form without a discount clears both discount columns, and a blank name
// is written as an empty SqlValue.
ColumnValues category_columns(const CategoryForm& form) {
  const auto& d = form.default_discount;
  return {{"name_ar", trimmed_or_null(form.name_ar)},
          {"name_en", trimmed_or_null(form.name_en)},
          {"active", std::int64_t{form.active ? 1 : 0}},
          {"discount_kind", d ? SqlValue{std::string(vx::core::discount_kind_text(d->kind))} : SqlValue{}},
          {"discount_value", d ? SqlValue{d->value} : SqlValue{}}};
}

}  // namespace

// The reader lock is held in conn until the function returns, and st is declared after it so that
// the statement is destroyed first. Sorting uses name_ar and falls back to name_en where name_ar
// is NULL. One unreadable row fails the whole list.
DbResult<std::vector<PatientCategory>> list_patient_categories(Db& db) {
  auto conn = db.lock_reader();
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

// Returns a discount only when both parts are present, the value is positive and the kind is
// known. For example, a known kind with value 0 gives nullopt, as does an unknown kind with value
// 500.
std::optional<vx::core::Discount> category_discount(const std::optional<std::string>& kind,
                                                    std::optional<std::int64_t> value) {
  if (!kind || !value || *value <= 0) return std::nullopt;
  auto k = vx::core::discount_kind_from_text(*kind);
  if (!k) return std::nullopt;
  return vx::core::Discount{*k, *value};
}

DbResult<void> validate_category_form(const CategoryForm& form) {
  // One name is enough, but it must survive trimming: a name of spaces counts as absent.
  if (!trimmed_or_none(form.name_ar) && !trimmed_or_none(form.name_en))
    return std::unexpected(DbError::validation("name_required"));
  if (const auto& d = form.default_discount) {
    // The limit depends on the kind. A Percent value of 10,000 passes and 10,001 gives
    // invalid_discount, while the same 10,001 is accepted as an amount. Zero is refused for both;
    // no discount is expressed by an empty optional.
    const std::int64_t max = d->kind == vx::core::DiscountKind::Percent ? kMaxPercentBp : kMaxAmountPt;
    if (d->value < 1 || d->value > max) return std::unexpected(DbError::validation("invalid_discount"));
  }
  return {};
}

DbResult<std::string> create_category(WriteTx& tx, const CategoryForm& form) {
  if (auto v = validate_category_form(form); !v) return std::unexpected(v.error());
  // The id is generated only after validation and is handed back once the insert has succeeded, so
  // the caller never receives the id of a row that was not written.
  std::string id = vx::core::new_uuid7_text();
  if (auto r = insert_row(tx, "patient_categories", id, category_columns(form)); !r)
    return std::unexpected(r.error());
  return id;
}

DbResult<void> update_category(WriteTx& tx, std::string_view id, const CategoryForm& form) {
  if (auto v = validate_category_form(form); !v) return v;
  auto r = update_row(tx, "patient_categories", id, category_columns(form));
  if (!r) return std::unexpected(r.error());
  return {};
}

// No discount becomes JSON null, not an empty object, which read_discount accepts back as no
// discount.
nlohmann::ordered_json discount_to_json(const std::optional<vx::core::Discount>& discount) {
  if (!discount) return nullptr;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["kind"] = std::string(vx::core::discount_kind_text(discount->kind));
  j["value"] = discount->value;
  return j;
}

namespace {

// Describes a rejected value by type and content for the error texts below; the number 5 gives
// "number 5".
std::string found(const nlohmann::json& j) { return std::string(j.type_name()) + " " + j.dump(); }

// A non-string is reported as a wrong type, while a string that names no kind is reported as an
// unknown variant with its text.
std::expected<vx::core::DiscountKind, std::string> discount_kind_member(const nlohmann::json& j) {
  if (!j.is_string()) return std::unexpected("invalid type: " + found(j) + " at `kind`, expected `percent` or `amount`");
  auto kind = vx::core::discount_kind_from_text(j.get_ref<const std::string&>());
  if (!kind)
    return std::unexpected("unknown variant `" + j.get<std::string>() + "` at `kind`, expected `percent` or `amount`");
  return *kind;
}

std::expected<std::int64_t, std::string> discount_value_member(const nlohmann::json& j) {
  std::int64_t v = 0;
  if (json_input::read_signed_value(j, v)) return v;
  // An integer that read_signed_value refuses has the right type but an unusable value, so it gets
  // its own message; other refused input is reported as a wrong type.
  if (j.is_number_integer()) return std::unexpected("invalid value: " + j.dump() + " at `value`, expected i64");
  return std::unexpected("invalid type: " + found(j) + " at `value`, expected i64");
}

}  // namespace

// Accepts null, an object with kind and value, or a two-element array in that order. Null is a
// success holding an empty optional, which callers must tell apart from an error. Extra object
// members are ignored. Limits on the value are not checked here; for categories
// validate_category_form does that.
std::expected<std::optional<vx::core::Discount>, std::string> read_discount(const nlohmann::json& j) {
  if (j.is_null()) return std::optional<vx::core::Discount>();
  // These point into j, so both accepted shapes share the member checks below without copying.
  const nlohmann::json* kind = nullptr;
  const nlohmann::json* value = nullptr;
  if (j.is_array()) {
    if (j.size() != 2)
      return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected struct DiscountDto with 2 elements");
    kind = &j[0];
    value = &j[1];
  } else if (j.is_object()) {
    auto k = j.find("kind");
    auto v = j.find("value");
    if (k == j.end()) return std::unexpected(std::string("missing field `kind`"));
    if (v == j.end()) return std::unexpected(std::string("missing field `value`"));
    kind = &*k;
    value = &*v;
  } else {
    return std::unexpected("invalid type: " + found(j) + ", expected struct DiscountDto");
  }
  // Kind is checked before value, so when both are bad the caller sees the error about kind.
  auto k = discount_kind_member(*kind);
  if (!k) return std::unexpected(k.error());
  auto v = discount_value_member(*value);
  if (!v) return std::unexpected(v.error());
  return vx::core::Discount{*k, *v};
}

bool discount_from_json(const nlohmann::json& j, std::optional<vx::core::Discount>& out) {
  // Clearing first means a failed read leaves out empty, not holding an earlier discount. The
  // error text is dropped, leaving only true or false.
  out.reset();
  auto read = read_discount(j);
  if (!read) return false;
  out = *read;
  return true;
}

std::optional<CategoryForm> category_form_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  CategoryForm form;
  if (!json_input::read_optional_text(j, "nameAr", form.name_ar) ||
      !json_input::read_optional_text(j, "nameEn", form.name_en) || !json_input::read_bool(j, "active", form.active)) {
    return std::nullopt;
  }
  auto discount = j.find("defaultDiscount");
  // A missing defaultDiscount and an explicit null both leave the form without a discount, so
  // updating a category with such a form removes its stored one. A malformed discount rejects the
  // whole form.
  if (discount != j.end() && !discount_from_json(*discount, form.default_discount)) return std::nullopt;
  return form;
}

nlohmann::ordered_json patient_category_to_json(const PatientCategory& category) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = category.id;
  j["nameAr"] = json_input::text_or_null(category.name_ar);
  j["nameEn"] = json_input::text_or_null(category.name_en);
  j["active"] = category.active;
  j["defaultDiscount"] = discount_to_json(category.default_discount);
  j["updatedAt"] = category.updated_at;
  return j;
}

}  // namespace vx::db
