/*
 * Turns the cells of an imported workbook into clean texts and amounts, and judges whether two of
 * its rows are the same patient. A field's cell is found through the mapping; a typed amount loses
 * its currency words and digit groups, is read as a decimal and ends as whole hundredths, with
 * positive and negative sums read by separate functions. The duplicate test scores one row's probe
 * against another row and keeps strong matches only.
 */
#include "vx/dataio/migrate.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <variant>

#include "vx/core/digits.hpp"
#include "vx/core/phone.hpp"
#include "vx/core/search_text.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/dataio/dates.hpp"

namespace vx::dataio {

using vx::core::DuplicateReason;
using vx::core::DuplicateReasonKind;

std::vector<DuplicateReason> reasons_for_display(const std::vector<DuplicateReason>& reasons) {
  std::vector<DuplicateReason> out = reasons;
  for (auto& r : out) {
    if (r.kind != DuplicateReasonKind::Phone) continue;
    // A number that does not normalize keeps the text the scorer gave it.
    if (auto phone = vx::core::normalize_phone(r.national)) r.national = phone->national;
  }
  return out;
}

// Prepares the other row's names and a scorer for a single comparison. When one probe is compared
// with many rows, the overload below lets the caller prepare these once. `other` must be a valid
// index into `rows`, as it is not checked.
std::optional<InFileDuplicate> compare_rows_for_duplicate(const vx::core::DuplicateProbe& probe,
                                                          std::span<const RowAnalysis> rows, std::size_t other) {
  const vx::core::DuplicateProbe& earlier = rows[other].probe;
  std::optional<vx::core::PreparedName> ar, en;
  if (earlier.name_ar) ar = vx::core::prepare_name(*earlier.name_ar);
  if (earlier.name_en) en = vx::core::prepare_name(*earlier.name_en);
  // The pointers refer to the local optionals, which live until the call returns; null stands for
  // a name the row lacks.
  return compare_rows_for_duplicate(vx::core::DuplicateScorer(probe), rows, other, ar ? &*ar : nullptr,
                                    en ? &*en : nullptr);
}

std::optional<InFileDuplicate> compare_rows_for_duplicate(const vx::core::DuplicateScorer& scorer,
                                                          std::span<const RowAnalysis> rows, std::size_t other,
                                                          const vx::core::PreparedName* other_ar,
                                                          const vx::core::PreparedName* other_en) {
  const auto scored = scorer.score(rows[other].probe, other_ar, other_en);
  if (scored.strength != vx::core::DuplicateStrength::Strong) return std::nullopt;
  const auto has = [&](DuplicateReasonKind kind) {
    return std::any_of(scored.reasons.begin(), scored.reasons.end(),
                       [kind](const DuplicateReason& r) { return r.kind == kind; });
  };
  // A national id is enough alone, and a name needs a phone or birth date beside it. A strong
  // match on phone and birth date without the name is returned, but not as certain.
  const bool certain = has(DuplicateReasonKind::NationalId) ||
                       (has(DuplicateReasonKind::Name) &&
                        (has(DuplicateReasonKind::Phone) || has(DuplicateReasonKind::BirthDate)));
  return InFileDuplicate{other, scored.score, certain, reasons_for_display(scored.reasons)};
}

// Up to two keys for each category, the Arabic name before the English. Equal keys are kept, so
// the same text may lead to more than one id.
std::vector<CategoryKey> category_name_keys(std::span<const PatientCategory> categories) {
  std::vector<CategoryKey> keys;
  for (const auto& c : categories) {
    for (const auto* name : {&c.name_ar, &c.name_en})
      if (*name) keys.push_back({vx::core::normalize_search_text(**name), c.id});
  }
  return keys;
}

}  // namespace vx::dataio

// ---- Cell texts and amounts ----

namespace vx::dataio {

namespace {

using vx::xlsx::CellValue;

// Lives as long as the program, so mapped_cell can return a reference to it where there is no
// cell.
const CellValue kEmptyCell = vx::xlsx::Empty{};

// Characters another program's cells carry without showing them.
bool is_removed(UChar32 c) {
  // Control characters, zero-width and direction marks, the Arabic tatweel (0x0640) and the byte
  // order mark.
  return (c >= 0x00 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || c == 0x0640 || c == 0xFEFF;
}

template <typename F>
void for_each_char(std::string_view text, F&& f) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves i past the character and sets c below zero for malformed UTF-8. Those bytes are still
    // handed on, and since a negative c is neither removed nor white space, they stay in the text.
    U8_NEXT(bytes, i, length, c);
    f(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

// Pieces between runs of Unicode white space joined by one space.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for_each_char(text, [&](UChar32 c, std::string_view bytes) {
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // Stays false while nothing has been written, which drops leading space; trailing space is
      // dropped because no later character writes it out.
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(bytes);
  });
  return out;
}

bool is_blank(const CellValue& cell) { return vx::xlsx::is_blank_cell(cell); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` cannot loop.
  // `from` must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// A decimal number in the usual grammar, read without the locale; the words
// for infinity and not-a-number are read, hexadecimal forms are not.
std::optional<double> read_decimal(std::string_view text) {
  // from_chars accepts no leading plus, so it is taken off here; a second sign, as in "+-5", is
  // refused.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // The whole text must be used up: "12abc" stops after 12 and "0x10" after 0, and neither is a
  // number.
  if (r.ptr != text.data() + text.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: what the digits say, rounded to infinity or to zero.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // from_chars leaves v unchanged when out of range, so strtod_l gives the value. It needs a
    // terminated string, which a view does not promise.
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c_locale);
  }
  if (r.ec != std::errc{}) return std::nullopt;
  return v;
}

}  // namespace

// The first mapping entry for the field decides. A row shorter than the mapped column reads as an
// empty cell. The reference may point into `row`, so it must not outlive it.
const CellValue& mapped_cell(const vx::xlsx::Row& row, const Mapping& mapping, ImportField field) {
  for (const auto& f : mapping.fields) {
    if (f.field != field) continue;
    return f.column < row.size() ? row[f.column] : kEmptyCell;
  }
  return kEmptyCell;
}

std::string clean_field_text(const vx::xlsx::Row& row, const Mapping& mapping, ImportField field) {
  const std::string text = cell_to_text(mapped_cell(row, mapping, field));
  std::string kept;
  kept.reserve(text.size());
  for_each_char(text, [&](UChar32 c, std::string_view bytes) {
    if (!is_removed(c)) kept.append(bytes);
  });
  // Collapsing comes last because a removed character can stand between two spaces: taking out the
  // zero-width one afterwards would leave both.
  return collapse_white_space(kept);
}

namespace {

// The ways clinics write the pound beside an amount, longest first so that
// "L.E." is taken whole before "LE" could match a part of it. Latin words
// compare without regard to case.
constexpr std::string_view kCurrencyWords[] = {
    "جنيه مصري", "جنيه مصرى", "جنيهًا", "جنيهاً", "جنيهات", "جنيها", "جنيه", "جنية", "ج.م.", "ج.م", "ج م", "جم", "ج",
    "pounds", "pound", "L.E.", "L.E", "EGP", "E£", "LE", "£",
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded; the bytes of Arabic letters and of the pound sign must match exactly.
bool same_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

// Takes one word off an end, then starts again from the longest until a pass finds none. "EGP 1500
// pounds" becomes "EGP 1500", then "1500". The result is a view into the caller's text.
std::string_view strip_currency_words(std::string_view text) {
  text = trim_white_space(text);
  for (bool stripped = true; stripped && !text.empty();) {
    stripped = false;
    for (const std::string_view word : kCurrencyWords) {
      if (text.size() >= word.size() && same_ascii_folded(text.substr(text.size() - word.size()), word)) {
        text = trim_white_space(text.substr(0, text.size() - word.size()));
        stripped = true;
        break;
      }
      if (text.size() >= word.size() && same_ascii_folded(text.substr(0, word.size()), word)) {
        text = trim_white_space(text.substr(word.size()));
        stripped = true;
        break;
      }
    }
  }
  return text;
}

std::optional<std::string> amount_text(std::string_view typed) {
  // Kept in a local because strip_currency_words returns a view into it.
  const std::string western = vx::core::to_western_digits(typed);
  return vx::core::without_digit_groups(strip_currency_words(western));
}

namespace {

// The number an amount cell holds: none for a blank cell, the issue code
// "invalid_amount" for what does not read as one.
std::expected<std::optional<double>, std::string> amount_cell_value(const CellValue& cell) {
  if (is_blank(cell)) return std::optional<double>{};
  if (const auto* n = std::get_if<vx::xlsx::Number>(&cell)) return std::optional<double>{n->value};
  auto grouped = amount_text(cell_to_text(cell));
  if (!grouped) return std::unexpected(std::string("invalid_amount"));
  std::string text = std::move(*grouped);
  // The Arabic decimal separator becomes the point that read_decimal expects.
  replace_all(text, "\u066B", ".");
  const auto number = read_decimal(text);
  if (!number) return std::unexpected(std::string("invalid_amount"));
  return std::optional<double>{*number};
}

}  // namespace

std::expected<std::optional<std::int64_t>, std::string> read_amount_cell(const CellValue& cell) {
  auto value = amount_cell_value(cell);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::int64_t>{};
  const double v = **value;
  // Rounding matters: 0.29 * 100 is slightly below 29 as a double and would be cut to 28. Infinity
  // and not-a-number pass neither this test nor the next and end as "invalid_amount".
  if (v > 0 && v < 100'000'000.0) return std::optional<std::int64_t>{static_cast<std::int64_t>(std::round(v * 100.0))};
  // Zero and negative sums count as no amount, not as an error; credit_amount_cell picks up the
  // negative ones.
  if (v <= 0) return std::optional<std::int64_t>{};
  return std::unexpected(std::string("invalid_amount"));
}

// The counterpart of read_amount_cell for negative cells, returned as a positive sum: -250 gives
// 25000. Blank, unreadable, zero, positive and out-of-range cells all give no value, so an
// unreadable cell is reported only by read_amount_cell.
std::optional<std::int64_t> credit_amount_cell(const CellValue& cell) {
  auto value = amount_cell_value(cell);
  if (!value || !*value) return std::nullopt;
  const double v = -**value;
  if (v > 0 && v < 100'000'000.0) return static_cast<std::int64_t>(std::round(v * 100.0));
  return std::nullopt;
}

}  // namespace vx::dataio
