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

// A rule a row breaks: its issue code, and the limit of a text refused as
// too long.
struct RowProblem {
  std::string code;
  std::optional<std::size_t> limit{};
  friend bool operator==(const RowProblem&, const RowProblem&) = default;
};

// The first rule of the sheet that the row breaks, or none.
// `scope_required`: an update that empties the catalogue's scope, which the
// store cannot hold, is refused as "invalid_scope".
std::optional<RowProblem> check_sheet_row(const SheetSpec& spec, std::span<const std::string> texts,
                                          const vx::platform::Clock& clock, bool scope_required = false);

}  // namespace vx::dataio
