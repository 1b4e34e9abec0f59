#pragma once
// The rules a new or changed row of an editable export sheet must pass before
// a re-import writes it, and the reading of a patients row into the patient
// form the patient writer takes. Pure functions of the row's canonical texts;
// the clock is the patient validation's.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vx/db/patients/patient_record.hpp"
#include "vx/dataio/sheets.hpp"
#include "vx/platform/clock.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// The text of the first column keyed `key`; empty when the sheet has none.
std::string_view row_text(std::span<const SheetColumn> columns, std::span<const std::string> texts,
                          std::string_view key);

// The patient form of a patients row, or "invalid_gender". Phones come from
// the ";"-joined canonical list without labels.
std::expected<PatientInput, std::string_view> read_patient_row(std::span<const SheetColumn> columns,
                                                               std::span<const std::string> texts,
                                                               std::optional<std::string> category_id);

// The issue code of the first rule of the sheet that the row breaks, or none.
// `scope_required`: an update that empties the catalogue's scope, which the
// store cannot hold, is refused as "invalid_scope".
std::optional<std::string> check_sheet_row(const SheetSpec& spec, std::span<const std::string> texts,
                                           const vx::platform::Clock& clock, bool scope_required = false);

}  // namespace vx::dataio
