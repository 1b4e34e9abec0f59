/*
 * Judges one sheet row, given as a list of columns and a parallel list of cell texts, and answers
 * with the first problem found or with nothing. The sheet's key picks a rule set, and each rule
 * set looks its cells up by column key through row_text, so column order does not matter to it.
 * Patient rows take a longer path: their texts become a PatientInput, which the store's own
 * validator then judges. No state is kept between rows.
 */
#include "vx/dataio/row_rules.hpp"

#include "strict_integer.hpp"

#include <array>
#include <charconv>
#include <limits>

#include "vx/core/search_text.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::dataio {

namespace {

bool has_column(std::span<const SheetColumn> columns, std::string_view key) {
  for (const auto& c : columns)
    if (c.key == key) return true;
  return false;
}

std::optional<std::string> optional_text(std::string_view t) {
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The problem of a refusal of the store's rules: its code and its limit.
RowProblem problem_of(const DbError& e) {
  // Only a validation error passes its own code and limit on; the other kinds collapse to
  // "internal" with no limit.
  if (!e.is(DbErrorKind::Validation)) return {"internal"};
  return {e.text(), e.limit()};
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Each name as it would be stored (one_line_trimmed): a control character or
// a name past its bound refuses the row, as the forms refuse it.
std::optional<RowProblem> names_rule(std::span<const SheetColumn> cols, std::span<const std::string> texts) {
  bool named = false;
  for (const std::string_view key : {"name_ar", "name_en"}) {
    // An absent column reads as empty text, so a sheet with only name_en still passes when that
    // name is filled. name_ar is judged first, so its problem is the one reported when both are
    // bad.
    auto name = vx::db::one_line_trimmed(row_text(cols, texts, key), {key});
    if (!name) return problem_of(name.error());
    named = named || !name->empty();
  }
  if (named) return std::nullopt;
  return RowProblem{"name_required"};
}

std::optional<RowProblem> catalog_rules(std::span<const SheetColumn> cols, std::span<const std::string> texts,
                                        bool scope_required) {
  if (auto r = names_rule(cols, texts)) return r;
  if (has_column(cols, "scope")) {
    const auto s = row_text(cols, texts, "scope");
    const bool known = s == "arch" || s == "mouth" || s == "tooth" || s == "surface";
    // A blank scope passes unless the caller requires one. A layout without the scope column skips
    // the check, even with scope_required set.
    if (!(known || (s.empty() && !scope_required))) return RowProblem{"invalid_scope"};
  }
  if (has_column(cols, "chart_effect")) {
    static constexpr std::array<std::string_view, 6> kEffects = {"filling", "crown",   "rct",
                                                                 "missing", "implant", "bridge"};
    const auto e = row_text(cols, texts, "chart_effect");
    bool ok = e.empty();
    for (auto w : kEffects) ok = ok || e == w;
    if (!ok) return RowProblem{"invalid_chart_effect"};
  }
  if (has_column(cols, "price")) {
    // The text is read as whole piastres, the form read_typed_cell gives a Money cell. Empty text,
    // or text that is no strict integer, yields no value and is not refused here.
    const auto v = strict_integer_text(row_text(cols, texts, "price"));
    if (v && *v < 0) return RowProblem{"invalid_price"};
  }
  if (has_column(cols, "duration_min")) {
    const auto v = strict_integer_text(row_text(cols, texts, "duration_min"));
    // Both ends are allowed: 1 and 480 pass, 0 and 481 are refused.
    if (v && (*v < 1 || *v > 480)) return RowProblem{"invalid_duration"};
  }
  return std::nullopt;
}

std::optional<RowProblem> doctor_rules(std::span<const SheetColumn> cols, std::span<const std::string> texts) {
  if (auto r = names_rule(cols, texts)) return r;
  if (has_column(cols, "color")) {
    const auto c = row_text(cols, texts, "color");
    if (!c.empty()) {
      bool ok = c.size() == 7 && c[0] == '#';
      // Testing ok first means c[i] is read only once the length is known to be 7. "#1a2B3c"
      // passes, "#abc" fails on its length.
      for (std::size_t i = 1; ok && i < 7; ++i) ok = is_hex(c[i]);
      if (!ok) return RowProblem{"invalid_color"};
    }
  }
  return std::nullopt;
}

std::optional<RowProblem> patient_rules(std::span<const SheetColumn> cols, std::span<const std::string> texts,
                                        const vx::platform::Clock& clock) {
  auto input = read_patient_row(cols, texts, std::nullopt);
  if (!input) return RowProblem{std::string(input.error())};
  auto valid = validate_patient_input(*input, clock);
  if (valid) return std::nullopt;
  return problem_of(valid.error());
}

}  // namespace

std::string_view row_text(std::span<const SheetColumn> columns, std::span<const std::string> texts,
                          std::string_view key) {
  // The first column with the key wins. A row shorter than its layout reads as blank past its end,
  // just like an unknown key. The view points into texts and must not outlive them.
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i].key == key) return i < texts.size() ? std::string_view(texts[i]) : std::string_view();
  return {};
}

std::expected<PatientInput, std::string_view> read_patient_row(std::span<const SheetColumn> columns,
                                                               std::span<const std::string> texts,
                                                               std::optional<std::string> category_id) {
  PatientInput input;
  input.name_ar = optional_text(row_text(columns, texts, "name_ar"));
  input.name_en = optional_text(row_text(columns, texts, "name_en"));
  // The words below are compared with normalised text, so they must be spelled in that form, as
  // انثي and سيده are.
  const std::string gender = vx::core::normalize_search_text(row_text(columns, texts, "gender"));
  if (gender == "m" || gender == "male" || gender == "ذ" || gender == "ذكر" || gender == "رجل") {
    input.gender = PatientGender::Male;
  } else if (gender == "f" || gender == "female" || gender == "ا" || gender == "انثي" || gender == "سيده" ||
             gender == "امراه") {
    input.gender = PatientGender::Female;
  } else if (!gender.empty()) {
    return std::unexpected(std::string_view("invalid_gender"));
  }
  input.date_of_birth = optional_text(row_text(columns, texts, "date_of_birth"));
  input.national_id = optional_text(row_text(columns, texts, "national_id"));
  input.address = optional_text(row_text(columns, texts, "address"));
  input.notes = optional_text(row_text(columns, texts, "notes"));
  input.category_id = std::move(category_id);
  const std::string_view phones = row_text(columns, texts, "phones");
  std::size_t start = 0;
  // For "a;;b" the pieces are [0,1), [2,2) and [3,4): the empty one is skipped and start ends at
  // 5, past the size of 4. Clamping find's npos to the size is what lets the last piece through.
  while (start <= phones.size()) {
    const std::size_t end = std::min(phones.find(';', start), phones.size());
    if (end > start) input.phones.push_back(PhoneInput{std::string(phones.substr(start, end - start)), std::nullopt});
    start = end + 1;
  }
  return input;
}

std::optional<RowProblem> check_sheet_row(const SheetSpec& spec, std::span<const std::string> texts,
                                          const vx::platform::Clock& clock, bool scope_required) {
  // These four keys are the Editable sheets of the catalogue; a row of another sheet passes with
  // no check.
  if (spec.key == "patients") return patient_rules(spec.columns, texts, clock);
  if (spec.key == "catalog") return catalog_rules(spec.columns, texts, scope_required);
  if (spec.key == "doctors") return doctor_rules(spec.columns, texts);
  if (spec.key == "chairs") return names_rule(spec.columns, texts);
  return std::nullopt;
}

}  // namespace vx::dataio
