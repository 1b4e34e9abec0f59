#pragma once
// What merges left, as the conflicts screen's reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/modules/conflict_reviews.hpp"

namespace vx::app {

// {id, series, number, records: [{id, label}], resolution}.
nlohmann::ordered_json number_conflict_to_json(const vx::db::NumberConflict& conflict);

// {id, table, field, rowId, record, lostValue, currentValue, writtenAt, writtenOn}.
nlohmann::ordered_json overwritten_value_to_json(const vx::db::OverwrittenValue& value);

}  // namespace vx::app
