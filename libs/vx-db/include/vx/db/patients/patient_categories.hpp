#pragma once
// Patient categories: named groups of patients with an optional default
// discount for their invoices. The list takes the reading connection itself;
// create and update run inside the caller's write transaction.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/billing.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct PatientCategory {
  std::string id;
  std::optional<std::string> name_ar;  // NULL and the empty text both absent
  std::optional<std::string> name_en;
  bool active = true;
  std::int64_t updated_at = 0;
  std::optional<vx::core::Discount> default_discount;
};

// The form that create and update take.
struct CategoryForm {
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<vx::core::Discount> default_discount;
  bool active = true;
};

// The live categories, inactive ones too, by coalesce(name_ar, name_en) in
// byte order; locks the reading connection for the query.
DbResult<std::vector<PatientCategory>> list_patient_categories(Db& db);

// A stored kind and value as a discount: "percent" or "amount" exactly with a
// value above 0; none otherwise.
std::optional<vx::core::Discount> category_discount(const std::optional<std::string>& kind,
                                                    std::optional<std::int64_t> value);

// name_required, then invalid_discount (percent 1..10,000 basis points,
// amount 1..10,000,000,000 piastres), before anything is written.
DbResult<void> validate_category_form(const CategoryForm& form);

// A new category with a version-7 id; its id.
DbResult<std::string> create_category(WriteTx& tx, const CategoryForm& form);

// Rewrites the five columns of a live category; NotFound for no live row.
DbResult<void> update_category(WriteTx& tx, std::string_view id, const CategoryForm& form);

}  // namespace vx::db
