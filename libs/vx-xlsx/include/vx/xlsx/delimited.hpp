#pragma once
// Delimited text files (CSV and the like) as one sheet of text cells: the
// text decoded from UTF-8, UTF-16 with a byte-order mark or Windows-1256, the
// delimiter guessed from the first lines, fields split with double-quote
// quoting. Pure; any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vx/xlsx/error.hpp"
#include "vx/xlsx/read_model.hpp"

namespace vx::xlsx {

// The one sheet of a text file's bytes, named after `file_name` without its
// last extension ("Sheet1" when that leaves nothing). Every field is bounded
// at four times `max_text_chars` bytes; rows and cells count under the read's
// cell budget.
std::expected<ReadSheet, XlError> read_delimited_text(std::string_view bytes, std::string_view file_name,
                                                      const ReadLimits& limits);

// The text of bytes that are not Unicode, read as the Arabic Windows code
// page 1256.
std::string decode_windows_1256(std::string_view bytes);

// The delimiter the first 30 non-blank lines of `text` point to: ',', ';',
// TAB or '|'.
char guess_delimiter(std::string_view text);

}  // namespace vx::xlsx
