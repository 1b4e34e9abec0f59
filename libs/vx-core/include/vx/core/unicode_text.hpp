#pragma once
// Unicode White_Space trimming and character counting of UTF-8 texts: texts
// typed into the interface and texts read from other programs' files are
// trimmed and measured the same way everywhere. Pure; any thread.

#include <cstddef>
#include <string_view>

namespace vx::core {

// `text` without White_Space characters at either end (every White_Space
// character, the no-break and ideographic spaces too); a malformed UTF-8
// sequence is not white space, so trimming stops at it.
std::string_view trim_white_space(std::string_view text);

// The number of characters (Unicode scalar values) of UTF-8 `text`: limits on
// texts count characters, not bytes.
std::size_t char_count(std::string_view text);

}  // namespace vx::core
