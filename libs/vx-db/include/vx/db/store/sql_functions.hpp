#pragma once
// The program's own SQL functions, registered on every connection it opens:
// vx_uuid7() for the audit rows of the generated triggers, vx_normalize(text)
// for search queries, and vx_name_terms(text[, max_word_chars]) /
// vx_digit_suffixes(text) that feed the patient search indexes. A registration belongs to one connection;
// the functions keep no state of their own (vx_uuid7 shares the process-wide
// id generator, which is thread-safe).

#include <cstddef>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// The name index holds the suffixes of each word's first this many
// characters (a word's suffixes grow with the square of its length); a longer
// word is found by its first NAME_INDEX_WORD_CHARS characters. The triggers
// pass the same number to vx_name_terms.
inline constexpr std::size_t NAME_INDEX_WORD_CHARS = 64;

// The first NAME_INDEX_WORD_CHARS characters of a normalised word, as a
// search looks it up in the name index.
std::string name_index_word(std::string_view word);

// Registers vx_uuid7, vx_normalize, vx_name_terms and vx_digit_suffixes, in
// that order; fails with the first registration SQLite refuses.
DbResult<void> register_sql_functions(Connection& conn);

}  // namespace vx::db
