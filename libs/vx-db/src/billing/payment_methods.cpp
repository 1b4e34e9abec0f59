/*
 * Saves, lists and seeds the rows of payment_methods. Saving and seeding run inside the caller's
 * WriteTx and hand their columns to insert_row or update_row, while the listing locks a reader of
 * its own. A method added by hand gets a fresh id and the next free sort place; a seeded one gets
 * an id computed from the organisation id and its code, and its place in kBuiltIn as sort.
 */
#include "vx/db/billing/payment_methods.hpp"

#include <array>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

struct BuiltIn {
  std::string_view code;
  std::string_view name_ar;
  std::string_view name_en;
};

// The order here becomes the sort order of a newly seeded table, and the code goes into the row
// id, so changing a code also changes the id that its row would be seeded under.
constexpr std::array<BuiltIn, 5> kBuiltIn = {{
    {"cash", "نقدًا", "Cash"},
    {"card", "بطاقة", "Card"},
    {"cheque", "شيك", "Cheque"},
    {"instapay", "إنستاباي", "InstaPay"},
    {"vodafone_cash", "فودافون كاش", "Vodafone Cash"},
}};

DbResult<std::int64_t> single_int(Connection& conn, std::string_view sql) {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::int64_t{0};
  return required_int(*st, 0);
}

}  // namespace

// The id is a version 5 UUID with the organisation id as namespace and "pm:" plus the code as
// name. The same two inputs therefore give the same id on every computer, with no lookup. An
// organisation id that does not parse gives not_found.
DbResult<std::string> payment_method_row_id(std::string_view org_id, std::string_view code) {
  auto ns = vx::core::parse_uuid(org_id);
  if (!ns) return std::unexpected(DbError::not_found());
  return vx::core::uuid_to_text(vx::core::uuid_v5(*ns, "pm:" + std::string(code)));
}

DbResult<std::string> save_payment_method(WriteTx& tx, const std::optional<std::string>& id,
                                          const PaymentMethodInput& input) {
  auto names = required_names(input.name_ar, input.name_en);
  if (!names) return std::unexpected(std::move(names.error()));
  // Neither code nor sort is among these columns: an update leaves both as they are, and a method
  // added here is inserted without a code.
  ColumnValues cols = {{"name_ar", text_or_null(names->ar)},
                       {"name_en", text_or_null(names->en)},
                       {"active", std::int64_t{input.active ? 1 : 0}}};
  if (id) {
    if (auto r = update_row(tx, "payment_methods", *id, cols); !r) return std::unexpected(r.error());
    return *id;
  }
  std::string new_id = vx::core::new_uuid7_text();
  // Every row counts, deleted ones too: a new method goes after all that ever existed.
  auto sort = single_int(tx.conn, "SELECT coalesce(max(sort), -1) + 1 FROM payment_methods");
  if (!sort) return std::unexpected(sort.error());
  // With stored places 0 to 4 the new one is 5. In an empty table max is NULL, coalesce makes it
  // -1, and the first place is 0.
  cols.emplace_back("sort", *sort);
  if (auto r = insert_row(tx, "payment_methods", new_id, cols); !r) return std::unexpected(r.error());
  return new_id;
}

DbResult<std::vector<PaymentMethod>> list_payment_methods(Db& db, bool include_inactive) {
  auto conn = db.lock_reader();
  const std::string_view sql =
      include_inactive
          ? "SELECT id, code, name_ar, name_en, sort, active FROM payment_methods WHERE deleted_at IS NULL "
            "ORDER BY sort, coalesce(name_ar, name_en)"
          : "SELECT id, code, name_ar, name_en, sort, active FROM payment_methods WHERE deleted_at IS NULL "
            "AND active = 1 ORDER BY sort, coalesce(name_ar, name_en)";
  auto st = conn->cached(sql);
  VX_DB_CHECK(st);
  std::vector<PaymentMethod> out;
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    PaymentMethod m;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    m.id = std::move(*id);
    // Each pair carries a pointer into m, so the assignment below fills m although the pair itself
    // is a copy.
    for (auto [col, field] : {std::pair{1, &m.code}, std::pair{2, &m.name_ar}, std::pair{3, &m.name_en}}) {
      auto t = nonempty_text(*st, col);
      if (!t) return std::unexpected(t.error());
      *field = std::move(*t);
    }
    auto sort = required_int(*st, 4);
    if (!sort) return std::unexpected(sort.error());
    m.sort = *sort;
    auto active = required_int(*st, 5);
    if (!active) return std::unexpected(active.error());
    m.active = *active != 0;
    out.push_back(std::move(m));
  }
  return out;
}

DbResult<void> seed_payment_methods(WriteTx& tx) {
  auto count = single_int(tx.conn, "SELECT count(*) FROM payment_methods");
  if (!count) return std::unexpected(count.error());
  // Deleted rows are counted too, so methods that were seeded and later deleted do not come back.
  if (*count > 0) return {};
  if (!vx::core::parse_uuid(tx.org_id)) return std::unexpected(DbError::not_found());
  for (std::size_t i = 0; i < kBuiltIn.size(); ++i) {
    const BuiltIn& m = kBuiltIn[i];
    auto id = payment_method_row_id(tx.org_id, m.code);
    if (!id) return std::unexpected(id.error());
    if (auto r = insert_row(tx, "payment_methods", *id,
                            {{"code", std::string(m.code)},
                             {"name_ar", std::string(m.name_ar)},
                             {"name_en", std::string(m.name_en)},
                             {"sort", static_cast<std::int64_t>(i)},
                             {"active", std::int64_t{1}}});
        !r)
      return r;
  }
  return {};
}

}  // namespace vx::db
