#pragma once
// Search text normalisation: maps the ways one name or number can be typed
// (Arabic letter variants and marks, Arabic-Indic digits, letter case, spacing)
// to a single form, so that search and duplicate detection compare what a text
// says rather than how it was typed. Pure function; safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace vx::core {

// The normalised form of a UTF-8 text: Arabic letter variants folded, tatweel
// and Arabic marks dropped, Arabic-Indic digits made ASCII, every run of white
// space between kept characters made one U+0020 (none at the ends), everything
// else in lower case. Never fails; an ill-formed UTF-8 sequence reads as U+FFFD.
std::string normalize_search_text(std::string_view text);

// The words of normalize_search_text(text), in order; none for a text with
// nothing but white space, marks and tatweel.
std::vector<std::string> search_words(std::string_view text);

}  // namespace vx::core
