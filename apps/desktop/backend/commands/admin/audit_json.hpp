#pragma once
// An audit log entry as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/store/audit_query.hpp"

namespace vx::app {

// {id, at, userId, username, deviceId, deviceName, tbl, rowId, op, field,
// oldValue, newValue, source, labels, settingKey}, absent values as null;
// labels maps each row id the values name to that row's label, settingKey is
// the key of the settings row an entry is about.
nlohmann::ordered_json audit_entry_to_json(const vx::db::AuditEntry& e);

}  // namespace vx::app
