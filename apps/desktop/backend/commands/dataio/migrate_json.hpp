#pragma once
// The migration wizard's records as reply JSON: the mapping, the sheet
// preview, the review's summary, rows and pages, and the import's counts.

#include <nlohmann/json.hpp>

#include "vx/dataio/mapping.hpp"
#include "vx/dataio/migrate_review.hpp"
#include "vx/dataio/migrate_session.hpp"
#include "vx/dataio/migrate_writer.hpp"

namespace vx::app {

// The eight members in order; `doctorId` and `chairId` are null when none.
nlohmann::ordered_json mapping_to_json(const vx::dataio::Mapping& mapping);

// {sheet, headers, sample, rows, mapping}.
nlohmann::ordered_json sheet_preview_to_json(const vx::dataio::SheetPreview& preview);

nlohmann::ordered_json migration_summary_to_json(const vx::dataio::MigrationSummary& summary);

// {row, name, issues, dup, action, phone, oldNumber}.
nlohmann::ordered_json row_view_to_json(const vx::dataio::RowView& view);

// {rows, total}.
nlohmann::ordered_json rows_page_to_json(const vx::dataio::RowsPage& page);

// {created, merged, skipped, appointments, balances, renumbered, flagged}.
nlohmann::ordered_json import_result_to_json(const vx::dataio::ImportResult& result);

}  // namespace vx::app
