#pragma once
// A row that merges into a stored patient only fills what the file leaves
// blank, so a name or birth date that differs from the file is never written:
// the review names each such column for the receptionist to check.

#include <vector>

#include "vx/dataio/migrate_records.hpp"

namespace vx::dataio {

// One warning "differs_from_file" per column (Arabic name, English name,
// birth date) that both the row and the matched file hold with different
// values; names are compared in the search normal form.
std::vector<RowIssue> differences_from_file(const MigrationRow& row, const PatientBrief& file);

}  // namespace vx::dataio
