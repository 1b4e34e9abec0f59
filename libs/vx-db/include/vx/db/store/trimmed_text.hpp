#pragma once
// Texts typed into the interface are stored trimmed of Unicode white space
// (every White_Space character, the no-break and ideographic spaces too), and
// an optional text that is empty after trimming is stored as NULL. Pure
// functions; thread-safe.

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

}  // namespace vx::db
