/*
 * Turns a parsed sheet row into the forms its users need: patient input for validation, a numeric
 * old file number and a probe for the duplicate search.
 */
#include "vx/dataio/migrate_records.hpp"

#include <algorithm>

namespace vx::dataio {

PatientInput patient_input_from_row(const RowAnalysis& row) {
  const MigrationRow& r = row.parsed;
  PatientInput in;
  in.name_ar = r.name_ar;
  in.name_en = r.name_en;
  in.gender = r.gender;
  in.date_of_birth = r.date_of_birth;
  in.national_id = r.national_id;
  in.address = r.address;
  in.category_id = r.category_id;
  in.notes = r.notes;
  for (const auto& phone : r.phones) in.phones.push_back(PhoneInput{phone, std::nullopt});
  return in;
}

std::optional<std::int64_t> old_number_value(const MigrationRow& row) {
  if (!row.legacy_file_number) return std::nullopt;
  const std::string& t = *row.legacy_file_number;
  // Nine digits at most keep the sum below far from overflow. "0012" gives 12; "12a", "-5" and
  // "000" give no number.
  if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t v = 0;
  for (char c : t) v = v * 10 + (c - '0');
  if (v <= 0) return std::nullopt;
  return v;
}

vx::core::DuplicateProbe duplicate_probe_of_row(const MigrationRow& row) {
  return vx::core::DuplicateProbe{row.phones, row.name_ar, row.name_en, row.national_id, row.date_of_birth};
}

}  // namespace vx::dataio
