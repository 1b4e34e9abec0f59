#pragma once
// Which cell styles of a workbook show a date or a time, read from its styles
// part: a number cell under such a style reads as a date.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/xlsx/error.hpp"
#include "vx/xlsx/xml.hpp"

namespace vx::xlsx {

// One flag per cell style (`xf` of `cellXfs`, in order): true for a date or
// time style. A cell's `s` attribute indexes it.
using DateStyles = std::vector<bool>;

// The reading state of one styles part.
struct StylesState {
  std::map<std::uint32_t, std::string> number_formats;  // numFmtId to format code
  bool in_cell_xfs = false;
  std::vector<std::uint32_t> cell_style_formats;  // numFmtId of each cellXfs xf
};

// The styles part's handler; never fails.
XlStatus on_styles_event(StylesState& state, const XmlEvent& event);

// The date flags of a styles part given as its bytes, or of none (an empty
// list); BrokenFile for malformed XML.
std::expected<DateStyles, XlError> read_date_styles(const std::optional<std::string>& part);

// The flags of a finished state: a format code the part defines decides its
// id; otherwise the built-in date and time ids count.
DateStyles date_styles_of(const StylesState& state);

// True when a number format code shows a date or a time.
bool is_date_format_code(std::string_view code);

}  // namespace vx::xlsx
