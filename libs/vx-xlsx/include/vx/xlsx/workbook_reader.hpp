#pragma once
// Reading one spreadsheet file the user picked: an .xlsx workbook or a
// delimited text file, told apart by their first bytes, into a ReadWorkbook.
// Every file is untrusted; every bound of ReadLimits holds. Any thread.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "vx/xlsx/error.hpp"
#include "vx/xlsx/read_model.hpp"

namespace vx::xlsx {

// Reads the file at `path` with the fixed limits. Only regular files are
// read, and no more than `max_file_bytes`.
std::expected<ReadWorkbook, XlError> read_workbook(const std::filesystem::path& path);

// Reads a file's bytes already in memory, named `file_name`.
std::expected<ReadWorkbook, XlError> read_workbook_bytes(std::string_view bytes, std::string file_name,
                                                         const ReadLimits& limits);

}  // namespace vx::xlsx
