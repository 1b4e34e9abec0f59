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
// The validation code of a name longer than its bound.
inline constexpr std::string_view kTooLongCode = "text_too_long";

// The bound of a record's name (a person's, a chair's, a procedure's, a
// category's, the clinic's): what an invoice line keeps of a name, so that a
// procedure's name always fits the line it becomes.
inline constexpr std::size_t kMaxNameChars = 200;
// The bound of a short title (an attachment's, a note or message template's).
inline constexpr std::size_t kMaxTitleChars = 80;
// The bound of a longer title (a plan's, a plan phase's, an image's).
inline constexpr std::size_t kMaxLongTitleChars = 120;
// The bound of an attachment's title, which starts as its file's name: what
// a file's name holds.
inline constexpr std::size_t kMaxFileTitleChars = 255;

// How one name is checked: the member of the caller's input that carries it,
// as its command names it ("nameAr", "title"), which the refusal names; and
// the most characters (Unicode scalar values, counted after trimming) it may
// hold.
struct NameRule {
  std::string_view member;
  std::size_t max_chars = kMaxNameChars;
};

// A name as typed (vx/core/one_line_text.hpp): its direction controls
// removed, its tabs and line ends folded to one space, then trimmed.
// Validation kNotOneLineCode when another control character is left, then
// kTooLongCode with the rule's limit when it is longer than the rule allows;
// each refusal names the rule's member.
DbResult<std::string> one_line_trimmed(std::string_view text, NameRule rule);

// one_line_trimmed of an optional name: none when absent or nothing is left.
DbResult<std::optional<std::string>> one_line_or_none(const std::optional<std::string>& text, NameRule rule);

// one_line_or_none as a column value: the name, or NULL.
DbResult<SqlValue> one_line_or_null(const std::optional<std::string>& text, NameRule rule);

// The Arabic and English names of one record, each by one_line_or_none; the
// members are `stem` followed by "Ar" and by "En".
struct NamePair {
  std::optional<std::string> ar;
  std::optional<std::string> en;
  bool blank() const { return !ar && !en; }
};
DbResult<NamePair> one_line_pair(const std::optional<std::string>& ar, const std::optional<std::string>& en,
                                 std::string_view stem = "name", std::size_t max_chars = kMaxNameChars);

// one_line_pair for a record that needs one of its two names: validation
// "name_required", naming the Arabic member, when both are blank.
DbResult<NamePair> required_names(const std::optional<std::string>& ar, const std::optional<std::string>& en,
                                  std::string_view stem = "name", std::size_t max_chars = kMaxNameChars);

}  // namespace vx::db
