/*
 * Translates import fields and actions to their words and back, through one table for each enum.
 */
#include "vx/dataio/mapping.hpp"

#include <array>

namespace vx::dataio {

namespace {

// The enum value is the index, so the order must be that of ImportField. A word left out at the
// end would still compile, as an empty text that import_field_from_word would match to an empty
// word.
constexpr std::array<std::string_view, kImportFieldCount> kFieldWords = {
    "fileNo",  "name",    "nameAr", "nameEn",   "gender",   "dob",      "nationalId", "phone1",
    "phone2",  "address", "notes",  "category", "apptDate", "apptTime", "apptReason", "openingBalance",
};
constexpr std::array<std::string_view, 3> kActionWords = {"create", "skip", "merge"};

}  // namespace

std::string_view import_field_word(ImportField field) { return kFieldWords[static_cast<std::size_t>(field)]; }

std::optional<ImportField> import_field_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kFieldWords.size(); ++i)
    if (kFieldWords[i] == word) return static_cast<ImportField>(i);
  return std::nullopt;
}

std::string_view import_action_word(ImportAction action) { return kActionWords[static_cast<std::size_t>(action)]; }

std::optional<ImportAction> import_action_from_word(std::string_view word) {
  for (std::size_t i = 0; i < kActionWords.size(); ++i)
    if (kActionWords[i] == word) return static_cast<ImportAction>(i);
  return std::nullopt;
}

}  // namespace vx::dataio
