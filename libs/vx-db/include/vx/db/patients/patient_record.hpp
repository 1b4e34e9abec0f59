#pragma once
// The patient form and its validated form: names, gender, date of birth,
// national identity number, address, category, notes and phones, trimmed,
// checked and normalised before any writer stores them. Pure functions apart
// from reading the injected clock once; safe from any thread.

#include <optional>
#include <string>
#include <vector>

#include "vx/core/national_id.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/platform/clock.hpp"

namespace vx::db {

using PatientGender = vx::core::Gender;

// One phone of the form, as typed.
struct PhoneInput {
  std::string number;
  std::optional<std::string> label;
};

// The patient form as the interface sends it.
struct PatientInput {
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<PatientGender> gender;
  std::optional<std::string> date_of_birth;
  std::optional<std::string> national_id;
  std::optional<std::string> address;
  std::optional<std::string> category_id;
  std::optional<std::string> notes;
  std::vector<PhoneInput> phones;
};

// One phone kept by validation: its E.164 text and trimmed label.
struct NormalizedPhone {
  std::string e164;
  std::optional<std::string> label;

  bool operator==(const NormalizedPhone&) const = default;
};

// A form that passed validation: texts trimmed (absent when empty), the date
// of birth as typed without surrounding space, the national id as 14 ASCII
// digits, each phone's E.164 text once, in the form's order.
struct NormalizedPatient {
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<PatientGender> gender;
  std::optional<std::string> date_of_birth;
  std::optional<std::string> national_id;
  std::optional<std::string> address;
  std::optional<std::string> category_id;
  std::optional<std::string> notes;
  std::vector<NormalizedPhone> phones;

  bool operator==(const NormalizedPatient&) const = default;
};

// "m" or "f".
std::string_view patient_gender_text(PatientGender gender);

// The validated form, checked against today's UTC date from `clock`; the
// first of "name_required", "invalid_birth_date", "birth_date_in_future",
// "invalid_national_id", "invalid_phone" that applies, with
// "text_not_one_line" for a name or a phone's label that is not one line
// (names checked first, labels with their phones).
DbResult<NormalizedPatient> validate_patient_input(const PatientInput& input, const vx::platform::Clock& clock);

// The eight patient columns (name_ar, name_en, gender, date_of_birth,
// national_id, address, category_id, notes), NULL where absent.
ColumnValues patient_column_values(const NormalizedPatient& patient);

}  // namespace vx::db
