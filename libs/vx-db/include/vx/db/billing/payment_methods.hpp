#pragma once
// Payment methods: the labels a payment carries (cash, card, a transfer
// service ...), in Arabic and English, ordered and switched on or off. The
// five built-in methods are seeded once into a table that never held a row,
// under ids every device of the clinic computes alike. Saving and seeding run
// inside the caller's write transaction; the list locks the reading connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct PaymentMethodInput {
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  bool active = true;
};

// One method as listed; NULL and empty texts are absent.
struct PaymentMethod {
  std::string id;
  std::optional<std::string> code;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::int64_t sort = 0;
  bool active = true;
};

// Creates a method (no id: a new id, sorted after every method that ever
// existed) or rewrites the names and switch of one; name_required when both
// names are blank, NotFound for no live method of that id.
DbResult<std::string> save_payment_method(WriteTx& tx, const std::optional<std::string>& id,
                                          const PaymentMethodInput& input);

// The live methods (only active ones unless `include_inactive`), by sort, then
// Arabic name (English where none); holds the reading connection meanwhile.
DbResult<std::vector<PaymentMethod>> list_payment_methods(Db& db, bool include_inactive);

// Inserts the built-in methods when the table holds no row at all, deleted
// ones included; NotFound when the organisation id is not a UUID.
DbResult<void> seed_payment_methods(WriteTx& tx);

// The id of a built-in method: version 5 of "pm:<code>" in the organisation's
// namespace; NotFound when the organisation id is not a UUID.
DbResult<std::string> payment_method_row_id(std::string_view org_id, std::string_view code);

}  // namespace vx::db
