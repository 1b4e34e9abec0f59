#pragma once
// The column mapping of a migration: which sheet row holds the titles, which
// column carries which patient field, how the sheet's dates are ordered and
// what the import does with old file numbers, matching rows and appointments;
// with its one JSON form, read from the wizard and written back to it.
// Plain values and pure functions; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/core/strict_json.hpp"
#include "vx/db/modules/xl_dates.hpp"

namespace vx::db {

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

// Reads a mapping from a command argument, its members in the order sent.
// `repeats` are the repeated keys of the whole request text and `path` is
// where the argument sits in it ({"mapping"}), so that a member given twice
// is refused. Fails with the reason of the first problem, worded as JSON
// readers word them ("missing field `fields`", "invalid type: ...").
std::expected<Mapping, std::string> mapping_from_json(const nlohmann::ordered_json& value,
                                                      std::span<const vx::core::RepeatedMember> repeats = {},
                                                      std::span<const std::string> path = {});

// The eight members in order; `doctorId` and `chairId` are null when none.
nlohmann::ordered_json mapping_to_json(const Mapping& mapping);

}  // namespace vx::db
