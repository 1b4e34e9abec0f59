#pragma once
// The account statement as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/billing/account_statement.hpp"

namespace vx::app {

// The statement with its keys in their fixed order, absent texts as null.
nlohmann::ordered_json statement_to_json(const vx::db::AccountStatement& statement);

}  // namespace vx::app
