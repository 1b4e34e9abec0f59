#pragma once
// Teeth as two-digit FDI codes (11-48 permanent, 51-85 primary), their labels in
// the clinic's numbering (FDI, Universal, Palmer), the chart order, tooth
// surfaces and the vocabulary of findings. Pure functions: safe from any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx::core {

// How the clinic shows tooth numbers; stored as "fdi", "universal", "palmer".
enum class ToothNumbering { Fdi, Universal, Palmer };

// The stored text of a numbering.
std::string_view tooth_numbering_text(ToothNumbering numbering);
// The numbering of a stored text, or none for any other text.
std::optional<ToothNumbering> tooth_numbering_from_text(std::string_view text);

// The kinds of a tooth finding, in their fixed order.
enum class ToothCondition {
  Caries,
  Filling,
  Crown,
  Rct,
  Missing,
  Implant,
  Bridge,
  ExtractionNeeded,
  Other,
};

// The stored text of a condition ("caries", ..., "extraction_needed", "other").
std::string_view tooth_condition_text(ToothCondition condition);
// The condition whose text is exactly `text` (case-sensitive, untrimmed), or none.
std::optional<ToothCondition> tooth_condition_from_text(std::string_view text);

// True for the 52 codes of real teeth; callers refuse others with "invalid_tooth".
bool is_valid_fdi(std::uint8_t code);

// What a valid code says about its tooth.
struct ToothFacts {
  bool primary = false;
  bool upper_jaw = false;
  bool anterior = false;      // incisors and canines (positions 1 to 3)
  std::uint8_t quadrant = 0;  // 1 to 4 within its dentition
  std::uint8_t position = 0;  // 1 to 8, counted from the midline
};

// The facts of a valid code; all zero for an invalid one.
ToothFacts tooth_facts(std::uint8_t code);

// The label of a valid tooth in that numbering ("11", "8", "UR1", "URE"); empty
// for an invalid code.
std::string tooth_label(std::uint8_t code, ToothNumbering numbering);

// The label without the quadrant where that is already clear (chart cells): as
// tooth_label except in Palmer, which gives the symbol alone ("1", "E").
std::string tooth_short_label(std::uint8_t code, ToothNumbering numbering);

// The 52 valid codes in chart order: each arch from the patient's right to left,
// upper before lower, permanent teeth before primary ones.
const std::array<std::uint8_t, 52>& chart_teeth();

// The one way a surface text can be refused; reported as "invalid_surfaces".
enum class SurfaceError { InvalidSurfaces };

// The surface set of a text: trimmed of Unicode white space, then only the letters
// M, O, D, B, L in either case, returned once each, upper case, in the order
// "MODBL". Nothing left after trimming gives no set (the whole tooth).
std::expected<std::optional<std::string>, SurfaceError> normalize_surfaces(std::string_view text);

// True when either set is absent (the whole tooth) or they share a letter.
bool surfaces_overlap(const std::optional<std::string_view>& a,
                      const std::optional<std::string_view>& b);

// The surface letters as shown for that tooth: on anterior teeth O reads I
// (incisal) and B reads F (facial); everything else is unchanged.
std::string surface_letters_for_tooth(std::uint8_t code, std::string_view surfaces);

}  // namespace vx::core
