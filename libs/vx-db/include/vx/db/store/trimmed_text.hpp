#pragma once
// Texts typed into the interface are stored trimmed of Unicode white space
// (every White_Space character, the no-break and ideographic spaces too), and
// an optional text that is empty after trimming is stored as NULL. A name
// (of a computer, the clinic, a person, a chair, a procedure, a template) is
// held to one line as well. Pure functions; thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "vx/core/unicode_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

// Trimming and counting are vx-core's, so every layer trims and counts alike.
using vx::core::char_count;
using vx::core::trim_white_space;

// The trimmed text, or none when `text` is absent or empty after trimming.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

// trimmed_or_none as a column value: the trimmed text, or NULL.
SqlValue trimmed_or_null(const std::optional<std::string>& text);

// The validation code of a name holding a line break or a control character.
inline constexpr std::string_view kNotOneLineCode = "text_not_one_line";

// A name as typed (vx/core/one_line_text.hpp): its direction controls
// removed, then trimmed; none when absent or nothing is left; validation
// kNotOneLineCode when it holds a line break or a control character.
DbResult<std::optional<std::string>> one_line_or_none(const std::optional<std::string>& text);

// one_line_or_none for a name always given: the empty text when nothing is left.
DbResult<std::string> one_line_trimmed(std::string_view text);

// one_line_or_none as a column value: the name, or NULL.
DbResult<SqlValue> one_line_or_null(const std::optional<std::string>& text);

// The Arabic and English names of one record, each by one_line_or_none.
struct NamePair {
  std::optional<std::string> ar;
  std::optional<std::string> en;
  bool blank() const { return !ar && !en; }
};
DbResult<NamePair> one_line_pair(const std::optional<std::string>& ar, const std::optional<std::string>& en);

// one_line_pair for a record that needs one of its two names: validation
// "name_required" when both are blank.
DbResult<NamePair> required_names(const std::optional<std::string>& ar, const std::optional<std::string>& en);

}  // namespace vx::db
