#pragma once
// The audit log's filter as `audit_list` receives it under `filter`, and its decoding.
// Pure functions; safe from any thread.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/db/store/audit_query.hpp"

namespace vx::app {

// The filter of an object (tbl, rowId, userId, before, beforeId, limit; other
// keys ignored) or of an array of exactly the first five values in the order
// tbl, rowId, userId, before, limit. Null and a missing key add no condition.
// The error is why the value does not decode.
std::expected<vx::db::AuditFilter, std::string> audit_filter_from_json(const nlohmann::json& j);

}  // namespace vx::app
