#pragma once
// A workbook held in memory into the bytes of an .xlsx package: valid and
// unique sheet names, the package parts around the worksheets, one fixed
// style sheet, an optional very hidden "_meta" sheet of key and value pairs.
// The same workbook always gives the same bytes. Pure functions.

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vx/xlsx/error.hpp"
#include "vx/xlsx/sheet_writer.hpp"

namespace vx::xlsx {

struct OutputWorkbook {
  std::vector<OutputSheet> sheets;  // 1 to 200
  std::vector<std::pair<std::string, std::string>> meta;  // written as "_meta" when not empty
};

inline constexpr std::size_t kMaxOutputSheets = 200;

// The package's bytes; BrokenFile for no sheet or more than 200, a sheet the
// worksheet writer refuses, or a part or archive of 4 GiB or more.
// `on_row`, when given, hears the data rows written so far over all sheets
// after each one, for the progress of a long write.
std::expected<std::string, XlError> write_xlsx(const OutputWorkbook& workbook, const SheetRowsWritten& on_row = {});

// The names the caller's sheets get in the written package, in order
// ("_meta" takes its name first when `meta` is not empty).
std::vector<std::string> final_sheet_names(const OutputWorkbook& workbook);

// The label under `key`, trimmed, when it is there and not blank; else the
// fallback unchanged.
std::string export_label(const std::map<std::string, std::string, std::less<>>& labels, std::string_view key,
                         std::string_view fallback);

// A stored list of phone numbers split at ';', each piece in its display
// form when it is a phone number, else exactly as it was.
std::vector<std::string> export_phone_pieces(std::string_view text);

}  // namespace vx::xlsx
