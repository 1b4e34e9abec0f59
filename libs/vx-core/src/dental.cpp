/*
 * Names teeth by two-digit FDI code and converts those codes to the Universal and Palmer schemes,
 * along with the stored texts for conditions and the letters for surfaces. Codes are checked by
 * is_valid_fdi before a label is built, and tooth_facts splits a code into quadrant and position
 * for the functions that need them. Surfaces are stored in one fixed set of letters and order;
 * letters for front teeth are swapped only when shown.
 */
#include "vx/core/dental.hpp"

#include "vx/core/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>

namespace vx::core {
namespace {

// Indexed by the numeric value of ToothCondition in both directions, so the order here must follow
// the enumerators. Changing one without the other would silently relabel conditions.
constexpr std::string_view kConditionTexts[] = {
    "caries", "filling",           "crown", "rct", "missing", "implant",
    "bridge", "extraction_needed", "other",
};

// Palmer quadrant names, by quadrant within the dentition.
constexpr std::string_view kPalmerQuadrants[] = {"UR", "UL", "LL", "LR"};

// Both the accepted letters and the order in which normalize_surfaces writes them.
constexpr std::string_view kSurfaceOrder = "MODBL";

// The 32 permanent teeth come first, then the 20 primary ones, upper jaw before lower in each.
// Every code that is_valid_fdi accepts appears once.
constexpr std::array<std::uint8_t, 52> kChartTeeth = {
    18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28, 48, 47,
    46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38, 55, 54, 53, 52,
    51, 61, 62, 63, 64, 65, 85, 84, 83, 82, 81, 71, 72, 73, 74, 75,
};

// The tooth's symbol within its quadrant: the digit of a permanent tooth, the
// letter A to E of a primary one.
std::string palmer_symbol(const ToothFacts& facts) {
  return std::string(
      1, static_cast<char>(facts.primary ? 'A' + facts.position - 1 : '0' + facts.position));
}

// Universal numbering runs round the mouth, so some quadrants count up with the position and
// others down: 18 is 1, 28 is 16, 38 is 17 and 48 is 32. Primary teeth run the same way in
// letters: 55 is A, 65 is J, 75 is K and 85 is T. The code must already be valid.
std::string universal_label(std::uint8_t code) {
  const int q = code / 10;
  const int p = code % 10;
  switch (q) {
    case 1:
      return std::to_string(9 - p);
    case 2:
      return std::to_string(8 + p);
    case 3:
      return std::to_string(25 - p);
    case 4:
      return std::to_string(24 + p);
    case 5:
      return std::string(1, static_cast<char>('A' + (5 - p)));
    case 6:
      return std::string(1, static_cast<char>('A' + (p + 4)));
    case 7:
      return std::string(1, static_cast<char>('A' + (15 - p)));
    case 8:
      return std::string(1, static_cast<char>('A' + (p + 14)));
  }
  return {};
}

}  // namespace

std::string_view tooth_numbering_text(ToothNumbering numbering) {
  switch (numbering) {
    case ToothNumbering::Fdi:
      return "fdi";
    case ToothNumbering::Universal:
      return "universal";
    case ToothNumbering::Palmer:
      return "palmer";
  }
  return "fdi";
}

std::optional<ToothNumbering> tooth_numbering_from_text(std::string_view text) {
  if (text == "fdi") return ToothNumbering::Fdi;
  if (text == "universal") return ToothNumbering::Universal;
  if (text == "palmer") return ToothNumbering::Palmer;
  return std::nullopt;
}

// The value must be one of the enumerators that the table covers; the index is not checked.
std::string_view tooth_condition_text(ToothCondition condition) {
  return kConditionTexts[static_cast<std::size_t>(condition)];
}

std::optional<ToothCondition> tooth_condition_from_text(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kConditionTexts); ++i) {
    if (kConditionTexts[i] == text) return static_cast<ToothCondition>(i);
  }
  return std::nullopt;
}

// The tens digit is the quadrant, 1 to 4 for permanent teeth with positions 1 to 8, and 5 to 8 for
// primary teeth with positions 1 to 5. So 48 and 85 pass, while 19, 40 and 56 do not.
bool is_valid_fdi(std::uint8_t code) {
  const int position = code % 10;
  if (code >= 10 && code <= 49) return position >= 1 && position <= 8;
  if (code >= 50 && code <= 89) return position >= 1 && position <= 5;
  return false;
}

ToothFacts tooth_facts(std::uint8_t code) {
  if (!is_valid_fdi(code)) return {};
  ToothFacts facts;
  facts.primary = code > 49;
  // Primary quadrants 5 to 8 are folded onto 1 to 4, so both dentitions share one table of
  // quadrant names.
  facts.quadrant = static_cast<std::uint8_t>(facts.primary ? code / 10 - 4 : code / 10);
  facts.upper_jaw = facts.quadrant <= 2;
  facts.position = static_cast<std::uint8_t>(code % 10);
  facts.anterior = facts.position <= 3;
  return facts;
}

// Tooth 16 is "16", "3" or "UR6", and primary tooth 55 is "55", "A" or "URE". An invalid code
// gives an empty label.
std::string tooth_label(std::uint8_t code, ToothNumbering numbering) {
  if (!is_valid_fdi(code)) return {};
  switch (numbering) {
    case ToothNumbering::Fdi:
      return std::to_string(code);
    case ToothNumbering::Universal:
      return universal_label(code);
    case ToothNumbering::Palmer: {
      const ToothFacts facts = tooth_facts(code);
      return std::string(kPalmerQuadrants[facts.quadrant - 1]) + palmer_symbol(facts);
    }
  }
  return {};
}

// A short Palmer label drops the quadrant, so 11 and 21 both give "1"; it identifies a tooth only
// where its place on the chart is clear.
std::string tooth_short_label(std::uint8_t code, ToothNumbering numbering) {
  if (numbering != ToothNumbering::Palmer || !is_valid_fdi(code)) {
    return tooth_label(code, numbering);
  }
  return palmer_symbol(tooth_facts(code));
}

const std::array<std::uint8_t, 52>& chart_teeth() { return kChartTeeth; }

std::expected<std::optional<std::string>, SurfaceError> normalize_surfaces(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::optional<std::string>{};
  bool present[kSurfaceOrder.size()] = {};
  for (const char c : trimmed) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    const std::size_t at = kSurfaceOrder.find(upper);
    if (at == std::string_view::npos) return std::unexpected(SurfaceError::InvalidSurfaces);
    present[at] = true;
  }
  std::string set;
  for (std::size_t i = 0; i < kSurfaceOrder.size(); ++i) {
    if (present[i]) set.push_back(kSurfaceOrder[i]);
  }
  return std::optional<std::string>{std::move(set)};
}

bool surfaces_overlap(const std::optional<std::string_view>& a,
                      const std::optional<std::string_view>& b) {
  // A missing set stands for the whole tooth and so overlaps anything. A set that is present but
  // empty would overlap only a missing one.
  if (!a || !b) return true;
  return a->find_first_of(*b) != std::string_view::npos;
}

std::string surface_letters_for_tooth(std::uint8_t code, std::string_view surfaces) {
  std::string shown(surfaces);
  if (!tooth_facts(code).anterior) return shown;
  for (char& c : shown) {
    if (c == 'O') c = 'I';
    if (c == 'B') c = 'F';
  }
  return shown;
}

}  // namespace vx::core
