#pragma once
// Texts typed into the interface are stored trimmed of Unicode white space
// (every White_Space character, the no-break and ideographic spaces too), and
// an optional text that is empty after trimming is stored as NULL. Pure
// functions; thread-safe.

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/rows.hpp"

namespace vx::db {

// `text` without White_Space characters at either end; a malformed UTF-8
// sequence is not white space, so trimming stops at it.
std::string_view trim_white_space(std::string_view text);

// The trimmed text, or none when `text` is absent or empty after trimming.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

// trimmed_or_none as a column value: the trimmed text, or NULL.
SqlValue trimmed_or_null(const std::optional<std::string>& text);

// The number of characters (Unicode scalar values) of UTF-8 `text`: the
// limits of typed texts count characters, not bytes.
std::size_t char_count(std::string_view text);

}  // namespace vx::db
