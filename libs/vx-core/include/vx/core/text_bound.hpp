#pragma once
// The longest free text the clinic keeps: what one cell of a workbook holds,
// since every stored text goes out in the clinic's export and must come back
// whole. Excel counts a cell's 32,767 characters in UTF-16 code units (a
// letter outside the Basic Multilingual Plane takes two), as the interface's
// text boxes count them. Pure functions.

#include <cstddef>
#include <string_view>

namespace vx::core {

inline constexpr std::size_t kMaxFreeTextUnits = 32'767;

// The UTF-16 code units of UTF-8 `text`: one per scalar value below U+10000,
// two above, counted by their first bytes.
std::size_t utf16_units(std::string_view text);

// True when `text` fits one workbook cell.
inline bool fits_workbook_cell(std::string_view text) {
  // Each unit takes at least one byte: a short text needs no counting.
  return text.size() <= kMaxFreeTextUnits || utf16_units(text) <= kMaxFreeTextUnits;
}

}  // namespace vx::core
