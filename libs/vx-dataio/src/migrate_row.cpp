// The row parser of the migration: one sheet row, read through the mapping,
// becomes a staged patient and the issues of what could not be taken over.

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "vx/core/civil_date.hpp"
#include "vx/core/digits.hpp"
#include "vx/core/national_id.hpp"
#include "vx/core/phone.hpp"
#include "vx/core/search_text.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/dataio/dates.hpp"
#include "vx/dataio/migrate.hpp"

namespace vx::dataio {

namespace {

using vx::xlsx::CellValue;
using vx::xlsx::Row;
using F = ImportField;

std::optional<std::string> present(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

bool has_arabic(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0x0600 && c <= 0x06FF) return true;
  }
  return false;
}

// A number cell holding a whole number below 10^16 as its digits (ids and
// phones typed as numbers); any other cell as cell_to_text.
std::string raw_text(const CellValue& cell) {
  if (const auto* n = std::get_if<vx::xlsx::Number>(&cell)) {
    if (std::abs(n->value) < 1e16 && std::trunc(n->value) == n->value)
      return std::to_string(static_cast<std::int64_t>(n->value));
  }
  return cell_to_text(cell);
}

bool is_blank(const CellValue& cell) { return vx::xlsx::is_blank_cell(cell); }

// The day after the current UTC date: a birth date may be written in a time
// zone ahead of UTC.
vx::core::CivilDate latest_birth_date(const vx::platform::Clock& clock) {
  const std::int64_t ms = clock.now_ms();
  std::int64_t days = ms / 86'400'000;
  if (ms % 86'400'000 < 0) days -= 1;
  const auto date = vx::core::date_add_days(vx::core::CivilDate{1970, 1, 1}, days + 1);
  return date ? *date : vx::core::CivilDate{1970, 1, 2};
}

// A date cell of a row: a serial day number, a date-time's own day, or a date text.
std::optional<std::string> read_date(const CellValue& cell, DateOrder order, const vx::platform::Clock& clock) {
  if (const auto* n = std::get_if<vx::xlsx::Number>(&cell)) return serial_to_iso_date(n->value);
  if (const auto* d = std::get_if<vx::xlsx::Date>(&cell)) return date_cell_iso_text(*d);
  return parse_date_cell(cell_to_text(cell), order, clock);
}

constexpr std::array<std::string_view, 8> kMaleWords = {"1", "m", "ذ", "man", "male", "ذكر", "رجل", "ولد"};
constexpr std::array<std::string_view, 9> kFemaleWords = {"2",     "f",   "ا",    "woman", "female",
                                                          "بنت", "انثي", "سيده", "امراه"};

template <std::size_t N>
bool is_word_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return vx::core::normalize_search_text(w) == word; });
}

// Phone cells hold several numbers cut by these; spaces and hyphens belong to a number.
bool cuts_phones(UChar32 c) {
  return c == '\n' || c == ',' || c == '/' || c == ';' || c == '\\' || c == '|' || c == 0x060C;
}

std::vector<std::string> phone_pieces(std::string_view text) {
  std::vector<std::string> pieces(1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (cuts_phones(c)) {
      pieces.emplace_back();
    } else {
      pieces.back().append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return pieces;
}

// A run of ASCII digits as an unsigned 32-bit value; none when it does not fit.
std::optional<std::uint32_t> run_value(std::string_view run) {
  std::uint64_t v = 0;
  for (char c : run) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// A time of day written as text: digit runs for hour and minute, with the
// English and Arabic words for morning and afternoon.
std::optional<std::uint32_t> time_text_minute(const CellValue& cell) {
  std::string text = vx::core::to_western_digits(cell_to_text(cell));
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const bool afternoon = text.find("pm") != std::string::npos || text.find("م") != std::string::npos ||
                         text.find("مساء") != std::string::npos;
  const bool morning = text.find("am") != std::string::npos || text.find("ص") != std::string::npos ||
                       text.find("صباح") != std::string::npos;
  std::vector<std::string_view> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    runs.push_back(std::string_view(text).substr(i, end - i));
    i = end;
  }
  if (runs.empty()) return std::nullopt;
  auto hour = run_value(runs[0]);
  if (!hour) return std::nullopt;
  std::uint32_t minute = 0;
  if (runs.size() > 1) minute = run_value(runs[1]).value_or(0);
  if (*hour == 12 && morning) {
    *hour = 0;
  } else if (*hour < 12 && afternoon) {
    *hour += 12;
  }
  if (*hour >= 24 || minute >= 60) return std::nullopt;
  return *hour * 60 + minute;
}

// The time of day of a date-time cell in whole minutes; none for a time of
// 24 hours or more, which a date text with an hour past 23 can carry.
std::optional<std::uint32_t> date_cell_minute(const vx::xlsx::Date& d) {
  const std::uint32_t minute = d.seconds / 60;
  if (minute >= 1440) return std::nullopt;
  return minute;
}

std::optional<std::uint32_t> start_minute(const Row& row, const Mapping& mapping) {
  const CellValue& time = mapped_cell(row, mapping, F::ApptTime);
  const CellValue& date = mapped_cell(row, mapping, F::ApptDate);
  if (is_blank(time)) {
    if (const auto* d = std::get_if<vx::xlsx::Date>(&date); d && d->seconds != 0) return date_cell_minute(*d);
    return 540;
  }
  if (const auto* n = std::get_if<vx::xlsx::Number>(&time); n && n->value >= 0 && n->value < 1)
    return static_cast<std::uint32_t>(std::round(n->value * 1440.0)) % 1440;
  if (const auto* d = std::get_if<vx::xlsx::Date>(&time)) return date_cell_minute(*d);
  return time_text_minute(time);
}

}  // namespace

MigrationRow parse_migration_row(const Row& row, const Mapping& mapping, std::span<const CategoryKey> categories,
                                 std::vector<RowIssue>& issues, const vx::platform::Clock& clock) {
  MigrationRow out;
  std::vector<std::string> notes;
  const auto warn = [&](const char* code, ImportField field) { issues.push_back({code, field, false}); };
  const auto cell = [&](ImportField field) -> const CellValue& { return mapped_cell(row, mapping, field); };
  const auto latest = latest_birth_date(clock);

  // 1. Names: a one-column name takes the slot its script and the other columns leave.
  std::string name_ar = clean_field_text(row, mapping, F::NameAr);
  std::string name_en = clean_field_text(row, mapping, F::NameEn);
  std::string name = clean_field_text(row, mapping, F::Name);
  if (!name.empty()) {
    const bool arabic = has_arabic(name);
    if (arabic && name_ar.empty()) {
      name_ar = std::move(name);
    } else if (name_en.empty() && !arabic) {
      name_en = std::move(name);
    } else if (name_ar.empty()) {
      name_ar = std::move(name);
    }
  }
  out.name_ar = present(std::move(name_ar));
  out.name_en = present(std::move(name_en));
  if (!out.name_ar && !out.name_en) issues.push_back({"name_required", F::Name, true});

  // 2. National id; what it says of birth date and gender fills in below.
  std::optional<vx::core::NationalIdInfo> id_info;
  if (const std::string id_text = raw_text(cell(F::NationalId)); !trim_white_space(id_text).empty()) {
    if (auto parsed = vx::core::parse_national_id(id_text, latest)) {
      out.national_id = parsed->digits;
      id_info = std::move(*parsed);
    } else {
      warn("invalid_national_id", F::NationalId);
      notes.push_back("ID: " + std::string(trim_white_space(id_text)));
    }
  }

  // 3. Date of birth.
  if (const CellValue& dob = cell(F::Dob); !is_blank(dob)) {
    const auto date = read_date(dob, mapping.date_order, clock);
    if (!date) {
      warn("invalid_birth_date", F::Dob);
      notes.push_back("DOB: " + cell_to_text(dob));
    } else if (*date > vx::core::date_to_text(latest)) {
      warn("birth_date_in_future", F::Dob);
      notes.push_back("DOB: " + cell_to_text(dob));
    } else {
      out.date_of_birth = *date;
    }
  }
  if (!out.date_of_birth && id_info) out.date_of_birth = id_info->birth_date;

  // 4. Gender, by whole words in search normal form.
  if (const std::string word = vx::core::normalize_search_text(clean_field_text(row, mapping, F::Gender));
      !word.empty()) {
    if (is_word_of(word, kMaleWords)) {
      out.gender = vx::core::Gender::Male;
    } else if (is_word_of(word, kFemaleWords)) {
      out.gender = vx::core::Gender::Female;
    } else {
      warn("invalid_gender", F::Gender);
    }
  }
  if (!out.gender && id_info) out.gender = id_info->gender;

  // 5. Phones: every piece of both cells, each number once.
  for (const ImportField field : {F::Phone1, F::Phone2}) {
    for (const auto& piece : phone_pieces(raw_text(cell(field)))) {
      const std::string_view trimmed = trim_white_space(piece);
      if (trimmed.empty()) continue;
      if (auto phone = vx::core::normalize_phone(trimmed)) {
        if (std::find(out.phones.begin(), out.phones.end(), phone->e164) == out.phones.end())
          out.phones.push_back(std::move(phone->e164));
      } else {
        warn("invalid_phone", field);
        notes.push_back("Tel: " + std::string(trimmed));
      }
    }
  }

  // 6. Address.
  out.address = present(clean_field_text(row, mapping, F::Address));

  // 7. Notes: the cell's own text, then what steps 2, 3 and 5 kept.
  if (std::string own(trim_white_space(cell_to_text(cell(F::Notes)))); !own.empty()) notes.insert(notes.begin(), own);
  if (!notes.empty()) {
    std::string joined = notes.front();
    for (std::size_t i = 1; i < notes.size(); ++i) joined += " | " + notes[i];
    out.notes = std::move(joined);
  }

  // 8. Category, by its normalised name.
  if (const std::string text = clean_field_text(row, mapping, F::Category); !text.empty()) {
    const std::string key = vx::core::normalize_search_text(text);
    const auto it = std::find_if(categories.begin(), categories.end(), [&](const CategoryKey& k) { return k.name == key; });
    if (it != categories.end()) {
      out.category_id = it->id;
    } else {
      warn("unknown_category", F::Category);
    }
  }

  // 9. Old file number, read without folding digits.
  out.legacy_file_number = present(std::string(trim_white_space(raw_text(cell(F::FileNo)))));
  if (mapping.keep_old_numbers && out.legacy_file_number && !old_number_value(out))
    issues.push_back({"invalid_file_number", F::FileNo, true});

  // 10. Appointment.
  if (const CellValue& date_cell = cell(F::ApptDate); !is_blank(date_cell)) {
    const auto date = read_date(date_cell, mapping.date_order, clock);
    const auto start = date ? start_minute(row, mapping) : std::nullopt;
    if (!date) {
      warn("invalid_appointment_date", F::ApptDate);
    } else if (!start) {
      warn("invalid_appointment_time", F::ApptTime);
    } else {
      out.appointment = RowAppointment{*date, *start, present(clean_field_text(row, mapping, F::ApptReason))};
    }
  }

  // 11. Opening balance.
  if (auto amount = read_amount_cell(cell(F::OpeningBalance))) {
    out.opening_balance_pt = *amount;
    // A prepayment: no balance is written for it, so the review says so.
    if (const auto credit = credit_amount_cell(cell(F::OpeningBalance)))
      issues.push_back({"credit_not_imported", F::OpeningBalance, false, *credit});
  } else {
    warn("invalid_amount", F::OpeningBalance);
  }
  return out;
}

}  // namespace vx::dataio
