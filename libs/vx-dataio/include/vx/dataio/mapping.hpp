#pragma once
// The column mapping of a migration: which sheet row holds the titles, which
// column carries which patient field, how the sheet's dates are ordered and
// what the import does with old file numbers, matching rows and appointments.
// Plain values and pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/dataio/dates.hpp"
#include "vx/dataio/store_names.hpp"

namespace vx::dataio {

// The sixteen fields a column can carry, in their order.
enum class ImportField : std::uint8_t {
  FileNo,
  Name,
  NameAr,
  NameEn,
  Gender,
  Dob,
  NationalId,
  Phone1,
  Phone2,
  Address,
  Notes,
  Category,
  ApptDate,
  ApptTime,
  ApptReason,
  OpeningBalance,
};
inline constexpr std::size_t kImportFieldCount = 16;

// What is done with a row: "create", "skip" or "merge".
enum class ImportAction : std::uint8_t { Create, Skip, Merge };

std::string_view import_field_word(ImportField field);
std::optional<ImportField> import_field_from_word(std::string_view word);
std::string_view import_action_word(ImportAction action);
std::optional<ImportAction> import_action_from_word(std::string_view word);

struct FieldMap {
  ImportField field = ImportField::FileNo;
  std::uint32_t column = 0;
  friend bool operator==(const FieldMap&, const FieldMap&) = default;
};

struct Mapping {
  std::uint32_t header_row = 0;
  std::vector<FieldMap> fields;
  DateOrder date_order = DateOrder::Auto;
  bool keep_old_numbers = false;
  ImportAction default_action = ImportAction::Skip;
  std::optional<std::string> doctor_id;
  std::optional<std::string> chair_id;
  std::uint32_t appt_minutes = 30;
  friend bool operator==(const Mapping&, const Mapping&) = default;
};

}  // namespace vx::dataio
