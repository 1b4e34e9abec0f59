/*
 * Decodes a patient record from JSON one group at a time: optional texts, gender, then phones. The
 * first mismatch stops the work and its text goes back to the caller, so a refusal names one
 * problem and no half-filled record gets out.
 */
#include "commands/patients/patient_input.hpp"
#include "app/optional_json.hpp"
#include "commands/shared/record_args.hpp"
#include "app/value_text.hpp"

#include <optional>

namespace vx::app {

namespace {

using Json = nlohmann::json;
using vx::db::PatientGender;
using vx::db::PatientInput;
using vx::db::PhoneInput;

// The kind and value found, as the bridge words a wrong type.
std::string found(const Json& v) { return shown_typed_value(v); }

// The member is given as a full path: a number 5 under the second phone is reported at
// `phones[1].number`, expected a string.
std::string wrong_type(const std::string& member, const Json& v, const char* expected) {
  return "invalid type: " + found(v) + " at `" + member + "`, expected " + expected;
}

// Absent and null leave the output untouched, so it must come in empty, as it does from a fresh
// PatientInput.
std::expected<void, std::string> read_gender(const Json& j, std::optional<PatientGender>& out) {
  auto it = j.find("gender");
  if (it == j.end() || it->is_null()) return {};
  // The match is exact: "M", "male" and an empty text are all refused.
  if (it->is_string() && *it == "m") out = PatientGender::Male;
  else if (it->is_string() && *it == "f") out = PatientGender::Female;
  else return std::unexpected(wrong_type("gender", *it, "\"m\" or \"f\""));
  return {};
}

// The second parameter is the phone's place in the record, such as phones[0], and is used only to
// word errors.
std::expected<PhoneInput, std::string> read_phone(const Json& v, const std::string& at) {
  if (!v.is_object()) return std::unexpected(wrong_type(at, v, "a phone object"));
  PhoneInput phone;
  auto number = v.find("number");
  if (number == v.end()) return std::unexpected("missing member `number` at `" + at + "`");
  if (!number->is_string()) return std::unexpected(wrong_type(at + ".number", *number, "a string"));
  phone.number = number->get<std::string>();
  // The label is optional, unlike the number. Its reader knows just the member name, so the
  // phone's place is put in front of the error below.
  auto label = optional_json::read_text(v, "label", optional_json::wrong_type_at("label", "a string"));
  if (!label) return std::unexpected(at + "." + label.error());
  phone.label = std::move(*label);
  return phone;
}

}  // namespace

// Checks the outer type first, because the member lookups that follow expect an object.
std::expected<PatientInput, std::string> patient_input_from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected("invalid type: " + found(j) + ", expected a patient record object");
  PatientInput in;
  // The table pairs each JSON key with the field it fills in place, so a new optional text needs
  // only a row here.
  auto texts = optional_json::read_texts(j,
                                         {{"nameAr", &in.name_ar},
                                          {"nameEn", &in.name_en},
                                          {"dateOfBirth", &in.date_of_birth},
                                          {"nationalId", &in.national_id},
                                          {"address", &in.address},
                                          {"categoryId", &in.category_id},
                                          {"notes", &in.notes}},
                                         [](const char* member) { return optional_json::wrong_type_at(member, "a string"); });
  if (!texts) return std::unexpected(texts.error());
  if (auto r = read_gender(j, in.gender); !r) return std::unexpected(r.error());
  auto phones = j.find("phones");
  // The key must be present, but an empty array passes and gives a record without phones.
  if (phones == j.end()) return std::unexpected(std::string("missing member `phones`"));
  if (!phones->is_array()) return std::unexpected(wrong_type("phones", *phones, "an array of phones"));
  // Phones keep the order they were sent in, and the index in an error counts from zero.
  for (std::size_t i = 0; i < phones->size(); ++i) {
    auto phone = read_phone((*phones)[i], "phones[" + std::to_string(i) + "]");
    if (!phone) return std::unexpected(phone.error());
    in.phones.push_back(std::move(*phone));
  }
  return in;
}

// An empty result means the call has already been answered, so the caller must return without
// replying again.
std::optional<PatientInput> read_patient_input_arg(Invocation& call, const char* key) {
  return read_record_arg(call, key, patient_input_from_json);
}

}  // namespace vx::app
