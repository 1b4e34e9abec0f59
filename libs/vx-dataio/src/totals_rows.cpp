/*
 * Recognises rows that hold a sheet's totals, so that they can be reported instead of being taken
 * for a person. The constructor collects the formulas of the opening balance column by row, and
 * the check is then asked once for a parsed row. A formula that adds up other rows decides first;
 * failing that, a row whose names are only totals words and which carries no personal details is
 * reported.
 */
#include "vx/dataio/totals_rows.hpp"

#include <array>

#include "vx/core/search_text.hpp"

namespace vx::dataio {

namespace {

constexpr std::array<std::string_view, 7> kTotalsWords = {"الإجمالي", "إجمالي", "الاجمالي", "المجموع",
                                                          "Total",    "Sum",    "Grand total"};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct FormulaShape {
  bool sum_function = false;
  bool other_row = false;      // a reference to a row other than its own
  bool own_row = false;        // a reference to its own row
  bool only_additions = true;  // no operator but "+" between the references
  // Both ends of a range count, so B2:B9 adds two.
  int references = 0;
};

// Reads the references and operators of a formula, skipping quoted texts and
// sheet names; a name followed by "(" is a function.
FormulaShape shape_of(std::string_view f, std::uint64_t row) {
  FormulaShape shape;
  const std::uint64_t own = row + 1;  // references count rows from 1
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"' || c == '\'') {
      // A doubled quote inside a quoted text reads as two texts side by side, which skips the same
      // characters. An unclosed quote skips the rest of the formula.
      const std::size_t end = f.find(c, i + 1);
      i = end == std::string_view::npos ? f.size() : end + 1;
      continue;
    }
    if (is_letter(c) || c == '$') {
      std::size_t j = i;
      if (f[j] == '$') ++j;
      std::string word;
      while (j < f.size() && (is_letter(f[j]) || f[j] == '.' || f[j] == '_')) word.push_back(upper(f[j++]));
      if (j < f.size() && f[j] == '(') {
        if (word == "SUM" || word == "SUBTOTAL" || word == "AGGREGATE" || word == "SUMIF" || word == "SUMIFS")
          shape.sum_function = true;
        else
          shape.only_additions = false;
        // Scanning goes on just inside the parenthesis, so the references among the arguments are
        // counted too.
        i = j + 1;
        continue;
      }
      if (j < f.size() && f[j] == '$') ++j;
      std::uint64_t number = 0;
      std::size_t digits = 0;
      while (j < f.size() && is_digit(f[j]) && digits < 9) number = number * 10 + static_cast<std::uint64_t>(f[j++] - '0'), ++digits;
      // Column names have at most three letters. A reference without a row number, such as B:B, is
      // not counted.
      if (digits > 0 && !word.empty() && word.size() <= 3) {
        ++shape.references;
        (number == own ? shape.own_row : shape.other_row) = true;
      }
      i = j > i ? j : i + 1;
      continue;
    }
    if (c == '-' || c == '*' || c == '/' || c == '^' || c == '&') shape.only_additions = false;
    ++i;
  }
  return shape;
}

}  // namespace

bool is_totals_word(std::string_view name) {
  const std::string normal = vx::core::normalize_search_text(name);
  if (normal.empty()) return false;
  for (const auto word : kTotalsWords)
    if (vx::core::normalize_search_text(word) == normal) return true;
  return false;
}

// For row 9, whose own number is 10, SUM(B2:B9) and B2+B3 are totals. SUM(C10:F10) stays within
// its row, B10+B3 includes its own row, B2-B3 subtracts and B2 alone is a single reference, so
// these are not.
bool formula_sums_other_rows(std::string_view formula, std::uint64_t row) {
  const FormulaShape s = shape_of(formula, row);
  if (!s.other_row) return false;
  if (s.sum_function) return true;
  return s.only_additions && !s.own_row && s.references >= 2;
}

// The map keeps pointers to the formula texts, so the sheet must outlive this object.
TotalsRowCheck::TotalsRowCheck(const vx::xlsx::ReadSheet& sheet, const Mapping& mapping) {
  for (const auto& f : mapping.fields) {
    if (f.field != ImportField::OpeningBalance) continue;
    for (const auto& formula : sheet.formulas)
      if (formula.column == f.column) balance_formulas_[formula.row] = &formula.text;
  }
}

std::optional<RowIssue> TotalsRowCheck::issue(std::uint64_t sheet_row, const MigrationRow& parsed) const {
  if (const auto it = balance_formulas_.find(sheet_row);
      it != balance_formulas_.end() && formula_sums_other_rows(*it->second, sheet_row))
    return RowIssue{"totals_row", ImportField::OpeningBalance, true};
  // Needed because a row without names passes the totals-word test below trivially.
  const bool named = parsed.name_ar || parsed.name_en;
  const bool only_totals_words = (!parsed.name_ar || is_totals_word(*parsed.name_ar)) &&
                                 (!parsed.name_en || is_totals_word(*parsed.name_en));
  if (named && only_totals_words && parsed.phones.empty() && !parsed.date_of_birth && !parsed.legacy_file_number)
    return RowIssue{"totals_row", ImportField::Name, true};
  return std::nullopt;
}

}  // namespace vx::dataio
