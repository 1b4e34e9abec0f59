/*
 * Turns a raw patient form into normalized values, and those into the column list that creating
 * and updating a patient both write. validate_patient_input stops at its first refusal, so the
 * order of its checks decides which error a form with several mistakes gets: names, birth date,
 * national ID, phones, then the remaining lengths. patient_column_values expects the result of
 * that validation and checks nothing itself. Phones and the file number are not in its list,
 * because the callers write them separately.
 */
#include "vx/db/patients/patient_record.hpp"

#include <algorithm>
#include <set>

#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/core/phone.hpp"
#include "vx/core/text_bound.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::db {

namespace {

// The earliest year of birth a form may give.
constexpr std::int32_t kMinBirthYear = 1900;

bool ascii_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Relies on the caller having checked for digits and on short input: birth_date passes at most
// four characters, so the result stays within 0 to 9999 and a two-digit part fits its
// std::uint8_t.
int decimal(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// A date written YYYY-MM-DD naming a real day of a year from 1900 on.
std::optional<vx::core::CivilDate> birth_date(std::string_view text) {
  // The exact length and the dash positions come first because the slices below are taken at fixed
  // offsets.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!ascii_digits(y) || !ascii_digits(m) || !ascii_digits(d)) return std::nullopt;
  vx::core::CivilDate date{decimal(y), static_cast<std::uint8_t>(decimal(m)), static_cast<std::uint8_t>(decimal(d))};
  if (date.year < kMinBirthYear || date.month < 1 || date.month > 12) return std::nullopt;
  // The month is known to be 1 to 12 by now, as days_in_month needs. 2023-02-29 has the right
  // shape but is refused here, since that February has 28 days.
  if (date.day < 1 || date.day > vx::core::days_in_month(date.year, date.month)) return std::nullopt;
  return date;
}

// An absent text still yields a value, so an update overwrites a column the form left blank
// instead of skipping it.
SqlValue text_or_null(const std::optional<std::string>& text) {
  if (!text) return SqlValue{};
  return SqlValue{*text};
}

}  // namespace

std::string_view patient_gender_text(PatientGender gender) { return gender == PatientGender::Male ? "m" : "f"; }

DbResult<NormalizedPatient> validate_patient_input(const PatientInput& input, const vx::platform::Clock& clock) {
  NormalizedPatient out;
  // A patient's texts are bounded by what one workbook cell holds (checked
  // below, in the workbook's units), so that the clinic's export comes back
  // whole.
  auto names = required_names(input.name_ar, input.name_en, "name", vx::core::kMaxFreeTextUnits);
  if (!names) return std::unexpected(std::move(names.error()));
  out.name_ar = std::move(names->ar);
  out.name_en = std::move(names->en);

  // The calendar date in UTC, not in the clinic's zone: every device judges alike.
  const vx::core::CivilDate today =
      vx::core::utc_ms_to_local_date_minute(vx::core::TimeZone::utc(), clock.now_ms()).date;

  if (auto dob = trimmed_or_none(input.date_of_birth)) {
    auto date = birth_date(*dob);
    if (!date) return std::unexpected(DbError::validation("invalid_birth_date"));
    // Today itself is accepted; only a later date is refused.
    if (*date > today) return std::unexpected(DbError::validation("birth_date_in_future"));
    // The trimmed text is stored as typed, since birth_date accepts just one spelling of a date.
    out.date_of_birth = std::move(dob);
  }

  if (auto nid = trimmed_or_none(input.national_id)) {
    auto parsed = vx::core::parse_national_id(*nid, today);
    if (!parsed) return std::unexpected(DbError::validation("invalid_national_id"));
    out.national_id = std::move(parsed->digits);
  }

  // Numbers already kept, in normalized form, so two spellings of one number count as a repeat and
  // the first one stays.
  std::set<std::string> taken;
  std::vector<std::string> label_members;  // of each kept phone, the member its label came in
  for (std::size_t i = 0; i < input.phones.size(); ++i) {
    const PhoneInput& phone = input.phones[i];
    // A blank row is dropped even when it has a label. The index i still counts it, so with row 0
    // blank an error in the next row names "phones.1", the form's position, though that phone
    // would be stored first.
    if (trim_white_space(phone.number).empty()) continue;
    const std::string member = "phones." + std::to_string(i);
    auto number = vx::core::normalize_phone(phone.number);
    if (!number) return std::unexpected(DbError::validation("invalid_phone").with_member(member + ".number"));
    // Checked before the repeat test below, so a bad label refuses the form even on a number that
    // would be dropped.
    auto label = one_line_or_none(phone.label, {member + ".label", vx::core::kMaxFreeTextUnits});
    if (!label) return std::unexpected(std::move(label.error()));
    if (!taken.insert(number->e164).second) continue;
    out.phones.push_back({std::move(number->e164), std::move(*label)});
    label_members.push_back(member + ".label");
  }

  out.address = trimmed_or_none(input.address);
  out.category_id = trimmed_or_none(input.category_id);
  out.notes = trimmed_or_none(input.notes);
  out.gender = input.gender;

  // Every text must come back from the clinic's export whole.
  const auto too_long = [](const std::optional<std::string>& t) { return t && !vx::core::fits_workbook_cell(*t); };
  const auto refusal = [](std::string member) {
    return std::unexpected(DbError::too_long(kTooLongCode, vx::core::kMaxFreeTextUnits).with_member(std::move(member)));
  };
  if (too_long(out.name_ar)) return refusal("nameAr");
  if (too_long(out.name_en)) return refusal("nameEn");
  // k counts kept phones, not form rows, so the member name comes from label_members, which grows
  // in step with out.phones.
  for (std::size_t k = 0; k < out.phones.size(); ++k)
    if (too_long(out.phones[k].label)) return refusal(label_members[k]);
  if (too_long(out.address)) return refusal("address");
  if (too_long(out.category_id)) return refusal("categoryId");
  if (too_long(out.notes)) return refusal("notes");
  return out;
}

ColumnValues patient_column_values(const NormalizedPatient& p) {
  return {
      {"name_ar", text_or_null(p.name_ar)},
      {"name_en", text_or_null(p.name_en)},
      {"gender", p.gender ? SqlValue{std::string(patient_gender_text(*p.gender))} : SqlValue{}},
      {"date_of_birth", text_or_null(p.date_of_birth)},
      {"national_id", text_or_null(p.national_id)},
      {"address", text_or_null(p.address)},
      {"category_id", text_or_null(p.category_id)},
      {"notes", text_or_null(p.notes)},
  };
}

}  // namespace vx::db
