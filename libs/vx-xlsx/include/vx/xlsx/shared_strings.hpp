#pragma once
// A workbook's shared string table, read from its shared-strings part, and
// the decoding of the "_xHHHH_" character escapes that spreadsheet texts carry.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "vx/xlsx/error.hpp"
#include "vx/xlsx/read_model.hpp"
#include "vx/xlsx/xml.hpp"

namespace vx::xlsx {

using SharedStrings = std::vector<std::string>;

// The reading state of one shared-strings part, fresh for each read.
struct SharedStringsState {
  explicit SharedStringsState(const ReadLimits& limits) : limits(limits) {}

  SharedStrings strings;  // the table once the scan has ended
  std::string current;    // text of the string being read
  std::uint64_t current_chars = 0;
  bool in_si = false;
  bool in_t = false;
  std::uint32_t phonetic_depth = 0;  // inside rPh or phoneticPr
  ReadLimits limits;
};

// The handler of the shared-strings part: collects the `t` texts of each `si`
// outside phonetic guides. TooManyRows for a string over `max_text_chars`
// characters or a table over `max_shared_strings` entries.
XlStatus on_shared_strings_event(SharedStringsState& state, const XmlEvent& event);

// Parses a shared-strings part's text into its table.
std::expected<SharedStrings, XlError> read_shared_strings(std::string_view text, const ReadLimits& limits);

// `text` with each "_xHHHH_" (lower-case x, four hexadecimal digits naming a
// scalar value) replaced by its character, in one pass.
std::string decode_ooxml_escapes(std::string_view text);

}  // namespace vx::xlsx
