#pragma once
// The rule for every name the clinic keeps (a computer's, the clinic's, a
// person's, a chair's, a procedure's, a template's): it is shown on one line,
// in lists, titles, printed headers, the audit log and on the clinic's other
// computers, so it holds no line break and no control character. Pure; any
// thread.
//
// Bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069) are removed rather than refused: they are invisible, so a
// person told of one could not see what to change; they come with text pasted
// from other programs (as in other programs' workbooks, which the migration
// cleans alike); and every place the interface shows a name sets its
// direction itself, while one kept could make a name read in another order
// than it is stored. The marks (U+200E, U+200F, U+061C) stay: they reorder
// nothing beyond themselves.

#include <optional>
#include <string>
#include <string_view>

namespace vx::core {

// True for a bidirectional embedding, override or isolate (U+202A-U+202E,
// U+2066-U+2069).
bool is_bidi_control(char32_t c);

// True for a white-space character that breaks a one-line name: a tab, a
// line feed, a vertical tab, a form feed, a carriage return, U+0085, and the
// line and paragraph separators U+2028 and U+2029.
bool is_white_space_break(char32_t c);

// `text` with each run of white space that holds a white-space break (a tab
// typed earlier, a line end synced from an older computer) folded to one
// space, as the interface shows it; every other byte, a malformed one
// included, is kept. The other controls stay, for the one-line check to
// refuse.
std::string with_white_space_breaks_folded(std::string_view text);

// True for a character no one-line name may hold: a C0 control (tab, line
// feed and carriage return included), DEL, a C1 control (U+0085 included),
// and the line and paragraph separators U+2028 and U+2029.
bool breaks_one_line(char32_t c);

// `text` without its bidirectional controls; every other byte, a malformed
// one included, is kept.
std::string without_bidi_controls(std::string_view text);

// True when `text` is well-formed UTF-8 holding no character breaks_one_line
// refuses.
bool is_one_line(std::string_view text);

// `text` without its bidirectional controls when what is left is one line
// (is_one_line); none otherwise. For a name taken from elsewhere (a file's
// name) that is kept only when it fits.
std::optional<std::string> one_line_text(std::string_view text);

}  // namespace vx::core
